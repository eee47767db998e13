#pragma once
// Private registry, state and runtime directories for one test: parallel tests never share
// instance locks, channel sockets, logs or settings.

#include "support/ScopedTestDirs.h"

struct ShellTestDirs {
    testing_support::ScratchDir dirs;
    testing_support::ScopedEnv registry{"VELLMOOR_REGISTRY_DIR", dirs.Path()};
    testing_support::ScopedEnv state{"XDG_STATE_HOME", dirs.Path()};
    testing_support::ScopedEnv runtime{"XDG_RUNTIME_DIR", dirs.Path()};
};

// The product's registry key, where the tests store what the settings dialog would.
inline constexpr const char* kProductKey = "Software\\Mosswick\\Vellmoor 3D Screensaver";
