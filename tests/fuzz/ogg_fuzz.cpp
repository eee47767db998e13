// Fuzz target: the Ogg Vorbis reader on arbitrary bytes, opened as a program resource.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "D3DApplication/Sound/OggSoundRead.h"
#include "Foundation/Log.h"
#include "platform/system/Resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool once = (g_Log.SetLineLimit(100), true);
    (void)once;
    platform::system::RegisterResource("RCDATA", "fuzz.ogg", data, size);
    {
        COggSoundRead reader;
        if (reader.Open(0, "fuzz.ogg") == S_OK) {
            std::vector<BYTE> block(16384);
            // Bounded: a stream may claim any length; at most about 12 s of stereo are decoded.
            for (int pass = 0; pass < 2; ++pass) {
                UINT got = 1;
                for (int i = 0; i < 128 && got > 0; ++i)
                    if (FAILED(reader.Read(static_cast<UINT>(block.size()), block.data(), &got)))
                        break;
                (void)reader.GetRemaining();
                (void)reader.GetTimePosition();
                reader.Reset();
            }
            (void)reader.GetTimeTotal();
        }
    }
    platform::system::UnregisterResource("RCDATA", "fuzz.ogg");
    return 0;
}
