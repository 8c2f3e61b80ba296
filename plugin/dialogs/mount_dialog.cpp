#include "plugin/dialogs/mount_dialog.h"

#include "plugin/config.h"
#include "plugin/daemon_process.h"
#include "plugin/file_failure.h"
#include "plugin/dialogs/host_texts.h"
#include "plugin/plugin_state.h"
#include "plugin/set_boot.h"

#include <cstddef>
#include <cstring>
#include <iterator>
#include <sigc++/functors/mem_fun.h>
#include <unistd.h>

namespace {

// An entry of a choice box: its text, and the key, which is the value stored in the file.
struct Choice {
    const char* key;
    const char* text;
};

// The last row is offered in the second-language box only.
const Choice languages[] = {{"dan", "Danish"},  {"dut", "Dutch"},     {"eng", "English"},
                            {"fin", "Finnish"}, {"fra", "French"},    {"deu", "German"},
                            {"ita", "Italian"}, {"nor", "Norwegian"}, {"por", "Portuguise"},
                            {"spa", "Spanish"}, {"swe", "Swedish"},   {"1st", "First avail."}};
constexpr size_t firstAvailableRow = std::size(languages) - 1;
const Choice colours[] = {{"0", "Teletext default"}, {"1", "White/Black"},
                          {"2", "White/Gray"},       {"3", "Black/Gray"},
                          {"4", "Black/White"},      {"5", "White/Trans"},
                          {"6", "Yellow/Trans"},     {"7", "White/Trans/Black"},
                          {"8", "White/Gray/Black"}, {"9", "Yellow/Trans/Black"}};
const Choice offsets[] = {{"0", "2.5 char up"},  {"1", "2 char up"},   {"2", "1.5 char up"},
                          {"3", "1 char up"},    {"4", "0.5 char up"}, {"5", "Normal"},
                          {"6", "0.5 char down"}};

void place(eWidget* control, int x, int y, int width, int height) {
    control->move(ePoint(x, y));
    control->resize(eSize(width, height));
}

eLabel* caption(eWidget* window, const char* text, int y, int width) {
    auto* made = new eLabel(window, 0, 0, "eLabel");
    place(made, 12, y, width, 30);
    made->setText(text);
    return made;
}

eComboBox* choiceBox(eWidget* window, int shownEntries, int x, int y, int width,
                     const char* helpText) {
    auto* box = new eComboBox(window, shownEntries, nullptr, 1, "eComboBox");
    place(box, x, y, width, 30);
    box->loadDeco();
    box->setHelpText(helpText);
    return box;
}

// Appends an entry, made current when its key is the value the file holds for the box's key.
void addChoice(eComboBox* box, const Choice& choice, const char* settingKey) {
    auto* entry = new eListBoxEntryText(box->getList(), choice.text, const_cast<char*>(choice.key), 0,
                                        eString(), 0);
    if (std::strcmp(choice.key, pluginConfig->get_org(settingKey)) == 0)
        box->setCurrent(entry, false);
}

template <size_t Rows>
void fill(eComboBox* box, const Choice (&table)[Rows], const char* settingKey) {
    for (const Choice& choice : table)
        addChoice(box, choice, settingKey);
}

eCheckbox* switchBox(eWidget* window, int y, const char* text, const char* helpText,
                     const char* settingKey) {
    auto* box = new eCheckbox(window, 0, 1, false, "eCheckBox");
    place(box, 330, y, 170, 22);
    box->loadDeco();
    box->setText(text);
    box->setHelpText(helpText);
    box->setCheck(std::strcmp(pluginConfig->get_org(settingKey), "on") == 0 ? 1 : 0);
    return box;
}

eButton* colourButton(eWidget* window, int x, const char* colour, const char* text,
                      const char* helpText) {
    auto* button = new eButton(window, nullptr, 1, "eButton");
    place(button, x, 208, 110, 30);
    button->setShortcut(colour);
    button->setShortcutPixmap(colour);
    button->loadDeco();
    button->setText(text);
    button->setHelpText(helpText);
    return button;
}

// The key of the box's current entry as the new value. A box without one (the file held a
// value of no entry) leaves the value the file held.
void storeChoice(const char* settingKey, eComboBox* box) {
    if (const eListBoxEntryText* current = box->getCurrent())
        pluginConfig->save_new(settingKey, static_cast<const char*>(current->getKey()));
}

} // namespace

