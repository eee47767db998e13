// A translated shader packed into Direct3D 9 shader tokens, so that it travels through D3DX buffers
// and the device's CreateVertexShader/CreatePixelShader like compiled shader code. The payload
// rides in comment blocks (D3DSIO_COMMENT), each opened by our tag, and is read back with every
// length checked against the stream.

#include "platform/shadercompiler/ByteFields.h"
#include "platform/shadercompiler/ShaderCompiler.h"

#include <cstring>

namespace platform::shadercompiler {
namespace {

// In a comment token the low 16 bits hold this opcode and the bits above them hold the count of
// words that follow. FromTokens requires this of every token between the version token and the end
// token.
constexpr std::uint32_t kCommentOpcode = 0xFFFE;
constexpr std::uint32_t kEndToken = 0x0000FFFF;
constexpr std::uint32_t kTag = 0x534C4756;  // "VGLS"
constexpr std::uint32_t kFormat = 1;
// This is the largest count the 15-bit length field can hold. One of those words is the tag, so
// one block carries at most 0x7FFE payload words.
constexpr std::size_t kMaxCommentWords = 0x7FFF;

using detail::Reader;
using detail::Writer;

// Each list is written as a count, then usage, semantic index, location and GLSL name per entry.
// ReadIo reads the fields back in exactly this order.
void WriteIo(Writer& w, const std::vector<ShaderIo>& list)
{
    w.U32(static_cast<std::uint32_t>(list.size()));
    for (const ShaderIo& io : list) {
        w.U32(static_cast<std::uint32_t>(io.semantic.usage));
        w.U32(io.semantic.index);
        w.U32(static_cast<std::uint32_t>(io.location));
        w.Str(io.glslName);
    }
}

// Entries are appended to list rather than replacing it. More than 1024 entries is refused, and
// any usage past Usage::Sample is refused before the cast, so a corrupt stream cannot yield an
// out-of-range enum.
bool ReadIo(Reader& r, std::vector<ShaderIo>& list)
{
    std::uint32_t n = 0;
    if (!r.U32(n) || n > 1024)
        return false;
    for (std::uint32_t i = 0; i < n; ++i) {
        ShaderIo io;
        std::uint32_t usage = 0, location = 0;
        if (!r.U32(usage) || usage > static_cast<std::uint32_t>(Usage::Sample) || !r.U32(io.semantic.index) ||
            !r.U32(location) || !r.Str(io.glslName))
            return false;
        io.semantic.usage = static_cast<Usage>(usage);
        io.location = static_cast<int>(location);
        list.push_back(std::move(io));
    }
    return true;
}

}  // namespace

// Fields are written in the order FromTokens reads them: format, block size, bump flag, GLSL text,
// block name, constants, inputs, then outputs.
std::vector<std::uint32_t> ToTokens(const CompiledShader& shader)
{
    Writer w;
    w.U32(kFormat);
    w.U32(shader.blockSize);
    w.U32(shader.usesBumpEnv ? 1 : 0);
    w.Str(shader.glsl);
    w.Str(shader.blockName);
    w.U32(static_cast<std::uint32_t>(shader.constants.size()));
    for (const ConstantDesc& c : shader.constants) {
        w.Str(c.name);
        w.U32(static_cast<std::uint32_t>(c.set));
        w.U32(c.registerIndex);
        w.U32(c.registerCount);
        w.U32(static_cast<std::uint32_t>(c.samplerType));
        w.Str(c.glslName);
    }
    WriteIo(w, shader.inputs);
    WriteIo(w, shader.outputs);
    std::string& bytes = w.Bytes();
    const std::uint32_t length = static_cast<std::uint32_t>(bytes.size());
    // The byte length goes in front before the zero padding, so FromTokens can cut the padding
    // off. For example, a 10-byte payload becomes 14 bytes and is padded to 16, which is four
    // words.
    bytes.insert(0, reinterpret_cast<const char*>(&length), 4);
    bytes.resize((bytes.size() + 3) / 4 * 4, '\0');

    std::vector<std::uint32_t> tokens;
    // The version token carries the stage in the high half, major in bits 8 to 15 and minor in the
    // low byte; vertex 3.0 gives 0xFFFE0300.
    const std::uint32_t kind = shader.stage == ShaderStage::Vertex ? 0xFFFE0000u : 0xFFFF0000u;
    tokens.push_back(kind | (shader.major << 8) | shader.minor);
    const std::size_t words = bytes.size() / 4;
    for (std::size_t done = 0; done < words;) {
        // The payload is split into blocks of at most 0x7FFE words. The four-word example gives
        // the version token, 0x0005FFFE, the tag, four payload words and the end token: eight
        // tokens.
        const std::size_t chunk = std::min(words - done, kMaxCommentWords - 1);
        tokens.push_back(kCommentOpcode | static_cast<std::uint32_t>((chunk + 1) << 16));
        tokens.push_back(kTag);
        const std::size_t at = tokens.size();
        tokens.resize(at + chunk);
        std::memcpy(tokens.data() + at, bytes.data() + done * 4, chunk * 4);
        done += chunk;
    }
    tokens.push_back(kEndToken);
    return tokens;
}

// No token at or past maxTokens is read. The stream must be a version token, then tagged comment
// blocks only, then the end token; anything else returns null, including reaching maxTokens
// without an end token.
std::shared_ptr<const CompiledShader> FromTokens(const std::uint32_t* tokens, std::size_t maxTokens)
{
    if (!tokens || maxTokens < 2)
        return nullptr;
    auto shader = std::make_shared<CompiledShader>();
    const std::uint32_t version = tokens[0];
    if ((version & 0xFFFF0000u) == 0xFFFE0000u)
        shader->stage = ShaderStage::Vertex;
    else if ((version & 0xFFFF0000u) == 0xFFFF0000u)
        shader->stage = ShaderStage::Pixel;
    else
        return nullptr;
    shader->major = (version >> 8) & 0xFF;
    shader->minor = version & 0xFF;
    std::string bytes;
    std::size_t i = 1;
    for (;;) {
        if (i >= maxTokens)
            return nullptr;
        const std::uint32_t token = tokens[i];
        if (token == kEndToken)
            break;
        const std::size_t length = token >> 16;
        // A length of at least 1 guarantees a tag word. The bound maxTokens - i - 1 keeps the tag
        // and payload inside the range, and since i < maxTokens here the subtraction cannot wrap.
        if ((token & 0xFFFF) != kCommentOpcode || length < 1 || length > maxTokens - i - 1 || tokens[i + 1] != kTag)
            return nullptr;
        bytes.append(reinterpret_cast<const char*>(tokens + i + 2), (length - 1) * 4);
        i += 1 + length;
    }
    std::uint32_t length = 0;
    if (bytes.size() < 4)
        return nullptr;
    std::memcpy(&length, bytes.data(), 4);
    // The prefixed length must fit in the collected bytes; substr then drops the trailing zero
    // padding.
    if (length > bytes.size() - 4)
        return nullptr;
    const std::string payload = bytes.substr(4, length);
    Reader r(payload);
    std::uint32_t format = 0, bump = 0, count = 0;
    // As in ReadIo, counts are capped (at most 4096 constants here) and enum fields are
    // range-checked before the casts below: set up to 3, type up to 2.
    if (!r.U32(format) || format != kFormat || !r.U32(shader->blockSize) || !r.U32(bump) || !r.Str(shader->glsl) ||
        !r.Str(shader->blockName) || !r.U32(count) || count > 4096)
        return nullptr;
    shader->usesBumpEnv = bump != 0;
    for (std::uint32_t k = 0; k < count; ++k) {
        ConstantDesc c;
        std::uint32_t set = 0, type = 0;
        if (!r.Str(c.name) || !r.U32(set) || set > 3 || !r.U32(c.registerIndex) || !r.U32(c.registerCount) ||
            !r.U32(type) || type > 2 || !r.Str(c.glslName))
            return nullptr;
        c.set = static_cast<RegisterSet>(set);
        c.samplerType = static_cast<SamplerType>(type);
        shader->constants.push_back(std::move(c));
    }
    if (!ReadIo(r, shader->inputs) || !ReadIo(r, shader->outputs))
        return nullptr;
    return shader;
}

}  // namespace platform::shadercompiler
