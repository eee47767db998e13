#pragma once
// The engine classes that people scripts reach directly: Material, Mesh, Object, GeomObject (with
// Object as base), Scene and TuningControl, registered in that order under their class names.

struct lua_State;

void RegisterLuabindClasses(lua_State* L);
