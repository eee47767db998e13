// The preprocessor's budget: a C-style macro expansion that counts instead of keeping, so that its
// own time and memory stay bounded whatever the text.

#include "platform/shadercompiler/ExpansionBudget.h"
#include "platform/shadercompiler/Internal.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

namespace platform::shadercompiler::detail {
namespace {

// The error number given to every report this check makes.
constexpr int kBudgetError = 1502;
// Macro arguments expanded inside arguments: each level is a frame of the check's own stack.
constexpr int kMaxArgumentDepth = 64;

// Only the token kinds the expansion tells apart. Numbers, literals and all other punctuation are
// Other.
enum class Kind : std::uint8_t { Ident, Hash, HashHash, LParen, RParen, Comma, Other };

// text views into the source, a predefined macro's value, or pasted_, so that storage has to
// outlive the tokens.
struct Token {
    Kind kind = Kind::Other;
    bool lineStart = false;
    bool spaceBefore = false;
    int atom = -1;   // identifiers: the interned name
    int hide = 0;    // the macros that may not expand this token again (a node of Budget::hideNodes)
    int line = 1;
    int column = 1;
    std::string_view text;
};

// params holds the atoms of the parameter names in order. An object-like macro has function false
// and no params.
struct Macro {
    bool function = false;
    std::vector<int> params;
    std::vector<Token> body;
};

bool IdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// One instance per check. Interned names, macros and the running totals carry across the whole
// Run. Passing any bound reports once and makes each caller up the chain return false.
class Budget {
public:
    Budget(std::string_view fileName, std::string& errors) : fileName_(fileName), errors_(errors) {}

    // Runs the steps in order: whole-text size, line lengths, predefined macros, then tokens split
    // into text runs and directives. It stops at the first bound passed.
    bool Run(std::string_view source, const std::vector<MacroDefinition>& macros)
    {
        if (source.size() > kMaxSourceBytes) {
            Report(1, 1, "the text is " + std::to_string(source.size()) + " bytes, more than the " +
                             std::to_string(kMaxSourceBytes) + " allowed");
            return false;
        }
        if (!CheckLines(source))
            return false;
        // Each predefined macro is object-like. Its value is tokenized and counted as a definition
        // at 1:1.
        for (const MacroDefinition& m : macros) {
            std::vector<Token> body;
            if (!Tokenize(m.value, body) || !CountDefinition(1, 1))
                return false;
            for (Token& t : body)
                t.line = 0;
            Define(Intern(m.name), Macro{false, {}, std::move(body)});
        }
        std::vector<Token> tokens;
        if (!Tokenize(source, tokens))
            return false;
        // The text between two directives is one run of tokens, expanded before the directive that
        // ends it, as the preprocessor reads it.
        std::size_t textBegin = 0;
        for (std::size_t i = 0; i < tokens.size();) {
            // A directive is a '#' that is the first token of its line. Every other token joins
            // the current text run.
            if (!(tokens[i].kind == Kind::Hash && tokens[i].lineStart)) {
                ++i;
                continue;
            }
            // end is the first token of the next line, so [i + 1, end) is the directive's name and
            // operands.
            std::size_t end = i + 1;
            while (end < tokens.size() && !tokens[end].lineStart)
                ++end;
            // The text before a directive is expanded first, so it sees the macros as they stood
            // before a #define or #undef changes them.
            if (!Expand(tokens.data() + textBegin, tokens.data() + i, nullptr, 0))
                return false;
            if (!Directive(&tokens[i + 1], &tokens[0] + end))
                return false;
            // The next text run starts on the line after the directive.
            i = textBegin = end;
        }
        // The text after the last directive, or all of it when there is none.
        return Expand(tokens.data() + textBegin, tokens.data() + tokens.size(), nullptr, 0);
    }

private:
    std::string_view fileName_;
    std::string& errors_;
    // Keys are views into token texts, which stay alive for the check. Values are dense indices
    // into macros_.
    std::unordered_map<std::string_view, int> atoms_;
    // A deque keeps earlier strings in place on push_back, so views held by pasted tokens and by
    // atoms_ stay valid.
    std::deque<std::string> pasted_;
    // By atom; each macro on the heap, so that a name interned during an expansion leaves the
    // macros in place, and the many names that are no macro take a pointer each.
    std::vector<std::unique_ptr<Macro>> macros_;
    // Hide sets form a tree. Node 0 is the empty set, and every other node adds one macro atom to
    // its parent's set. For example, Hide(0, A) gives 1 and Hide(1, B) gives 2, the set {A, B}.
    std::vector<std::pair<int, int>> hideNodes_{{0, -1}};  // parent node, macro atom
    // Keyed by parent node and atom, so building the same set twice yields the same node.
    std::unordered_map<std::uint64_t, int> hideIndex_;
    // Steps paid through Spend, checked against kExpansionWorkBudget.
    std::size_t work_ = 0;
    // Tokens that came out of expansion, checked against kExpansionTokenBudget.
    std::size_t produced_ = 0;
    // The #define directives plus the predefined macros.
    std::size_t definitions_ = 0;
    // Nesting of #if, #ifdef and #ifndef. Conditions are expanded but never evaluated, so both
    // branches of every conditional are checked.
    int conditionalDepth_ = 0;
    std::optional<Token> current_;  // the macro of the text whose expansion is under way
    // Set after the first report, so the error names the first bound that was passed.
    bool reported_ = false;

