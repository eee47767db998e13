#pragma once
// Reading script arguments from the top of the Lua stack down (the last argument first), each taken
// off after its type test, as the scene faces and the animation controller read them. Numbers go
// through single precision; counts and frames are then truncated toward zero.

#include <lua.hpp>

#include <cstdint>
#include <string>

struct LuaStackArgs {
    lua_State* L;

    bool Float(float* out)
    {
        if (lua_gettop(L) < 1 || !lua_isnumber(L, -1))
            return false;
        *out = static_cast<float>(lua_tonumber(L, -1));
        lua_pop(L, 1);
        return true;
    }
    bool Int(int32_t* out)
    {
        float value = 0.0f;
        if (!Float(&value))
            return false;
        *out = static_cast<int32_t>(value);
        return true;
    }
    // Only a Lua boolean: a number or nil is not one.
    bool Boolean(bool* out)
    {
        if (lua_gettop(L) < 1 || !lua_isboolean(L, -1))
            return false;
        *out = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        return true;
    }
    bool String(std::string* out)
    {
        if (lua_gettop(L) < 1 || !lua_isstring(L, -1))
            return false;
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        out->assign(text, length);
        lua_pop(L, 1);
        return true;
    }
};
