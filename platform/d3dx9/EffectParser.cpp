/*
 * Reads an effect text once, token by token, recording parameters, texture objects, samplers and
 * techniques into an EffectSource while blanking their effect-only parts in a copy of the text.
 * Tokenize splits the text up front and gives each token its line and column. Parser then walks
 * the tokens with m_at as its only cursor, and each construct method either consumes its own
 * tokens or stops the whole parse with an error. Function bodies are only skipped, but their names
 * are kept so that Run can check shader entry points and sampler textures after every declaration
 * has been read. The blanked text is handed out only when the whole parse succeeds.
 */
#include "platform/d3dx9/EffectParser.h"

#include "platform/d3dx9/EffectVocabulary.h"

#include <cctype>
#include <cstdlib>
#include <set>

namespace platform::d3dx9::fx {
namespace {

// Numbers printed after "error X" in each message; the syntax number is used for every failure
// that has no number of its own.
constexpr int kErrSyntax = 3000;
constexpr int kErrUndeclared = 3004;
constexpr int kErrEntryPoint = 3501;
constexpr int kErrProfile = 3523;

// A lexeme with its byte range and position. begin and end let a whole construct be blanked in the
// copy of the text, and pos feeds error messages. At most one of number and word is set; strings
// and punctuation have neither.
struct Token {
    std::string text;
    std::size_t begin = 0;  // byte offsets in the text
    std::size_t end = 0;
    SourcePos pos;
    bool number = false;
    bool word = false;
};

// Splits the whole text in one pass. Whitespace only separates tokens, and a character that starts
// no word, number or string becomes a one-character token, so "<=" arrives as '<' and then '='.
std::vector<Token> Tokenize(std::string_view text)
{
    std::vector<Token> tokens;
    int line = 1;
    std::size_t lineStart = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // Line breaks are tested before isspace, which would otherwise swallow them, because each
        // one restarts the column count.
        if (c == '\n') {
            ++line;
            lineStart = ++i;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        Token t;
        t.begin = i;
        // Lines and columns both count from 1, and a tab counts as one column.
        t.pos = {line, static_cast<int>(i - lineStart) + 1};
        const auto isWord = [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; };
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            while (i < text.size() && isWord(text[i]))
                ++i;
            t.word = true;
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])))) {
            // A number runs on over letters, digits and dots, and over a sign right after e or E,
            // so "1.5e-3f" and "0x1F" are each one token; the readers of values strip any suffix.
            while (i < text.size() && (isWord(text[i]) || text[i] == '.' ||
                                       ((text[i] == '-' || text[i] == '+') && (text[i - 1] == 'e' || text[i - 1] == 'E'))))
                ++i;
            t.number = true;
        } else if (c == '"') {
            // A string ends at its closing quote, which stays in the token, or unclosed at the
            // line end, so a stray quote never swallows later lines.
            ++i;
            while (i < text.size() && text[i] != '"' && text[i] != '\n')
                ++i;
            if (i < text.size() && text[i] == '"')
                ++i;
        } else {
            ++i;
        }
        t.end = i;
        t.text = std::string(text.substr(t.begin, t.end - t.begin));
        tokens.push_back(std::move(t));
    }
    return tokens;
}

// Reads an HLSL float type name into its shape: vector is 1x4, matrix 4x4, float or half alone
// 1x1, floatN 1xN, and floatRxC R rows by C columns, with each digit from 1 to 4. For example
// "half2x3" gives rows 2 and columns 3, while "float5" or "float2x" is refused. rows and columns
// are written only on success.
bool IsFloatType(const std::string& type, unsigned& rows, unsigned& columns)
{
    if (type == "vector") {
        rows = 1, columns = 4;
        return true;
    }
    if (type == "matrix") {
        rows = columns = 4;
        return true;
    }
    std::string_view rest;
    if (type.rfind("float", 0) == 0)
        rest = std::string_view(type).substr(5);
    else if (type.rfind("half", 0) == 0)
        rest = std::string_view(type).substr(4);
    else
        return false;
    const auto digit = [](char ch) { return ch >= '1' && ch <= '4'; };
    if (rest.empty()) {
        rows = columns = 1;
        return true;
    }
    if (rest.size() == 1 && digit(rest[0])) {
        rows = 1, columns = static_cast<unsigned>(rest[0] - '0');
        return true;
    }
    if (rest.size() == 3 && digit(rest[0]) && rest[1] == 'x' && digit(rest[2])) {
        rows = static_cast<unsigned>(rest[0] - '0'), columns = static_cast<unsigned>(rest[2] - '0');
        return true;
    }
    return false;
}

