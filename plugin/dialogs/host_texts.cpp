/*
 * Looks texts up in the host's catalogue and shows the host's message boxes. The work box, the OK
 * notice and the report of an unchanged file all take their texts through translated.
 */
#include "plugin/dialogs/host_texts.h"

#include "plugin/file_failure.h"

#include <clocale>
#include <cstring>
#include <libintl.h>

eString translated(const char* text) {
    // A null result shows as an empty text.
    const char* shown = dcgettext(hostTextDomain, text, LC_MESSAGES);
    return shown ? shown : "";
}

WorkBox::WorkBox(const char* message)
    : box(translated(message), translated("Message"), eMessageBox::iconInformation, 1, 0) {
    box.show();
}

void show_notice(const eString& message, const eString& title) {
    eMessageBox notice(message, title, eMessageBox::buttonOk | eMessageBox::iconAttention, 1, 0);
    notice.show();
    notice.exec();
    notice.hide();
}

void report_unchanged(const FileFailure& failure) {
    if (!failure.path)
        return;
    // For example, the translation of "Nothing was changed", then on the next line the path, ": "
    // and the error's text.
    show_notice(translated("Nothing was changed") + "\n" + failure.path + ": " +
                    std::strerror(failure.error),
                translated("Message"));
}
