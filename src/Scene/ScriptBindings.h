#pragma once
// The engine classes a scene script reaches directly, registered in this order: Material, Mesh,
// Object, GeomObject (with Object as base), Scene and TuningControl. Objects cross as plain
// pointers; scripts never own them.

#include <lua.hpp>

#include <string>

class Material;
class TuningControl;

// Opens the binding in the state and registers the classes under their names.
void RegisterLuabindClasses(lua_State* L);

// The text forms of tostring.
std::string MaterialToString(Material& material);
