// Reader of Direct3D 9 shader assembly text; what the statements mean is AsmTranslator's job.

#include "platform/shadercompiler/AsmParser.h"
#include "platform/shadercompiler/Internal.h"
#include "platform/system/Regex.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>

using platform::system::MakeRegex;
using platform::system::RegexMatch;

namespace platform::shadercompiler::detail {
namespace {

// Codes attached to each message through AppendError: general syntax, a missing or unknown version
// line, and bad register names, numbers or relative indices.
constexpr int kAsmErrSyntax = 2000;
constexpr int kAsmErrVersion = 2001;
constexpr int kAsmErrRegister = 2002;

// ASCII lowercase copy, so register names, opcodes, modifiers and swizzles match in any case; the
// cast to unsigned char keeps tolower defined for bytes above 127.
std::string Lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Comments become blanks, so that columns keep counting from the line start.
std::string StripComments(std::string_view source)
{
    std::string out(source);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // A ';' or '//' comment runs to the end of the line; the newline itself is left alone, so
        // ParseAssembly's line count does not change.
        if (out[i] == ';' || (out[i] == '/' && i + 1 < out.size() && out[i + 1] == '/')) {
            while (i < out.size() && out[i] != '\n')
                out[i++] = ' ';
        } else if (out[i] == '/' && i + 1 < out.size() && out[i + 1] == '*') {
            while (i < out.size() && !(out[i] == '*' && i + 1 < out.size() && out[i + 1] == '/')) {
                if (out[i] != '\n')
                    out[i] = ' ';
                ++i;
            }
            if (i < out.size())
                out[i] = ' ';
            if (i + 1 < out.size())
                out[i + 1] = ' ';
            // Leaves i on the closing '/', which the loop's own increment steps past.
            ++i;
        }
    }
    return out;
}

int ComponentIndex(char c)
{
    // Maps the xyzw and rgba names to components 0 to 3; -1 marks any other letter, which the
    // swizzle and mask parser rejects.
    switch (c) {
    case 'x': case 'r': return 0;
    case 'y': case 'g': return 1;
    case 'z': case 'b': return 2;
    case 'w': case 'a': return 3;
    default: return -1;
    }
}

// A register number or offset: decimal digits read in 64 bits, saturating, so no text can make it
// wrap; the callers range-check the result.
int64_t DecimalValue(const std::string& digits)
{
    // 2^40 lies far above the largest register limit, 2048, and far below int64 overflow; twenty
    // 9s stop after thirteen digits, the first point where the value reaches 2^40.
    constexpr int64_t kSaturated = int64_t(1) << 40;
    int64_t value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
        if (value >= kSaturated)
            return kSaturated;
    }
    return value;
}

// One numbered register family: its lowercase prefix as written and how many registers it has.
struct RegisterPrefix {
    const char* name;
    RegType type;
    int limit;  // numbers run from 0 to limit - 1
};

// Each prefix is compared whole against the letters before the number, so "o", "od", "ot" and "oc"
// cannot shadow one another. Each type appears once, which RegisterLimit relies on; "a" and "p"
// allow only number 0.
constexpr RegisterPrefix kRegisterPrefixes[] = {
    {"r", RegType::Temp, 32}, {"v", RegType::Input, 16}, {"c", RegType::Const, 256},
    {"a", RegType::Addr, 1}, {"t", RegType::Texture, 8}, {"od", RegType::AttrOut, 2},
    {"ot", RegType::TexCrdOut, 8}, {"o", RegType::Output, 12}, {"i", RegType::ConstInt, 16},
    {"b", RegType::ConstBool, 16}, {"s", RegType::Sampler, 16}, {"oc", RegType::ColorOut, 4},
    {"p", RegType::Predicate, 1}, {"l", RegType::Label, 2048},
};

// The number of registers of a numbered type; 1 for the single registers (oPos, aL...).
int64_t RegisterLimit(RegType type)
{
    // Types absent from the table, such as oPos, aL or vFace, fall through to 1, so a relative
    // index on them passes only with a total offset of 0.
    for (const RegisterPrefix& p : kRegisterPrefixes)
        if (p.type == type)
            return p.limit;
    return 1;
}