// Each stage accepts only its own set of targets, so a ps_ profile on VertexShader, or the
// reverse, is an invalid target.
bool ValidProfile(const std::string& profile, bool vertex)
{
    static const std::set<std::string> kVertex{"vs_1_1", "vs_2_0", "vs_2_a", "vs_2_x", "vs_3_0"};
    static const std::set<std::string> kPixel{"ps_2_0", "ps_2_a", "ps_2_b", "ps_2_x", "ps_3_0"};
    return vertex ? kVertex.count(profile) != 0 : kPixel.count(profile) != 0;
}

// Holds the token cursor and the text being blanked for one parse. Every bool method that returns
// false has appended exactly one error line, either itself or through a callee.
class Parser {
public:
    Parser(std::string_view text, std::string_view fileName, std::string& errors)
        : m_tokens(Tokenize(text)), m_fileName(fileName), m_errors(errors)
    {
        m_hlsl.assign(text);
        int line = 1;
        std::size_t lineStart = 0;
        for (std::size_t i = 0; i < text.size(); ++i)
            if (text[i] == '\n')
                ++line, lineStart = i + 1;
        m_endPos = {line, static_cast<int>(text.size() - lineStart) + 1};
    }

    // Checks that may refer forward come after the loop, once every top-level construct is read.
    // On failure, out keeps what was read so far, but its hlsl stays empty.
    bool Run(EffectSource& out)
    {
        while (!AtEnd()) {
            if (!TopLevel(out))
                return false;
        }
        // An empty entry means a stage set to NULL or never set, and it needs no function. A
        // non-empty entry must match a function declared anywhere at top level, even after the
        // technique.
        for (TechniqueDecl& technique : out.techniques)
            for (PassDecl& pass : technique.passes)
                for (ShaderRef* shader : {&pass.vertex, &pass.pixel})
                    if (!shader->entry.empty() && !m_functions.count(shader->entry))
                        return Fail(shader->pos, kErrEntryPoint, "'" + shader->entry + "': entrypoint not found");
        // Texture objects are params with a non-Float kind, so a sampler naming a float parameter,
        // or nothing declared, is refused.
        for (const SamplerDecl& sampler : out.samplers) {
            bool found = false;
            for (const ParamDecl& p : out.params)
                found = found || (p.name == sampler.texture && p.kind != ParamKind::Float);
            if (!found)
                return Fail(sampler.pos, kErrUndeclared, "undeclared texture '" + sampler.texture + "'");
        }
        out.hlsl = std::move(m_hlsl);
        return true;
    }

private:
    bool AtEnd() const { return m_at >= m_tokens.size(); }
    // Past the end this returns an empty token that is neither a word nor a number, so callers may
    // look ahead without bounds checks.
    const Token& Peek(std::size_t ahead = 0) const
    {
        static const Token kNone;
        return m_at + ahead < m_tokens.size() ? m_tokens[m_at + ahead] : kNone;
    }
    bool Is(const char* text, std::size_t ahead = 0) const { return m_at + ahead < m_tokens.size() && Peek(ahead).text == text; }
    SourcePos Here() const { return AtEnd() ? m_endPos : Peek().pos; }

