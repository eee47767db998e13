#pragma once
// How the module reaches the renderer: finding and starting it in run mode, the autostart entry
// that starts it as a wallpaper at log-on, and the message that makes a running renderer read its
// settings again.

#include "saver/SettingsModel.h"

#include <string>
#include <vector>

namespace saver {

// Where the renderer may be installed besides the folders the installer recorded.
struct RendererPlaces {
    std::string moduleDir;        // the module's own folder
    std::string programFilesDir;  // the install prefix's program folder, holding "Vellmoor 3D Screensaver/"
};

// The module's folder and the install prefix chosen at build time.
RendererPlaces DefaultRendererPlaces();

// The first executable candidate: the module's folder, then "AppPath", then the two uninstall
// keys' "InstallLocation", then the program folder of the install prefix. Never the current
// directory: a program is started only from where it was installed. Empty when none exists.
std::string FindRendererPath(const std::string& name, const RendererPlaces& places);

// "AppPath", else "InstallLocation" of the uninstall key; empty when neither is set.
std::string FindInstallFolder();

// The installation folder when one is known, else the renderer's own folder.
std::string GetRendererWorkDir(const std::string& rendererPath);

// The renderer in the folder with the wallpaper switch "/w"; empty for an empty folder.
std::vector<std::string> BuildAutostartCommand(const std::string& folder);

enum class RunResult { Finished, NotFound, StartFailed };

// Starts the renderer with no arguments in its working folder and waits until it ends. A renderer
// that cannot be found or started is reported to the user, a failed start with the system's error
// number.
RunResult RunRenderer(const RendererPlaces& places, const ErrorReporter& report);

// Records the installation folder where the module and the renderer look for it, as an installer
// does: "AppPath" of the product key and "InstallLocation" of the uninstall key. False when the
// store cannot be written.
bool RecordInstallFolder(const std::string& folder);

// The folder whose renderer the autostart entry starts: the recorded installation folder, else the
// module's own folder (moduleDir) when the renderer lies beside it, as in a build folder or an
// installation recorded for another user. Empty when neither is known.
std::string FindAutostartFolder(const std::string& moduleDir);

// The "Run at startup" box: available only when the autostart folder holds the renderer (a
// recorded folder whose renderer is gone counts as none: the entry would start nothing), checked
// when the entry starts exactly that command.
struct AutostartState {
    bool available = false;
    bool checked = false;
};
AutostartState GetAutostartState(const std::string& moduleDir);

// Creates or removes the autostart entry at once. False (with a log line and a message) when it
// cannot be made, among others when the box is not available. The message and its caption reach
// the reporter translated (with translate; none: in English).
bool SetRunAtStartup(bool enabled, const ErrorReporter& report, const std::string& moduleDir,
                     const Translator& translate = {});

// Asks the user's running renderers to reload their settings, over the per-user channel only.
// True when a renderer received it.
bool PostReloadMessage();

}  // namespace saver