// Parses the text of one source line into a Statement. A new parser is made for each line,
// carrying its line number for messages and writing errors into the caller's string.
class LineParser {
public:
    LineParser(std::string_view fileName, int line, std::string& errors)
        : fileName_(fileName), line_(line), errors_(errors)
    {
    }

    // Appends one message and returns false, so callers can end with return Fail(...).
    bool Fail(int column, std::string_view message, int code = kAsmErrSyntax)
    {
        AppendError(errors_, fileName_, line_, column, code, message);
        return false;
    }

    // Register name with its number: "r3", "oPos", "c[a0.x + 2]", "vFace"...
    bool Register(const std::string& text, int column, Operand& op)
    {
        // Fixed names are tried first because they carry no number and the pattern below demands
        // one: "oPos" becomes RastPos number 0, while "oPos1" or a bare "o" fail.
        const std::string low = Lower(text);
        static const std::regex kReg = MakeRegex(R"(^([a-z]+?)(\d*)$)");
        struct Fixed {
            const char* name;
            RegType type;
        };
        static const Fixed kFixed[] = {
            {"opos", RegType::RastPos}, {"ofog", RegType::RastFog}, {"opts", RegType::RastPts},
            {"odepth", RegType::DepthOut}, {"al", RegType::Loop}, {"vpos", RegType::MiscPos},
            {"vface", RegType::MiscFace},
        };
        for (const Fixed& f : kFixed) {
            if (low == f.name) {
                op.type = f.type;
                op.number = 0;
                return true;
            }
        }
        std::smatch m;
        // One to three digits are required: "r" and "c1000" are invalid here, while "c256" gets
        // through and fails the range check below.
        if (!RegexMatch(low, m, kReg) || m[2].length() == 0 || m[2].length() > 3)
            return Fail(column, "invalid register '" + text + "'", kAsmErrRegister);
        const std::string kind = m[1];
        const int64_t number = DecimalValue(m[2].str());
        for (const RegisterPrefix& p : kRegisterPrefixes) {
            if (kind == p.name) {
                // Numbers run from 0 to limit - 1: "c255" is accepted, "v16" fails because v has
                // 16 registers.
                if (number >= p.limit)
                    return Fail(column, "register number out of range '" + text + "'", kAsmErrRegister);
                op.type = p.type;
                op.number = static_cast<int>(number);
                return true;
            }
        }
        return Fail(column, "invalid register '" + text + "'", kAsmErrRegister);
    }

    // "a0.x + 5", "5 + a0.x", "aL", "a0.x": the index expression and the constant part.
    bool RelativeIndex(const std::string& inside, int column, Operand& op)
    {
        // An optional "N +" before the address register, a0 with an optional component or aL, and
        // an optional "+ N" after it, in any case and with blanks around each part.
        static const std::regex kRel = MakeRegex(R"(^\s*(?:(\d+)\s*\+\s*)?(a0(?:\.[xyzw])?|aL)\s*(?:\+\s*(\d+))?\s*$)",
                                                 std::regex::icase);
        std::smatch m;
        if (!RegexMatch(inside, m, kRel))
            return Fail(column, "invalid relative address '[" + inside + "]'", kAsmErrRegister);
        std::string reg = Lower(m[2].str());
        // "aL" in any case becomes "aL", "A0.Y" becomes "a0.y", and "a0" with no component gets
        // ".x"; a size above 3 means a component was written.
        op.relativeIndex = reg == "al" ? "aL" : "a0." + std::string(1, reg.size() > 3 ? reg[3] : 'x');
        // The register plus the constant offsets must stay inside the register file.
        int64_t number = op.number;
        if (m[1].matched)
            number += DecimalValue(m[1].str());
        if (m[3].matched)
            number += DecimalValue(m[3].str());
        // Both constants add to the register's own number: "c[3 + a0.x + 4]" (bare, so c0) gives
        // 7, and "c250[a0.x + 10]" gives 260, which fails against c's 256.
        if (number >= RegisterLimit(op.type))
            return Fail(column, "relative offset out of range '[" + inside + "]'", kAsmErrRegister);
        op.number = static_cast<int>(number);
        op.relative = true;
        return true;
    }

