#pragma once
// Decoders of the picture files that texture files most often are, through libraries that are kept
// for hostile input: JPEG through libjpeg-turbo, PNG through libpng. Every error of a library
// (damaged or truncated data, unsupported kinds) becomes a refusal with a reason; nothing is printed
// and nothing ends the process. Headers are read first, so the caller can hold the claimed size
// against its limits before any pixel memory is taken.

#include "platform/d3d9/D3D9Types.h"
#include "platform/d3dx9/Image.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::d3dx9 {

struct PictureHeader {
    UINT Width = 0;
    UINT Height = 0;
    unsigned Channels = 0;  // as stored: 1 grey, 2 grey and alpha, 3 colour, 4 colour and alpha
};

// Sides beyond this are refused by the decoders themselves, whatever the caller's limits.
constexpr UINT kMaxDecodedSide = 16384;

bool ReadJpegHeader(const uint8_t* data, std::size_t size, PictureHeader& header, std::string& why);
// Decodes the whole picture into 0xAARRGGBB pixels (opaque).
bool DecodeJpeg(const uint8_t* data, std::size_t size, Image& out, std::string& why);

bool ReadPngHeader(const uint8_t* data, std::size_t size, PictureHeader& header, std::string& why);
// Decodes the whole picture into 0xAARRGGBB pixels; palette, grey and 16-bit samples are expanded.
bool DecodePng(const uint8_t* data, std::size_t size, Image& out, std::string& why);

}  // namespace platform::d3dx9
