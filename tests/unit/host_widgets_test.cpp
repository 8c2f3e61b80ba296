// The GUI host's widgets driven by remote-control keys: focus, combo boxes, check boxes,
// buttons and their signals, message boxes, and what they leave on the screen.

#include "platform/host/core/host_control.h"
#include "platform/host/core/runtime.h"
#include "platform/host/widgets.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <gtest/gtest.h>
#include <thread>

namespace {

constexpr int width = 720, height = 576;

class HostWidgets : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        host::attachScreen(screen.data(), width, height, screenLock);
        std::string error;
        host::loadFont("", error); // the built-in lettering: the same on every machine
    }
    void TearDown() override { host::clearKeys(); }

    static uint8_t pixel(int x, int y) {
        std::lock_guard<std::mutex> guard(screenLock);
        return screen[static_cast<size_t>(y) * width + x];
    }

    static std::vector<uint8_t> screen;
    static std::mutex screenLock;
};
std::vector<uint8_t> HostWidgets::screen(static_cast<size_t>(width) * height);
std::mutex HostWidgets::screenLock;

// A window's exec() running on a thread of its own, driven key by key as the emulator drives
// it: each key has been handled once the modal loop waits again.
class ModalRun {
  public:
    explicit ModalRun(eWidget& window)
        : thread([this, &window] {
              result = window.exec();
              done = true;
          }) {
        settle();
    }
    ~ModalRun() {
        if (!done)
            press("exit");
        thread.join();
    }
    void press(const std::string& name) {
        int key = 0;
        ASSERT_TRUE(host::keyCode(name, key)) << name;
        host::pressKey(key);
        settle();
    }
    void settle() {
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!host::waitingForKey() && !done && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    bool finished() const { return done; }
    int exitResult() {
        thread.join();
        thread = std::thread([] {});
        return result;
    }

  private:
    std::atomic<bool> done{false};
    int result = 0;
    std::thread thread;
};

// The controls of a dialog laid out like the settings plug-in's: three rows of combo boxes
// with check boxes beside them, a row of buttons, a status bar.
struct Dialog {
    eWindow window{1};
    eStatusBar* status;
    eComboBox *first, *second, *third;
    eCheckbox *boot, *frames;
    eButton *stop, *about, *change;

    Dialog() {
        window.cmove(ePoint(110, 175));
        window.cresize(eSize(500, 298));
        window.setText("Dialog");
        status = new eStatusBar(&window);
        status->move(ePoint(0, 268));
        status->resize(eSize(500, 30));
        first = combo(10, "first help");
        second = combo(47, "second help");
        third = combo(84, "");
        boot = check(10);
        frames = check(47);
        stop = button(12, "red");
        about = button(266, "yellow");
        change = button(388, "blue");
    }
    eComboBox* combo(int y, const char* help) {
        auto* box = new eComboBox(&window, 3, nullptr, 1, "eComboBox");
        box->move(ePoint(190, y));
        box->resize(eSize(130, 30));
        box->setHelpText(help);
        box->setText("box " + std::to_string(y));
        return box;
    }
    eCheckbox* check(int y) {
        auto* box = new eCheckbox(&window, 0, 1, false, "eCheckBox");
        box->move(ePoint(330, y));
        box->resize(eSize(170, 22));
        box->setText("check " + std::to_string(y));
        return box;
    }
    eButton* button(int x, const char* colour) {
        auto* b = new eButton(&window, nullptr, 1, "eButton");
        b->move(ePoint(x, 208));
        b->resize(eSize(110, 30));
        b->setShortcut(colour);
        b->setShortcutPixmap(colour);
        b->setText(colour);
        return b;
    }
    void fill(eComboBox* box, int count) {
        for (int i = 0; i < count; ++i)
            names.push_back("entry " + std::to_string(i));
        for (int i = 0; i < count; ++i)
            new eListBoxEntryText(box->getList(), names[names.size() - count + i].c_str(),
                                  &names[names.size() - count + i]);
    }
    std::deque<std::string> names;
};

} // namespace

TEST_F(HostWidgets, ArrowKeysMoveTheFocusToTheNearestControlInThatDirection) {
    Dialog d;
    d.window.show();
    struct Case {
        eWidget* from;
        const char* key;
        eWidget* to;
    } cases[] = {
        {d.first, "down", d.second},   {d.second, "up", d.first},    {d.first, "up", d.first},
        {d.first, "right", d.boot},    {d.boot, "left", d.first},    {d.boot, "down", d.frames},
        {d.third, "down", d.about},    {d.frames, "down", d.change}, {d.about, "right", d.change},
        {d.change, "right", d.change}, {d.about, "left", d.stop},    {d.stop, "up", d.third},
        {d.change, "up", d.frames},
    };
    ModalRun run(d.window);
    for (const Case& c : cases) {
        d.window.setFocus(c.from);
        run.press(c.key);
        EXPECT_EQ(d.window.getFocus(), c.to)
            << "from " << c.from->getText() << " " << c.key << " went to "
            << (d.window.getFocus() ? d.window.getFocus()->getText() : "nothing");
    }
    EXPECT_FALSE(run.finished());
}

