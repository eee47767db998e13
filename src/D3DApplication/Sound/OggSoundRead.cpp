// Ogg Vorbis decoding through vorbisfile.

#include "D3DApplication/Sound/OggSoundRead.h"

#include <algorithm>
#include <cstring>

#include "Foundation/Log.h"
#include "platform/system/Resources.h"

namespace {
// The most one ov_read call asks for: a 40960-byte Read takes at least ten decoder calls.
constexpr int kMaxBytesPerDecode = 4096;

// FileRead, FileSeek and FileTell adapt stdio to the vorbisfile callbacks. No close callback is
// given, so this reader closes the FILE itself, in Close or after a failed open.
size_t FileRead(void* out, size_t size, size_t count, void* file)
{
    return std::fread(out, size, count, static_cast<std::FILE*>(file));
}
int FileSeek(void* file, ogg_int64_t offset, int origin)
{
    // The 64-bit offset is narrowed to long for fseek.
    return std::fseek(static_cast<std::FILE*>(file), static_cast<long>(offset), origin);
}
long FileTell(void* file) { return std::ftell(static_cast<std::FILE*>(file)); }
}  // namespace

// Copies at most what is left after the position. E.g. size 100, position 90, 4 elements of 8
// bytes: 32 bytes are asked, 10 are copied, and the position becomes 100. A position at or past
// the size copies 0 bytes.
size_t COggSoundRead::MemoryRead(void* out, size_t elementSize, size_t count, void* source)
{
    auto* memory = static_cast<MemorySource*>(source);
    const size_t left = memory->size - std::min(memory->position, memory->size);
    size_t bytes = elementSize * count;
    // The product wrapped past size_t, which the division detects.
    if (elementSize != 0 && bytes / elementSize != count)
        bytes = left;  // overflowing request: whatever is left
    bytes = std::min(bytes, left);
    std::memcpy(out, memory->data + memory->position, bytes);
    memory->position += static_cast<DWORD>(bytes);
    return bytes;
}

// A real seek for every origin (the offset counts for SEEK_CUR and SEEK_END too); positions are
// kept inside the data.
int COggSoundRead::MemorySeek(void* source, ogg_int64_t offset, int origin)
{
    auto* memory = static_cast<MemorySource*>(source);
    ogg_int64_t base = 0;
    if (origin == SEEK_CUR)
        base = memory->position;
    else if (origin == SEEK_END)
        base = memory->size;
    else if (origin != SEEK_SET)
        return -1;
    // E.g. size 100: SEEK_END with offset -20 gives position 80; offset +1 gives 101, which
    // returns -1 and leaves the position unchanged.
    const ogg_int64_t target = base + offset;
    if (target < 0 || target > memory->size)
        return -1;
    memory->position = static_cast<DWORD>(target);
    return 0;
}

// The bytes belong to the resource block, not to this reader; Close clears m_Memory itself.
int COggSoundRead::MemoryClose(void*) { return 0; }

long COggSoundRead::MemoryTell(void* source) { return static_cast<long>(static_cast<MemorySource*>(source)->position); }

COggSoundRead::~COggSoundRead() { Close(); }

