// PNG files through libpng. libpng reports errors by calling the error function, which must not
// return; here it jumps back to the function that started the work (png_jmpbuf). Only libpng's C
// frames and these plain callbacks lie between the two, and each function that sets a jump point
// keeps no C++ object that the jump would skip.

#include "platform/d3dx9/PictureDecoders.h"

#include <cstdio>
#include <cstring>

#include <png.h>

namespace platform::d3dx9 {
namespace {

struct PngSource {
    const uint8_t* Data;
    std::size_t Size;
    std::size_t At;
    char Message[200];
};

[[noreturn]] void FailPng(png_structp png, png_const_charp message)
{
    auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
    std::snprintf(source->Message, sizeof(source->Message), "%s", message ? message : "damaged PNG data");
    png_longjmp(png, 1);
}

// Warnings (damaged ancillary data libpng works around) are not printed.
void IgnorePngWarning(png_structp, png_const_charp) {}

void ReadPngBytes(png_structp png, png_bytep out, png_size_t count)
{
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (count > source->Size - source->At)
        png_error(png, "file ends early");
    std::memcpy(out, source->Data + source->At, count);
    source->At += count;
}

// Chunks a texture does not need: skipping them keeps libpng's less travelled readers (colour
// profiles, compressed text) out of reach of a damaged file, and leaves colours as stored.
const png_byte kIgnoredChunks[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0"
                                  "sRGB\0sTER\0tEXt\0tIME\0zTXt\0";

// Reads up to the picture data: the header and, when pixels are wanted, the transformations that
// turn every kind of PNG into 8-bit RGBA.
bool ReadPngInfo(png_structp png, png_infop info, PictureHeader& header, bool forDecoding)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_user_limits(png, kMaxDecodedSide, kMaxDecodedSide);
    // The data is checked by what it decodes to, as other readers of texture files do: a wrong
    // checksum alone does not refuse a picture.
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks, (sizeof(kIgnoredChunks) - 1) / 5);
    png_read_info(png, info);
    const png_byte colour = png_get_color_type(png, info);
    header.Width = png_get_image_width(png, info);
    header.Height = png_get_image_height(png, info);
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    switch (colour) {
    case PNG_COLOR_TYPE_GRAY: header.Channels = transparency ? 2 : 1; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: header.Channels = 2; break;
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_PALETTE: header.Channels = transparency ? 4 : 3; break;
    default: header.Channels = 4; break;
    }
    if (!forDecoding)
        return true;
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != std::size_t(header.Width) * 4) {
        std::snprintf(static_cast<PngSource*>(png_get_error_ptr(png))->Message, sizeof(PngSource::Message),
                      "unexpected output layout");
        return false;
    }
    return true;
}

bool ReadPngRows(png_structp png, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    return true;
}

// A read structure with its error handling and memory source; both freed by the destructor.
class PngReader {
public:
    PngReader(const uint8_t* data, std::size_t size)
        : m_Source{data, size, 0, "cannot start the PNG reader"}
    {
        m_Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &m_Source, FailPng, IgnorePngWarning);
        if (m_Png)
            m_Info = png_create_info_struct(m_Png);
        if (m_Png && m_Info)
            png_set_read_fn(m_Png, &m_Source, ReadPngBytes);
    }
    ~PngReader() { png_destroy_read_struct(&m_Png, m_Info ? &m_Info : nullptr, nullptr); }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    bool Ready() const { return m_Png && m_Info; }
    png_structp Png() const { return m_Png; }
    png_infop Info() const { return m_Info; }
    const char* Message() const { return m_Source.Message; }

private:
    PngSource m_Source;
    png_structp m_Png = nullptr;
    png_infop m_Info = nullptr;
};

}  // namespace

bool ReadPngHeader(const uint8_t* data, std::size_t size, PictureHeader& header, std::string& why)
{
    PngReader reader(data, size);
    if (reader.Ready() && ReadPngInfo(reader.Png(), reader.Info(), header, false))
        return true;
    why = reader.Message();
    return false;
}

bool DecodePng(const uint8_t* data, std::size_t size, Image& out, std::string& why)
{
    PngReader reader(data, size);
    PictureHeader header;
    if (!reader.Ready() || !ReadPngInfo(reader.Png(), reader.Info(), header, true)) {
        why = reader.Message();
        return false;
    }
    std::vector<png_byte> rgba(std::size_t(header.Width) * header.Height * 4);
    std::vector<png_bytep> rows(header.Height);
    for (UINT y = 0; y < header.Height; ++y)
        rows[y] = rgba.data() + std::size_t(y) * header.Width * 4;
    if (!ReadPngRows(reader.Png(), rows.data())) {
        why = reader.Message();
        return false;
    }
    out = Image(header.Width, header.Height);
    for (std::size_t i = 0; i < out.Pixels.size(); ++i) {
        const png_byte* p = rgba.data() + i * 4;
        out.Pixels[i] = (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }
    return true;
}

}  // namespace platform::d3dx9