TEST_F(HostWidgets, TheStatusBarShowsTheFocusedControlsHelpText) {
    Dialog d;
    d.window.show();
    d.window.setFocus(d.first);
    ModalRun run(d.window);
    EXPECT_NE(host::describeScreen().find("statusbar \"first help\""), std::string::npos);
    run.press("down");
    EXPECT_NE(host::describeScreen().find("statusbar \"second help\""), std::string::npos);
    // A control without help leaves the bar's own text.
    d.status->setText("own");
    run.press("down");
    EXPECT_NE(host::describeScreen().find("statusbar \"own\""), std::string::npos)
        << host::describeScreen();
}

TEST_F(HostWidgets, AComboBoxListOpensScrollsAndTakesTheMarkedEntryOnOk) {
    Dialog d;
    d.fill(d.first, 8);
    d.first->setCurrent(static_cast<eListBoxEntryText*>(d.first->getList()->entryAt(1)));
    d.window.show();
    d.window.setFocus(d.first);
    ModalRun run(d.window);
    run.press("ok");
    std::string open = host::describeScreen();
    EXPECT_NE(open.find("list rows 3 of 8 top 1\n"), std::string::npos) << open;
    EXPECT_NE(open.find("entry \"entry 1\" current marked"), std::string::npos) << open;
    for (int i = 0; i < 4; ++i)
        run.press("down");
    open = host::describeScreen();
    EXPECT_NE(open.find("list rows 3 of 8 top 3\n"), std::string::npos) << open;
    EXPECT_NE(open.find("entry \"entry 5\" marked"), std::string::npos) << open;
    run.press("left"); // the open list takes every key, and moves nothing on this one
    run.press("green");
    EXPECT_EQ(d.window.getFocus(), d.first);
    run.press("ok");
    ASSERT_NE(d.first->getCurrent(), nullptr);
    EXPECT_EQ(*static_cast<std::string*>(d.first->getCurrent()->getKey()), "entry 5");
    EXPECT_EQ(host::describeScreen().find("list rows"), std::string::npos);

    // Exit closes the list and keeps the entry; up stops at the first entry.
    run.press("ok");
    for (int i = 0; i < 7; ++i)
        run.press("up");
    EXPECT_NE(host::describeScreen().find("entry \"entry 0\" marked"), std::string::npos);
    run.press("exit");
    EXPECT_EQ(d.first->getCurrent()->getText(), "entry 5");
    EXPECT_FALSE(run.finished()) << "exit closed the list, not the window";
    run.press("exit");
    EXPECT_TRUE(run.finished());
    EXPECT_EQ(run.exitResult(), -1);
}

TEST_F(HostWidgets, AComboBoxWithFewerEntriesThanItShowsAndEntriesThatGoAway) {
    Dialog d;
    d.fill(d.second, 2);
    d.window.show();
    d.window.setFocus(d.second);
    ModalRun run(d.window);
    run.press("ok");
    EXPECT_NE(host::describeScreen().find("list rows 2 of 2 top 0"), std::string::npos);
    run.press("down");
    run.press("ok");
    eListBoxEntryText* current = d.second->getCurrent();
    ASSERT_NE(current, nullptr);
    delete current; // the entry leaves the list, and the box keeps no pointer to it
    EXPECT_EQ(d.second->getCurrent(), nullptr);
    EXPECT_EQ(d.second->getList()->getCount(), 1);
    // An entry of another box's list is never made current.
    d.fill(d.third, 1);
    d.second->setCurrent(static_cast<eListBoxEntryText*>(d.third->getList()->entryAt(0)));
    EXPECT_EQ(d.second->getCurrent(), nullptr);
}

TEST_F(HostWidgets, OkTogglesACheckBoxAndFiresItsSignal) {
    Dialog d;
    int fired = 0;
    d.boot->selected.connect([&] { ++fired; });
    d.window.show();
    d.window.setFocus(d.boot);
    ModalRun run(d.window);
    run.press("ok");
    EXPECT_EQ(d.boot->isChecked(), 1);
    EXPECT_NE(host::describeScreen().find("checkbox \"check 10\" at 330,10 170x22 checked focus"),
              std::string::npos)
        << host::describeScreen();
    run.press("ok");
    EXPECT_EQ(d.boot->isChecked(), 0);
    EXPECT_EQ(fired, 2);
    d.frames->setCheck(1);
    EXPECT_EQ(d.frames->isChecked(), 1);
}

