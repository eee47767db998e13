#pragma once
// The module's message box for errors outside any dialog, as in run mode, where a desktop service
// started the module and nothing else would tell the user why no screen saver appears.

#include <string>

namespace saver {

// Shows the text under the caption with the error icon and no owner, and waits until it is closed.
// The text goes to stderr too; without a display that can show the box, only there.
void ShowErrorBox(const std::string& text, const std::string& caption);

}  // namespace saver