    // Always returns false, so a caller fails with "return Fail(...)". Errors pile up in the
    // caller's string, which is never cleared here.
    bool Fail(SourcePos pos, int code, const std::string& message)
    {
        m_errors += std::string(m_fileName) + "(" + std::to_string(pos.line) + "," + std::to_string(pos.column) +
                    "): error X" + std::to_string(code) + ": " + message + "\n";
        return false;
    }
    bool Unexpected(const std::string& expected)
    {
        if (AtEnd())
            return Fail(m_endPos, kErrSyntax, "unexpected end of file, " + expected + " expected");
        return Fail(Peek().pos, kErrSyntax, "unexpected '" + Peek().text + "', " + expected + " expected");
    }
    bool Expect(const char* text)
    {
        if (!Is(text))
            return Unexpected(std::string("'") + text + "'");
        ++m_at;
        return true;
    }
    // Only word tokens count, so a number or punctuation where a name is due gives "unexpected
    // '...', <what> expected".
    bool Word(std::string& out, const char* what)
    {
        if (AtEnd() || !Peek().word)
            return Unexpected(what);
        out = Peek().text;
        ++m_at;
        return true;
    }
    // Line breaks survive, so every later token keeps its line and column in the compiler's
    // messages. A range running past the text is cut at its end.
    void Blank(std::size_t begin, std::size_t end)
    {
        for (std::size_t i = begin; i < end && i < m_hlsl.size(); ++i)
            if (m_hlsl[i] != '\n')
                m_hlsl[i] = ' ';
    }
    // Valid only after a token has been consumed, as every caller has done.
    std::size_t EndOfPrevious() const { return m_tokens[m_at - 1].end; }

    // Steps over a bracketed group that starts at the current token; an unclosed one is an error at
    // its opening bracket.
    bool SkipGroup(const char* open, const char* close)
    {
        const Token& first = Peek();
        // Nesting counts only this one pair of brackets, and other kinds inside are stepped over
        // as plain tokens; "{ a { b } }" returns after the second '}'. The current token must be
        // open, as every caller checks first.
        int depth = 0;
        while (!AtEnd()) {
            if (Is(open))
                ++depth;
            else if (Is(close) && --depth == 0) {
                ++m_at;
                return true;
            }
            ++m_at;
        }
        return Fail(first.pos, kErrSyntax, std::string("unclosed '") + open + "', '" + close + "' expected");
    }

    // Annotations are optional; when present, the whole <...> is stepped over unread.
    bool SkipAnnotations()
    {
        return !Is("<") || SkipGroup("<", ">");
    }

    // The first token picks the construct, and a stray ';' is dropped. A sampler counts as a
    // sampler_state block only when its third token is '=', so "sampler2D s : register(s0);" goes
    // to Declaration.
    bool TopLevel(EffectSource& out)
    {
        const std::string& first = Peek().text;
        if (first == ";") {
            ++m_at;
            return true;
        }
        if (first == "technique")
            return Technique(out);
        if (first == "struct")
            return Struct();
        if (first == "texture" || first == "texture2D" || first == "textureCUBE" || first == "Texture2D" ||
            first == "TextureCube")
            return Texture(out);
        if ((first == "sampler" || first == "sampler2D" || first == "samplerCUBE") && Is("=", 2))
            return Sampler(out);
        return Declaration(out);
    }

    // Structures are stepped over but not blanked, so the shaders still see them.
    bool Struct()
    {
        ++m_at;
        std::string name;
        if (!Word(name, "structure name"))
            return false;
        if (!Is("{"))
            return Unexpected("'{'");
        return SkipGroup("{", "}") && Expect(";");
    }

    // The whole declaration, from keyword to ';', is blanked. textureCUBE and TextureCube give the
    // cube kind, and the other spellings a plain texture.
    bool Texture(EffectSource& out)
    {
        const Token& start = Peek();
        ParamDecl p;
        p.kind = start.text == "textureCUBE" || start.text == "TextureCube" ? ParamKind::TextureCube : ParamKind::Texture;
        p.pos = start.pos;
        ++m_at;
        if (!Word(p.name, "texture name"))
            return false;
        if (Is(":")) {
            ++m_at;
            if (!Word(p.semantic, "semantic"))
                return false;
        }
        if (!SkipAnnotations() || !Expect(";"))
            return false;
        Blank(start.begin, EndOfPrevious());
        out.params.push_back(std::move(p));
        return true;
    }

