// A meta effect's text: split into literal parts and Lua blocks, then evaluated with bindings, as
// a material evaluates it. Scripts run under the host's run budget and output and memory bounds.

#include "Utils/Lua/LuaHost.h"
#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::HoldBackLog();
    static CLuaHost* host = [] {
        auto* made = new CLuaHost();
        made->SetVariableTableName("Variable");
        // Scripts that catch the budget's error pay for every caught error: keep inputs quick.
        made->SetRunBudget(1'000'000);
        RegisterMetaTextFunctions(*made);
        LuaSetMetaEffectName("Fuzz");
        return made;
    }();
    int blend = 2, layers = 3;
    const CLuaMetaText::Bindings bindings = {{"BlendMode", &blend}, {"Layers", &layers}, {"Unset", nullptr}};
    CLuaMetaText text;
    text.SetHost(host);
    text.SetSource(std::string(reinterpret_cast<const char*>(data), size));
    text.Update(&bindings);
    return 0;
}