TEST_F(HostWidgets, AButtonFiresOnOkAndOnItsColourKeyWhereverTheFocusIs) {
    Dialog d;
    std::vector<std::string> fired;
    d.about->selected.connect([&] { fired.push_back("about"); });
    d.change->selected.connect([&] { fired.push_back("change"); });
    d.window.show();
    d.window.setFocus(d.first);
    ModalRun run(d.window);
    run.press("blue");
    run.press("yellow");
    run.press("red"); // a button without a handler
    d.window.setFocus(d.about);
    run.press("ok");
    run.press("green"); // no control has this key
    EXPECT_EQ(fired, (std::vector<std::string>{"change", "about", "about"}));
    EXPECT_EQ(d.window.getFocus(), d.about);
}

// A handler may block and open a window of its own: the host is not locked meanwhile, and the
// keys go to the innermost modal loop.
TEST_F(HostWidgets, AHandlerRunsOutsideTheHostsLockAndMayRunANestedMessageBox) {
    Dialog d;
    std::atomic<int> stage{0};
    int nestedResult = 0;
    d.change->selected.connect([&] {
        eMessageBox box("Are you sure?", "Question", eMessageBox::buttonOk, 1, 0);
        box.show();
        stage = 1;
        nestedResult = box.exec();
        box.hide();
        stage = 2;
    });
    d.window.show();
    ModalRun run(d.window);
    run.press("blue");
    ASSERT_EQ(stage, 1);
    std::string shown = host::describeScreen(); // taken from this thread while the handler runs
    EXPECT_NE(shown.find("messagebox \"Question\""), std::string::npos) << shown;
    EXPECT_NE(shown.find("button \"OK\" at "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" focus\n", shown.find("button \"OK\"")), std::string::npos) << shown;
    run.press("ok");
    EXPECT_EQ(stage, 2);
    EXPECT_EQ(nestedResult, 1);
    EXPECT_EQ(host::describeScreen().find("messagebox"), std::string::npos);
    EXPECT_FALSE(run.finished());
}

TEST_F(HostWidgets, MessageBoxFlagsChooseTheButtonTheSymbolAndHowTheBoxEnds) {
    {
        // 16: only shown while work runs; nothing to press, centred on the screen.
        eMessageBox wait("Wait", "Message", eMessageBox::iconInformation, 1, 0);
        wait.show();
        std::string shown = host::describeScreen();
        EXPECT_EQ(shown.find("button"), std::string::npos) << shown;
        EXPECT_NE(shown.find("label \"Wait\""), std::string::npos) << shown;
        eSize size = wait.getSize();
        ePoint at = wait.getPosition();
        EXPECT_LE(std::abs(at.x() * 2 + size.width() - width), 1);
        EXPECT_LE(std::abs(at.y() * 2 + size.height() - height), 1);
        EXPECT_NE(pixel(width / 2, height / 2), 0);
        wait.hide();
        EXPECT_EQ(pixel(width / 2, height / 2), 0);
    }
    {
        // 33: waits for OK; exit leaves it with -1.
        eMessageBox missing("Cannot find it", "File missing", 33, 1, 0);
        missing.show();
        ModalRun run(missing);
        run.press("down");
        EXPECT_FALSE(run.finished());
        run.press("exit");
        EXPECT_EQ(run.exitResult(), -1);
    }
    {
        // A time-out ends the wait by itself.
        eMessageBox timed("Soon gone", "Message", 33, 1, 1);
        timed.show();
        auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(timed.exec(), -1);
        EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
    }
}

TEST_F(HostWidgets, TheHostPaintsOnlyWhatItCoversAndClearsItWhenHidden) {
    {
        std::lock_guard<std::mutex> guard(screenLock);
        screen[static_cast<size_t>(500) * width + 20] = 3; // someone else's pixel
    }
    Dialog d;
    d.window.show();
    EXPECT_EQ(pixel(100, 100), 0);
    EXPECT_EQ(pixel(109, 174), 11) << "the frame";
    EXPECT_EQ(pixel(111, 176), 12) << "the client area";
    EXPECT_EQ(pixel(20, 500), 3);
    ModalRun run(d.window);
    uint8_t focused = pixel(305, 200);
    run.press("down"); // from the first box to the second
    EXPECT_NE(pixel(305, 200), focused) << "the focused box looks different";
    EXPECT_EQ(pixel(20, 500), 3);
    run.press("exit");
    d.window.hide();
    EXPECT_EQ(pixel(111, 176), 0);
    EXPECT_EQ(pixel(20, 500), 3);
}

TEST_F(HostWidgets, DeletingTheFocusedButtonHandsTheFocusOnAndClearsItsPlace) {
    Dialog d;
    d.window.show();
    d.window.setFocus(d.stop);
    EXPECT_NE(pixel(130, 400), 12);
    delete d.stop; // as a dialog swaps its Stop button for a Start button
    EXPECT_EQ(d.window.getFocus(), d.first);
    EXPECT_EQ(pixel(130, 400), 12) << "the window's body shows where the button was";
}
