// Text bitmap-font descriptors (BMFont text form): every line of any length is read, lines that do
// not scan and glyph ids outside 0..255 are ignored, and nothing divides by a texture size of 0.

#include "fuzz/FuzzSupport.h"
#include "saver/variants/TextFormatFont.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::HoldBackLog();
    TextFormatFont font;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    font.ParseDescription(in);
    font.SetHeight(20.0f);
    std::string text;
    for (int c = 0; c < 256; ++c) {
        const TextFormatGlyph& g = font.GetGlyph(static_cast<unsigned char>(c));
        if (!std::isfinite(g.u) || !std::isfinite(g.v) || !std::isfinite(g.du) || !std::isfinite(g.dv))
            __builtin_trap();
        text.push_back(static_cast<char>(c));
    }
    volatile uint32_t width = font.MeasureText(text);
    (void)width;
    return 0;
}