    void Report(int line, int column, const std::string& message)
    {
        if (!reported_)
            AppendError(errors_, fileName_, std::max(line, 1), std::max(column, 1), kBudgetError, message);
        reported_ = true;
    }

    // Names the outermost macro being expanded, if any. It always returns false, so callers can
    // return its result directly.
    bool OverBudget()
    {
        if (current_)
            Report(current_->line, current_->column,
                   "macro '" + std::string(current_->text) + "' expands beyond the preprocessor's budget");
        else
            Report(1, 1, "the text expands beyond the preprocessor's budget");
        return false;
    }

    // Every loop of the check pays here. Once work_ passes the budget, each later call fails too,
    // but only the first writes an error.
    bool Spend(std::size_t steps)
    {
        work_ += steps;
        return work_ <= kExpansionWorkBudget || OverBudget();
    }

    // Every #define counts, a redefinition too: glslang keeps the macros of the whole text.
    bool CountDefinition(int line, int column)
    {
        if (++definitions_ <= kMaxMacroDefinitions)
            return true;
        Report(line, column, "more than " + std::to_string(kMaxMacroDefinitions) + " macro definitions");
        return false;
    }

    // Pays one step per line and fails on the first line longer than kMaxLineLength.
    bool CheckLines(std::string_view source)
    {
        int line = 1;
        std::size_t start = 0;
        // The loop runs until start reaches size() + 1, so a last line without a newline is
        // checked too. For "ab\n", the lines "ab" and "" are checked.
        while (start <= source.size()) {
            if (!Spend(1))
                return false;
            // find returns npos after the last '\n', and min turns that into the end of the text.
            const std::size_t end = std::min(source.find('\n', start), source.size());
            if (end - start > kMaxLineLength) {
                Report(line, 1, "line longer than " + std::to_string(kMaxLineLength) + " characters");
                return false;
            }
            start = end + 1;
            ++line;
        }
        return true;
    }

    // A new name gets the next index and an empty slot in macros_, so macros_[atom] exists for
    // every interned atom.
    int Intern(std::string_view name)
    {
        // The new index is the count before insertion: the first name gets 0, the second gets 1.
        const auto [it, added] = atoms_.try_emplace(name, static_cast<int>(atoms_.size()));
        if (added)
            macros_.emplace_back();
        return it->second;
    }

    // A null macro leaves the name undefined, as #undef needs.
    void Define(int atom, std::unique_ptr<Macro> macro) { macros_[static_cast<std::size_t>(atom)] = std::move(macro); }
    void Define(int atom, Macro macro) { Define(atom, std::make_unique<Macro>(std::move(macro))); }

