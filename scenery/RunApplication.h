#pragma once
// The renderer program's body: one scene application, Create, Run, then the device let go.

#include <string>

// The process exit code: Run's, or 1 when Create failed.
int RunApplication(const std::string& commandLine);
