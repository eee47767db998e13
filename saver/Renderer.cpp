/*
 * Locates, starts and registers the renderer program. Candidate folders are the module's folder,
 * installer values read from LocalMachine under the product and uninstall keys, and a build-time
 * install prefix; FindRendererPath and FindAutostartFolder choose among them differently.
 * RunRenderer spawns the renderer and waits, reporting failures through the caller's reporter or
 * the console. SetRunAtStartup and GetAutostartState share BuildAutostartCommand, so "checked"
 * means the stored entry equals the command that would be written.
 */
#include "saver/Renderer.h"

#include "Foundation/CheckedFormat.h"
#include "Foundation/Log.h"
#include "Foundation/SysUtils.h"
#include "platform/desktop/Autostart.h"
#include "platform/system/Paths.h"
#include "platform/system/Process.h"
#include "platform/system/UserMessages.h"
#include "saver/ModuleNames.h"

#include <cerrno>

#ifndef VELLMOOR_PROGRAM_FILES_DIR
// Fallback install prefix when the build defines none.
#define VELLMOOR_PROGRAM_FILES_DIR "/usr/local/lib"
#endif

namespace saver {

using platform::system::RegistryRoot;

namespace {

// Adds a slash only when the folder lacks one: "/opt/app" and "/opt/app/" both give
// "/opt/app/name", and an empty folder gives the bare name.
std::string JoinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// A failed read and a missing value both come back empty, which every caller treats as not
// recorded.
std::string ReadString(const char* key, const char* name)
{
    std::string text;
    if (ReadRegistryString(RegistryRoot::LocalMachine, key, name, text) != 0)
        return {};
    return text;
}

// Whether an autostart command's program is there to be started.
bool HoldsRenderer(const std::vector<std::string>& command)
{
    return !command.empty() && platform::system::IsExecutableFile(command.front());
}

void Report(const ErrorReporter& report, const std::string& text)
{
    LogPrintf(g_Log, "%s\n", text.c_str());
    if (report)
        report(text, "Error!");
    else
        ReportErrorToConsole(text, "Error!");
}

// A message of the language table (at most one "%s", filled with the detail) in the user's
// language; the log keeps it in English.
void ReportTranslated(const ErrorReporter& report, const Translator& translate, const char* key,
                      const std::string& detail = {})
{
    // Only the first "%s" is replaced; in a text without one the detail does not appear.
    const auto fill = [&detail](std::string text) {
        if (const auto at = text.find("%s"); at != std::string::npos)
            text.replace(at, 2, detail);
        return text;
    };
    const std::string english = fill(key);
    LogPrintf(g_Log, "%s\n", english.c_str());
    // The English text is logged first. The translation passes through CheckedFormat together with
    // the English key before its "%s" is filled, and the caption is translated separately.
    const std::string text = translate ? fill(CheckedFormat(translate(key), key)) : english;
    const std::string caption = translate ? translate("Error!") : std::string("Error!");
    if (report)
        report(text, caption);
    else
        ReportErrorToConsole(text, caption);
}

}  // namespace

RendererPlaces DefaultRendererPlaces()
{
    return {platform::system::ExecutableDir(), VELLMOOR_PROGRAM_FILES_DIR};
}

std::string FindRendererPath(const std::string& name, const RendererPlaces& places)
{
    std::vector<std::string> candidates;
    if (!places.moduleDir.empty())
        candidates.push_back(JoinPath(places.moduleDir, name));
    // All candidates are collected before any is tested, so the recorded values are read even when
    // the module's folder already holds the renderer; empty values add no candidate.
    for (const auto& [key, value] : {std::pair{kProductKey, "AppPath"}, std::pair{kUninstallKey, "InstallLocation"},
                                     std::pair{kUninstallKeyWallpaper, "InstallLocation"}}) {
        const std::string folder = ReadString(key, value);
        if (!folder.empty())
            candidates.push_back(JoinPath(folder, name));
    }
    if (!places.programFilesDir.empty())
        candidates.push_back(JoinPath(JoinPath(places.programFilesDir, kProductName), name));
    for (const std::string& candidate : candidates)
        if (platform::system::IsExecutableFile(candidate))
            return candidate;
    return {};
}

std::string FindInstallFolder()
{
    std::string folder = ReadString(kProductKey, "AppPath");
    if (folder.empty())
        folder = ReadString(kUninstallKey, "InstallLocation");
    return folder;
}

std::string GetRendererWorkDir(const std::string& rendererPath)
{
    std::string folder = FindInstallFolder();
    if (!folder.empty())
        return folder;
    const std::size_t slash = rendererPath.rfind('/');
    // The fallback keeps the trailing slash, so "/opt/app/renderer" gives "/opt/app/"; a bare file
    // name gives an empty folder.
    return slash == std::string::npos ? std::string() : rendererPath.substr(0, slash + 1);
}

std::vector<std::string> BuildAutostartCommand(const std::string& folder)
{
    if (folder.empty())
        return {};
    return {JoinPath(folder, kRendererFileName), "/w"};
}

RunResult RunRenderer(const RendererPlaces& places, const ErrorReporter& report)
{
    const std::string path = FindRendererPath(kRendererFileName, places);
    if (path.empty()) {
        Report(report, "Can't find the main file! Please reinstall screensaver.");
        return RunResult::NotFound;
    }
    platform::system::SpawnRequest request;
    request.program = path;
    request.workingDir = GetRendererWorkDir(path);
    LogPrintf(g_Log, "Starting %s in %s\n", path.c_str(), request.workingDir.c_str());
    const std::optional<platform::system::ProcessId> process = platform::system::SpawnProcess(request);
    if (!process) {
        // The start's own error number, as the system gave it (8: not a program it can run, 2: the
        // folder to start in is gone, ...).
        const unsigned code = static_cast<unsigned>(errno);
        Report(report, FormatTemp("Can't start the screensaver! Error code: %u. Please try to restart your computer.",
                                  code));
        return RunResult::StartFailed;
    }
    // The renderer's exit code is only logged; any end counts as Finished.
    const platform::system::WaitResult result = platform::system::WaitProcess(*process, -1);
    LogPrintf(g_Log, "The renderer ended with code %d\n", result.exitCode);
    return RunResult::Finished;
}

bool RecordInstallFolder(const std::string& folder)
{
    // The uninstall value is written only when the product value succeeded, so a failure there
    // leaves the first one written.
    return WriteRegistryString(RegistryRoot::LocalMachine, kProductKey, "AppPath", folder) == 0 &&
           WriteRegistryString(RegistryRoot::LocalMachine, kUninstallKey, "InstallLocation", folder) == 0;
}

std::string FindAutostartFolder(const std::string& moduleDir)
{
    const std::string recorded = FindInstallFolder();
    if (!recorded.empty())
        return recorded;
    // A recorded folder wins even when its renderer is gone; the module's folder is used only when
    // the renderer lies beside it.
    if (!moduleDir.empty() && platform::system::IsExecutableFile(JoinPath(moduleDir, kRendererFileName)))
        return moduleDir;
    return {};
}

AutostartState GetAutostartState(const std::string& moduleDir)
{
    AutostartState state;
    const std::vector<std::string> command = BuildAutostartCommand(FindAutostartFolder(moduleDir));
    state.available = HoldsRenderer(command);
    const std::optional<std::vector<std::string>> stored = platform::desktop::ReadAutostartEntry(kAutostartName);
    // Checked needs an exact match of both the program path and the "/w" switch with the stored
    // entry.
    state.checked = state.available && stored && *stored == command;
    return state;
}

bool SetRunAtStartup(bool enabled, const ErrorReporter& report, const std::string& moduleDir,
                     const Translator& translate)
{
    // Removal needs no installation folder; its failure message names the entry's path.
    if (!enabled) {
        if (platform::desktop::RemoveAutostartEntry(kAutostartName))
            return true;
        ReportTranslated(report, translate, "Can't remove the autostart entry %s.",
                         platform::desktop::AutostartEntryPath(kAutostartName));
        return false;
    }
    const std::vector<std::string> command = BuildAutostartCommand(FindAutostartFolder(moduleDir));
    // An empty command means no folder was found. A command whose program is not executable is
    // reported separately, with its path.
    if (command.empty()) {
        ReportTranslated(report, translate,
                         "The wallpaper can't be started at log-on: no installation folder is known. Please "
                         "reinstall screensaver.");
        return false;
    }
    if (!HoldsRenderer(command)) {
        ReportTranslated(report, translate,
                         "The wallpaper can't be started at log-on: %s is missing. Please reinstall screensaver.",
                         command.front());
        return false;
    }
    std::string error;
    if (!platform::desktop::WriteAutostartEntry(kAutostartName, kProductName, command, &error)) {
        ReportTranslated(report, translate, "Can't write the autostart entry: %s.", error);
        return false;
    }
    return true;
}

bool PostReloadMessage()
{
    const bool received = platform::system::PostUserMessage(kReloadMessage);
    if (!received)
        LogPrintf(g_Log, "No running renderer received %s\n", kReloadMessage);
    return received;
}

}  // namespace saver
