/*
 * Scans HLSL text for two shapes of source and reports the first one found through SourceProblem,
 * with a 1-based line and column. Comments and string contents are first blanked by
 * WithoutComments, which keeps every offset, so positions found in the blanked text hold for the
 * source. FindRedefinedGlobal cuts the text outside braces into statements at each semicolon. It
 * asks DeclaredNames for the names each statement declares and reports the first name seen twice.
 * FindUnnamedEntryParameter finds each definition of the entry point, bounds its parameter list
 * with MatchingClose, splits it at top-level commas and asks HasName about each parameter.
 */
#include "platform/shadercompiler/HlslEntryCheck.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace platform::shadercompiler::detail {
namespace {

// Letters, digits and underscore are the characters of an identifier or number; the unsigned char
// cast keeps isalnum defined for bytes above 127.
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The source with comments and string literals blanked out, so offsets stay those of the source.
std::string WithoutComments(std::string_view source)
{
    std::string text(source);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A line comment is blanked up to its newline, which stays so line counts are kept; the
        // loop's own increment then steps over that newline.
        if (text.compare(i, 2, "//") == 0) {
            while (i < text.size() && text[i] != '\n')
                text[i++] = ' ';
        } else if (text.compare(i, 2, "/*") == 0) {
            const std::size_t end = text.find("*/", i + 2);
            const std::size_t stop = end == std::string::npos ? text.size() : end + 2;
            // Newlines inside the block comment are kept so later lines keep their numbers.
            for (; i < stop; ++i)
                if (text[i] != '\n')
                    text[i] = ' ';
            --i;
        } else if (text[i] == '"') {
            // The quotes stay and only the contents are blanked; the scan stops at the closing
            // quote or a newline, and the outer increment steps past that quote so it is not read
            // as an opening one.
            for (++i; i < text.size() && text[i] != '"' && text[i] != '\n'; ++i)
                text[i] = ' ';
        }
    }
    return text;
}

// The closing bracket that matches the opening one at open, or npos.
std::size_t MatchingClose(const std::string& text, std::size_t open)
{
    // Only parentheses count, and open must hold a '('. Example: for "f(a(b))" with open 1, depth
    // goes 1, 2, 1, 0 and 6 is returned.
    int depth = 0;
    for (std::size_t i = open; i < text.size(); ++i) {
        if (text[i] == '(')
            ++depth;
        else if (text[i] == ')' && --depth == 0)
            return i;
    }
    return std::string::npos;
}

// Whether a parameter's text ("in float4 colour : COLOR0 = 0") names a variable after its type.
bool HasName(std::string_view parameter)
{
    // Semantic and default value are not part of the declaration's words.
    std::size_t end = parameter.size();
    // Brackets are tracked so that a ':' or '=' inside them does not cut the parameter short.
    int depth = 0;
    for (std::size_t i = 0; i < parameter.size(); ++i) {
        const char c = parameter[i];
        if (c == '<' || c == '(' || c == '[')
            ++depth;
        else if (c == '>' || c == ')' || c == ']')
            --depth;
        else if (depth == 0 && (c == ':' || c == '=')) {
            end = i;
            break;
        }
    }
    // Storage, interpolation and primitive keywords that may stand around the type; they are not
    // counted as words.
    static const char* const kModifiers[] = {"in", "out", "inout", "uniform", "const", "linear", "centroid",
                                             "nointerpolation", "noperspective", "sample", "precise", "row_major",
                                             "column_major", "point", "line", "triangle", "lineadj", "triangleadj",
                                             "static", "volatile", "snorm", "unorm"};
    std::vector<std::string> words;
    depth = 0;
    std::string word;
    // Runs one step past end with a blank so the last word is closed too. Words inside <...> are
    // not collected, so "vector<float, 4> v" gives the words vector and v.
    for (std::size_t i = 0; i <= end; ++i) {
        const char c = i < end ? parameter[i] : ' ';
        if (c == '<')
            ++depth;
        else if (c == '>')
            --depth;
        if (depth == 0 && IsWordChar(c)) {
            word += c;
            continue;
        }
        if (!word.empty() &&
            std::none_of(std::begin(kModifiers), std::end(kModifiers), [&](const char* m) { return word == m; }))
            words.push_back(word);
        word.clear();
    }
    // A type and a name make two words. "in float4 colour : COLOR0 = 0" keeps float4 and colour
    // and is true, while "float : TEXCOORD0" keeps only float and is false. A lone "void" is an
    // empty list written out and counts as named.
    return words.size() >= 2 || (words.size() == 1 && words[0] == "void");
}

