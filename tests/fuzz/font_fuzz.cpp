// Bitmap font files ("fnt0"): the parser must refuse any header whose glyph, kerning or image
// sections do not fit, and never read outside the data. The atlas image itself goes to the texture
// loader, which has its own target.

#include "Utils/CodePage.h"
#include "Utils/FontFile.h"
#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::HoldBackLog();
    for (int codePage : {kCodePageWestern, kCodePageCyrillic}) {
        FontFileData font;
        if (!ParseFontFile(data, size, codePage, font))
            continue;
        // Every section the parser accepted lies inside the input.
        volatile uint8_t sink = 0;
        for (size_t i = 0; i < font.imageSize; ++i)
            sink = sink + font.image[i];
        (void)sink;
    }
    return 0;
}
