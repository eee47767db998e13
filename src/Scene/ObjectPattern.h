#pragma once
// Selection of scene objects by name: an ECMAScript regular expression, case-sensitive, matching the
// whole name, without back-references, at most 256 characters. A pattern that does not compile
// is logged and matches nothing.

#include <cstddef>
#include <functional>
#include <regex>
#include <string>

class GeomObject;
class Scene;

// Patterns scripts pass to the scene's name lists: the same bounds (at most 256 characters,
// repetition counts of at most four digits, no back-references), compiled for the backtracking
// matcher when the pattern has at most two repetitions and no repeated group (what scripts write,
// "Bus.*_driver_position_.*"), which is several times faster, and for the polynomial one otherwise.
// False, with the reason in refusal, when the pattern is refused or does not compile.
bool CompileScriptNamePattern(const std::string& pattern, std::regex& expression, std::string& refusal);
// The backtracking matcher recurses once per character: longer names never match a script pattern.
inline constexpr std::size_t kMaxScriptMatchedNameLength = 1024;
bool MatchesScriptNamePattern(const std::string& name, const std::regex& expression);
