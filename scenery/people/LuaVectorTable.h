#pragma once
// A vec3 result of a unit method: the table {x, y, z} with the scripts' "Vector" table as metatable.

#include "platform/d3dx9/D3DX9Math.h"

#include <lua.hpp>

inline void PushVectorTable(lua_State* L, const D3DXVECTOR3& v)
{
    lua_createtable(L, 3, 0);
    lua_pushnumber(L, v.x);
    lua_rawseti(L, -2, 1);
    lua_pushnumber(L, v.y);
    lua_rawseti(L, -2, 2);
    lua_pushnumber(L, v.z);
    lua_rawseti(L, -2, 3);
    lua_getglobal(L, "Vector");
    if (lua_istable(L, -1))
        lua_setmetatable(L, -2);
    else
        lua_pop(L, 1);
}
