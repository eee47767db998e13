#pragma once
// Names the module shares with the renderer and the installer: registry keys and values, file
// names, the reload message. They must stay exactly as they are.

namespace saver {

inline constexpr const char* kCompanyKey = "Software\\Mosswick";
inline constexpr const char* kProductKey = "Software\\Mosswick\\Vellmoor 3D Screensaver";
inline constexpr const char* kUninstallKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vellmoor 3D Screensaver_is1";
inline constexpr const char* kUninstallKeyWallpaper =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vellmoor 3D Screensaver and Animated Wallpaper_is1";
inline constexpr const char* kRendererFileName = "Vellmoor 3D Screensaver.exe";
inline constexpr const char* kProductName = "Vellmoor 3D Screensaver";
inline constexpr const char* kAutostartName = "MosswickAnimatedWallpaper";
inline constexpr const char* kReloadMessage = "MosswickReloadRegInfoMessage";

}  // namespace saver