    bool Operand_(std::string text, int column, bool destination, Operand& op)
    {
        // column is where the operand starts in the line; most errors inside it report that
        // column.
        op.column = column;
        op.text = text;
        std::size_t pos = 0;
        auto skipBlanks = [&] {
            while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
                ++pos;
        };
        skipBlanks();
        if (pos == text.size())
            return Fail(column, "missing operand");
        // Literal number (def, defi, defb operands).
        {
            const char* begin = text.c_str() + pos;
            char* end = nullptr;
            const double v = std::strtod(begin, &end);
            // A literal counts only when strtod left nothing but blanks and trailing 'f's and the
            // text starts with a digit, sign or dot: "1.5f" gives 1.5. "1-r0" parses a 1 but
            // leaves "-r0", so it goes on as a complemented register.
            if (end != begin) {
                std::string rest(end);
                while (!rest.empty() && (std::isspace(static_cast<unsigned char>(rest.back())) || rest.back() == 'f'))
                    rest.pop_back();
                if (rest.empty() && (std::isdigit(static_cast<unsigned char>(*begin)) || *begin == '-' ||
                                     *begin == '+' || *begin == '.')) {
                    op.type = RegType::Literal;
                    op.value = v;
                    return true;
                }
            }
        }
        // At most one of '-' (negate) and '!' (not, as on predicates) is read, and it must precede
        // any "1-", e.g. "-1-r0" sets both negate and complement.
        if (text[pos] == '-') {
            op.negate = true;
            ++pos;
            skipBlanks();
        } else if (text[pos] == '!') {
            op.notFlag = true;
            ++pos;
            skipBlanks();
        }
        if (text.compare(pos, 2, "1-") == 0) {
            op.complement = true;
            pos += 2;
            skipBlanks();
        }
        const std::size_t nameStart = pos;
        while (pos < text.size() && std::isalnum(static_cast<unsigned char>(text[pos])))
            ++pos;
        const std::string name = text.substr(nameStart, pos - nameStart);
        // Matched as written, so only lowercase "true" and "false" become the literals 1.0 and
        // 0.0.
        if (name == "true" || name == "false") {
            op.type = RegType::Literal;
            op.value = name == "true" ? 1.0 : 0.0;
            return true;
        }
        // Nothing names a register here, e.g. an operand "[a0.x]" or "*r0".
        if (name.empty())
            return Fail(column, "syntax error : unexpected token '" + text.substr(pos) + "'");
        if (pos < text.size() && text[pos] == '[') {
            // The first ']' closes the index; brackets do not nest.
            const std::size_t close = text.find(']', pos);
            if (close == std::string::npos)
                return Fail(column, "missing ']'");
            // "c[a0.x]" has no number before the bracket; give the prefix one for Register().
            const bool bare = !std::isdigit(static_cast<unsigned char>(name.back()));
            if (!Register(bare ? name + "0" : name, column, op))
                return false;
            if (!RelativeIndex(text.substr(pos + 1, close - pos - 1), column, op))
                return false;
            pos = close + 1;
        } else if (!Register(name, column, op)) {
            return false;
        }
        // Modifiers and the swizzle or mask, in either order.
        while (pos < text.size()) {
            // A modifier is '_' plus letters and digits; "_dz" and "_db" set the same flag, as do
            // "_dw" and "_da", and any other suffix fails.
            if (text[pos] == '_') {
                std::size_t end = pos + 1;
                while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end])))
                    ++end;
                const std::string mod = Lower(text.substr(pos + 1, end - pos - 1));
                if (mod == "bias") op.bias = true;
                else if (mod == "bx2") op.bx2 = true;
                else if (mod == "x2") op.x2 = true;
                else if (mod == "abs") op.absolute = true;
                else if (mod == "dz" || mod == "db") op.divideZ = true;
                else if (mod == "dw" || mod == "da") op.divideW = true;
                else return Fail(column, "invalid source modifier '_" + mod + "'");
                pos = end;
            } else if (text[pos] == '.') {
                std::size_t end = pos + 1;
                while (end < text.size() && std::isalpha(static_cast<unsigned char>(text[end])))
                    ++end;
                const std::string comps = Lower(text.substr(pos + 1, end - pos - 1));
                // One to four components, each from xyzw or rgba: ".q" or ".xyzwx" fail.
                if (comps.empty() || comps.size() > 4)
                    return Fail(column, "invalid swizzle '." + comps + "'");
                int indices[4];
                for (std::size_t k = 0; k < comps.size(); ++k) {
                    indices[k] = ComponentIndex(comps[k]);
                    if (indices[k] < 0)
                        return Fail(column, "invalid swizzle '." + comps + "'");
                }
                // A write mask must list components in strictly rising order: ".xz" gives mask
                // 0b0101 (5), while ".zx" or ".xx" fail. The swizzle below is filled for
                // destinations too.
                if (destination) {
                    op.mask = 0;
                    int last = -1;
                    for (std::size_t k = 0; k < comps.size(); ++k) {
                        if (indices[k] <= last)
                            return Fail(column, "invalid write mask '." + comps + "'");
                        last = indices[k];
                        op.mask |= 1 << indices[k];
                    }
                    op.hasMask = true;
                }
                // A source swizzle shorter than four repeats its last component.
                for (int k = 0; k < 4; ++k)
                    op.swizzle[k] = indices[std::min<std::size_t>(k, comps.size() - 1)];
                op.hasSwizzle = true;
                pos = end;
            } else if (std::isspace(static_cast<unsigned char>(text[pos]))) {
                ++pos;
            } else {
                return Fail(column + static_cast<int>(pos), "syntax error : unexpected token '" + text.substr(pos) + "'");
            }
        }
        return true;
    }

    // Reads an optional '+' co-issue mark, an optional "(predicate)", the opcode word with its '_'
    // modifiers, then the comma-separated operands; firstColumn is the 1-based source column of
    // text[0].
    bool Statement_(const std::string& text, int firstColumn, Statement& st)
    {
        std::size_t pos = 0;
        auto skipBlanks = [&] {
            while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
                ++pos;
        };
        skipBlanks();
        st.line = line_;
        if (text[pos] == '+') {
            st.coissue = true;
            ++pos;
            skipBlanks();
        }
        // The predicate is parsed as a source operand and must be a p register: "(!p0.x) add r0,
        // r1, r2" sets predicated and the operand's notFlag.
        if (pos < text.size() && text[pos] == '(') {
            const std::size_t close = text.find(')', pos);
            if (close == std::string::npos)
                return Fail(firstColumn + static_cast<int>(pos), "missing ')'");
            if (!Operand_(text.substr(pos + 1, close - pos - 1), firstColumn + static_cast<int>(pos) + 1, false,
                          st.predicate))
                return false;
            if (st.predicate.type != RegType::Predicate)
                return Fail(firstColumn + static_cast<int>(pos), "predicate register expected");
            st.predicated = true;
            pos = close + 1;
            skipBlanks();
        }
        st.column = firstColumn + static_cast<int>(pos);
        const std::size_t opStart = pos;
        while (pos < text.size() && !std::isspace(static_cast<unsigned char>(text[pos])))
            ++pos;
        const std::string word = Lower(text.substr(opStart, pos - opStart));
        // Opcode and its modifiers: "mul_sat_x2", "dcl_texcoord1", "if_gt", "texld_pp".
        std::vector<std::string> parts;
        // Split at each '_': "mul_sat_x2" gives {"mul","sat","x2"}, "dcl_texcoord1" gives
        // {"dcl","texcoord1"}; the empty piece from "mov__sat" fails below as an unknown modifier.
        for (std::size_t start = 0;;) {
            const std::size_t us = word.find('_', start);
            parts.push_back(word.substr(start, us == std::string::npos ? std::string::npos : us - start));
            if (us == std::string::npos)
                break;
            start = us + 1;
        }
        st.opcode = parts[0];
        static const char* kComparisons[] = {"gt", "lt", "ge", "le", "eq", "ne"};
        // Modifiers come in any order; pp and centroid are accepted and dropped, and among scales
        // the last wins ("_x2_d4" leaves shift -2). Only the piece right after the opcode can be a
        // qualifier: any word after "dcl", or one of the six comparisons, e.g. "if_gt".
        for (std::size_t k = 1; k < parts.size(); ++k) {
            const std::string& p = parts[k];
            if (p == "sat") st.saturate = true;
            else if (p == "pp" || p == "centroid") {}
            else if (p == "x2") st.shift = 1;
            else if (p == "x4") st.shift = 2;
            else if (p == "x8") st.shift = 3;
            else if (p == "d2") st.shift = -1;
            else if (p == "d4") st.shift = -2;
            else if (p == "d8") st.shift = -3;
            else if (k == 1 && st.opcode == "dcl") st.qualifier = p;
            else if (k == 1 && std::find(std::begin(kComparisons), std::end(kComparisons), p) != std::end(kComparisons))
                st.qualifier = p;
            else
                return Fail(st.column, "invalid instruction modifier '_" + p + "' on '" + word + "'");
        }
        // Operands, split at commas outside brackets.
        std::string current;
        int currentColumn = 0;
        // Bracket depth keeps commas inside an index from splitting an operand.
        int depth = 0;
        bool first = true;
        auto flush = [&]() -> bool {
            std::size_t lead = 0;
            while (lead < current.size() && std::isspace(static_cast<unsigned char>(current[lead])))
                ++lead;
            Operand op;
            // The first operand is written, except for these, whose first operand is read.
            static const char* kSourceFirst[] = {"def", "defi", "defb", "if", "break", "breakp", "rep",
                                                 "loop", "call", "callnz", "label"};
            // Only the first operand can be a destination, and not for these opcodes: in "mov
            // r0.xy, r1" r0 is written and .xy is a mask, while in "def c0, 1, 2, 3, 4" c0 is
            // read.
            const bool destination =
                first && std::find_if(std::begin(kSourceFirst), std::end(kSourceFirst),
                                      [&](const char* o) { return st.opcode == o; }) == std::end(kSourceFirst);
            if (!Operand_(current.substr(lead), currentColumn + static_cast<int>(lead), destination, op))
                return false;
            st.operands.push_back(op);
            first = false;
            current.clear();
            return true;
        };
        skipBlanks();
        // An opcode with no operands, such as "ret" or "endif", ends here with an empty operand
        // list.
        if (pos >= text.size())
            return true;
        currentColumn = firstColumn + static_cast<int>(pos);
        for (; pos < text.size(); ++pos) {
            const char c = text[pos];
            if (c == '[') ++depth;
            if (c == ']') --depth;
            // Each top-level comma closes one operand, and the next operand's column starts just
            // after it; "mov r0," leaves an empty last operand that fails with "missing operand".
            if (c == ',' && depth == 0) {
                if (!flush())
                    return false;
                currentColumn = firstColumn + static_cast<int>(pos) + 1;
                continue;
            }
            current.push_back(c);
        }
        return flush();
    }

