#include "saver/Module.h"

#include "Foundation/Log.h"
#include "platform/desktop/X11Windows.h"
#include "saver/ErrorBox.h"
#include "saver/PreviewWnd.h"
#include "saver/SettingsDlg.h"

#include <cstdio>

namespace saver {
namespace {

void Tell(const char* text)
{
    LogPrintf(g_Log, "%s\n", text);
    std::fprintf(stderr, "%s\n", text);
}

}  // namespace

int RunModule(const ParsedCommandLine& command, const RendererPlaces& places)
{
    switch (command.mode) {
    case ScreenSaverMode::Settings:
        // The owner is an X11 window id; the dialog stays above it.
        return RunSettingsDialog(static_cast<unsigned long>(static_cast<std::uint32_t>(command.number)));
    case ScreenSaverMode::Preview: {
        // An X11 window id; the desktop's preview area. A window that is not there ends the module
        // at once with an error rather than leaving it waiting for a parent that never comes.
        const unsigned long window = static_cast<unsigned long>(static_cast<std::uint32_t>(command.number));
        switch (platform::desktop::CheckX11Window(window)) {
        case platform::desktop::WindowCheck::NoDisplay:
            Tell(FormatTemp("Can't show the preview in window %lu: no X display can be opened.", window));
            return 2;
        case platform::desktop::WindowCheck::Missing:
            Tell(FormatTemp("Can't show the preview: there is no window %lu.", window));
            return 2;
        case platform::desktop::WindowCheck::Exists:
            return RunPreview(window);
        }
        return 2;
    }
    case ScreenSaverMode::Run:
        // A desktop service starts the module with no terminal to read: failures are shown in a box.
        return RunRenderer(places, ShowErrorBox) == RunResult::Finished ? 0 : 1;
    case ScreenSaverMode::Nothing:
        return 0;
    case ScreenSaverMode::ChangePassword:
        // Passwords belong to the desktop's screen locker; the module never handles one.
        LogPrintf(g_Log, "Password change requested: left to the desktop's screen locker\n");
        return 0;
    }
    return 0;
}

int ModuleMain(int argc, const char* const* argv)
{
    return RunModule(ParseCommandLine(JoinCommandLine(argc, argv)), DefaultRendererPlaces());
}

}  // namespace saver
