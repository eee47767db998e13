#pragma once
// std::regex compiled and run out of line. Its compiler and matcher templates cost every translation
// unit that instantiates them about ten seconds of build time under the sanitizers, so they are
// instantiated here once: code builds patterns with MakeRegex and matches through these functions,
// never with std::regex's own constructors or std::regex_match/search/replace.
// Patterns stay std::regex and results std::smatch; the overloads that would keep a match into a
// temporary string are deleted, as std::regex_match's are.

#include <regex>
#include <string>
#include <vector>

namespace platform::system {

// Throws std::regex_error for a malformed pattern.
std::regex MakeRegex(const std::string& pattern, std::regex::flag_type flags = std::regex::ECMAScript);

// The whole text matches.
bool RegexMatch(const std::string& text, const std::regex& pattern);
bool RegexMatch(const std::string& text, std::smatch& match, const std::regex& pattern);
bool RegexMatch(std::string&& text, std::smatch& match, const std::regex& pattern) = delete;

// A part of the text matches.
bool RegexSearch(const std::string& text, const std::regex& pattern);
bool RegexSearch(const std::string& text, std::smatch& match, const std::regex& pattern);
bool RegexSearch(std::string&& text, std::smatch& match, const std::regex& pattern) = delete;

// Every match in the text, in order (what std::sregex_iterator walks).
std::vector<std::smatch> RegexSearchAll(const std::string& text, const std::regex& pattern);
std::vector<std::smatch> RegexSearchAll(std::string&& text, const std::regex& pattern) = delete;

// std::regex_replace with ECMAScript's format ("$1", "$&").
std::string RegexReplace(const std::string& text, const std::regex& pattern, const std::string& format);

}  // namespace platform::system
