#include "plugin/dialogs/host_texts.h"

#include <clocale>
#include <libintl.h>

eString translated(const char* text) {
    const char* shown = dcgettext(hostTextDomain, text, LC_MESSAGES);
    return shown ? shown : "";
}

WorkBox::WorkBox(const char* message)
    : eMessageBox(translated(message), translated("Message"), iconInformation, 1, 0) {
    show();
}
