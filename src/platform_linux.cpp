// Placeholder until the Linux host layer lands: only the alert.
#include "host.h"
#include "platform.h"

void showError(const std::string& message) {
  host().run("", "zenity", {"--error", "--no-markup", "--title", "Ошибка установщика", "--text", message},
             Capture::StdoutAndStderr);
}
