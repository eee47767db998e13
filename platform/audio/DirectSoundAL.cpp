// OpenAL Soft implementation of the DirectSound-shaped API.
//
// A buffer keeps its bytes in memory, as DirectSound's software buffers do; Lock hands out pointers
// to them. How the bytes reach OpenAL depends on how the buffer is used:
// - a static buffer is one AL buffer on one source, uploaded again after each Unlock; one created
//   with DSBCAPS_STATIC keeps no copy once OpenAL holds its bytes (as a sound card's memory, its
//   bytes cannot be read back: a later Lock hands out silence to write the whole buffer again);
//   duplicates of a static buffer play the same AL buffer on sources of their own, and one written
//   after that gets an AL buffer of its own (OpenAL cannot refill a buffer that sources hold);
// - a buffer created with DSBCAPS_GETCURRENTPOSITION2 is a ring that its owner writes while it plays.
//   OpenAL 1.19 has no callback buffers, so a pump thread feeds the ring to the source through a
//   short queue of small AL buffers; its play cursor is what OpenAL has really consumed and its write
//   cursor the end of what is queued. Lock on a ring hands out a staging copy that Unlock copies
//   back under the buffer's lock, so the pump never reads bytes the owner is writing.
// Coordinates: DirectSound is left-handed with Y up, OpenAL right-handed: z is negated.

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Foundation/Log.h"
#include "platform/system/CrashHandler.h"
#include "platform/audio/ALContext.h"
#include "platform/audio/DirectSound.h"

