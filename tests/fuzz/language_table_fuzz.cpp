// The language table read from the program's resource: parse, then the lookups the dialogs make.

#include "Foundation/Localization.h"
#include "fuzz/FuzzSupport.h"
#include "platform/system/Resources.h"

#include <cstddef>
#include <cstdint>

// The input is registered as the resource the table reads by its numeric id, so "#64999" and
// kResourceId must name the same number.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::HoldBackLog();
    constexpr uint16_t kResourceId = 64999;
    platform::system::RegisterResource("RCDATA", "#64999", data, size);
    {
        CLocalization table("", kResourceId);
        // One table switches between three languages in turn.
        for (const char* language : {"en", "ru", "de"}) {
            table.SelectLanguage(language);
            table.SelectTextBlock("Screensaver Settings Dialog");
            (void)table.GetLanguageName();
            (void)table.GetCodepage();
            (void)table.Translate("Video mode selection");
            (void)table.GetText("Use desktop settings");
            (void)table.GetWideText("");
        }
    }
    platform::system::UnregisterResource("RCDATA", "#64999");
    return 0;
}
