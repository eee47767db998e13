#pragma once
// The two files that carry a mesh's tangent-ready layout: "<object><mesh>.mend" (u32 N, N source
// vertices, u32 M, M triangle-list indices) and "<object><mesh>.tbn" (N frames of 32 bytes). Both
// come from outside (a directory beside the program overrides the built-in copies), so nothing is
// taken as stored: the sizes must add up exactly and every number must point inside the mesh.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TangentFrame {
    float tangent[4] = {0, 0, 0, 1};
    float binormal[4] = {0, 0, 0, 1};
};
static_assert(sizeof(TangentFrame) == 32);

struct TangentLayout {
    std::vector<uint32_t> remap;      // source vertex of every vertex of the layout
    std::vector<uint32_t> triangles;  // triangle list over the layout's vertices
    std::vector<TangentFrame> frames;
};

// Checks and decodes a file pair for a mesh of sourceVertexCount vertices. On a mismatch returns
// false with the reason in *error (layout untouched).
bool DecodeTangentFiles(const uint8_t* mend, size_t mendSize, const uint8_t* tbn, size_t tbnSize,
                        uint32_t sourceVertexCount, TangentLayout* layout, std::string* error);

// The exact file bytes of a layout.
std::string EncodeMendFile(const std::vector<uint32_t>& remap, const std::vector<uint32_t>& triangles);
std::string EncodeTbnFile(const void* frames, size_t count);

// "%s%u<extension>": mesh 12 of "Pier" with ".mend" gives "Pier12.mend".
std::string TangentFileName(const std::string& objectName, uint32_t meshIndex, const char* extension);
