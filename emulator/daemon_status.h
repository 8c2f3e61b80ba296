#pragma once
// The "status" command: asks the daemon running in the root for its status report as the
// settings plug-in does, with SIGCHLD to the process named in "/tmp/quilp_text.pid", and logs
// the report line by line ("status: ...") once the daemon has put a new "/tmp/quilp_text.status"
// in place (it writes the file aside and renames it, so a new file is a whole one).

#include "emulator/commands.h"

#include <string>

namespace emulator {

class DaemonStatus {
  public:
    void setRoot(const std::string& rootFolder) { root = rootFolder; }
    // Signals the daemon and holds the commands behind until its report is there, for 5 s at
    // most; "" or why it could not ask.
    std::string request(Commands& commands);
    // The report as the file holds it now ("" when there is none).
    std::string report() const;

  private:
    std::string root;
};

} // namespace emulator
