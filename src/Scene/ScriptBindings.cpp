// Script bindings of engine classes (see ScriptBindings.h).

#include "Scene/ScriptBindings.h"

#include "Graphics/Material.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"
#include "Utils/Lua/LuaBind.h"
#include "Utils/TuningControl.h"

#include <sstream>
#include <stdexcept>

namespace {

// Formats the pointer in hex with a "0x" prefix, which the tostring texts below use to tell apart
// objects that share a name.
std::string Address(const void* pointer)
{
    std::ostringstream text;
    text << "0x" << std::hex << reinterpret_cast<uintptr_t>(pointer);
    return text.str();
}

Mesh* GetMeshChecked(GeomObject& object, int index)
{
    // A script's bad index is the script's error, raised in the script, never a read past the list.
    if (index < 0 || static_cast<uint32_t>(index) >= object.GetNumMeshes())
        throw std::out_of_range("GetMesh: index " + std::to_string(index) + " outside 0.." +
                                std::to_string(static_cast<int>(object.GetNumMeshes()) - 1));
    return object.GetMesh(static_cast<uint32_t>(index));
}

std::string ObjectName(Object& object)
{
    return object.GetName();
}

// The unsigned count is returned as int32_t so that scripts receive a signed number, matching
// GetMesh's int index.
int32_t NumMeshes(GeomObject& object)
{
    return static_cast<int32_t>(object.GetNumMeshes());
}

// This is a free function so Lua can pass every argument by position; it forwards them unchanged.
void StartAnimation(Object& object, uint32_t startMs, uint32_t endMs, float offsetMs, float speed, int32_t loops,
                    bool forChildren, bool resetAtEnd)
{
    object.StartMatrixAnimation(startMs, endMs, offsetMs, speed, loops, forChildren, resetAtEnd);
}

std::string MeshText(Mesh& m)
{
    return "Mesh(" + Address(&m) + ")";
}

std::string ObjectText(Object& o)
{
    return "Object(" + o.GetName() + ", " + Address(&o) + ")";
}

std::string GeomObjectText(GeomObject& o)
{
    return "GeomObject(" + o.GetName() + ", " + Address(&o) + ")";
}

std::string SceneText(Scene& s)
{
    return "Scene(" + Address(&s) + ")";
}

// The wrapper turns the default into an explicit argument, so a script must pass all three values.
float TuningGet(TuningControl& tuning, const std::string& name, float defaultValue)
{
    return tuning.Get(name, defaultValue);
}

// Each call runs the Lua function with the value; the setter's copies hold references of their own.
void TuningAddParameterLink(TuningControl& tuning, const std::string& name, LuaBind::LuaFunction function)
{
    // The lambda holds its own copy of the LuaFunction, so the link stays callable after the
    // script's local variable goes away.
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

// The state must be opened before any class is registered.
void RegisterLuabindClasses(lua_State* L)
{
    LuaBind::Open(L);
    LuaBind::Class<Material>(L, "Material")
        .Def("SetEffectNameTemplate", &Material::SetEffectNameTemplate)
        .ToString(&MaterialToString);
    LuaBind::Class<Mesh>(L, "Mesh")
        .Def("GetMaterial", &Mesh::GetMaterial)
        .Def("SetEnableHardwareSkinning", &Mesh::SetEnableHardwareSkinning)
        .ToString(&MeshText);
    LuaBind::Class<Object>(L, "Object")
        .Def("GetName", &ObjectName)
        .Def("StartMatrixAnimation", &StartAnimation)
        .ToString(&ObjectText);
    // Object is named as the base, so GetName and StartMatrixAnimation also work on a GeomObject.
    LuaBind::Class<GeomObject, Object>(L, "GeomObject")
        .Def("GetNumMeshes", &NumMeshes)
        .Def("GetMesh", &GetMeshChecked)
        .Def("SetEnableHardwareSkinning", &GeomObject::SetEnableHardwareSkinning)
        .Def("SetVisible", &GeomObject::SetVisible)
        .Def("EnableAmbient", &GeomObject::EnableAmbient)
        .ToString(&GeomObjectText);
    // Scripts reach the scene only to look up geometry objects by name.
    LuaBind::Class<Scene>(L, "Scene").Def("GetGeomObject", &Scene::GetGeomObject).ToString(&SceneText);
    LuaBind::Class<TuningControl>(L, "TuningControl")
        .Def("AddParameterLink", &TuningAddParameterLink)
        .Def("Get", &TuningGet);
}
