#include "Scene/ObjectPattern.h"

#include "Foundation/Log.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "platform/system/Regex.h"

using platform::system::MakeRegex;
using platform::system::RegexMatch;

namespace {

// Object names are a few dozen characters; patterns come from files beside the program. The
// compiler of std::regex recurses once per nesting level and alternative, so a long pattern can
// overflow the stack before it is refused.
constexpr std::size_t kMaxObjectPatternLength = 256;

// Whether a counted repetition ("{m}", "{m,n}") has a count of more than four digits: the pattern
// compiler reads such numbers into an int without an overflow check.
bool HasHugeRepetitionCount(const std::string& pattern)
{
    for (std::size_t at = 0; at < pattern.size(); ++at) {
        if (pattern[at] == '\\') {
            ++at;
            continue;
        }
        if (pattern[at] != '{')
            continue;
        std::size_t digits = 0;
        for (std::size_t next = at + 1; next < pattern.size() && pattern[next] != '}'; ++next) {
            digits = pattern[next] >= '0' && pattern[next] <= '9' ? digits + 1 : 0;
            if (digits > 4)
                return true;
        }
    }
    return false;
}

// Why a pattern is refused before it reaches the compiler, or "".
std::string PatternRefusal(const std::string& pattern)
{
    if (pattern.size() > kMaxObjectPatternLength)
        return "longer than " + std::to_string(kMaxObjectPatternLength) + " characters";
    if (HasHugeRepetitionCount(pattern))
        return "a repetition count of more than four digits";
    return {};
}

// Whether the backtracking matcher could take long on a pattern: more than two repetitions, a
// repeated group, or a back-reference (refused by the polynomial matcher's compiler). Counted
// coarsely: a lazy mark or "(?" counts as one more repetition, which only sends a pattern to the
// slower, safe matcher.
bool MayBacktrackLong(const std::string& pattern)
{
    int repetitions = 0;
    bool inClass = false;
    for (std::size_t at = 0; at < pattern.size(); ++at) {
        const char c = pattern[at];
        if (c == '\\') {
            if (at + 1 < pattern.size() && pattern[at + 1] >= '1' && pattern[at + 1] <= '9' && !inClass)
                return true;
            ++at;
            continue;
        }
        if (inClass) {
            inClass = c != ']';
            continue;
        }
        if (c == '[') {
            inClass = true;
        } else if (c == '*' || c == '+' || c == '?' || c == '{') {
            if (at > 0 && pattern[at - 1] == ')')
                return true;
            ++repetitions;
        }
    }
    return repetitions > 2;
}

constexpr std::string_view kRegexSpecials = "^$\\.*+?()[]{}|";

// Most patterns are a plain name or a plain name followed by ".*": those are matched by comparing
// strings, which gives the same answer as the expression without running it over every object of
// the scene (that took a noticeable share of the city's set-up under the sanitizers).
struct PlainPattern {
    bool plain = false;
    bool prefix = false;  // the name only has to start with `text`
    std::string_view text;
};

PlainPattern AsPlainPattern(std::string_view pattern)
{
    PlainPattern result;
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*") {
        result.prefix = true;
        pattern.remove_suffix(2);
    }
    result.plain = pattern.find_first_of(kRegexSpecials) == std::string_view::npos;
    result.text = pattern;
    return result;
}

// "." does not match a line break.
bool HasLineBreakAfter(const std::string& name, std::size_t at)
{
    return name.find_first_of("\r\n", at) != std::string::npos;
}

}  // namespace

bool CompileScriptNamePattern(const std::string& pattern, std::regex& expression, std::string& refusal)
{
    refusal = PatternRefusal(pattern);
    if (!refusal.empty())
        return false;
    std::regex::flag_type flags = std::regex::ECMAScript;
    if (MayBacktrackLong(pattern))
        flags |= std::regex_constants::__polynomial;
    try {
        expression = MakeRegex(pattern, flags);
    } catch (const std::regex_error& error) {
        refusal = error.what();
        return false;
    }
    return true;
}

bool MatchesScriptNamePattern(const std::string& name, const std::regex& expression)
{
    return name.size() <= kMaxScriptMatchedNameLength && RegexMatch(name, expression);
}

bool Scene::MatchGeomObjects(const std::string& pattern, const std::function<void(GeomObject*)>& f) const
{
    if (const std::string refusal = PatternRefusal(pattern); !refusal.empty()) {
        const bool cut = pattern.size() > kMaxObjectPatternLength;
        LogPrintf(g_Log, "ERROR: invalid object name pattern %s%s: %s\n", pattern.substr(0, kMaxObjectPatternLength).c_str(),
                  cut ? "..." : "", refusal.c_str());
        return false;
    }
    if (const PlainPattern plain = AsPlainPattern(pattern); plain.plain) {
        for (const auto& [name, object] : m_Objects)
            if (object && object->GetType() == Object::kGeomObject &&
                (plain.prefix ? name.starts_with(plain.text) && !HasLineBreakAfter(name, plain.text.size())
                              : name == plain.text))
                f(static_cast<GeomObject*>(object));
        return true;
    }
    std::regex expression;
    try {
        // Matched in polynomial time (no back-references): a pattern such as "(a*)*b" would
        // otherwise backtrack exponentially in the length of every name it is tried on.
        expression = MakeRegex(pattern, std::regex::ECMAScript | std::regex_constants::__polynomial);
    } catch (const std::regex_error& error) {
        LogPrintf(g_Log, "ERROR: invalid object name pattern %s: %s\n", pattern.c_str(), error.what());
        return false;
    }
    for (const auto& [name, object] : m_Objects)
        if (object && object->GetType() == Object::kGeomObject && RegexMatch(name, expression))
            f(static_cast<GeomObject*>(object));
    return true;
}