    // Reads "sampler2D name = sampler_state { ... };". The Texture entry may be written <name>,
    // (name) or as a bare name, and every other entry is a sampler state.
    bool Sampler(EffectSource& out)
    {
        SamplerDecl s;
        s.pos = Peek().pos;
        ++m_at;
        if (!Word(s.name, "sampler name"))
            return false;
        // Blanking starts after the name. The '=' needs no check because TopLevel matched it two
        // tokens ahead.
        const std::size_t blankFrom = EndOfPrevious();
        ++m_at;  // '='
        if (!Is("sampler_state"))
            return Unexpected("'sampler_state'");
        ++m_at;
        const bool read = Assignments("sampler state", [&](const std::string& name, SourcePos at) {
            if (name != "Texture" && name != "texture")
                return State(name, at, "unknown sampler state", LookupSamplerState, LookupSamplerStateValue, s.states);
            const bool angle = Is("<");
            const bool paren = Is("(");
            if (angle || paren)
                ++m_at;
            return Word(s.texture, "texture name") && (!angle || Expect(">")) && (!paren || Expect(")"));
        });
        if (!read || !Expect(";"))
            return false;
        // Only the presence of a Texture entry is checked here; Run checks that the named texture
        // exists.
        if (s.texture.empty())
            return Fail(s.pos, kErrSyntax, "sampler '" + s.name + "' names no texture");
        Blank(blankFrom, EndOfPrevious() - 1);  // "sampler2D name" and the ';' stay for the shaders
        out.samplers.push_back(std::move(s));
        return true;
    }

    // "{ name = ...; ... }": `assign` reads each value after the '='.
    template <typename Assign>
    bool Assignments(const char* what, Assign assign)
    {
        // open is kept so that an unclosed block is reported at its '{' rather than at the end of
        // the text. An empty "{ }" is accepted.
        const Token& open = Peek();
        if (!Expect("{"))
            return false;
        while (!Is("}")) {
            if (AtEnd())
                return Fail(open.pos, kErrSyntax, "unclosed '{', '}' expected");
            const SourcePos at = Peek().pos;
            std::string name;
            if (!Word(name, what) || !Expect("=") || !assign(name, at) || !Expect(";"))
                return false;
        }
        ++m_at;
        return true;
    }

    // A device state by name and its value, appended to `states`.
    bool State(const std::string& name, SourcePos at, const char* unknown,
               std::uint32_t (*lookupState)(const char*, std::string&),
               std::uint32_t (*lookupValue)(std::uint32_t, const char*, std::string&), std::vector<StateValue>& states)
    {
        // The lookups signal failure only by filling expected, since 0 can be a real state or
        // value. The id then picks which form the value is read in.
        std::string expected;
        const std::uint32_t id = lookupState(name.c_str(), expected);
        if (!expected.empty())
            return Fail(at, kErrSyntax, std::string(unknown) + " '" + name + "'");
        std::uint32_t value = 0;
        if (!Value(name, [&](const char* text, std::string& e) { return lookupValue(id, text, e); }, value))
            return false;
        states.emplace_back(id, value);
        return true;
    }

    // A state's value: a name, a number (optionally negative) or true/false, read by `lookup`.
    template <typename Lookup>
    bool Value(const std::string& state, Lookup lookup, std::uint32_t& value)
    {
        const Token& first = Peek();
        std::string text;
        // A leading '-' is its own token, so it is joined back on before lookup ("- 1" reaches the
        // lookup as "-1"). An error then points at the '-'.
        if (Is("-")) {
            ++m_at;
            text = "-";
        }
        if (AtEnd() || (!Peek().word && !Peek().number))
            return Unexpected("state value");
        text += Peek().text;
        // A float suffix is dropped so "0.5f" reads as "0.5", but not from a hex number, where a
        // final F is a digit, as in "0xFF".
        if (Peek().number && !text.empty() && (text.back() == 'f' || text.back() == 'F') &&
            text.find("0x") == std::string::npos)
            text.pop_back();
        ++m_at;
        std::string expected;
        value = lookup(text.c_str(), expected);
        if (!expected.empty())
            return Fail(first.pos, kErrSyntax, "invalid value '" + text + "' for state '" + state + "'");
        return true;
    }