    // Appends the tokens of `s` to `out`; false when they are more than the text may hold. Loops
    // over characters (comments, names, literals) are bounded by the text's size.
    bool Tokenize(std::string_view s, std::vector<Token>& out)
    {
        int line = 1;
        std::size_t lineBegin = 0;
        bool lineStart = true;
        bool space = false;
        std::size_t i = 0;
        const auto newline = [&](std::size_t at) {
            ++line;
            lineBegin = at + 1;
        };
        while (i < s.size()) {
            const char c = s[i];
            // A backslash-newline counts as a newline for line numbers but does not start a line,
            // so a directive continues onto the next line.
            if (c == '\\' && (s.substr(i + 1, 1) == "\n" || s.substr(i + 1, 2) == "\r\n")) {
                // Moves i onto the '\n' of either "\\\n" or "\\\r\n".
                i += s[i + 1] == '\n' ? 1 : 2;
                newline(i);
                ++i;
                space = true;
                continue;
            }
            if (c == '\n') {
                newline(i);
                ++i;
                lineStart = true;
                space = true;
                continue;
            }
            if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++i;
                space = true;
                continue;
            }
            // Stops before the '\n', so the next pass records the newline and the line start.
            if (s.substr(i, 2) == "//") {
                while (i < s.size() && s[i] != '\n')
                    ++i;
                continue;
            }
            // An unterminated block comment runs to the end of the text. Newlines inside it
            // advance the line count but do not set lineStart.
            if (s.substr(i, 2) == "/*") {
                const std::size_t close = s.find("*/", i + 2);
                const std::size_t stop = close == std::string_view::npos ? s.size() : close + 2;
                for (std::size_t k = i; k < stop; ++k)
                    if (s[k] == '\n')
                        newline(k);
                i = stop;
                space = true;
                continue;
            }
            // Checked before each new token, so out never holds more than kMaxSourceTokens tokens.
            if (out.size() >= kMaxSourceTokens) {
                Report(line, static_cast<int>(i - lineBegin) + 1,
                       "the text holds more than " + std::to_string(kMaxSourceTokens) + " tokens");
                return false;
            }
            if (!Spend(1))
                return false;
            Token t;
            t.lineStart = lineStart;
            t.spaceBefore = space;
            t.line = line;
            t.column = static_cast<int>(i - lineBegin) + 1;
            const std::size_t begin = i;
            if (IdentStart(c)) {
                while (i < s.size() && IdentChar(s[i]))
                    ++i;
                t.kind = Kind::Ident;
            } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                       (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
                // A number takes identifier characters, dots, and a sign right after e or E, so
                // "1.5e-3f" is one token.
                while (i < s.size() && (IdentChar(s[i]) || s[i] == '.' ||
                                        ((s[i] == '+' || s[i] == '-') && (s[i - 1] == 'e' || s[i - 1] == 'E'))))
                    ++i;
            } else if (c == '"' || c == '\'') {
                // An unterminated literal ends with its line; the compiler reports it.
                ++i;
                // Escaped characters are skipped two at a time. A backslash right before a newline
                // does not carry the literal across the line.
                while (i < s.size() && s[i] != c && s[i] != '\n')
                    i += s[i] == '\\' && i + 1 < s.size() && s[i + 1] != '\n' ? 2 : 1;
                if (i < s.size() && s[i] == c)
                    ++i;
            } else if (s.substr(i, 2) == "##") {
                i += 2;
                t.kind = Kind::HashHash;
            } else {
                ++i;
                // Any other single byte is an Other token of one character.
                t.kind = c == '#' ? Kind::Hash : c == '(' ? Kind::LParen : c == ')' ? Kind::RParen
                       : c == ',' ? Kind::Comma : Kind::Other;
            }
            // The view points into s, so s's storage has to live as long as the tokens do.
            t.text = s.substr(begin, i - begin);
            if (t.kind == Kind::Ident)
                t.atom = Intern(t.text);
            out.push_back(t);
            lineStart = false;
            space = false;
        }
        return true;
    }