// The interface identifiers that QueryBuffer compares byte for byte with the iid a caller passes;
// the 8 forms of the 3D faces are the same values as their plain forms.
const GUID IID_IDirectSoundBuffer = {0x279AFA85, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
const GUID IID_IDirectSoundBuffer8 = {0x6825A449, 0x7524, 0x4D82, {0x92, 0x0F, 0x50, 0xE3, 0x6A, 0xB3, 0xAB, 0x1E}};
const GUID IID_IDirectSound3DBuffer = {0x279AFA86, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
const GUID IID_IDirectSound3DBuffer8 = IID_IDirectSound3DBuffer;
const GUID IID_IDirectSound3DListener = {0x279AFA84, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
const GUID IID_IDirectSound3DListener8 = IID_IDirectSound3DListener;
const GUID DS3DALG_DEFAULT = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// Each code gets one name. Several DirectSound codes are aliases of general COM codes
// (DSERR_INVALIDPARAM is E_INVALIDARG, DSERR_GENERIC is E_FAIL), so those general codes print
// under their DSERR name. Case values must be distinct, so no alias can have a second entry.
const char* DSErrorString(HRESULT hr)
{
    switch (hr) {
    case DS_OK: return "DS_OK";
    case DS_NO_VIRTUALIZATION: return "DS_NO_VIRTUALIZATION";
    case DSERR_ALLOCATED: return "DSERR_ALLOCATED";
    case DSERR_CONTROLUNAVAIL: return "DSERR_CONTROLUNAVAIL";
    case DSERR_INVALIDPARAM: return "DSERR_INVALIDPARAM";
    case DSERR_INVALIDCALL: return "DSERR_INVALIDCALL";
    case DSERR_GENERIC: return "DSERR_GENERIC";
    case DSERR_PRIOLEVELNEEDED: return "DSERR_PRIOLEVELNEEDED";
    case DSERR_OUTOFMEMORY: return "DSERR_OUTOFMEMORY";
    case DSERR_BADFORMAT: return "DSERR_BADFORMAT";
    case DSERR_UNSUPPORTED: return "DSERR_UNSUPPORTED";
    case DSERR_NODRIVER: return "DSERR_NODRIVER";
    case DSERR_BUFFERLOST: return "DSERR_BUFFERLOST";
    case DSERR_NOINTERFACE: return "DSERR_NOINTERFACE";
    case E_POINTER: return "E_POINTER";
    default: return "Unknown";
    }
}

namespace platform::audio {
namespace {

// Compares all sizeof(GUID) bytes at once rather than field by field.
bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// Volume is in hundredths of a decibel and gain is an amplitude factor, so gain =
// 10^(volume/2000). For example, -600 gives about 0.50, -2000 gives 0.1 and 0 gives 1.
// DSBVOLUME_MIN and anything below it map to exactly 0, so the buffer is silent rather than at the
// 10^-5 the formula would give.
float VolumeToGain(LONG volume)
{
    if (volume <= DSBVOLUME_MIN)
        return 0.0f;
    return std::pow(10.0f, static_cast<float>(volume) / 2000.0f);
}

// The needed size is reported even when format is null, so a caller can ask for the size first. A
// format too small for the record fails after sizeWritten has already been set.
HRESULT CopyFormat(const WAVEFORMATEX& source, WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten)
{
    if (sizeWritten)
        *sizeWritten = sizeof(WAVEFORMATEX);
    if (format) {
        if (sizeAllocated < sizeof(WAVEFORMATEX))
            return DSERR_INVALIDPARAM;
        *format = source;
    }
    return DS_OK;
}

// GetVolume and SetVolume of every buffer: volume control is a creation flag, and DirectSound's
// range is -10000..0 hundredths of a decibel.
HRESULT ReadVolume(DWORD flags, LONG current, LONG* volume)
{
    // The control flag is checked before the pointer, so a buffer made without DSBCAPS_CTRLVOLUME
    // answers DSERR_CONTROLUNAVAIL even for a null pointer.
    if (!(flags & DSBCAPS_CTRLVOLUME))
        return DSERR_CONTROLUNAVAIL;
    if (!volume)
        return DSERR_INVALIDPARAM;
    *volume = current;
    return DS_OK;
}

HRESULT CheckNewVolume(DWORD flags, LONG volume)
{
    if (!(flags & DSBCAPS_CTRLVOLUME))
        return DSERR_CONTROLUNAVAIL;
    // Both ends of -10000..0 are accepted; a value outside them leaves the stored volume
    // unchanged.
    return volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX ? DSERR_INVALIDPARAM : DS_OK;
}

// A new AL source for a secondary buffer; false when OpenAL has no more.
bool GenerateSource(ALuint& source)
{
    // Clears any error left pending by earlier AL calls, so the check below sees only what
    // alGenSources reported.
    alGetError();
    alGenSources(1, &source);
    return alGetError() == AL_NO_ERROR;
}

// Release of our COM-shaped objects: the last reference deletes.
template <class Destroy>
ULONG DropReference(std::atomic<ULONG>& count, Destroy destroy)
{
    // The atomic pre-decrement gives each caller a distinct result, so only the one that reaches 0
    // runs destroy. The remaining count is returned, as COM's Release returns it.
    const ULONG left = --count;
    if (left == 0)
        destroy();
    return left;
}

// QueryInterface of a buffer: the buffer itself, or its 3D face when it was made with 3D control.
template <class Buffer, class Face3D>
HRESULT QueryBuffer(Buffer* buffer, Face3D* face, const GUID& faceIid, DWORD flags, const GUID& iid, void** object)
{
    // The out pointer is cleared before any test, so every failure after the null check leaves
    // null behind.
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (SameGuid(iid, IID_IDirectSoundBuffer) || SameGuid(iid, IID_IDirectSoundBuffer8))
        *object = static_cast<IDirectSoundBuffer*>(buffer);
    else if (SameGuid(iid, faceIid) && (flags & DSBCAPS_CTRL3D))
        *object = face;
    else
        return DSERR_NOINTERFACE;
    // Both faces belong to one object with one count, so a single AddRef covers whichever face was
    // handed out.
    buffer->AddRef();
    return DS_OK;
}

HRESULT CopyCaps(DSBCAPS* caps, DWORD flags, DWORD bytes)
{
    // dwSize must be at least the record's size, and it is left as the caller set it.
    if (!caps || caps->dwSize < sizeof(DSBCAPS))
        return DSERR_INVALIDPARAM;
    caps->dwFlags = flags;
    caps->dwBufferBytes = bytes;
    caps->dwUnlockTransferRate = 0;
    caps->dwPlayCpuOverhead = 0;
    return DS_OK;
}

// The ring's feeding queue (kStreamChunkFrames, kStreamQueueDepth) runs about 370 ms ahead of the
// write cursor, so the pump, waking every kPumpPeriodMs while a ring plays (and not at all
// otherwise), has ample margin on a loaded machine.
constexpr int kPumpPeriodMs = 80;

// Declared ahead because DeviceCore keeps a list of ring buffers and calls into them from the
// pump.
class SecondaryBuffer;

// A static buffer's bytes inside OpenAL, shared by the buffer and its duplicates; the last
// holder deletes the AL buffer.
class StaticData {
public:
    // The AL buffer name is made with the object and deleted with it. Copying is forbidden, so
    // holders share it only through shared_ptr, and the last shared_ptr to go deletes the AL
    // buffer.
    StaticData() { alGenBuffers(1, &m_Name); }
    ~StaticData() { alDeleteBuffers(1, &m_Name); }
    StaticData(const StaticData&) = delete;
    StaticData& operator=(const StaticData&) = delete;
    ALuint Name() const { return m_Name; }

private:
    ALuint m_Name = 0;
};

// What buffers share with their device: the OpenAL context, the pump thread and listener values
// that sources need (rolloff factor).
class DeviceCore {
public:
    // Each Device makes one core and shares it with every buffer it creates. Buffers hold it by
    // shared_ptr, so the pump thread outlives every ring it feeds.
    explicit DeviceCore(std::shared_ptr<ALContext> context);
    ~DeviceCore();
    void AddRing(SecondaryBuffer* ring);
    void RemoveRing(SecondaryBuffer* ring);
    // Wakes the pump when a ring starts playing (it sleeps while none plays).
    void RingStarted();

    // Atomic because PrimaryBuffer writes it from the listener calls while each SecondaryBuffer
    // reads it in Apply3D under its own lock.
    std::atomic<float> m_Rolloff{DS3D_DEFAULTROLLOFFFACTOR};

private:
    void Pump();

    // Keeps the OpenAL context open for as long as any buffer or the pump can still make AL calls.
    std::shared_ptr<ALContext> m_Context;
    std::mutex m_RingMutex;
    std::vector<SecondaryBuffer*> m_Rings;
    std::condition_variable m_Wake;
    // m_bStop and m_bRingPlaying are read and written only under m_RingMutex; the pump's condition
    // waits test them.
    bool m_bStop = false;
    bool m_bRingPlaying = false;
    // Started in the constructor and joined in the destructor.
    std::thread m_Thread;
};

// Every secondary buffer alive, for the lost-buffer switch and rolloff changes.
std::mutex g_BufferListMutex;
// Raw pointers: each SecondaryBuffer adds itself at the end of its constructors and removes itself
// in its destructor, always under g_BufferListMutex.
std::vector<SecondaryBuffer*> g_Buffers;
// The number of Restore calls still to fail: 0 means none, a positive value counts down, and -1
// never changes, so every call fails.
std::atomic<int> g_RestoreFailures{0};

class SecondaryBuffer final : public IDirectSoundBuffer, public IDirectSound3DBuffer {
public:
    // The format comes from desc.lpwfxFormat, which CreateSoundBuffer has already checked for
    // non-null PCM of 1 or 2 channels at 8 or 16 bits.
    SecondaryBuffer(std::shared_ptr<DeviceCore> core, const DSBUFFERDESC& desc, ALuint source)
        : m_Core(std::move(core)), m_Flags(desc.dwFlags), m_Format(*desc.lpwfxFormat), m_Source(source)
    {
        // Only the plain WAVEFORMATEX fields are kept and reported back, so no extra bytes are
        // announced.
        m_Format.cbSize = 0;
        m_Bytes = desc.dwBufferBytes;
        // 8-bit PCM is unsigned with its midpoint at 0x80, and 16-bit PCM is signed with silence
        // at 0. A fresh buffer plays silence until it is written.
        m_Data.assign(m_Bytes, Silence());
        // Whether the buffer is a ring is fixed here and never changes afterwards; the pump, Lock
        // and Unlock all branch on it.
        m_bRing = (m_Flags & DSBCAPS_GETCURRENTPOSITION2) != 0;
        // CreateSoundBuffer admits only 1 or 2 channels and 8 or 16 bits, so these four AL formats
        // cover every buffer that reaches this point.
        if (m_Format.nChannels == 1)
            m_ALFormat = m_Format.wBitsPerSample == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
        else
            m_ALFormat = m_Format.wBitsPerSample == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
        // DirectSound's defaults: full 360-degree cones, orientation along +z, minimum distance 1,
        // maximum 1e9, normal mode.
        m_3D = {sizeof(DS3DBUFFER), {0, 0, 0}, {0, 0, 0}, 360, 360, {0, 0, 1}, 0,
                DS3D_DEFAULTMINDISTANCE, DS3D_DEFAULTMAXDISTANCE, DS3DMODE_NORMAL};
        // Runs for non-3D buffers too: it pins them to the listener with no rolloff.
        Apply3D();
        // Only rings get a staging copy and a place in the pump's list; static buffers are fed by
        // UploadLocked alone.
        if (m_bRing) {
            m_Staging.resize(m_Bytes);
            m_Core->AddRing(this);
        }
        // Registered last, once the object is complete, because the lost-buffer switch and rolloff
        // changes may reach it through this list from other threads.
        std::lock_guard lock(g_BufferListMutex);
        g_Buffers.push_back(this);
    }

    // A duplicate: the original's format, flags, volume, frequency and 3D values on a source of its
    // own, playing the original's static bytes (rings are never duplicated).
    SecondaryBuffer(SecondaryBuffer& original, ALuint source)
        : m_Core(original.m_Core), m_Flags(original.m_Flags), m_Format(original.m_Format), m_Source(source)
    {
        {
            // Everything is read under the original's lock, so a concurrent Lock, Unlock or Set
            // call on the original cannot give the duplicate half-old values. m_bRing stays false
            // because DuplicateSoundBuffer refuses rings.
            std::lock_guard originalLock(original.m_Mutex);
            m_ALFormat = original.m_ALFormat;
            m_Bytes = original.m_Bytes;
            m_Data = original.m_Data;  // empty once OpenAL alone holds a DSBCAPS_STATIC buffer's bytes
            // Sharing the StaticData plays the same AL buffer. The use count above 1 makes
            // UploadLocked give whichever holder is written next an AL buffer of its own.
            m_StaticData = original.m_StaticData;
            m_bUploaded = original.m_bUploaded;
            m_Volume = original.m_Volume;
            m_Frequency = original.m_Frequency;
            m_3D = original.m_3D;
        }
        // A new source starts at gain 1 and pitch 1, so the copied volume and frequency must be
        // applied explicitly.
        alSourcef(m_Source, AL_GAIN, VolumeToGain(m_Volume));
        // A frequency of 0 means the original rate and leaves pitch at 1. For example, 22050 on a
        // 44100 Hz buffer gives pitch 0.5.
        if (m_Frequency)
            alSourcef(m_Source, AL_PITCH,
                      static_cast<float>(m_Frequency) / static_cast<float>(m_Format.nSamplesPerSec));
        Apply3D();
        // An original that was never uploaded has nothing in OpenAL yet; the duplicate's first
        // Play uploads its own copy of the bytes instead.
        if (m_bUploaded && m_StaticData)
            alSourcei(m_Source, AL_BUFFER, static_cast<ALint>(m_StaticData->Name()));
        std::lock_guard lock(g_BufferListMutex);
        g_Buffers.push_back(this);
    }

    bool IsRing() const { return m_bRing; }
    bool IsLost()
    {
        std::lock_guard lock(m_Mutex);
        return m_bLost;
    }
    // std::scoped_lock takes both mutexes without deadlocking on opposite orders. The first test
    // keeps two buffers that both hold no data from comparing equal.
    bool SharesDataWith(SecondaryBuffer& other)
    {
        std::scoped_lock lock(m_Mutex, other.m_Mutex);
        return m_StaticData && m_StaticData == other.m_StaticData;
    }

    // IUnknown
    ULONG AddRef() override { return ++m_RefCount; }
    ULONG Release() override { return DropReference(m_RefCount, [this] { delete this; }); }

    HRESULT QueryInterface(const GUID& iid, void** object) override
    {
        return QueryBuffer(this, static_cast<IDirectSound3DBuffer*>(this), IID_IDirectSound3DBuffer, m_Flags, iid,
                           object);
    }

    HRESULT GetCaps(DSBCAPS* caps) override
    {
        // Every buffer is mixed in software by OpenAL, so LOCSOFTWARE is reported whatever the
        // creation flags were.
        return CopyCaps(caps, m_Flags | DSBCAPS_LOCSOFTWARE, m_Bytes);
    }

    HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) override
    {
        std::lock_guard lock(m_Mutex);
        // A one-shot static buffer that has ended reports 0 rather than its last offset.
        SyncEndedLocked();
        // A stopped buffer reports both cursors at its stored position.
        DWORD play = m_Cursor;
        DWORD write = m_Cursor;
        if (m_bRing) {
            if (m_bPlaying) {
                // Feeding first unqueues played buffers and moves m_QueueHead past them, because
                // AL_BYTE_OFFSET counts from the first buffer still in the queue. For example,
                // with a ring of 88200 bytes, a head of 80000 and an offset of 16384, the play
                // cursor is 96384 % 88200 = 8184.
                FeedLocked();
                ALint offset = 0;
                alGetSourcei(m_Source, AL_BYTE_OFFSET, &offset);
                play = static_cast<DWORD>((m_QueueHead + static_cast<DWORD>(std::max(offset, 0))) % m_Bytes);
                // The write cursor is the end of what is already queued: bytes before it have been
                // handed to OpenAL and changing them no longer changes what is heard.
                write = m_Feed;
            }
        } else {
            // A static source plays one AL buffer holding the whole data, so its byte offset is
            // the play position itself, and nothing separates the play and write cursors.
            ALint state = SourceState();
            if (state == AL_PLAYING || state == AL_PAUSED) {
                ALint offset = 0;
                alGetSourcei(m_Source, AL_BYTE_OFFSET, &offset);
                play = write = static_cast<DWORD>(std::max(offset, 0)) % m_Bytes;
            }
        }
        // Cursors are rounded down to whole sample frames. For example, with 16-bit stereo
        // (nBlockAlign 4), 8185 becomes 8184.
        if (playCursor)
            *playCursor = play - play % m_Format.nBlockAlign;
        if (writeCursor)
            *writeCursor = write - write % m_Format.nBlockAlign;
        return DS_OK;
    }

    HRESULT GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten) override
    {
        return CopyFormat(m_Format, format, sizeAllocated, sizeWritten);
    }

    HRESULT GetVolume(LONG* volume) override
    {
        std::lock_guard lock(m_Mutex);
        return ReadVolume(m_Flags, m_Volume, volume);
    }

    HRESULT GetFrequency(DWORD* frequency) override
    {
        if (!(m_Flags & DSBCAPS_CTRLFREQUENCY))
            return DSERR_CONTROLUNAVAIL;
        if (!frequency)
            return DSERR_INVALIDPARAM;
        std::lock_guard lock(m_Mutex);
        *frequency = m_Frequency ? m_Frequency : m_Format.nSamplesPerSec;
        return DS_OK;
    }

    HRESULT GetStatus(DWORD* status) override
    {
        if (!status)
            return DSERR_INVALIDPARAM;
        std::lock_guard lock(m_Mutex);
        DWORD result = 0;
        // A lost buffer reports only DSBSTATUS_BUFFERLOST, never playing or looping.
        if (m_bLost) {
            result |= DSBSTATUS_BUFFERLOST;
        } else if (m_bRing ? m_bPlaying : SourceState() == AL_PLAYING) {
            result |= DSBSTATUS_PLAYING;
            if (m_bLooping)
                result |= DSBSTATUS_LOOPING;
        }
        *status = result;
        return DS_OK;
    }

    HRESULT Lock(DWORD offset, DWORD bytes, void** audio1, DWORD* bytes1, void** audio2, DWORD* bytes2,
                 DWORD flags) override
    {
        // audio2 and bytes2 are needed only when the region wraps past the end of the buffer.
        if (!audio1 || !bytes1)
            return DSERR_INVALIDPARAM;
        std::lock_guard lock(m_Mutex);
        if (m_bLost)
            return DSERR_BUFFERLOST;
        const DWORD size = m_Bytes;
        // DSBLOCK_ENTIREBUFFER overrides both offset and bytes.
        if (flags & DSBLOCK_ENTIREBUFFER) {
            offset = 0;
            bytes = size;
        } else if (flags & DSBLOCK_FROMWRITECURSOR) {
            // For a playing ring this is the live write cursor. Otherwise it is the stored
            // position, which for a static buffer is the requested start rather than where the
            // sound is playing now.
            offset = m_bRing && m_bPlaying ? m_Feed : m_Cursor;
        }
        // A region as long as the whole buffer may still start at a non-zero offset; it then wraps
        // to the start.
        if (offset >= size || bytes == 0 || bytes > size)
            return DSERR_INVALIDPARAM;
        // For example, with size 1000, offset 800 and bytes 500, the first region is 200 bytes at
        // 800 and the second is 300 bytes at 0.
        const DWORD first = std::min(bytes, size - offset);
        const DWORD second = bytes - first;
        if (second && (!audio2 || !bytes2))
            return DSERR_INVALIDPARAM;
        if (m_Data.empty())
            m_Data.assign(m_Bytes, Silence());  // handed to OpenAL: written anew
        unsigned char* base = m_Data.data();
        // The staging copy starts out holding the ring's current bytes, so a caller that writes
        // only part of the region keeps the rest. The pump reads m_Data meanwhile, and Unlock
        // copies the staging copy back under the lock.
        if (m_bRing) {
            std::memcpy(m_Staging.data() + offset, m_Data.data() + offset, first);
            std::memcpy(m_Staging.data(), m_Data.data(), second);
            base = m_Staging.data();
        }
        *audio1 = base + offset;
        *bytes1 = first;
        // audio2 is set to null when the region does not wrap, so a caller can tell one region
        // from two.
        if (audio2)
            *audio2 = second ? base : nullptr;
        if (bytes2)
            *bytes2 = second;
        return DS_OK;
    }

    HRESULT Unlock(void* audio1, DWORD bytes1, void* audio2, DWORD bytes2) override
    {
        std::lock_guard lock(m_Mutex);
        // Picks the same memory that Lock handed out, so the range check below matches those
        // pointers.
        unsigned char* base = m_bRing ? m_Staging.data() : m_Data.data();
        const size_t size = m_Bytes;
        if (m_Data.empty())
            return DSERR_INVALIDPARAM;  // nothing is locked
        // Both regions must lie inside that memory; pointers from elsewhere are refused before any
        // copying.
        auto inside = [&](void* p, DWORD n) {
            auto* c = static_cast<unsigned char*>(p);
            return c >= base && c + n <= base + size;
        };
        if ((audio1 && !inside(audio1, bytes1)) || (audio2 && !inside(audio2, bytes2)))
            return DSERR_INVALIDPARAM;
        // Bytes are copied back at the same offsets. Chunks already queued keep the old bytes, and
        // the pump picks up the new ones at its next feed.
        if (m_bRing) {
            if (audio1)
                std::memcpy(m_Data.data() + (static_cast<unsigned char*>(audio1) - base), audio1, bytes1);
            if (audio2)
                std::memcpy(m_Data.data() + (static_cast<unsigned char*>(audio2) - base), audio2, bytes2);
        } else {
            // The whole buffer is uploaded again whatever part was written, and a playing source
            // resumes at its place.
            UploadLocked();
        }
        return DS_OK;
    }

    HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) override
    {
        std::unique_lock lock(m_Mutex);
        if (m_bLost)
            return DSERR_BUFFERLOST;
        // A one-shot that has ended starts again from 0 rather than from its last position.
        SyncEndedLocked();
        // The looping flag is updated even when the buffer is already playing.
        m_bLooping = (flags & DSBPLAY_LOOPING) != 0;
        if (m_bRing) {
            // A ring that is already playing changes only its looping flag here; FeedLocked reads
            // that flag at its next chunk.
            if (!m_bPlaying) {
                m_bPlaying = true;
                // Both the queue and the feed start at the stored position. m_FedSinceStart counts
                // toward the one-shot end, which lies at size - m_Cursor bytes from there.
                m_QueueHead = m_Feed = m_Cursor;
                m_FedSinceStart = 0;
                // Queues the first chunks and starts the AL source before the pump is woken.
                FeedLocked();
                lock.unlock();  // the pump takes its lock before ours: never the other way round
                m_Core->RingStarted();
            }
            return DS_OK;
        }
        // Set before the early return, so Play on a playing static buffer switches its looping
        // without restarting it.
        alSourcei(m_Source, AL_LOOPING, m_bLooping ? AL_TRUE : AL_FALSE);
        const ALint state = SourceState();
        if (state == AL_PLAYING)
            return DS_OK;
        // The first Play of a buffer that was never unlocked uploads its silence, so the source
        // has a buffer to play.
        if (!m_bUploaded)
            UploadLocked();
        // A paused source resumes where it paused. An initial or stopped source starts at the
        // stored cursor, which SetCurrentPosition may have moved.
        if (state != AL_PAUSED)
            alSourcei(m_Source, AL_BYTE_OFFSET, static_cast<ALint>(m_Cursor));
        alSourcePlay(m_Source);
        // Lets SyncEndedLocked tell a one-shot that reached its end from a buffer that never
        // played.
        m_bStarted = true;
        return alGetError() == AL_NO_ERROR ? DS_OK : DSERR_GENERIC;
    }

    HRESULT SetCurrentPosition(DWORD position) override
    {
        std::lock_guard lock(m_Mutex);
        if (m_bLost)
            return DSERR_BUFFERLOST;
        // Positions lie in [0, size); the buffer's size itself is refused.
        if (position >= m_Bytes)
            return DSERR_INVALIDPARAM;
        SyncEndedLocked();
        // Rounded down to a whole frame. For example, with mono 16-bit, 1001 becomes 1000.
        position -= position % m_Format.nBlockAlign;
        m_Cursor = position;
        if (m_bRing) {
            if (m_bPlaying) {
                // A playing ring drops what is queued and refeeds from the new position, so the
                // jump is heard at once rather than after the queued chunks.
                DetachQueueLocked();
                m_QueueHead = m_Feed = position;
                m_FedSinceStart = 0;
                FeedLocked();
            }
            return DS_OK;
        }
        const ALint state = SourceState();
        // Only a source holding a position is moved; a stopped one starts at m_Cursor on its next
        // Play.
        if (state == AL_PLAYING || state == AL_PAUSED)
            alSourcei(m_Source, AL_BYTE_OFFSET, static_cast<ALint>(position));
        return DS_OK;
    }

    // A secondary buffer's format is fixed when it is created.
    HRESULT SetFormat(const WAVEFORMATEX*) override { return DSERR_INVALIDCALL; }

    HRESULT SetVolume(LONG volume) override
    {
        // m_Flags is const, so the check needs no lock.
        if (const HRESULT hr = CheckNewVolume(m_Flags, volume); FAILED(hr))
            return hr;
        std::lock_guard lock(m_Mutex);
        // Callers set the same volume every frame; an unchanged value costs OpenAL nothing.
        if (volume != m_Volume) {
            m_Volume = volume;
            alSourcef(m_Source, AL_GAIN, VolumeToGain(volume));
        }
        return DS_OK;
    }

    HRESULT SetFrequency(DWORD frequency) override
    {
        if (!(m_Flags & DSBCAPS_CTRLFREQUENCY))
            return DSERR_CONTROLUNAVAIL;
        // 0 (DSBFREQUENCY_ORIGINAL) is accepted alongside 100..200000 and means the format's own
        // rate.
        if (frequency != DSBFREQUENCY_ORIGINAL && (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX))
            return DSERR_INVALIDPARAM;
        std::lock_guard lock(m_Mutex);
        m_Frequency = frequency;
        // Pitch is the requested rate over the format rate. For example, 11025 on a 22050 Hz
        // buffer gives 0.5, half speed and an octave lower.
        const DWORD rate = frequency ? frequency : m_Format.nSamplesPerSec;
        alSourcef(m_Source, AL_PITCH, static_cast<float>(rate) / static_cast<float>(m_Format.nSamplesPerSec));
        return DS_OK;
    }

    HRESULT Stop() override
    {
        std::lock_guard lock(m_Mutex);
        if (m_bRing) {
            if (m_bPlaying) {
                // The position is taken before the queue is dropped and stored in m_Cursor, so the
                // next Play resumes from the frame that was playing.
                ALint offset = 0;
                alGetSourcei(m_Source, AL_BYTE_OFFSET, &offset);
                m_Cursor = static_cast<DWORD>((m_QueueHead + static_cast<DWORD>(std::max(offset, 0))) % m_Bytes);
                m_Cursor -= m_Cursor % m_Format.nBlockAlign;
                DetachQueueLocked();
                m_bPlaying = false;
            }
            return DS_OK;
        }
        // A static buffer is paused rather than stopped, so its AL offset survives and Play
        // resumes there. m_bStarted stays set, because SyncEndedLocked reacts only to AL_STOPPED.
        if (SourceState() == AL_PLAYING)
            alSourcePause(m_Source);
        return DS_OK;
    }

    HRESULT Restore() override
    {
        std::lock_guard lock(m_Mutex);
        // Restoring a buffer that is not lost succeeds and changes nothing.
        if (!m_bLost)
            return DS_OK;
        // Takes one failure from a positive count atomically; -1 stays as it is and fails every
        // time. compare_exchange_weak reloads failures whenever it does not store, including
        // spuriously, so the loop retries with the fresh value, and a count that has reached 0
        // lets the restore through.
        int failures = g_RestoreFailures.load();
        while (failures != 0) {
            const int next = failures > 0 ? failures - 1 : failures;
            if (g_RestoreFailures.compare_exchange_weak(failures, next))
                return DSERR_BUFFERLOST;
        }
        // The bytes are silence after MarkLost. Clearing m_bUploaded makes the next Play upload
        // them, and the owner has to write its sound again.
        m_bLost = false;
        m_bUploaded = false;
        return DS_OK;
    }

    // IDirectSound3DBuffer
    HRESULT GetAllParameters(DS3DBUFFER* params) override
    {
        if (!params)
            return DSERR_INVALIDPARAM;
        std::lock_guard lock(m_Mutex);
        *params = m_3D;
        return DS_OK;
    }
    HRESULT SetAllParameters(const DS3DBUFFER* params, DWORD) override
    {
        // The !(x > 0) form also refuses NaN distances. Modes above DS3DMODE_DISABLE are unknown.
        if (!params || params->dwMode > DS3DMODE_DISABLE || !(params->flMinDistance > 0.0f) ||
            !(params->flMaxDistance > 0.0f))
            return DSERR_INVALIDPARAM;
        std::lock_guard lock(m_Mutex);
        m_3D = *params;
        // The stored record always carries its own size, whatever the caller passed.
        m_3D.dwSize = sizeof(DS3DBUFFER);
        Apply3D();
        return DS_OK;
    }
    HRESULT GetPosition(D3DVECTOR* position) override
    {
        if (!position)
            return DSERR_INVALIDPARAM;
        std::lock_guard lock(m_Mutex);
        *position = m_3D.vPosition;
        return DS_OK;
    }
    HRESULT SetPosition(FLOAT x, FLOAT y, FLOAT z, DWORD) override
    {
        std::lock_guard lock(m_Mutex);
        // Calls that repeat the same position cost OpenAL nothing.
        if (m_3D.vPosition.x != x || m_3D.vPosition.y != y || m_3D.vPosition.z != z) {
            m_3D.vPosition = {x, y, z};
            Apply3D();
        }
        return DS_OK;
    }
    HRESULT SetVelocity(FLOAT x, FLOAT y, FLOAT z, DWORD) override
    {
        std::lock_guard lock(m_Mutex);
        m_3D.vVelocity = {x, y, z};
        Apply3D();
        return DS_OK;
    }
    // GetFloat and SetFloat take a reference to the field and lock the buffer themselves.
    HRESULT GetMinDistance(FLOAT* distance) override { return GetFloat(distance, m_3D.flMinDistance); }
    HRESULT GetMaxDistance(FLOAT* distance) override { return GetFloat(distance, m_3D.flMaxDistance); }
    HRESULT SetMinDistance(FLOAT distance, DWORD) override { return SetFloat(distance, m_3D.flMinDistance); }
    HRESULT SetMaxDistance(FLOAT distance, DWORD) override { return SetFloat(distance, m_3D.flMaxDistance); }
    HRESULT GetMode(DWORD* mode) override
    {
        if (!mode)
            return DSERR_INVALIDPARAM;
        std::lock_guard lock(m_Mutex);
        *mode = m_3D.dwMode;
        return DS_OK;
    }
    HRESULT SetMode(DWORD mode, DWORD) override
    {
        if (mode > DS3DMODE_DISABLE)
            return DSERR_INVALIDPARAM;
        std::lock_guard lock(m_Mutex);
        m_3D.dwMode = mode;
        Apply3D();
        return DS_OK;
    }

    // Called by the pump thread; true while the ring plays.
    bool PumpFeed()
    {
        // Takes the buffer's lock while the pump holds m_RingMutex; Play's unlock before
        // RingStarted keeps that order one way.
        std::lock_guard lock(m_Mutex);
        if (m_bPlaying)
            FeedLocked();
        return m_bPlaying;
    }

    void MarkLost()
    {
        std::lock_guard lock(m_Mutex);
        // From here on, Lock, Play and SetCurrentPosition answer DSERR_BUFFERLOST until Restore
        // succeeds.
        m_bLost = true;
        if (m_bRing) {
            DetachQueueLocked();
            m_bPlaying = false;
        } else {
            // A static source is stopped and detached, so it no longer holds the AL buffer that
            // StaticData may delete.
            alSourceStop(m_Source);
            alSourcei(m_Source, AL_BUFFER, 0);
        }
        // Does nothing for a DSBCAPS_STATIC buffer whose bytes are held only by OpenAL (m_Data is
        // empty).
        std::fill(m_Data.begin(), m_Data.end(), Silence());
        m_StaticData.reset();  // the data is gone; duplicates that still hold it keep theirs
        m_bUploaded = false;
    }

    // Runs with g_BufferListMutex held by ApplyAll, then takes the buffer's lock, so
    // list-then-buffer is the one lock order.
    void RolloffChanged()
    {
        std::lock_guard lock(m_Mutex);
        Apply3D();
    }

private:
    ~SecondaryBuffer() override
    {
        {
            std::lock_guard lock(g_BufferListMutex);
            // The buffer is taken off the list first, so the lost-buffer switch and rolloff
            // changes cannot reach it while it is being torn down.
            g_Buffers.erase(std::find(g_Buffers.begin(), g_Buffers.end(), this));
        }
        // RemoveRing waits for m_RingMutex, so a pump pass that is still feeding this ring
        // finishes before the ring goes away.
        if (m_bRing)
            m_Core->RemoveRing(this);
        // Detaching hands the queued AL buffers to m_FreeBuffers, and they are deleted below with
        // the rest.
        DetachQueueLocked();
        // The source is deleted before the StaticData reference is dropped, so the AL buffer is no
        // longer attached to this source when the last holder deletes it.
        alDeleteSources(1, &m_Source);
        m_StaticData.reset();
        if (!m_FreeBuffers.empty())
            alDeleteBuffers(static_cast<ALsizei>(m_FreeBuffers.size()), m_FreeBuffers.data());
    }

    HRESULT GetFloat(FLOAT* out, const FLOAT& value)
    {
        if (!out)
            return DSERR_INVALIDPARAM;
        std::lock_guard lock(m_Mutex);
        *out = value;
        return DS_OK;
    }
    HRESULT SetFloat(FLOAT in, FLOAT& value)
    {
        if (!(in > 0.0f))
            return DSERR_INVALIDPARAM;
        std::lock_guard lock(m_Mutex);
        value = in;
        Apply3D();
        return DS_OK;
    }

    // A static buffer played once that has reached its end starts again from 0, as in DirectSound.
    void SyncEndedLocked()
    {
        // Only a static buffer that was started and has reached AL_STOPPED counts as ended; a
        // paused one keeps its place.
        if (!m_bRing && m_bStarted && SourceState() == AL_STOPPED) {
            m_bStarted = false;
            m_Cursor = 0;
        }
    }

    ALint SourceState() const
    {
        // Reports AL_INITIAL if the query writes nothing.
        ALint state = AL_INITIAL;
        alGetSourcei(m_Source, AL_SOURCE_STATE, &state);
        return state;
    }

    void Apply3D()
    {
        // A buffer without 3D control is heard at the listener, centred and at full level:
        // relative to the listener, at the origin, with no distance rolloff.
        if (!(m_Flags & DSBCAPS_CTRL3D)) {
            alSourcei(m_Source, AL_SOURCE_RELATIVE, AL_TRUE);
            alSource3f(m_Source, AL_POSITION, 0, 0, 0);
            alSourcef(m_Source, AL_ROLLOFF_FACTOR, 0.0f);
            return;
        }
        const bool disabled = m_3D.dwMode == DS3DMODE_DISABLE;
        // Head-relative and disabled modes both place the source relative to the listener;
        // disabled also puts it at the listener with no rolloff, so it sounds centred.
        alSourcei(m_Source, AL_SOURCE_RELATIVE, m_3D.dwMode != DS3DMODE_NORMAL ? AL_TRUE : AL_FALSE);
        if (disabled)
            alSource3f(m_Source, AL_POSITION, 0, 0, 0);
        else
            alSource3f(m_Source, AL_POSITION, m_3D.vPosition.x, m_3D.vPosition.y, -m_3D.vPosition.z);
        alSource3f(m_Source, AL_VELOCITY, m_3D.vVelocity.x, m_3D.vVelocity.y, -m_3D.vVelocity.z);
        // The minimum distance is AL's reference distance. Under the inverse-distance-clamped
        // model, gain = ref / (ref + rolloff × (d − ref)), with d held within [ref, max]. For
        // example, with min 1, rolloff 1 and d 5, the gain is 1/5 = 0.2.
        alSourcef(m_Source, AL_REFERENCE_DISTANCE, m_3D.flMinDistance);
        alSourcef(m_Source, AL_MAX_DISTANCE, m_3D.flMaxDistance);
        // The rolloff comes from the listener through the core, so a listener change reaches every
        // source through RolloffChanged.
        alSourcef(m_Source, AL_ROLLOFF_FACTOR, disabled ? 0.0f : m_Core->m_Rolloff.load());
    }

    // Static buffers: the whole data as one AL buffer; a playing source keeps its place.
    void UploadLocked()
    {
        if (m_bRing)
            return;
        // The state and offset are captured before the stop, so a playing or paused buffer can be
        // put back where it was.
        const ALint state = SourceState();
        ALint offset = 0;
        if (state == AL_PLAYING || state == AL_PAUSED)
            alGetSourcei(m_Source, AL_BYTE_OFFSET, &offset);
        // The source is stopped and detached before new data is written, because OpenAL does not
        // refill a buffer that a source holds.
        alSourceStop(m_Source);
        alSourcei(m_Source, AL_BUFFER, 0);
        // Shared bytes stay as the other holders heard them: written ones go to a new AL buffer.
        if (!m_StaticData || m_StaticData.use_count() > 1)
            m_StaticData = std::make_shared<StaticData>();
        if (m_Data.empty())
            m_Data.assign(m_Bytes, Silence());
        alBufferData(m_StaticData->Name(), m_ALFormat, m_Data.data(), static_cast<ALsizei>(m_Bytes),
                     static_cast<ALsizei>(m_Format.nSamplesPerSec));
        // A DSBCAPS_STATIC buffer drops its memory once OpenAL holds the bytes; swapping with an
        // empty vector also releases the capacity.
        if (m_Flags & DSBCAPS_STATIC)
            std::vector<unsigned char>().swap(m_Data);
        alSourcei(m_Source, AL_BUFFER, static_cast<ALint>(m_StaticData->Name()));
        m_bUploaded = true;
        // A paused source is started and paused again, so it keeps the restored offset in the
        // paused state.
        if (state == AL_PLAYING || state == AL_PAUSED) {
            alSourcei(m_Source, AL_BYTE_OFFSET, offset);
            alSourcePlay(m_Source);
            if (state == AL_PAUSED)
                alSourcePause(m_Source);
        }
    }

    // Rings: takes back what OpenAL has played and queues the next chunks of the ring.
    void FeedLocked()
    {
        const DWORD size = m_Bytes;
        ALint processed = 0;
        // Only buffers OpenAL has finished are unqueued, oldest first; m_Queued records them in
        // the same order.
        alGetSourcei(m_Source, AL_BUFFERS_PROCESSED, &processed);
        for (ALint i = 0; i < processed && !m_Queued.empty(); ++i) {
            ALuint buffer = 0;
            alSourceUnqueueBuffers(m_Source, 1, &buffer);
            // The queue head moves past each finished chunk, wrapping at the ring's size.
            m_QueueHead = (m_QueueHead + m_Queued.front().second) % size;
            m_Queued.pop_front();
            m_FreeBuffers.push_back(buffer);
        }
        // For example, 4096 frames of 16-bit stereo make 16384 bytes; a ring smaller than that is
        // queued in ring-sized chunks.
        const DWORD chunk = std::min<DWORD>(kStreamChunkFrames * m_Format.nBlockAlign, size);
        std::vector<unsigned char>& scratch = m_Scratch;
        while (m_Queued.size() < kStreamQueueDepth) {
            DWORD bytes = chunk;
            // A ring played once stops at its end and does not wrap. For example, with a size of
            // 88200 and a start at 80000, at most 8200 bytes are queued before the loop stops
            // queuing.
            if (!m_bLooping) {
                if (m_FedSinceStart >= size - m_Cursor)
                    break;
                bytes = std::min(bytes, size - m_Cursor - m_FedSinceStart);
            }
            scratch.resize(bytes);
            // A chunk that crosses the end of the ring is copied in two parts, the second from the
            // ring's start.
            const DWORD first = std::min(bytes, size - m_Feed);
            std::memcpy(scratch.data(), m_Data.data() + m_Feed, first);
            std::memcpy(scratch.data() + first, m_Data.data(), bytes - first);
            ALuint buffer = 0;
            // Unqueued buffers are reused, so a long-playing ring stops allocating once it has
            // filled its queue.
            if (!m_FreeBuffers.empty()) {
                buffer = m_FreeBuffers.back();
                m_FreeBuffers.pop_back();
            } else {
                alGenBuffers(1, &buffer);
            }
            alBufferData(buffer, m_ALFormat, scratch.data(), static_cast<ALsizei>(bytes),
                         static_cast<ALsizei>(m_Format.nSamplesPerSec));
            alSourceQueueBuffers(m_Source, 1, &buffer);
            m_Queued.emplace_back(buffer, bytes);
            m_Feed = (m_Feed + bytes) % size;
            m_FedSinceStart += bytes;
        }
        // The source stops when the queue runs dry. Refilled chunks restart it; if nothing could
        // be queued, a one-shot ring has finished, and its cursor becomes the head, which has
        // wrapped to 0 at the ring's end.
        if (SourceState() != AL_PLAYING) {
            if (!m_Queued.empty()) {
                alSourcePlay(m_Source);  // first start, or after the pump fell behind
            } else {
                m_bPlaying = false;  // a ring played once has reached its end
                m_Cursor = m_QueueHead;
            }
        }
    }

    void DetachQueueLocked()
    {
        // Stopping and detaching hands every queued buffer back.
        alSourceStop(m_Source);
        // Stopping and setting AL_BUFFER to 0 unqueues every buffer, processed or not, so all of
        // them can be reused.
        alSourcei(m_Source, AL_BUFFER, 0);
        for (const auto& [buffer, bytes] : m_Queued)
            m_FreeBuffers.push_back(buffer);
        m_Queued.clear();
    }

    // Starts at 1: the reference returned to the creator.
    std::atomic<ULONG> m_RefCount{1};
    std::shared_ptr<DeviceCore> m_Core;
    // Const, so the flag checks that run before the lock is taken need no lock.
    const DWORD m_Flags;
    WAVEFORMATEX m_Format;
    ALenum m_ALFormat = AL_FORMAT_MONO16;
    const ALuint m_Source;
    bool m_bRing = false;

    // Guards all the mutable state below against the app's threads and the pump thread.
    std::mutex m_Mutex;
    // 8-bit PCM is unsigned, so its silence is the midpoint; 16-bit silence is 0.
    unsigned char Silence() const { return m_Format.wBitsPerSample == 8 ? 0x80 : 0; }

    DWORD m_Bytes = 0;
    std::vector<unsigned char> m_Data;  // empty while OpenAL alone holds a DSBCAPS_STATIC buffer's bytes
    // Sized only for rings: Lock hands it out, and Unlock copies it into m_Data.
    std::vector<unsigned char> m_Staging;
    // Reused for every chunk so that feeding does not allocate each time.
    std::vector<unsigned char> m_Scratch;
    std::shared_ptr<StaticData> m_StaticData;  // a static buffer's uploaded bytes, maybe shared
    bool m_bUploaded = false;
    bool m_bLost = false;
    bool m_bLooping = false;
    bool m_bStarted = false;  // a static buffer was started and not stopped since
    LONG m_Volume = 0;
    DWORD m_Frequency = 0;
    DWORD m_Cursor = 0;  // position while stopped (rings) or requested start (static)
    DS3DBUFFER m_3D{};

    // Ring feeding state.
    bool m_bPlaying = false;
    DWORD m_QueueHead = 0;        // ring offset of the first buffer in the AL queue
    DWORD m_Feed = 0;             // ring offset behind the last queued byte (the write cursor)
    DWORD m_FedSinceStart = 0;    // bytes queued since Play, for rings played once
    std::deque<std::pair<ALuint, DWORD>> m_Queued;  // queued AL buffers and their sizes, oldest first
    // Unqueued AL buffers waiting for reuse; the destructor deletes them.
    std::vector<ALuint> m_FreeBuffers;
};

DeviceCore::DeviceCore(std::shared_ptr<ALContext> context) : m_Context(std::move(context))
{
    // m_Thread is the last member and is assigned in the body, so the mutex, list and flags the
    // pump uses already exist when the thread starts.
    m_Thread = std::thread([this] {
        // Called on the new thread before it enters the pump loop.
        platform::system::PrepareThreadForCrashes();
        Pump();
    });
}

DeviceCore::~DeviceCore()
{
    {
        std::lock_guard lock(m_RingMutex);
        // The flag is set under the lock the pump waits with, so the notification cannot slip
        // between the pump's test and its wait.
        m_bStop = true;
    }
    m_Wake.notify_all();
    m_Thread.join();
}

void DeviceCore::AddRing(SecondaryBuffer* ring)
{
    std::lock_guard lock(m_RingMutex);
    m_Rings.push_back(ring);
}

void DeviceCore::RemoveRing(SecondaryBuffer* ring)
{
    std::lock_guard lock(m_RingMutex);
    // Expects the ring to be in the list: only the constructor of a ring adds it, and only its
    // destructor removes it.
    m_Rings.erase(std::find(m_Rings.begin(), m_Rings.end(), ring));
}

void DeviceCore::Pump()
{
    // The lock is held through every feed pass and is released only inside the waits; AddRing,
    // RemoveRing and RingStarted therefore run between passes.
    std::unique_lock lock(m_RingMutex);
    while (!m_bStop) {
        bool anyPlaying = false;
        for (SecondaryBuffer* ring : m_Rings)
            anyPlaying = ring->PumpFeed() || anyPlaying;
        // Clears the start request: any ring started before this pass was fed during it.
        m_bRingPlaying = false;
        if (anyPlaying)
            m_Wake.wait_for(lock, std::chrono::milliseconds(kPumpPeriodMs));
        else
            m_Wake.wait(lock, [this] { return m_bStop || m_bRingPlaying; });
    }
}

void DeviceCore::RingStarted()
{
    {
        std::lock_guard lock(m_RingMutex);
        m_bRingPlaying = true;
    }
    m_Wake.notify_all();
}

// The primary buffer: the listener and the output volume.
class PrimaryBuffer final : public IDirectSoundBuffer, public IDirectSound3DListener {
public:
    PrimaryBuffer(std::shared_ptr<DeviceCore> core, DWORD flags) : m_Core(std::move(core)), m_Flags(flags)
    {
        // The default format is 22050 Hz 16-bit stereo, 4 bytes per frame and 88200 bytes per
        // second; it is only reported and never applied to OpenAL.
        m_Format = {WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
        m_Listener = {sizeof(DS3DLISTENER), {0, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, 1, 0},
                      DS3D_DEFAULTDISTANCEFACTOR, DS3D_DEFAULTROLLOFFFACTOR, DS3D_DEFAULTDOPPLERFACTOR};
    }

    ULONG AddRef() override { return ++m_RefCount; }
    ULONG Release() override { return DropReference(m_RefCount, [this] { delete this; }); }
    HRESULT QueryInterface(const GUID& iid, void** object) override
    {
        return QueryBuffer(this, static_cast<IDirectSound3DListener*>(this), IID_IDirectSound3DListener, m_Flags, iid,
                           object);
    }

    // Reports a tenth of a second of the current format. For example, the default gives 88200 / 10
    // = 8820 bytes.
    HRESULT GetCaps(DSBCAPS* caps) override { return CopyCaps(caps, m_Flags, m_Format.nAvgBytesPerSec / 10); }
    HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override
    {
        if (play)
            *play = 0;
        if (write)
            *write = 0;
        return DS_OK;
    }
    HRESULT GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten) override
    {
        return CopyFormat(m_Format, format, sizeAllocated, sizeWritten);
    }
    HRESULT GetVolume(LONG* volume) override { return ReadVolume(m_Flags, m_Volume, volume); }
    HRESULT GetFrequency(DWORD*) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT GetStatus(DWORD* status) override
    {
        if (!status)
            return DSERR_INVALIDPARAM;
        *status = DSBSTATUS_PLAYING | DSBSTATUS_LOOPING;
        return DS_OK;
    }
    // The mix cannot be written directly, so Lock is refused.
    HRESULT Lock(DWORD, DWORD, void**, DWORD*, void**, DWORD*, DWORD) override { return DSERR_PRIOLEVELNEEDED; }
    HRESULT Unlock(void*, DWORD, void*, DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT Play(DWORD, DWORD, DWORD) override { return DS_OK; }
    HRESULT SetCurrentPosition(DWORD) override { return DSERR_INVALIDCALL; }
    // OpenAL mixes at the device's own rate; the requested format is remembered and reported.
    HRESULT SetFormat(const WAVEFORMATEX* format) override
    {
        // The same PCM checks as for secondary buffers, except nBlockAlign and rate, which are
        // stored as given.
        if (!format || format->wFormatTag != WAVE_FORMAT_PCM || format->nChannels == 0 || format->nChannels > 2 ||
            (format->wBitsPerSample != 8 && format->wBitsPerSample != 16))
            return DSERR_BADFORMAT;
        m_Format = *format;
        m_Format.cbSize = 0;
        return DS_OK;
    }
    HRESULT SetVolume(LONG volume) override
    {
        if (const HRESULT hr = CheckNewVolume(m_Flags, volume); FAILED(hr))
            return hr;
        m_Volume = volume;
        // The primary volume is the listener gain, which scales every source in the context.
        alListenerf(AL_GAIN, VolumeToGain(volume));
        return DS_OK;
    }
    HRESULT SetFrequency(DWORD) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT Stop() override { return DS_OK; }
    HRESULT Restore() override { return DS_OK; }

    // IDirectSound3DListener
    HRESULT GetAllParameters(DS3DLISTENER* params) override
    {
        if (!params)
            return DSERR_INVALIDPARAM;
        *params = m_Listener;
        return DS_OK;
    }
    HRESULT SetAllParameters(const DS3DLISTENER* params, DWORD) override
    {
        // The distance factor must be positive and finite; rolloff and doppler may be 0.
        if (!params || !(params->flDistanceFactor > 0.0f) || !std::isfinite(params->flDistanceFactor) ||
            params->flRolloffFactor < 0.0f || params->flDopplerFactor < 0.0f)
            return DSERR_INVALIDPARAM;
        m_Listener = *params;
        m_Listener.dwSize = sizeof(DS3DLISTENER);
        // Everything is applied again, including the rolloff, which reaches every secondary
        // buffer.
        ApplyAll();
        return DS_OK;
    }
    HRESULT SetPosition(FLOAT x, FLOAT y, FLOAT z, DWORD) override
    {
        m_Listener.vPosition = {x, y, z};
        // Only the position is sent to OpenAL; the other listener values are left as they are.
        alListener3f(AL_POSITION, x, y, -z);
        return DS_OK;
    }
    HRESULT SetVelocity(FLOAT x, FLOAT y, FLOAT z, DWORD) override
    {
        m_Listener.vVelocity = {x, y, z};
        alListener3f(AL_VELOCITY, x, y, -z);
        return DS_OK;
    }
    HRESULT SetOrientation(FLOAT xf, FLOAT yf, FLOAT zf, FLOAT xt, FLOAT yt, FLOAT zt, DWORD) override
    {
        m_Listener.vOrientFront = {xf, yf, zf};
        m_Listener.vOrientTop = {xt, yt, zt};
        ApplyOrientation();
        return DS_OK;
    }
    HRESULT SetDistanceFactor(FLOAT factor, DWORD) override
    {
        return SetFactor(factor, factor > 0.0f && std::isfinite(factor), m_Listener.flDistanceFactor);
    }
    HRESULT SetRolloffFactor(FLOAT factor, DWORD) override
    {
        return SetFactor(factor, factor >= 0.0f, m_Listener.flRolloffFactor);
    }
    HRESULT SetDopplerFactor(FLOAT factor, DWORD) override
    {
        return SetFactor(factor, factor >= 0.0f, m_Listener.flDopplerFactor);
    }
    // Deferred settings were already applied when they were made, so there is nothing to commit.
    HRESULT CommitDeferredSettings() override { return DS_OK; }

private:
    ~PrimaryBuffer() override = default;

    HRESULT SetFactor(FLOAT factor, bool valid, FLOAT& field)
    {
        if (!valid)
            return DSERR_INVALIDPARAM;
        field = factor;
        ApplyAll();
        return DS_OK;
    }

    void ApplyOrientation()
    {
        const D3DVECTOR& f = m_Listener.vOrientFront;
        const D3DVECTOR& t = m_Listener.vOrientTop;
        // OpenAL takes the front vector then the up vector, each with z negated like positions.
        const float orientation[6] = {f.x, f.y, -f.z, t.x, t.y, -t.z};
        alListenerfv(AL_ORIENTATION, orientation);
    }

    void ApplyAll()
    {
        const DS3DLISTENER& l = m_Listener;
        alListener3f(AL_POSITION, l.vPosition.x, l.vPosition.y, -l.vPosition.z);
        alListener3f(AL_VELOCITY, l.vVelocity.x, l.vVelocity.y, -l.vVelocity.z);
        ApplyOrientation();
        // The distance factor is metres per unit: it scales the speed of sound in units.
        alSpeedOfSound(343.3f / l.flDistanceFactor);
        alDopplerFactor(l.flDopplerFactor);
        // exchange returns the previous rolloff, so the walk over every buffer happens only when
        // the value really changes.
        if (m_Core->m_Rolloff.exchange(l.flRolloffFactor) != l.flRolloffFactor) {
            std::lock_guard lock(g_BufferListMutex);
            for (SecondaryBuffer* buffer : g_Buffers)
                buffer->RolloffChanged();
        }
    }

    std::atomic<ULONG> m_RefCount{1};
    std::shared_ptr<DeviceCore> m_Core;
    const DWORD m_Flags;
    WAVEFORMATEX m_Format{};
    LONG m_Volume = 0;
    DS3DLISTENER m_Listener{};
};

class Device final : public IDirectSound8 {
public:
    // The context is held here and also by the core; both shared_ptrs keep the one process-wide
    // output open.
    explicit Device(std::shared_ptr<ALContext> context)
        : m_Context(context), m_Core(std::make_shared<DeviceCore>(std::move(context)))
    {
    }

    ULONG AddRef() override { return ++m_RefCount; }
    ULONG Release() override { return DropReference(m_RefCount, [this] { delete this; }); }

    HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, IUnknown* outer) override
    {
        // Aggregation is refused: outer must be null.
        if (!desc || !buffer || outer || desc->dwSize < sizeof(DSBUFFERDESC))
            return DSERR_INVALIDPARAM;
        *buffer = nullptr;
        // SetCooperativeLevel must come first; until then every buffer is refused.
        if (m_Level == 0)
            return DSERR_PRIOLEVELNEEDED;
        if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
            // A primary buffer is described only by flags: any size or format is refused.
            if (desc->dwBufferBytes != 0 || desc->lpwfxFormat)
                return DSERR_INVALIDPARAM;
            *buffer = new PrimaryBuffer(m_Core, desc->dwFlags);
            return DS_OK;
        }
        const WAVEFORMATEX* format = desc->lpwfxFormat;
        if (!format)
            return DSERR_INVALIDPARAM;
        // nBlockAlign must match channels × bits / 8; for example, 16-bit stereo must give 4. The
        // rate must lie within the frequency range.
        if (format->wFormatTag != WAVE_FORMAT_PCM || (format->wBitsPerSample != 8 && format->wBitsPerSample != 16) ||
            format->nChannels == 0 || format->nChannels > 2 ||
            format->nBlockAlign != format->nChannels * format->wBitsPerSample / 8 ||
            format->nSamplesPerSec < DSBFREQUENCY_MIN || format->nSamplesPerSec > DSBFREQUENCY_MAX)
            return DSERR_BADFORMAT;
        // Only mono buffers may be positioned in 3D.
        if ((desc->dwFlags & DSBCAPS_CTRL3D) && format->nChannels != 1)
            return DSERR_INVALIDPARAM;
        // The size must be a whole number of frames, so cursors and Lock regions can be rounded to
        // frames.
        if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX ||
            desc->dwBufferBytes % format->nBlockAlign != 0)
            return DSERR_INVALIDPARAM;
        ALuint source = 0;
        // Running out of AL sources is reported as DSERR_ALLOCATED.
        if (!GenerateSource(source))
            return DSERR_ALLOCATED;
        *buffer = new SecondaryBuffer(m_Core, *desc, source);
        return DS_OK;
    }

    HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) override
    {
        if (!original || !duplicate)
            return DSERR_INVALIDPARAM;
        *duplicate = nullptr;
        // dynamic_cast tells a secondary buffer from the primary, since both are created here
        // under the same interface.
        auto* secondary = dynamic_cast<SecondaryBuffer*>(original);
        if (!secondary)
            return DSERR_INVALIDCALL;  // the primary buffer
        if (secondary->IsRing())
            return DSERR_UNSUPPORTED;  // its owner writes it while it plays: nothing to share
        if (secondary->IsLost())
            return DSERR_BUFFERLOST;
        ALuint source = 0;
        if (!GenerateSource(source))
            return DSERR_ALLOCATED;
        *duplicate = new SecondaryBuffer(*secondary, source);
        return DS_OK;
    }

    HRESULT GetCaps(DSCAPS* caps) override
    {
        if (!caps || caps->dwSize < sizeof(DSCAPS))
            return DSERR_INVALIDPARAM;
        const DWORD size = caps->dwSize;
        // The whole record is cleared, then its size is put back, so every count not set below
        // reads 0.
        std::memset(caps, 0, sizeof(DSCAPS));
        caps->dwSize = size;
        // Everything is mixed in software by OpenAL: no hardware buffers, any rate.
        caps->dwFlags = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT | DSCAPS_PRIMARY16BIT |
                        DSCAPS_CONTINUOUSRATE | DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO |
                        DSCAPS_SECONDARY8BIT | DSCAPS_SECONDARY16BIT;
        caps->dwMinSecondarySampleRate = DSBFREQUENCY_MIN;
        caps->dwMaxSecondarySampleRate = DSBFREQUENCY_MAX;
        caps->dwPrimaryBuffers = 1;
        return DS_OK;
    }

    HRESULT SetCooperativeLevel(HWND, DWORD level) override
    {
        // Any level from DSSCL_NORMAL to DSSCL_WRITEPRIMARY is stored; none changes how buffers
        // behave beyond allowing them to be created.
        if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY)
            return DSERR_INVALIDPARAM;
        m_Level = level;
        return DS_OK;
    }

    HRESULT GetSpeakerConfig(DWORD* config) override
    {
        if (!config)
            return DSERR_INVALIDPARAM;
        *config = DSSPEAKER_COMBINED(DSSPEAKER_STEREO, DSSPEAKER_GEOMETRY_WIDE);
        return DS_OK;
    }

    HRESULT Compact() override { return DS_OK; }