    // A name is read only when a word follows, so "technique {" gives an empty name. The whole
    // technique, passes included, is blanked from keyword to closing brace.
    bool Technique(EffectSource& out)
    {
        const Token& start = Peek();
        TechniqueDecl t;
        t.pos = start.pos;
        ++m_at;
        if (Peek().word)
            Word(t.name, "technique name");
        if (!SkipAnnotations())
            return false;
        const Token& open = Peek();
        if (!Expect("{"))
            return false;
        while (!Is("}")) {
            if (AtEnd())
                return Fail(open.pos, kErrSyntax, "unclosed '{', '}' expected");
            if (!Pass(t))
                return false;
        }
        ++m_at;
        Blank(start.begin, EndOfPrevious());
        out.techniques.push_back(std::move(t));
        return true;
    }

    // The names VertexShader and PixelShader are matched case-sensitively. Any other name goes to
    // the render-state lookup, which ignores case.
    bool Pass(TechniqueDecl& t)
    {
        if (!Is("pass"))
            return Unexpected("'pass'");
        ++m_at;
        PassDecl p;
        if (Peek().word)
            Word(p.name, "pass name");
        if (!SkipAnnotations())
            return false;
        const bool read = Assignments("state name", [&](const std::string& name, SourcePos at) {
            if (name == "VertexShader" || name == "PixelShader")
                return Shader(name == "VertexShader" ? p.vertex : p.pixel, name == "VertexShader");
            return State(name, at, "unknown state", LookupRenderState, LookupRenderStateValue, p.renderStates);
        });
        if (!read)
            return false;
        t.passes.push_back(std::move(p));
        return true;
    }

    // NULL or null resets the reference, leaving empty profile and entry, which Run skips.
    bool Shader(ShaderRef& ref, bool vertex)
    {
        if (Is("NULL") || Is("null")) {
            ++m_at;
            ref = {};
            return true;
        }
        if (!Expect("compile"))
            return false;
        const Token& profile = Peek();
        if (!Word(ref.profile, "shader profile"))
            return false;
        if (!ValidProfile(ref.profile, vertex))
            return Fail(profile.pos, kErrProfile, "invalid target '" + ref.profile + "'");
        // The entry name's own position is kept, so a missing entry point is reported there.
        ref.pos = Peek().pos;
        if (!Word(ref.entry, "entry point") || !Expect("("))
            return false;
        // Only an empty argument list is accepted after the entry name.
        if (!Is(")"))
            return Fail(Here(), kErrSyntax, "arguments to '" + ref.entry + "' are not supported");
        ++m_at;
        return true;
    }

    // A parameter, a function, or a global that is no parameter (static or const).
    bool Declaration(EffectSource& out)
    {
        const Token& start = Peek();
        bool hidden = false;
        bool rowMajor = false;
        while (Is("uniform") || Is("static") || Is("const") || Is("extern") || Is("shared") || Is("inline") ||
               Is("column_major") || Is("row_major")) {
            // static and const mark a global that becomes no parameter. row_major is noted only to
            // be refused below.
            hidden = hidden || Is("static") || Is("const");
            rowMajor = rowMajor || Is("row_major");
            ++m_at;
        }
        std::string type, name;
        if (!Word(type, "declaration"))
            return false;
        const Token& nameToken = Peek();
        if (!Word(name, "name"))
            return false;
        // A function: its name is recorded for Run's entry-point check, and its parameters, return
        // semantic and body stay in the text. The return semantic is skipped as ':' plus exactly
        // one token.
        if (Is("(")) {
            m_functions.insert(name);
            if (!SkipGroup("(", ")"))
                return false;
            if (Is(":")) {
                m_at += 2;
            }
            if (Is(";")) {
                ++m_at;
                return true;
            }
            if (!Is("{"))
                return Unexpected("'{'");
            return SkipGroup("{", "}");
        }
        // Static and const globals, and samplers bound by register, belong to the shaders alone.
        if (hidden || type.rfind("sampler", 0) == 0) {
            // Skips to ';' while stepping over brace groups, so a ';' inside a state block does
            // not end the declaration early. Nothing is blanked.
            while (!Is(";")) {
                if (AtEnd())
                    return Unexpected("';'");
                if (Is("{")) {
                    if (!SkipGroup("{", "}"))
                        return false;
                } else {
                    ++m_at;
                }
            }
            ++m_at;
            return true;
        }
        ParamDecl p;
        p.name = name;
        p.pos = nameToken.pos;
        if (!IsFloatType(type, p.rows, p.columns))
            return Fail(start.pos, kErrSyntax, "unsupported parameter type '" + type + "'");
        // Parameters are packed into the registers by columns, as HLSL does by default.
        if (rowMajor)
            return Fail(start.pos, kErrSyntax, "row_major parameters are not supported");
        if (Is("["))
            return Fail(Peek().pos, kErrSyntax, "parameter arrays are not supported");
        // A register binding stays in the text for the compiler. A semantic is blanked, so "float4
        // c : COLOR;" leaves "float4 c", then spaces and ';'.
        if (Is(":")) {
            const std::size_t colon = Peek().begin;
            ++m_at;
            if (Is("register")) {
                ++m_at;
                if (!Is("("))
                    return Unexpected("'('");
                if (!SkipGroup("(", ")"))
                    return false;
            } else {
                if (!Word(p.semantic, "semantic"))
                    return false;
                Blank(colon, EndOfPrevious());
            }
        }
        if (Is("<")) {
            const std::size_t from = Peek().begin;
            if (!SkipGroup("<", ">"))
                return false;
            Blank(from, EndOfPrevious());
        }
        // The initializer is blanked from '=' on, so the shaders see the parameter without its
        // value.
        if (Is("=")) {
            const std::size_t from = Peek().begin;
            ++m_at;
            if (!Initializer(p))
                return false;
            Blank(from, EndOfPrevious());
        }
        if (!Expect(";"))
            return false;
        out.params.push_back(std::move(p));
        return true;
    }