    // Returns the node for set plus atom, reusing an existing node. The key puts the set in the
    // high 32 bits and the atom in the low 32.
    int Hide(int set, int atom)
    {
        const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(set)) << 32) |
                                  static_cast<std::uint32_t>(atom);
        const auto [it, added] = hideIndex_.try_emplace(key, static_cast<int>(hideNodes_.size()));
        if (added)
            hideNodes_.emplace_back(set, atom);
        return it->second;
    }

    // Walks from the node up to the root, paying one step per node. If the budget runs out, it
    // sets ok to false and returns true, so the caller drops the macro and then sees the failure.
    bool Hidden(int set, int atom, bool& ok)
    {
        for (; set != 0; set = hideNodes_[static_cast<std::size_t>(set)].first) {
            if (!Spend(1)) {
                ok = false;
                return true;
            }
            if (hideNodes_[static_cast<std::size_t>(set)].second == atom)
                return true;
        }
        return false;
    }

    // Null for non-identifiers and for names with no current definition.
    const Macro* Find(const Token& t)
    {
        if (t.kind != Kind::Ident)
            return nullptr;
        return macros_[static_cast<std::size_t>(t.atom)].get();
    }

    // The parameter a body token names, or -1; -2 when the search went over the budget.
    int ParamIndex(const Macro& m, const Token& t)
    {
        if (t.kind != Kind::Ident)
            return -1;
        // The whole search is paid up front, even when it stops early.
        if (!Spend(m.params.size()))
            return -2;
        for (std::size_t p = 0; p < m.params.size(); ++p)
            if (m.params[p] == t.atom)
                return static_cast<int>(p);
        return -1;
    }

    // Joins two tokens as ## does; the result may name a macro, so it is interned.
    bool Paste(Token& left, const Token& right)
    {
        // Paid by the length of both texts, since the joined string is built.
        if (!Spend(left.text.size() + right.text.size()))
            return false;
        pasted_.push_back(std::string(left.text) + std::string(right.text));
        left.text = pasted_.back();
        // The result is an identifier only if it starts as one and holds only identifier
        // characters. For example, a##1 gives the Ident "a1", while 1##a gives Other.
        const bool ident = !left.text.empty() && IdentStart(left.text[0]) &&
                           std::all_of(left.text.begin(), left.text.end(), IdentChar);
        left.kind = ident ? Kind::Ident : Kind::Other;
        left.atom = ident ? Intern(left.text) : -1;
        return true;
    }

    // The body of a function-like macro with its arguments in place.
    bool Substitute(const Macro& m, std::vector<std::vector<Token>>& args, int depth, std::vector<Token>& result)
    {
        // Each argument is fully expanded at most once, on its first plain use, and reused by
        // later uses of the same parameter.
        std::vector<std::optional<std::vector<Token>>> expanded(args.size());
        const std::vector<Token>& body = m.body;
        // The parameter each body token names, looked up once per expansion (glslang looks it up
        // among the parameters at every expansion too, and the search is paid for).
        std::vector<int> param(body.size());
        for (std::size_t i = 0; i < body.size(); ++i)
            if ((param[i] = ParamIndex(m, body[i])) == -2)
                return false;
        for (std::size_t i = 0; i < body.size(); ++i) {
            const Token& b = body[i];
            const int next = i + 1 < body.size() ? param[i + 1] : -1;
            // A '#' before a parameter becomes a single Other token in place of both tokens. The
            // argument's length is paid, but its string is not built.
            if (b.kind == Kind::Hash && next >= 0) {
                if (!Spend(args[static_cast<std::size_t>(next)].size() + 1))
                    return false;
                Token s = b;
                s.kind = Kind::Other;
                result.push_back(s);
                ++i;
                continue;
            }
            // The right operand's first token is pasted onto the last result token, and its other
            // tokens are appended. A ## at the start or end of the body falls through and is
            // copied like any other token.
            if (b.kind == Kind::HashHash && !result.empty() && i + 1 < body.size()) {
                const std::vector<Token> right = next >= 0 ? args[static_cast<std::size_t>(next)] : std::vector<Token>{body[i + 1]};
                if (!Spend(right.size() + 1))
                    return false;
                if (!right.empty() && !Paste(result.back(), right.front()))
                    return false;
                // An empty argument leaves the left token unchanged.
                result.insert(result.end(), right.begin() + (right.empty() ? 0 : 1), right.end());
                ++i;
                continue;
            }
            if (param[i] < 0) {
                if (!Spend(1))
                    return false;
                result.push_back(b);
                continue;
            }
            const std::size_t index = static_cast<std::size_t>(param[i]);
            // Operands of ## take the argument as written, and every other use takes it fully
            // expanded.
            const bool pastes = (i > 0 && body[i - 1].kind == Kind::HashHash) ||
                                (i + 1 < body.size() && body[i + 1].kind == Kind::HashHash);
            if (!pastes && !expanded[index]) {
                // Each nested argument expansion is a recursive call, so depth bounds this check's
                // own stack.
                if (depth + 1 > kMaxArgumentDepth)
                    return OverBudget();
                std::vector<Token> e;
                const std::vector<Token>& arg = args[index];
                if (!Expand(arg.data(), arg.data() + arg.size(), &e, depth + 1))
                    return false;
                expanded[index] = std::move(e);
            }
            const std::vector<Token>& value = pastes ? args[index] : *expanded[index];
            if (!Spend(value.size() + 1))
                return false;
            result.insert(result.end(), value.begin(), value.end());
        }
        return true;
    }

    // Expands [begin, end) as a C preprocessor would; the tokens go to `out` or are only counted.
    bool Expand(const Token* begin, const Token* end, std::vector<Token>* out, int depth)
    {
        // The whole range is paid before any of it is read.
        if (!Spend(static_cast<std::size_t>(end - begin)))
            return false;
        // pending is a stack with the next token at the back. A macro's result pushed onto it is
        // read before the rest of the range.
        std::vector<Token> pending(std::make_reverse_iterator(end), std::make_reverse_iterator(begin));
        while (!pending.empty()) {
            if (!Spend(1))
                return false;
            const Token t = pending.back();
            pending.pop_back();
            const Macro* m = Find(t);
            bool ok = true;
            // A token whose hide set holds its own name is not expanded again, which stops
            // "#define A A" from looping.
            if (m && Hidden(t.hide, t.atom, ok))
                m = nullptr;
            if (!ok)
                return false;
            // A function-like name not followed by '(' stays a plain token.
            if (m && m->function && (pending.empty() || pending.back().kind != Kind::LParen))
                m = nullptr;
            if (!m) {
                if (out)
                    out->push_back(t);
                // Counts every output token of every Expand call in this check, including those
                // only counted.
                if (++produced_ > kExpansionTokenBudget)
                    return OverBudget();
                continue;
            }
            // Only tokens straight from the text have hide 0, so current_ names the outermost
            // macro for OverBudget's message.
            if (depth == 0 && t.hide == 0)
                current_ = t;
            std::vector<Token> result;
            if (!m->function) {
                result = m->body;
            } else {
                // The check above guarantees that the back of pending is "(".
                pending.pop_back();  // "("
                std::vector<std::vector<Token>> args(1);
                int level = 1;
                while (level > 0) {
                    if (pending.empty())
                        return true;  // unterminated: the compiler reports it
                    if (!Spend(1))
                        return false;
                    const Token a = pending.back();
                    pending.pop_back();
                    // Parentheses inside arguments may nest at most kMaxNesting deep.
                    if (a.kind == Kind::LParen && ++level > kMaxNesting)
                        return OverBudget();
                    if (a.kind == Kind::RParen && --level == 0)
                        break;
                    // Only commas at depth 1 split arguments, so F(a,(b,c)) has two arguments.
                    if (a.kind == Kind::Comma && level == 1)
                        args.emplace_back();
                    else
                        args.back().push_back(a);
                }
                // "F()" of a macro without parameters gives one empty argument, which is dropped
                // to match zero parameters.
                if (m->params.empty() && args.size() == 1 && args[0].empty())
                    args.clear();
                if (args.size() != m->params.size())
                    return true;  // a wrong argument count stops the compiler
                if (!Substitute(*m, args, depth, result))
                    return false;
            }
            if (!Spend(result.size()))
                return false;
            // Most tokens share their set: the last one looked up is kept.
            const int bodyHide = Hide(t.hide, t.atom);
            // Caches the last lookup for argument tokens, which usually share a set when they come
            // in a row.
            int lastFrom = -1, lastTo = 0;
            // Pushed in reverse, so the result's first token ends on top and the result is
            // rescanned together with what follows it.
            for (auto it = result.rbegin(); it != result.rend(); ++it) {
                Token r = *it;
                if (r.hide == 0) {
                    r.hide = bodyHide;
                } else if (r.hide == lastFrom) {
                    r.hide = lastTo;
                } else {
                    lastFrom = r.hide;
                    r.hide = lastTo = Hide(r.hide, t.atom);
                }
                pending.push_back(r);
            }
        }
        return true;
    }

    bool Directive(const Token* begin, const Token* end)
    {
        // A lone '#' or a non-identifier after it is ignored.
        if (begin == end || begin->kind != Kind::Ident)
            return true;
        const std::string_view name = begin->text;
        const Token* rest = begin + 1;
        if (name == "define" && rest != end && rest->kind == Kind::Ident) {
            // A definition over the budget is named; the text's own expansions go on naming theirs.
            const std::optional<Token> expanding = std::exchange(current_, *rest);
            if (!CountDefinition(begin->line, begin->column) || !Spend(static_cast<std::size_t>(end - rest)))
                return false;
            Macro m;
            const Token* body = rest + 1;
            // A macro is function-like only when '(' directly follows its name, so "#define F (x)"
            // is object-like with the body "(x)".
            if (body != end && body->kind == Kind::LParen && !body->spaceBefore) {
                m.function = true;
                // glslang looks each parameter up among the ones before it: the check pays as much.
                for (++body; body != end && body->kind != Kind::RParen; ++body) {
                    // Commas and any other non-identifiers in the parameter list are skipped.
                    if (body->kind != Kind::Ident)
                        continue;
                    if (!Spend(m.params.size() + 1))
                        return false;
                    m.params.push_back(body->atom);
                }
                // Skips the ')'. Without one, the body is empty.
                if (body != end)
                    ++body;
            }
            m.body.assign(body, end);
            // A body starts with an empty hide set, so each expansion builds its sets from the
            // macro's own name.
            for (Token& t : m.body)
                t.hide = 0;
            Define(rest->atom, std::move(m));
            current_ = expanding;
        } else if (name == "undef" && rest != end && rest->kind == Kind::Ident) {
            Define(rest->atom, nullptr);
        } else if (name == "ifdef" || name == "ifndef" || name == "if" || name == "elif") {
            // #elif opens no new level. #endif closes one and never goes below zero.
            if (name != "elif" && ++conditionalDepth_ > kMaxConditionalDepth) {
                Report(begin->line, begin->column,
                       "conditionals nested deeper than " + std::to_string(kMaxConditionalDepth) + " levels");
                return false;
            }
            // #ifdef and #ifndef take a bare name, so there is nothing to expand.
            if (name == "if" || name == "elif")
                return Condition(rest, end);
        } else if (name == "endif") {
            conditionalDepth_ = std::max(0, conditionalDepth_ - 1);
        } else if (name == "line") {
            return LineNumber(begin, rest, end);
        }
        return true;
    }

    // glslang echoes a #line into its output and the output is padded out to the number, so a
    // number above the limit is refused here, where the error can say where it stands.
    bool LineNumber(const Token* directive, const Token* begin, const Token* end)
    {
        // The operand is expanded first, so a line number that comes from a macro is checked as
        // well.
        std::vector<Token> number;
        if (!Expand(begin, end, &number, 0))
            return false;
        // An operand that is not a number, or that ParseLineNumber gives a non-negative value, is
        // left to the compiler.
        if (number.empty() || !std::isdigit(static_cast<unsigned char>(number[0].text[0])) ||
            ParseLineNumber(number[0].text) >= 0)
            return true;
        // The error shows at most 24 characters of the number, with "..." when it is cut.
        std::string shown(number[0].text.substr(0, 24));
        if (shown.size() < number[0].text.size())
            shown += "...";
        Report(directive->line, directive->column,
               "line number " + shown + " is above " + std::to_string(kMaxLineNumber));
        return false;
    }

    // An #if expression: its macros expand, the operands of "defined" do not.
    bool Condition(const Token* begin, const Token* end)
    {
        if (!Spend(static_cast<std::size_t>(end - begin)))
            return false;
        std::vector<Token> expression;
        int level = 0;
        // Counts the parentheses of the expression. ')' lowers the count without a floor.
        for (const Token* t = begin; t != end; ++t) {
            if (t->kind == Kind::LParen && ++level > kMaxNesting) {
                Report(t->line, t->column, "expression nested deeper than " + std::to_string(kMaxNesting) + " levels");
                return false;
            }
            if (t->kind == Kind::RParen)
                --level;
            // The operand is dropped in both forms. For "defined ( X )", next moves to ')', t
            // jumps there, and the loop step goes past it. For "defined X", t lands on X.
            if (t->kind == Kind::Ident && t->text == "defined") {
                const Token* next = t + 1;
                if (next != end && next->kind == Kind::LParen)
                    next += next + 1 != end && next + 2 != end ? 2 : 0;
                if (next != end)
                    t = next;
                continue;
            }
            expression.push_back(*t);
        }
        // The remaining tokens expand like text and are only counted.
        return Expand(expression.data(), expression.data() + expression.size(), nullptr, 0);
    }
};

}  // namespace

// True when the text stays within every bound. Otherwise it returns false with one error appended
// to errors.
bool CheckExpansionBudget(std::string_view source, const std::vector<MacroDefinition>& macros,
                          std::string_view fileName, std::string& errors)
{
    Budget budget(fileName, errors);
    return budget.Run(source, macros);
}

}  // namespace platform::shadercompiler::detail