private:
    std::string_view fileName_;
    int line_;
    std::string& errors_;
};

bool ParseVersion(const std::string& word, ParsedShader& out)
{
    // "vs" or "ps", a major digit 1 to 3, then a minor digit, "x" or "sw", separated by '.' or '_'
    // in any case: "ps.1.4" and "VS_2_X" both match.
    static const std::regex kVersion = MakeRegex(R"(^(vs|ps)[._]([123])[._](\d|x|sw)$)", std::regex::icase);
    std::smatch m;
    if (!RegexMatch(word, m, kVersion))
        return false;
    out.stage = Lower(m[1].str()) == "vs" ? ShaderStage::Vertex : ShaderStage::Pixel;
    const int major = m[2].str()[0] - '0';
    const std::string minor = Lower(m[3].str());
    // The version is major * 10 + minor, where "x" counts as 1 and "sw" as 1 for major 2 and 0
    // otherwise: "ps_1_4" gives 14, "vs_2_x" 21, "vs_3_sw" 30, "ps_1_sw" 10.
    int version = major * 10;
    if (minor == "x")
        version += 1;
    else if (minor == "sw")
        version += major == 2 ? 1 : 0;
    else
        version += minor[0] - '0';
    // Only these versions pass, so 10 is refused, and vertex shaders also lose 12 to 14: "vs_1_4"
    // fails while "ps_1_4" passes.
    static const int kKnown[] = {11, 20, 21, 30, 12, 13, 14};
    if (std::find(std::begin(kKnown), std::end(kKnown), version) == std::end(kKnown))
        return false;
    if (out.stage == ShaderStage::Vertex && (version == 12 || version == 13 || version == 14))
        return false;
    out.version = version;
    return true;
}

}  // namespace

