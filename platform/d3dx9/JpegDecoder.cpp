// JPEG files through libjpeg's decompressor. libjpeg reports errors by calling error_exit, which by
// default prints and ends the process; here it jumps back to the function that started the work.
// Only libjpeg's C frames and these plain callbacks lie between the two, and each function that
// sets a jump point keeps no C++ object that the jump would skip.

#include "platform/d3dx9/PictureDecoders.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace platform::d3dx9 {
namespace {

// A progressive file may hold any number of scans, each one a pass over the whole picture; real
// files have a dozen at most.
constexpr int kMaxJpegScans = 500;
// The decoder's own working memory (progressive files keep every coefficient).
constexpr long kMaxJpegWorkingMemory = 512L << 20;

struct JpegFailure {
    jpeg_error_mgr Manager;  // first, so libjpeg's pointer to it is a pointer to the whole
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
};

[[noreturn]] void FailJpeg(j_common_ptr info)
{
    auto* failure = reinterpret_cast<JpegFailure*>(info->err);
    (*info->err->format_message)(info, failure->Message);
    std::longjmp(failure->Jump, 1);
}

// Warnings (damaged data the decoder works around) are not printed.
void IgnoreJpegMessage(j_common_ptr) {}

void CountJpegScans(j_common_ptr info)
{
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > kMaxJpegScans) {
        auto* failure = reinterpret_cast<JpegFailure*>(info->err);
        std::snprintf(failure->Message, sizeof(failure->Message), "more than %d scans", kMaxJpegScans);
        std::longjmp(failure->Jump, 1);
    }
}

// One pass over a file: the header, and when pixels is given (width x height as the header said),
// the picture. False with the library's message in failure.Message.
bool RunJpeg(const uint8_t* data, std::size_t size, PictureHeader& header, uint32_t* pixels, JpegFailure& failure)
{
    jpeg_decompress_struct info{};
    jpeg_progress_mgr progress{};
    info.err = jpeg_std_error(&failure.Manager);
    failure.Manager.error_exit = FailJpeg;
    failure.Manager.output_message = IgnoreJpegMessage;
    failure.Message[0] = '\0';
    if (setjmp(failure.Jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    info.mem->max_memory_to_use = kMaxJpegWorkingMemory;
    progress.progress_monitor = CountJpegScans;
    info.progress = &progress;
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    if (info.image_width == 0 || info.image_height == 0 || info.image_width > kMaxDecodedSide ||
        info.image_height > kMaxDecodedSide) {
        std::snprintf(failure.Message, sizeof(failure.Message), "picture size %ux%u out of range", info.image_width,
                      info.image_height);
        jpeg_destroy_decompress(&info);
        return false;
    }
    header.Width = info.image_width;
    header.Height = info.image_height;
    header.Channels = info.num_components == 1 ? 1 : 3;
    if (!pixels) {
        jpeg_destroy_decompress(&info);
        return true;
    }
    // CMYK and YCCK files come out as CMYK and are mixed below; every other kind as RGBA.
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    if (info.output_width != header.Width || info.output_height != header.Height || info.output_components != 4) {
        std::snprintf(failure.Message, sizeof(failure.Message), "unexpected output layout");
        jpeg_destroy_decompress(&info);
        return false;
    }
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, info.output_width * 4, 1);
    while (info.output_scanline < info.output_height) {
        uint32_t* out = pixels + static_cast<std::size_t>(info.output_scanline) * info.output_width;
        if (jpeg_read_scanlines(&info, row, 1) != 1)
            break;  // the source ran dry: what is left stays as it was filled
        const JSAMPLE* p = row[0];
        for (JDIMENSION x = 0; x < info.output_width; ++x, p += 4) {
            uint32_t r = p[0], g = p[1], b = p[2];
            if (cmyk) {
                // Stored inverted, as the writers of such files do: 255 means no ink.
                r = p[0] * p[3] / 255;
                g = p[1] * p[3] / 255;
                b = p[2] * p[3] / 255;
            }
            out[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
    }
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

bool ReadJpegHeader(const uint8_t* data, std::size_t size, PictureHeader& header, std::string& why)
{
    JpegFailure failure;
    if (RunJpeg(data, size, header, nullptr, failure))
        return true;
    why = failure.Message;
    return false;
}

bool DecodeJpeg(const uint8_t* data, std::size_t size, Image& out, std::string& why)
{
    PictureHeader header;
    if (!ReadJpegHeader(data, size, header, why))
        return false;
    out = Image(header.Width, header.Height, 0xFF000000u);
    JpegFailure failure;
    if (RunJpeg(data, size, header, out.Pixels.data(), failure))
        return true;
    why = failure.Message;
    out = Image();
    return false;
}

}  // namespace platform::d3dx9