// The names a top-level declaration statement ("static const float a = 1, b[2] : register(c0)")
// declares, each with its offset in the statement.
std::vector<std::pair<std::string, std::size_t>> DeclaredNames(std::string_view statement)
{
    std::vector<std::pair<std::string, std::size_t>> names;
    // Prototypes, typedefs and anything with a body are no variable declarations.
    const std::size_t mark = statement.find_first_of(":=(");
    if ((mark != std::string_view::npos && statement[mark] == '(') || statement.find('{') != std::string_view::npos ||
        statement.find("typedef") != std::string_view::npos)
        return names;
    int depth = 0;
    bool skipping = false;  // inside a semantic, register or initialiser
    std::string word;
    std::size_t wordStart = 0;
    std::string last;
    std::size_t lastStart = 0;
    // A ',' is added past the end so the last declarator is stored like the others. Example: in
    // "static const float a = 1, b[2] : register(c0)", last takes each word until '=' sets
    // skipping, and the first comma stores a. Then b is last, the 2 lies inside brackets, the
    // semantic is skipped, and the closing ',' stores b, giving {a, b}.
    for (std::size_t i = 0; i <= statement.size(); ++i) {
        const char c = i < statement.size() ? statement[i] : ',';
        if (c == '<' || c == '[')
            ++depth;
        else if (c == '>' || c == ']')
            --depth;
        // Characters inside <...> or [...] never join a word, so array sizes and template
        // arguments are not taken as names.
        if (IsWordChar(c) && depth == 0) {
            if (word.empty())
                wordStart = i;
            word += c;
            continue;
        }
        // The last word read outside a semantic or initialiser is the declarator's name; the type
        // and modifiers before it are overwritten.
        if (!word.empty() && !skipping) {
            last = word;
            lastStart = wordStart;
        }
        word.clear();
        if (depth != 0)
            continue;
        if (c == ':' || c == '=')
            skipping = true;
        if (c == ',') {
            if (!last.empty())
                names.emplace_back(last, lastStart);
            last.clear();
            skipping = false;
        }
    }
    return names;
}

}  // namespace

bool FindRedefinedGlobal(std::string_view source, SourceProblem& problem)
{
    const std::string text = WithoutComments(source);
    std::vector<std::string> seen;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '{') {
            ++depth;
        } else if (c == '}') {
            // A stray '}' cannot drive the depth below zero. At top level the next statement
            // starts after the brace, so a struct or function body is not part of it.
            if (--depth <= 0) {
                depth = 0;
                start = i + 1;  // a function body or a struct ends a top-level item
            }
        } else if (c == ';' && depth == 0) {
            // The statement is everything since the last top-level ';' or '}'.
            const std::string_view statement(text.data() + start, i - start);
            for (const auto& [name, offset] : DeclaredNames(statement)) {
                // Names are kept in order of first declaration and searched linearly.
                if (std::find(seen.begin(), seen.end(), name) == seen.end()) {
                    seen.push_back(name);
                    continue;
                }
                const std::size_t at = start + offset;
                const std::size_t lineStart = text.rfind('\n', at);
                problem.line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + at, '\n'));
                problem.column = static_cast<int>(at - (lineStart == std::string::npos ? 0 : lineStart + 1)) + 1;
                problem.message = "redefinition of '" + name + "'";
                return true;
            }
            start = i + 1;
        }
    }
    return false;
}

bool FindUnnamedEntryParameter(std::string_view source, std::string_view entry, SourceProblem& problem)
{
    // With an empty entry, find would match at every offset.
    if (entry.empty())
        return false;
    const std::string text = WithoutComments(source);
    for (std::size_t at = text.find(entry); at != std::string::npos; at = text.find(entry, at + 1)) {
        // Only whole-word occurrences count, so an entry "main" does not match inside "mainColor".
        if ((at > 0 && IsWordChar(text[at - 1])) || (at + entry.size() < text.size() && IsWordChar(text[at + entry.size()])))
            continue;
        std::size_t open = at + entry.size();
        while (open < text.size() && std::isspace(static_cast<unsigned char>(text[open])))
            ++open;
        // An occurrence not followed by '(' is a use of the name, not a call or declaration.
        if (open >= text.size() || text[open] != '(')
            continue;
        const std::size_t close = MatchingClose(text, open);
        // A list that never closes ends the search with no problem reported.
        if (close == std::string::npos)
            return false;
        // A definition: the body follows, perhaps after a return semantic.
        std::size_t after = close + 1;
        // Skips a return semantic such as ": SV_TARGET". A ';' met first means a prototype, which
        // is passed over.
        while (after < text.size() && text[after] != '{' && text[after] != ';')
            ++after;
        if (after >= text.size() || text[after] != '{')
            continue;
        std::size_t start = open + 1;
        int depth = 0;
        // The loop runs through close itself so the last parameter is handled when i reaches it.
        // The ')' at close is not counted, and commas inside <...>, (...) or [...] do not split.
        for (std::size_t i = open + 1; i <= close; ++i) {
            const char c = text[i];
            if (c == '(' || c == '<' || c == '[')
                ++depth;
            else if ((c == ')' || c == '>' || c == ']') && i != close)
                --depth;
            if ((c == ',' && depth == 0) || i == close) {
                const std::string_view parameter(text.data() + start, i - start);
                // An empty list such as "main()" yields a blank parameter, which is not a problem.
                const bool blank = std::all_of(parameter.begin(), parameter.end(),
                                               [](char p) { return std::isspace(static_cast<unsigned char>(p)); });
                if (!blank && !HasName(parameter)) {
                    // The column reported is that of the parameter's first non-blank character;
                    // the parameter is known not to be blank, so this scan stops inside it.
                    std::size_t first = start;
                    while (std::isspace(static_cast<unsigned char>(text[first])))
                        ++first;
                    const std::size_t lineStart = text.rfind('\n', first);
                    problem.line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + first, '\n'));
                    problem.column = static_cast<int>(first - (lineStart == std::string::npos ? 0 : lineStart + 1)) + 1;
                    problem.message = "entry point parameter without a name";
                    return true;
                }
                start = i + 1;
            }
        }
    }
    return false;
}

}  // namespace platform::shadercompiler::detail
