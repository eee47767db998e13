/*
 * Each wrapper forwards to the matching std::regex function, so that its templates are
 * instantiated in this one file.
 */
#include "platform/system/Regex.h"

namespace platform::system {

std::regex MakeRegex(const std::string& pattern, std::regex::flag_type flags) { return std::regex(pattern, flags); }

bool RegexMatch(const std::string& text, const std::regex& pattern) { return std::regex_match(text, pattern); }

bool RegexMatch(const std::string& text, std::smatch& match, const std::regex& pattern)
{
    return std::regex_match(text, match, pattern);
}

bool RegexSearch(const std::string& text, const std::regex& pattern) { return std::regex_search(text, pattern); }

bool RegexSearch(const std::string& text, std::smatch& match, const std::regex& pattern)
{
    return std::regex_search(text, match, pattern);
}

std::vector<std::smatch> RegexSearchAll(const std::string& text, const std::regex& pattern)
{
    // Each smatch holds iterators into text, so text must outlive the returned vector; that is why
    // the header deletes the rvalue overload.
    return {std::sregex_iterator(text.begin(), text.end(), pattern), std::sregex_iterator()};
}

std::string RegexReplace(const std::string& text, const std::regex& pattern, const std::string& format)
{
    return std::regex_replace(text, pattern, format);
}

}  // namespace platform::system
