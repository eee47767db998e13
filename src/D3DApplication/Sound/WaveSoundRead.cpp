// RIFF WAVE parsing: a RIFF chunk of form "WAVE" holding a "fmt " chunk and a "data" chunk.

#include "D3DApplication/Sound/WaveSoundRead.h"

#include <algorithm>
#include <cstring>

#include "Foundation/Log.h"
#include "platform/system/Resources.h"

namespace {
// The multimedia I/O library's "chunk not found" code, kept for the log lines.
constexpr unsigned kChunkNotFound = 265;

// The top byte is widened to DWORD before the 24-bit shift, so it cannot reach an int's sign bit.
DWORD LittleEndian32(const BYTE* b) { return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<DWORD>(b[3]) << 24); }
}  // namespace

std::string SoundResourceName(WORD resourceId, const char* name)
{
    // Example: id 12 gives "#12" whatever the name; id 0 with a null name gives an empty string.
    if (resourceId != 0)
        return "#" + std::to_string(resourceId);
    return name ? name : "";
}

DWORD CWaveSoundRead::Source::Read(void* out, DWORD bytes)
{
    // Clamps the request to the bytes left after position, and a position at or past size reads
    // nothing. Example: size 100, position 90, 20 asked gives 10.
    bytes = std::min(bytes, size - std::min(position, size));
    if (memory) {
        std::memcpy(out, memory + position, bytes);
    } else if (file) {
        bytes = static_cast<DWORD>(std::fread(out, 1, bytes, file));
    } else {
        return 0;
    }
    position += bytes;
    return bytes;
}

bool CWaveSoundRead::Source::Seek(DWORD offset)
{
    if (offset > size)
        return false;
    if (file && std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0)
        return false;
    position = offset;
    return true;
}

CWaveSoundRead::~CWaveSoundRead() { Close(); }

HRESULT CWaveSoundRead::Open(WORD resourceId, const char* name)
{
    // Closing first releases any file from an earlier Open. The format flag is cleared before
    // parsing, so a failed parse leaves GetFormat zeroed.
    Close();
    m_bHaveFormat = false;
    m_ExtraFormat.clear();
    const std::string resourceName = SoundResourceName(resourceId, name);
    // A program resource of that name wins over a disk file, and its size is capped to 32 bits.
    if (const auto* block = platform::system::FindResource("RCDATA", resourceName)) {
        m_Source.memory = block->data;
        m_Source.size = static_cast<DWORD>(std::min<size_t>(block->size, 0xFFFFFFFFu));
    } else if (name && *name) {
        m_Source.file = std::fopen(name, "rb");
        if (m_Source.file) {
            std::fseek(m_Source.file, 0, SEEK_END);
            const long end = std::ftell(m_Source.file);
            std::fseek(m_Source.file, 0, SEEK_SET);
            // The size is capped to what fits a long, since Seek hands offsets to fseek as long.
            // An ftell failure or an empty file gives size 0, which ParseRiff rejects when it
            // cannot read the header.
            m_Source.size = end > 0 ? static_cast<DWORD>(std::min<long>(end, 0x7FFFFFFF)) : 0;
        }
    }
    if (!m_Source.IsOpen()) {
        LogPrintf(g_Log, "  WaveOpenFile error: mmioOpen returned NULL\n");
        return E_FAIL;
    }
    m_Source.position = 0;
    const HRESULT hr = ParseRiff();
    if (FAILED(hr)) {
        Close();
        return hr;
    }
    // Open returns Reset's result, so a file with no data chunk fails to open, and a successful
    // Open leaves the source at the first data byte.
    return Reset();
}