// Splits the comment-free text into lines. The first non-blank line must begin with the version,
// and each other non-blank line becomes a Statement. It returns false if any line failed, with
// every message appended to errors.
bool ParseAssembly(std::string_view source, std::string_view fileName, ParsedShader& out, std::string& errors)
{
    const std::string text = StripComments(source);
    bool haveVersion = false;
    bool ok = true;
    int lineNo = 0;
    std::size_t start = 0;
    // The <= lets the last line be read even without a final newline; once start passes the end
    // the loop stops. Blank lines still advance lineNo.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        ++lineNo;
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // Drops the '\r' of CRLF line ends.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::size_t first = 0;
        while (first < line.size() && std::isspace(static_cast<unsigned char>(line[first])))
            ++first;
        if (first == line.size())
            continue;
        // Columns are 1-based: two leading blanks give column 3.
        const int column = static_cast<int>(first) + 1;
        if (!haveVersion) {
            std::size_t wordEnd = first;
            while (wordEnd < line.size() && !std::isspace(static_cast<unsigned char>(line[wordEnd])))
                ++wordEnd;
            // A bad or missing version stops the parse at once, without reading later lines.
            if (!ParseVersion(line.substr(first, wordEnd - first), out)) {
                AppendError(errors, fileName, lineNo, column, kAsmErrVersion,
                            "shader version expected, found '" + line.substr(first, wordEnd - first) + "'");
                return false;
            }
            haveVersion = true;
            // The version line may also hold a statement, as in "vs_2_0 mov r0, v0"; the remainder
            // starts at offset wordEnd, so its first column works out to wordEnd + 1.
            line = line.substr(wordEnd);
            first = 0;
            while (first < line.size() && std::isspace(static_cast<unsigned char>(line[first])))
                ++first;
            if (first == line.size())
                continue;
            Statement st;
            LineParser parser(fileName, lineNo, errors);
            // The parse is written before ok, so it runs whatever ok holds.
            ok = parser.Statement_(line, column + static_cast<int>(wordEnd - (column - 1)), st) && ok;
            out.statements.push_back(std::move(st));
            continue;
        }
        Statement st;
        LineParser parser(fileName, lineNo, errors);
        // A line that fails is left out, its message stays in errors, and parsing goes on, so one
        // pass reports every bad line.
        if (parser.Statement_(line.substr(first), column, st))
            out.statements.push_back(std::move(st));
        else
            ok = false;
    }
    if (!haveVersion) {
        AppendError(errors, fileName, 1, 1, kAsmErrVersion, "shader version expected");
        return false;
    }
    return ok;
}

}  // namespace platform::shadercompiler::detail
