/*
 * Encodes interleaved float samples into a complete Ogg Vorbis stream held in memory. A VBR
 * encoder is set up, its three header packets are flushed onto pages of their own, and the audio
 * is then fed in 1024-frame chunks. Each analysed block passes through the bitrate manager into
 * packets, then into pages, and every page's header and body are appended to the output. A
 * zero-length write marks the end of the input. All encoder and stream state is cleared before
 * returning.
 */
#include "OggVorbis.h"

#include <algorithm>
#include <stdexcept>

#include <vorbis/vorbisenc.h>

namespace CityGen {

namespace {

void AppendPage(std::string& out, const ogg_page& page)
{
    out.append(reinterpret_cast<const char*>(page.header), size_t(page.header_len));
    out.append(reinterpret_cast<const char*>(page.body), size_t(page.body_len));
}

}  // namespace

std::string EncodeOggVorbis(const std::vector<float>& samples, int channels, int rate, int serial, float quality)
{
    vorbis_info info;
    vorbis_info_init(&info);
    // Channels are checked first, so the division into frames below never divides by zero; at this
    // point only info has been initialised, so only it is cleared.
    if (channels < 1 || vorbis_encode_init_vbr(&info, channels, rate, quality) != 0) {
        vorbis_info_clear(&info);
        throw std::runtime_error("the Vorbis encoder refuses these settings");
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, serial);

    std::string out;
    ogg_packet header, commentHeader, codeHeader;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentHeader);
    ogg_stream_packetin(&stream, &codeHeader);
    ogg_page page;
    // Flushing forces the headers out now, so the first audio packet starts on a new page.
    while (ogg_stream_flush(&stream, &page) != 0)
        AppendPage(out, page);

    // Samples that do not fill a whole frame are dropped: 5 samples on 2 channels give 2 frames.
    const size_t frames = samples.size() / size_t(channels);
    constexpr size_t kChunk = 1024;
    bool ended = false;
    for (size_t first = 0; !ended; first += kChunk) {
        // Once first passes the last frame, count is 0, and writing 0 below tells the encoder that
        // the input has ended.
        const size_t count = first < frames ? std::min(kChunk, frames - first) : 0;
        if (count > 0) {
            float** buffer = vorbis_analysis_buffer(&dsp, int(count));
            for (size_t i = 0; i < count; ++i)
                for (int c = 0; c < channels; ++c)
                    buffer[c][i] = samples[(first + i) * size_t(channels) + size_t(c)];
        }
        vorbis_analysis_wrote(&dsp, int(count));  // 0: the end of the stream
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) {
                    AppendPage(out, page);
                    ended = ended || ogg_page_eos(&page) != 0;
                }
            }
        }
        // After the zero-length write the loop stops even without an end-of-stream page; the flush
        // below emits whatever is still buffered.
        ended = ended || count == 0;
    }
    while (ogg_stream_flush(&stream, &page) != 0)
        AppendPage(out, page);

    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

}  // namespace CityGen
