// The requests and answers between the program and its shader compiler process. A compiled shader
// travels as its Direct3D token stream, which already carries all of it.

#include "platform/shadercompiler/CompilerRequest.h"
#include "platform/shadercompiler/ByteFields.h"
#include "platform/shadercompiler/Internal.h"

#include <cstdint>
#include <cstring>

namespace platform::shadercompiler::detail {
namespace {

// The first byte of every request names its kind, and ServeRequest treats any other first byte as
// an unreadable request.
constexpr char kCompile = 'h';
constexpr char kPreprocess = 'p';
// ServeRequest checks a received macro count against this before it sizes a vector by it, so a
// forged count cannot ask for an unbounded allocation.
constexpr std::uint32_t kMaxMacros = 4096;

// Writes the four bytes in host byte order, so the reading side has to use the same order.
void PutU32(std::string& out, std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }

void PutString(std::string& out, std::string_view s)
{
    PutU32(out, static_cast<std::uint32_t>(s.size()));
    out.append(s);
}

// An answer is a status byte, '1' or '0', then the error text, then the payload (token bytes or
// preprocessed text), each length-prefixed.
std::string Answer(bool succeeded, const std::string& errors, std::string_view payload)
{
    std::string out(1, succeeded ? '1' : '0');
    PutString(out, errors);
    PutString(out, payload);
    return out;
}

// Only a status of exactly '0' or '1' with no trailing bytes is accepted. The outputs may be
// partly written even when this returns false.
bool ReadAnswer(const std::string& answer, bool& succeeded, std::string& errors, std::string& payload)
{
    Reader in(answer);
    char status = 0;
    if (!in.Char(status) || (status != '0' && status != '1') || !in.Str(errors) || !in.Str(payload) ||
        !in.AtEnd())
        return false;
    succeeded = status == '1';
    return true;
}

}  // namespace

// On a little-endian host, "abc" becomes 03 00 00 00 'a' 'b' 'c'.
std::string Frame(const std::string& message)
{
    std::string out;
    PutString(out, message);
    return out;
}

std::string CompileRequest(std::string_view source, std::string_view entry, std::string_view profile,
                           std::string_view fileName)
{
    // Compile request layout: 'h', then source, entry, profile and fileName, and ServeRequest
    // reads them back in this order.
    std::string out(1, kCompile);
    PutString(out, source);
    PutString(out, entry);
    PutString(out, profile);
    PutString(out, fileName);
    return out;
}

std::string PreprocessRequest(std::string_view source, const std::vector<MacroDefinition>& macros,
                              std::string_view fileName)
{
    // Unlike a compile request, fileName comes before the macro count, then one name and value
    // pair per macro.
    std::string out(1, kPreprocess);
    PutString(out, source);
    PutString(out, fileName);
    PutU32(out, static_cast<std::uint32_t>(macros.size()));
    for (const MacroDefinition& m : macros) {
        PutString(out, m.name);
        PutString(out, m.value);
    }
    return out;
}

std::string ServeRequest(const std::string& request)
{
    Reader in(request);
    char kind = 0;
    std::string source, fileName;
    // Both kinds of request begin with the kind byte and the source, so these are read before the
    // kind is told apart.
    if (!in.Char(kind) || !in.Str(source))
        return {};
    if (kind == kCompile) {
        std::string entry, profile;
        if (!in.Str(entry) || !in.Str(profile) || !in.Str(fileName) || !in.AtEnd())
            return {};
        const CompileResult result = CompileHlslHere(source, entry, profile, fileName);
        std::string tokens;
        // Without a shader the token payload stays empty, which ReadCompileAnswer requires of a
        // failed answer.
        if (result.shader) {
            const std::vector<std::uint32_t> words = ToTokens(*result.shader);
            tokens.assign(reinterpret_cast<const char*>(words.data()), words.size() * 4);
        }
        return Answer(result.Succeeded(), result.errors, tokens);
    }
    std::uint32_t count = 0;
    // An unknown kind byte also ends here as an unreadable request.
    if (kind != kPreprocess || !in.Str(fileName) || !in.U32(count) || count > kMaxMacros)
        return {};
    std::vector<MacroDefinition> macros(count);
    for (MacroDefinition& m : macros)
        if (!in.Str(m.name) || !in.Str(m.value))
            return {};
    if (!in.AtEnd())
        return {};
    const PreprocessResult result = PreprocessHlslHere(source, macros, fileName);
    return Answer(result.Succeeded(), result.errors, result.text);
}

bool ReadCompileAnswer(const std::string& answer, CompileResult& result)
{
    bool succeeded = false;
    std::string tokens;
    // The payload has to be whole 32-bit words; 6 bytes, for example, is refused.
    if (!ReadAnswer(answer, succeeded, result.errors, tokens) || tokens.size() % 4 != 0)
        return false;
    // A failed answer is well-formed only if it carries no tokens.
    if (!succeeded)
        return tokens.empty();
    // Copies the bytes into a vector of words so that they are read through a buffer properly
    // aligned for uint32_t.
    std::vector<std::uint32_t> words(tokens.size() / 4);
    std::memcpy(words.data(), tokens.data(), tokens.size());
    result.shader = FromTokens(words.data(), words.size());
    // A success also needs FromTokens to accept the words.
    return result.shader != nullptr;
}

bool ReadPreprocessAnswer(const std::string& answer, PreprocessResult& result)
{
    bool succeeded = false;
    if (!ReadAnswer(answer, succeeded, result.errors, result.text))
        return false;
    // A success carries no errors, a failure at least one line.
    return succeeded == result.errors.empty();
}

}  // namespace platform::shadercompiler::detail