private:
    ~Device() override = default;

    std::atomic<ULONG> m_RefCount{1};
    std::shared_ptr<ALContext> m_Context;
    std::shared_ptr<DeviceCore> m_Core;
    DWORD m_Level = 0;
};

}  // namespace

bool SharesSoundData(IDirectSoundBuffer* a, IDirectSoundBuffer* b)
{
    auto* first = dynamic_cast<SecondaryBuffer*>(a);
    auto* second = dynamic_cast<SecondaryBuffer*>(b);
    // A buffer is never reported as sharing with itself; this also keeps SharesDataWith from
    // locking one mutex twice.
    return first && second && first != second && first->SharesDataWith(*second);
}

void LoseAllBuffersForTesting(int restoreFailures)
{
    // The failure count is set before any buffer is marked, so a Restore racing with the marking
    // already sees it.
    g_RestoreFailures = restoreFailures;
    std::lock_guard lock(g_BufferListMutex);
    for (SecondaryBuffer* buffer : g_Buffers)
        buffer->MarkLost();
}

}  // namespace platform::audio

HRESULT DirectSoundCreate8(const GUID* device, IDirectSound8** ds, IUnknown* outer)
{
    if (!ds || outer)
        return DSERR_INVALIDPARAM;
    *ds = nullptr;
    // Only null or GUID_NULL is accepted; the GUIDs that DirectSoundEnumerateA hands out for the
    // listed devices are refused with DSERR_NODRIVER.
    if (device && !platform::audio::SameGuid(*device, GUID_NULL))
        return DSERR_NODRIVER;
    // Shares the process's one output with the media source, or opens it if nothing holds it.
    auto context = platform::audio::ALContext::Acquire();
    if (!context)
        return DSERR_NODRIVER;
    *ds = new platform::audio::Device(std::move(context));
    return DS_OK;
}

HRESULT DirectSoundEnumerateA(LPDSENUMCALLBACKA callback, void* context)
{
    if (!callback)
        return DSERR_INVALIDPARAM;
    // The primary driver is offered first, with a null GUID; a callback that returns FALSE ends
    // the enumeration there.
    if (!callback(nullptr, "Primary Sound Driver", "", context))
        return DS_OK;
    // Both lists are strings separated by NUL characters and ended by an empty string; the full
    // device list is used when it is available, and the default list otherwise.
    const char* list = alcGetString(nullptr, ALC_ALL_DEVICES_SPECIFIER);
    if (!list)
        list = alcGetString(nullptr, ALC_DEVICE_SPECIFIER);
    for (DWORD index = 0; list && *list; list += std::strlen(list) + 1, ++index) {
        // The GUID numbers devices from 1 in list order; it lives on the stack and is valid only
        // during the callback.
        GUID guid = {index + 1, 0, 0, {'O', 'p', 'e', 'n', 'A', 'L', 0, 0}};
        if (!callback(&guid, list, "OpenAL Soft", context))
            break;
    }
    return DS_OK;
}
