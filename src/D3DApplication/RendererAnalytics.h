#pragma once
// The renderer's usage-statistics names: its version with the build number, and its screen.

#include <string>

// The version, a point and the build identifier after its first underscore (all of it without one).
std::string AnalyticsAppVersion(const std::string& version, const std::string& buildHash);

// The application name with its blanks as underscores, "/" and "Wallpaper" or "Screensaver".
std::string AnalyticsScreenName(const std::string& appName, bool wallpaper);
