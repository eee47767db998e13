#pragma once
// The pattern rules of every storage's FindFiles: ECMAScript, case-insensitive, whole name.

#include "platform/system/Regex.h"

#include <string>

namespace Storage {

// Throws std::regex_error for a malformed pattern.
inline std::regex CompileNamePattern(const std::string& pattern)
{
    return platform::system::MakeRegex(pattern, std::regex::ECMAScript | std::regex::icase);
}

inline bool MatchesName(const std::regex& pattern, const std::string& name)
{
    return platform::system::RegexMatch(name, pattern);
}

}  // namespace Storage