// Closes any earlier stream first, so a reader can be opened again. A program resource named from
// the id and name is preferred; otherwise the name is opened as a disk file.
HRESULT COggSoundRead::Open(WORD resourceId, const char* name)
{
    Close();
    const std::string resourceName = SoundResourceName(resourceId, name);
    if (const auto* block = platform::system::FindResource("RCDATA", resourceName)) {
        if (!block->data) {
            LogPrintf(g_Log, "  CCOggSoundRead::LockResource error: returned NULL\n");
            return E_FAIL;
        }
        // The size is clamped because MemorySource holds a DWORD.
        m_Memory = {block->data, static_cast<DWORD>(std::min<size_t>(block->size, 0xFFFFFFFFu)), 0};
        const ov_callbacks callbacks = {&MemoryRead, &MemorySeek, &MemoryClose, &MemoryTell};
        // The decoder keeps the address of m_Memory until ov_clear.
        const int result = ov_open_callbacks(&m_Memory, &m_File, nullptr, 0, callbacks);
        if (result < 0) {
            LogPrintf(g_Log, "  CCOggSoundRead::Open error: ov_open_callbacks returned %i\n", result);
            return E_FAIL;
        }
        m_bFromResource = true;
    } else {
        // A null or empty name leaves m_pFile null, so the open fails with the fopen message.
        if (name && *name)
            m_pFile = std::fopen(name, "rb");
        if (!m_pFile) {
            LogPrintf(g_Log, "  CCOggSoundRead::Open error: fopen call failed\n");
            return E_FAIL;
        }
        const ov_callbacks callbacks = {&FileRead, &FileSeek, nullptr, &FileTell};
        const int result = ov_open_callbacks(m_pFile, &m_File, nullptr, 0, callbacks);
        if (result < 0) {
            LogPrintf(g_Log, "  CCOggSoundRead::Open error: ov_open returned %i\n", result);
            // The handle is closed here, so a failed open leaves no file open.
            std::fclose(m_pFile);
            m_pFile = nullptr;
            return E_FAIL;
        }
    }
    // Set only after ov_open_callbacks succeeded; Reset, Read, Close and the time queries all test
    // it.
    m_bDecoderOpen = true;

    const vorbis_info* info = ov_info(&m_File, -1);
    // Missing stream info gives 0 channels and rate 0; the channel count is clamped into a WORD.
    const WORD channels = static_cast<WORD>(info ? std::clamp(info->channels, 0, 0xFFFF) : 0);
    const DWORD rate = info && info->rate > 0 ? static_cast<DWORD>(info->rate) : 0;
    m_Format = {};
    m_Format.wFormatTag = WAVE_FORMAT_PCM;
    m_Format.nChannels = channels;
    m_Format.wBitsPerSample = 16;
    m_Format.nSamplesPerSec = rate;
    // Two bytes per 16-bit sample, e.g. stereo at 44100 Hz gives a 4-byte frame and 176400 bytes
    // per second.
    m_Format.nBlockAlign = static_cast<WORD>(channels * 2);
    m_Format.nAvgBytesPerSec = m_Format.nBlockAlign * rate;
    m_Format.cbSize = 0;
    // The length comes from the stream's last granule position, which a damaged file can make
    // anything: it is kept within 32 bits here and bounded by the callers that allocate.
    const ogg_int64_t frames = ov_pcm_total(&m_File, -1);
    // Frames times frame size, e.g. 441000 stereo frames give 1764000 bytes; a negative or error
    // total gives 0.
    const uint64_t bytes = frames > 0 ? static_cast<uint64_t>(frames) * m_Format.nBlockAlign : 0;
    m_TotalBytes = static_cast<DWORD>(std::min<uint64_t>(bytes, 0xFFFFFFFFu));
    return S_OK;
}

// Rewinds the byte source as well as the decoder, so both restart from the first byte.
HRESULT COggSoundRead::Reset()
{
    if (!m_bDecoderOpen)
        return E_FAIL;
    m_Memory.position = 0;
    if (m_pFile)
        std::rewind(m_pFile);
    return ov_raw_seek(&m_File, 0) == 0 ? S_OK : E_FAIL;
}

// Fills up to size bytes with repeated ov_read calls (little-endian, 16-bit, signed). The end of
// the stream (0 bytes) returns S_OK with fewer bytes. A decode error returns E_FAIL and still
// reports the bytes already read. size 0 returns S_OK with 0.
HRESULT COggSoundRead::Read(UINT size, BYTE* buffer, UINT* bytesRead)
{
    if (bytesRead)
        *bytesRead = 0;
    if (!m_bDecoderOpen || !buffer) {
        LogPrintf(g_Log, "  COggSoundRead::Read error: error in the stream\n");
        return E_FAIL;
    }
    UINT total = 0;
    while (total < size) {
        int bitstream = 0;
        const int want = static_cast<int>(std::min<UINT>(size - total, kMaxBytesPerDecode));
        const long got = ov_read(&m_File, reinterpret_cast<char*>(buffer + total), want, 0, 2, 1, &bitstream);
        if (got == 0)
            break;
        if (got < 0) {
            LogPrintf(g_Log, "  COggSoundRead::Read error: error in the stream\n");
            if (bytesRead)
                *bytesRead = total;
            return E_FAIL;
        }
        total += static_cast<UINT>(got);
    }
    if (bytesRead)
        *bytesRead = total;
    return S_OK;
}

// Can be called more than once. The decoder is cleared before its FILE is closed, because it reads
// through that handle.
HRESULT COggSoundRead::Close()
{
    if (m_bDecoderOpen) {
        ov_clear(&m_File);
        m_bDecoderOpen = false;
    }
    if (m_pFile) {
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
    m_bFromResource = false;
    m_Memory = {};
    return S_OK;
}

// Counts PCM frames left, not bytes; OggStream only compares the result with 0.
DWORD COggSoundRead::GetRemaining()
{
    if (!m_bDecoderOpen)
        return 0;
    const ogg_int64_t left = ov_pcm_total(&m_File, -1) - ov_pcm_tell(&m_File);
    return left > 0 ? static_cast<DWORD>(std::min<ogg_int64_t>(left, 0xFFFFFFFF)) : 0;
}

double COggSoundRead::GetTimePosition()
{
    if (!m_bDecoderOpen)
        return 0.0;
    // A negative error value from vorbisfile becomes 0.
    const double t = ov_time_tell(&m_File);
    return t > 0.0 ? t : 0.0;
}

double COggSoundRead::GetTimeTotal()
{
    if (!m_bDecoderOpen)
        return 0.0;
    const double t = ov_time_total(&m_File, -1);
    return t > 0.0 ? t : 0.0;
}
