// Fuzz target: the RIFF WAVE reader on arbitrary bytes, opened as a program resource.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "D3DApplication/Sound/WaveSoundRead.h"
#include "Foundation/Log.h"
#include "platform/system/Resources.h"

// Runs each input as a WAVE resource: the bytes are registered under a name, opened and read
// through twice, then unregistered.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The static's initializer runs only on the first input, so the log line limit is set once for
    // the whole run.
    static const bool once = (g_Log.SetLineLimit(100), true);
    (void)once;
    platform::system::RegisterResource("RCDATA", "fuzz.wav", data, size);
    {
        CWaveSoundRead reader;
        // Open finds the bytes through the resource name registered above.
        if (reader.Open(0, "fuzz.wav") == S_OK) {
            const DWORD total = reader.GetSize();
            std::vector<BYTE> block(4096);
            for (int pass = 0; pass < 2; ++pass) {
                DWORD read = 0;
                UINT got = 1;
                // got starts at 1 so the loop is entered; it ends on a read of 0 bytes, on a
                // failed read, or once the running count passes GetSize.
                while (got > 0 && read <= total) {
                    if (FAILED(reader.Read(static_cast<UINT>(block.size()), block.data(), &got)))
                        break;
                    read += got;
                }
                reader.Reset();
            }
            (void)reader.GetFormat();
        }
    }
    // Comes after the reader's scope closes, so the reader is gone before its resource is removed.
    platform::system::UnregisterResource("RCDATA", "fuzz.wav");
    return 0;
}
