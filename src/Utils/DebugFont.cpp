#include "Utils/DebugFont.h"

#include "Utils/Font.h"

Font* GetDebugFont()
{
    // Deliberately never deleted: its texture may outlive the device at exit, and nothing may
    // release it after the device is gone.
    static Font* const font = [] {
        auto* loaded = new Font();
        loaded->Load("NewFont.fnt");
        return loaded;
    }();
    return font;
}
