// A plug-in for the GUI host's tests, built like a real one against the host's headers: one
// dialog with each kind of control, whose buttons show a wait box while shell commands run, ask
// a question, and report the choices made.

#include "platform/host/widgets.h"

#include <clocale>
#include <cstdio>
#include <libintl.h>
#include <sigc++/functors/mem_fun.h>
#include <string>

namespace {

// Each row pairs a key with the text the combo box shows; the key is what apply later reports, and
// "fra" is the row the constructor selects.
const char* const languages[][2] = {
    {"dan", "Danish"},     {"dut", "Dutch"},   {"eng", "English"}, {"fin", "Finnish"},
    {"fra", "French"},     {"deu", "German"},  {"ita", "Italian"}, {"nor", "Norwegian"},
    {"por", "Portuguese"}, {"spa", "Spanish"}, {"swe", "Swedish"}, {"1st", "First avail."}};

// Looks the text up in the host's own text domain, so the wait box shows the host's translation of
// "Wait" and "Message" instead of one of the plug-in's.
const char* translated(const char* text) {
    return dcgettext(hostTextDomain, text, LC_MESSAGES);
}

class testDialog : public eWindow {
  public:
    testDialog();
    ~testDialog() override;

  private:
    eButton* button(int x, const char* colour, const char* text, void (testDialog::*handler)());
    void work();
    void ask();
    void apply();

    eLabel* outcome;
    eComboBox* language;
    eCheckbox* enabled;
};

// Lays out a 500 by 298 window: the status bar fills the bottom 30 pixels (268 + 30 = 298),
// controls sit on the top row, the outcome label at 121 and the buttons at 208.
testDialog::testDialog() : eWindow(1) {
    cmove(ePoint(110, 175));
    cresize(eSize(500, 298));
    auto* status = new eStatusBar(this, "");
    status->move(ePoint(0, 268));
    status->resize(eSize(500, 30));
    status->loadDeco();
    auto* caption = new eLabel(this, 0, 0, "eLabel");
    caption->move(ePoint(12, 10));
    caption->resize(eSize(170, 30));
    caption->setText("Langue préférée:");
    language = new eComboBox(this, 4, nullptr, 1, "eComboBox");
    language->move(ePoint(190, 10));
    language->resize(eSize(130, 30));
    language->loadDeco();
    language->setHelpText(" Choisissez la langue");
    // Every language becomes an entry whose key is its three-letter code.
    for (const auto& row : languages) {
        auto* entry = new eListBoxEntryText(language->getList(), row[1], const_cast<char*>(row[0]),
                                            0, eString(), 0);
        if (std::string(row[0]) == "fra")
            language->setCurrent(entry, false);
    }
    enabled = new eCheckbox(this, 0, 1, false, "eCheckBox");
    enabled->move(ePoint(330, 10));
    enabled->resize(eSize(170, 22));
    enabled->loadDeco();
    enabled->setText("Activé");
    enabled->setHelpText(" Cochez pour activer");
    enabled->setCheck(1);
    outcome = new eLabel(this);
    outcome->move(ePoint(12, 121));
    outcome->resize(eSize(476, 30));
    outcome->setText("Rien encore");
    button(12, "green", "Travail", &testDialog::work);
    button(144, "yellow", "Avis", &testDialog::ask);
    button(266, "blue", "Valider", &testDialog::apply);
    setText(" Réglages du test 1.0");
    // Focus starts on the combo box, not on a button.
    setFocus(language);
}

testDialog::~testDialog() {}

// Places a button on the common row; the colour names both its shortcut key and its pixmap, and
// pressing it calls handler on this dialog.
eButton* testDialog::button(int x, const char* colour, const char* text,
                            void (testDialog::*handler)()) {
    auto* b = new eButton(this, nullptr, 1, "eButton");
    b->move(ePoint(x, 208));
    b->resize(eSize(110, 30));
    b->setShortcut(colour);
    b->setShortcutPixmap(colour);
    b->loadDeco();
    b->setText(text);
    b->setHelpText(std::string(" Press OK: ") + text);
    b->selected.connect(sigc::mem_fun(*this, handler));
    return b;
}

// Reads the root through popen and runs a slow shell command, under a wait box.
void testDialog::work() {
    eMessageBox wait(translated("Wait"), translated("Message"), 16, 1, 0);
    wait.show();
    char line[512] = "";
    // Only the first line of the shell's output is kept; with no output the line stays empty, and
    // a trailing newline is dropped before it is shown.
    if (FILE* shell = popen("echo \"$QUILP_ROOT\"", "r")) {
        if (!fgets(line, sizeof line, shell))
            line[0] = '\0';
        pclose(shell);
    }
    std::string root(line);
    if (!root.empty() && root.back() == '\n')
        root.pop_back();
    outcome->setText("Racine: " + root);
    // Keeps the wait box on screen for about a second while the shell command runs.
    system("echo the shell runs; sleep 1");
    wait.hide();
}

void testDialog::ask() {
    eMessageBox question("Êtes-vous sûr ?", "Question", 33, 1, 0);
    question.show();
    // The number exec returns is shown as it comes, e.g. "Réponse 0".
    int answer = question.exec();
    question.hide();
    outcome->setText("Réponse " + std::to_string(answer));
}

// Shows the choices and writes them into the root through the shell.
void testDialog::apply() {
    eListBoxEntryText* current = language->getCurrent();
    // For example "fra on", or "- off" when no entry is current and the box is unchecked.
    std::string choice = std::string(current ? static_cast<const char*>(current->getKey()) : "-") +
                         (enabled->isChecked() ? " on" : " off");
    outcome->setText("Choisi: " + choice);
    // The choice goes single-quoted to echo, which writes it to a file below the root for the test
    // to read.
    system(("echo '" + choice + "' > \"$QUILP_ROOT/tmp/host_test.result\"").c_str());
}

} // namespace

// Shows the dialog, runs it until it is closed, hides it and always returns 0.
extern "C" int plugin_exec(PluginParam*) {
    testDialog dialog;
    dialog.show();
    dialog.exec();
    dialog.hide();
    return 0;
}