    // Accepts "{a, b, ...}", a constructor such as "float3(a, b, c)" whose type name is not
    // checked, or one bare number; each number may carry a sign and a trailing f, F or h. The
    // count must be rows x columns: "float3 v = {1, 2};" fails with 2 numbers and 3 expected,
    // while "float s = 0.5;" passes.
    bool Initializer(ParamDecl& p)
    {
        const SourcePos at = Here();
        const char* close = nullptr;
        if (Is("{")) {
            close = "}";
            ++m_at;
        } else if (Peek().word && Is("(", 1)) {
            close = ")";
            m_at += 2;
        }
        while (true) {
            bool negative = false;
            if (Is("-") || Is("+")) {
                negative = Is("-");
                ++m_at;
            }
            if (AtEnd() || !Peek().number)
                return Unexpected("number");
            std::string text = Peek().text;
            if (!text.empty() && (text.back() == 'f' || text.back() == 'F' || text.back() == 'h'))
                text.pop_back();
            char* end = nullptr;
            const float v = std::strtof(text.c_str(), &end);
            // The whole text must be consumed, so "1..2" is refused because strtof stops at the
            // second dot.
            if (!end || *end)
                return Fail(Peek().pos, kErrSyntax, "invalid number '" + Peek().text + "'");
            p.initial.push_back(negative ? -v : v);
            ++m_at;
            // A bare number ends at once. In a list, a trailing comma fails at the closing
            // bracket, where a number is expected.
            if (!close || !Is(","))
                break;
            ++m_at;
        }
        if (close && !Expect(close))
            return false;
        if (p.initial.size() != p.rows * p.columns)
            return Fail(at, kErrSyntax, "initial value of '" + p.name + "' has " + std::to_string(p.initial.size()) +
                                            " numbers, " + std::to_string(p.rows * p.columns) + " expected");
        return true;
    }

    std::vector<Token> m_tokens;
    // Index of the next unread token; it only moves forward.
    std::size_t m_at = 0;
    // A view of the caller's file name, which must outlive the parser.
    std::string_view m_fileName;
    std::string& m_errors;
    // Copy of the whole text, blanked construct by construct; it becomes out.hlsl only when Run
    // succeeds.
    std::string m_hlsl;
    SourcePos m_endPos;
    // Names of every top-level function, prototypes included.
    std::set<std::string> m_functions;
};

}  // namespace

// out is reset first, so nothing from an earlier parse remains; errors is only ever appended to.
bool ParseEffect(std::string_view text, std::string_view fileName, EffectSource& out, std::string& errors)
{
    out = {};
    Parser parser(text, fileName, errors);
    return parser.Run(out);
}

}  // namespace platform::d3dx9::fx