mountDialog::mountDialog() : eWindow(1) {
    cmove(ePoint(110, 175));
    cresize(eSize(500, 298));
    // fix_button below shows the window: it must appear with its title.
    setText(" quilp_text configuration 0.42");

    status_bar = new eStatusBar(this, "");
    place(status_bar, 0, 268, 500, 30);
    status_bar->loadDeco();

    label = caption(this, "1st language:", 10, 270);
    label = caption(this, "2nd language:", 47, 270);
    label = caption(this, "Audio language:", 84, 270);
    label = caption(this, "Colour:", 121, 170);
    label = caption(this, "Vertical offset:", 158, 170);

    lang1_box = choiceBox(this, 11, 190, 10, 130, " Press ok and select primary language");
    lang2_box = choiceBox(this, 12, 190, 47, 130, " Press ok and select secondary language");
    audio_lang_box = choiceBox(this, 11, 190, 84, 130, " Press ok and select audio language");
    for (size_t row = 0; row < std::size(languages); ++row) {
        if (row != firstAvailableRow) {
            addChoice(lang1_box, languages[row], "language:");
            addChoice(audio_lang_box, languages[row], "audio_language:");
        }
        addChoice(lang2_box, languages[row], "language2:");
    }
    colour_box = choiceBox(this, 10, 100, 121, 220, " Select characters foreground/background");
    fill(colour_box, colours, "colorindex:");
    offset_box = choiceBox(this, 7, 160, 158, 160, " Select vertikal offset for subtitle");
    fill(offset_box, offsets, "delta_y:");

    boot_box = switchBox(this, 10, "Start at boot", " Select 'Start at boot' for autostart at boot",
                         "at_boot:");
    avoid_frames_box =
        switchBox(this, 47, "Avoid Frames", " This will suspend subtitle during menues using",
                  "avoid_frames:");
    audio_change_box =
        switchBox(this, 84, "Change Audio", " This change to language to 1st language if possible",
                  "audio_change:");
    delay_box = switchBox(this, 121, "Delay Subtitle",
                          " This will delay subtitle a predifined time", "delay_sub:");

    about_button = colourButton(this, 266, "yellow", "About", "Press OK to read current status");
    about_button->selected.connect(sigc::mem_fun(*this, &mountDialog::st_dev));
    change_button = colourButton(this, 388, "blue", "Change", "Press OK to change confuguration");
    change_button->selected.connect(sigc::mem_fun(*this, &mountDialog::cfg_dev));

    set_state();
    fix_button();
    setFocus(lang1_box);
}

// The window disposes of its controls.
mountDialog::~mountDialog() {}

void mountDialog::set_state() {
    running = daemon_running() ? 1 : 0;
}

void mountDialog::fix_button() {
    hide();
    if (!running) {
        delete stop_button;
        stop_button = nullptr;
        if (!start_button) {
            start_button = colourButton(this, 144, "green", "Start", "Click to Start quilp_text");
            start_button->selected.connect(sigc::mem_fun(*this, &mountDialog::start_dev));
        }
    } else {
        delete start_button;
        start_button = nullptr;
        if (!stop_button) {
            stop_button = colourButton(this, 12, "red", "Stop", "Click to Stop quilp_text");
            stop_button->selected.connect(sigc::mem_fun(*this, &mountDialog::stop_dev));
        }
    }
    show();
}

// The daemon goes to the background by itself; a second is its time to write its pid file. A
// daemon stopped just before removed the suspend marker as it ended: the new one must find it,
// or it would follow a change of programme while the dialog is open.
void mountDialog::start_dev() {
    WorkBox wait("Wait");
    create_suspend_marker();
    run_program(pluginDaemonProgram);
    sleep(1);
    wait.hide();
    set_state();
    fix_button();
}

// The stop option returns once the running daemon has removed its pid file, and with it the
// suspend marker, which stays for as long as the dialog is open.
void mountDialog::stop_dev() {
    WorkBox wait("Wait");
    run_program(pluginDaemonProgram, "-k");
    create_suspend_marker();
    wait.hide();
    set_state();
    fix_button();
}

void mountDialog::cfg_dev() {
    WorkBox patching("Patching config file");
    storeChoice("language:", lang1_box);
    storeChoice("language2:", lang2_box);
    // The daemon reads the audio language too; a choice shown and then dropped would be lost.
    storeChoice("audio_language:", audio_lang_box);
    storeChoice("colorindex:", colour_box);
    storeChoice("delta_y:", offset_box);
    pluginConfig->save_new("audio_change:", audio_change_box->isChecked());
    pluginConfig->save_new("avoid_frames:", avoid_frames_box->isChecked());
    pluginConfig->save_new("delay_sub:", delay_box->isChecked());
    pluginConfig->save_new("at_boot:", boot_box->isChecked());
    FileFailure failure;
    if (pluginConfig->config_file(1) == 0)
        run_reread_script();
    else
        failure = pluginConfig->last_failure();
    // Unchecking removes nothing: a daemon started at boot with "at_boot: off" ends by itself.
    if (boot_box->isChecked())
        set_boot(failure);
    sleep(1);
    patching.hide();
    report_unchanged(failure);
}
