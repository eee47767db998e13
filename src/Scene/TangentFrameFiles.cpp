/*
 * Reads and writes a mesh's .mend and .tbn file pair. DecodeTangentFiles checks every count and
 * size against the bytes given, and every index against the mesh, before building the layout; the
 * encoders write the same layout back. Numbers go byte by byte in little-endian order, while
 * frames are copied as raw bytes.
 */
#include "Scene/TangentFrameFiles.h"

#include <cstring>

namespace {

uint32_t ReadU32(const uint8_t* bytes)
{
    // Built from single bytes, so the result is little-endian on any host and needs no alignment.
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void AppendU32(std::string& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

}  // namespace

bool DecodeTangentFiles(const uint8_t* mend, size_t mendSize, const uint8_t* tbn, size_t tbnSize,
                        uint32_t sourceVertexCount, TangentLayout* layout, std::string* error)
{
    auto fail = [&](const std::string& reason) {
        *error = reason;
        return false;
    };
    if (mendSize < 8)
        return fail("remap file shorter than its two counts");
    const uint32_t n = ReadU32(mend);
    // 16-bit indices address the layout, so it never has more than 65535 vertices.
    if (n == 0 || n > 0xFFFF)
        return fail("vertex count " + std::to_string(n) + " outside 1..65535");
    // M sits at offset 4 + 4N, so N + 2 words must be present before it is read.
    if (mendSize < 8 + 4 * size_t(n))
        return fail("remap file shorter than its vertex list");
    const uint32_t m = ReadU32(mend + 4 + 4 * size_t(n));
    if (m % 3 != 0)
        return fail("index count " + std::to_string(m) + " not whole triangles");
    // N = 3 and M = 6 need exactly 8 + 12 + 24 = 44 bytes.
    if (mendSize != 8 + 4 * size_t(n) + 4 * size_t(m))
        return fail("remap file of " + std::to_string(mendSize) + " bytes, counts need " +
                    std::to_string(8 + 4 * uint64_t(n) + 4 * uint64_t(m)));
    // Each frame is 32 bytes, so N = 3 needs 96.
    if (tbnSize != 32 * size_t(n))
        return fail("frame file of " + std::to_string(tbnSize) + " bytes, " + std::to_string(n) + " vertices need " +
                    std::to_string(32 * size_t(n)));
    // Decoded into a local and moved out only on success, so a failure leaves *layout as it was.
    TangentLayout decoded;
    decoded.remap.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        decoded.remap[i] = ReadU32(mend + 4 + 4 * size_t(i));
        if (decoded.remap[i] >= sourceVertexCount)
            return fail("source vertex " + std::to_string(decoded.remap[i]) + " of a mesh of " +
                        std::to_string(sourceVertexCount));
    }
    decoded.triangles.resize(m);
    const uint8_t* indices = mend + 8 + 4 * size_t(n);
    for (uint32_t i = 0; i < m; ++i) {
        decoded.triangles[i] = ReadU32(indices + 4 * size_t(i));
        // Triangle indices point into the layout (below N), not into the source mesh.
        if (decoded.triangles[i] >= n)
            return fail("index " + std::to_string(decoded.triangles[i]) + " of " + std::to_string(n) + " vertices");
    }
    decoded.frames.resize(n);
    // Raw floats in host order, as EncodeTbnFile writes them.
    std::memcpy(decoded.frames.data(), tbn, tbnSize);
    *layout = std::move(decoded);
    return true;
}

std::string EncodeMendFile(const std::vector<uint32_t>& remap, const std::vector<uint32_t>& triangles)
{
    std::string out;
    out.reserve(8 + 4 * (remap.size() + triangles.size()));
    // Counts are cast to 32 bits, matching the reader.
    AppendU32(out, uint32_t(remap.size()));
    for (uint32_t v : remap)
        AppendU32(out, v);
    AppendU32(out, uint32_t(triangles.size()));
    for (uint32_t i : triangles)
        AppendU32(out, i);
    return out;
}

std::string EncodeTbnFile(const void* frames, size_t count)
{
    // Floats are stored as the machine holds them: little-endian on every target we build for.
    return std::string(static_cast<const char*>(frames), 32 * count);
}

std::string TangentFileName(const std::string& objectName, uint32_t meshIndex, const char* extension)
{
    return objectName + std::to_string(meshIndex) + extension;
}
