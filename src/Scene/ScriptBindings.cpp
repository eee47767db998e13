// Script bindings of engine classes (see ScriptBindings.h).

#include "Scene/ScriptBindings.h"

#include "Graphics/Material.h"
#include "Utils/Lua/LuaBind.h"
#include "Utils/TuningControl.h"

#include <sstream>

namespace {

float TuningGet(TuningControl& tuning, const std::string& name, float defaultValue)
{
    return tuning.Get(name, defaultValue);
}

// Each call runs the Lua function with the value; the setter's copies hold references of their own.
void TuningAddParameterLink(TuningControl& tuning, const std::string& name, LuaBind::LuaFunction function)
{
    tuning.AddParameterLink(name, [function](float value) { function(value); });
}

}  // namespace

std::string MaterialToString(Material& material)
{
    // Materials print as objects do.
    std::ostringstream text;
    text << "Object(" << material.GetName() << ", 0x" << std::hex << reinterpret_cast<uintptr_t>(&material) << ")";
    return text.str();
}

void RegisterLuabindClasses(lua_State* L)
{
    LuaBind::Open(L);
    LuaBind::Class<Material>(L, "Material")
        .Def("SetEffectNameTemplate", &Material::SetEffectNameTemplate)
        .ToString(&MaterialToString);
    LuaBind::Class<TuningControl>(L, "TuningControl")
        .Def("AddParameterLink", &TuningAddParameterLink)
        .Def("Get", &TuningGet);
}
