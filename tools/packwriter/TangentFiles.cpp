/*
 * Turns a mesh's tangent-frame data into two byte blobs and writes them as files. EncodeMend gives
 * the remap and the triangle list, each after its u32 count; EncodeTbn gives eight floats per
 * record, tangent before binormal. WriteTangentFiles checks the input, creates the directory and
 * writes the remap file, then the frame file.
 */
#include "TangentFiles.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "Bytes.h"

namespace PackWriter {

namespace {

bool WriteWhole(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), std::streamsize(bytes.size()));
    // Closing flushes the buffer, so the stream state checked after it also reflects write errors
    // raised by that flush.
    file.close();
    return bool(file);
}

}  // namespace

std::string EncodeMend(const std::vector<uint32_t>& remap, const std::vector<uint32_t>& triangles)
{
    std::string out;
    AppendU32(out, uint32_t(remap.size()));
    for (uint32_t v : remap) {
        AppendU32(out, v);
    }
    AppendU32(out, uint32_t(triangles.size()));
    for (uint32_t i : triangles) {
        AppendU32(out, i);
    }
    return out;
}

std::string EncodeTbn(const std::vector<TbnRecord>& frames)
{
    std::string out;
    for (const TbnRecord& frame : frames) {
        for (float f : frame.tangent) {
            AppendF32(out, f);
        }
        for (float f : frame.binormal) {
            AppendF32(out, f);
        }
    }
    return out;
}

std::string TangentFileName(const std::string& objectName, uint32_t meshIndex, const std::string& extension)
{
    return objectName + std::to_string(meshIndex) + "." + extension;
}

bool WriteTangentFiles(const std::string& directory, const std::string& objectName, uint32_t meshIndex,
                       const std::vector<uint32_t>& remap, const std::vector<uint32_t>& triangles,
                       const std::vector<TbnRecord>& frames, bool secondVariant)
{
    // The empty checks come first and short-circuit, so max_element is never dereferenced on an
    // empty range.
    if (remap.empty() || triangles.empty() || frames.size() != remap.size() || triangles.size() % 3 != 0 ||
        *std::max_element(triangles.begin(), triangles.end()) >= remap.size()) {
        return false;
    }
    std::error_code error;
    // A failure here is ignored; it surfaces as a failed write below.
    std::filesystem::create_directories(directory, error);
    const std::string suffix = secondVariant ? "s" : "";
    const std::filesystem::path dir(directory);
    const bool mend = WriteWhole(dir / TangentFileName(objectName, meshIndex, "mend" + suffix), EncodeMend(remap, triangles));
    // The && skips the frame file when the remap file failed.
    return mend && WriteWhole(dir / TangentFileName(objectName, meshIndex, "tbn" + suffix), EncodeTbn(frames));
}

}  // namespace PackWriter