HRESULT CWaveSoundRead::ParseRiff()
{
    BYTE header[12];
    if (m_Source.Read(header, 8) != 8) {
        LogPrintf(g_Log, "  ReadMMIO error: mmioDescend returned %x\n", kChunkNotFound);
        return E_FAIL;
    }
    if (std::memcmp(header, "RIFF", 4) != 0 || m_Source.Read(header + 8, 4) != 4 ||
        std::memcmp(header + 8, "WAVE", 4) != 0) {
        LogPrintf(g_Log, "  ReadMMIO error: not RIFF/WAVE format\n");
        return E_FAIL;
    }
    // "WAVE" sits at offset 8 and sub-chunks start at 12. Example for the end: a header claiming
    // 1000 bytes in a 500-byte file gives m_RiffEnd = min(1008, 500) = 500.
    m_RiffDataStart = 8;
    // The RIFF size is trusted only as far as the data goes.
    m_RiffEnd = static_cast<DWORD>(std::min<uint64_t>(uint64_t{8} + LittleEndian32(header + 4), m_Source.size));

    // Find "fmt ".
    DWORD chunkSize = 0;
    bool found = false;
    DWORD offset = m_RiffDataStart + 4;
    // Walks chunk headers until it finds "fmt ". Chunks are padded to an even length, so a 7-byte
    // chunk moves the offset by 8 + 7 + 1 = 16.
    while (offset + 8 <= m_RiffEnd) {
        BYTE chunk[8];
        if (!m_Source.Seek(offset) || m_Source.Read(chunk, 8) != 8)
            break;
        chunkSize = LittleEndian32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            found = true;
            break;
        }
        offset += 8 + chunkSize + (chunkSize & 1);
        if (offset < chunkSize)  // wrapped: a lying size
            break;
    }
    if (!found) {
        LogPrintf(g_Log, "  ReadMMIO error: mmioDescend (MMIO_FINDCHUNK) returned %x\n", kChunkNotFound);
        return E_FAIL;
    }
    if (chunkSize < 16) {
        LogPrintf(g_Log, "  ReadMMIO error: ckIn.cksize < size of PCMWAVEFORMAT\n");
        return E_FAIL;
    }
    // The sum is done in 64 bits so a huge size cannot wrap, and it is clamped to the RIFF end.
    // The source now sits at offset + 8, the chunk's body.
    const DWORD chunkEnd = static_cast<DWORD>(std::min<uint64_t>(uint64_t{offset} + 8 + chunkSize, m_RiffEnd));
    BYTE pcm[16];
    if (m_Source.Read(pcm, 16) != 16 || m_Source.position > chunkEnd) {
        LogPrintf(g_Log, "  ReadMMIO error: mmioRead returned != size of PCMWAVEFORMAT\n");
        return E_FAIL;
    }
    std::memcpy(&m_Format, pcm, 16);
    m_Format.cbSize = 0;
    if (m_Format.wFormatTag != WAVE_FORMAT_PCM) {
        BYTE count[2];
        if (m_Source.Read(count, 2) != 2 || m_Source.position > chunkEnd) {
            LogPrintf(g_Log, "  ReadMMIO error: mmioRead returned != size of WORD\n");
            return E_FAIL;
        }
        const WORD extra = static_cast<WORD>(count[0] | (count[1] << 8));
        // The count is checked against the chunk before anything is allocated.
        if (extra > chunkEnd - m_Source.position) {
            LogPrintf(g_Log, "  ReadMMIO error: mmioRead returned != size of cbExtraBytes\n");
            return E_FAIL;
        }
        m_ExtraFormat.resize(extra);
        if (extra && m_Source.Read(m_ExtraFormat.data(), extra) != extra) {
            m_ExtraFormat.clear();
            LogPrintf(g_Log, "  ReadMMIO error: mmioRead returned != size of cbExtraBytes\n");
            return E_FAIL;
        }
        m_Format.cbSize = extra;
    }
    m_bHaveFormat = true;
    return S_OK;
}

HRESULT CWaveSoundRead::Reset()
{
    if (!m_Source.IsOpen() || !m_Source.Seek(m_RiffDataStart + 4)) {
        LogPrintf(g_Log, "  WaveStartDataRead error: mmioSeek returned -1\n");
        return E_FAIL;
    }
    // Works like the fmt search, but it uses 64-bit sums and stops at a chunk that would end past
    // m_RiffEnd.
    DWORD offset = m_RiffDataStart + 4;
    while (offset + 8 <= m_RiffEnd) {
        BYTE chunk[8];
        if (!m_Source.Seek(offset) || m_Source.Read(chunk, 8) != 8)
            break;
        const DWORD size = LittleEndian32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            // offset + 8 is at most m_RiffEnd, which is at most size, so this cannot underflow.
            // Example: a data chunk claiming 10000 bytes at offset 36 in a 5044-byte file gives
            // 5000.
            const DWORD present = m_Source.size - (offset + 8);
            if (size > present)
                LogPrintf(g_Log, "  WaveStartDataRead warning: data chunk claims %u bytes, %u present\n", size,
                          present);
            m_DataRemaining = std::min(size, present);
            return S_OK;
        }
        const uint64_t next = uint64_t{offset} + 8 + size + (size & 1);
        if (next > m_RiffEnd)
            break;
        offset = static_cast<DWORD>(next);
    }
    m_DataRemaining = 0;
    LogPrintf(g_Log, "  WaveStartDataRead error: mmioDescend returned %x\n", kChunkNotFound);
    return E_FAIL;
}

HRESULT CWaveSoundRead::Read(UINT size, BYTE* buffer, UINT* bytesRead)
{
    if (bytesRead)
        *bytesRead = 0;
    if (!m_Source.IsOpen() || !buffer) {
        LogPrintf(g_Log, "  WaveReadFile error: mmioGetInfo returned %x\n", kChunkNotFound);
        return E_FAIL;
    }
    // The remaining count drops by the whole request before the read, so a short read still uses
    // up those bytes.
    const DWORD n = std::min<DWORD>(size, m_DataRemaining);
    m_DataRemaining -= n;
    const DWORD got = m_Source.Read(buffer, n);
    if (got != n) {
        // The file shrank or failed under us: the rest is silence.
        std::memset(buffer + got, m_Format.wBitsPerSample == 8 ? 0x80 : 0, n - got);
        LogPrintf(g_Log, "  WaveReadFile error: mmioinfoIn.pchNext == mmioinfoIn.pchEndRead\n");
        if (bytesRead)
            *bytesRead = got;
        return E_FAIL;
    }
    if (bytesRead)
        *bytesRead = n;
    return S_OK;
}

HRESULT CWaveSoundRead::Close()
{
    // Only the source is reset here; the parsed format stays until the next Open clears it.
    if (m_Source.file)
        std::fclose(m_Source.file);
    m_Source = Source{};
    return S_OK;
}

WAVEFORMATEX CWaveSoundRead::GetFormat()
{
    if (!m_bHaveFormat)
        return WAVEFORMATEX{};
    return m_Format;
}
