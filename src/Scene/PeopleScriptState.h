#pragma once
// The Lua state the people's scripts run in: the script libraries only (no debug, io, ffi or jit:
// debug.getmetatable or ffi would undo the guard against forged bound objects), a run budget per
// resume, the scene and proxy classes, and a proxy as the global "Proxy".

#include "Utils/Lua/LuaProxy.h"

#include <memory>

struct PeopleScriptState {
    PeopleScriptState() = default;
    PeopleScriptState(const PeopleScriptState&) = delete;
    PeopleScriptState& operator=(const PeopleScriptState&) = delete;
    ~PeopleScriptState();

    // False (logged) when the state or its libraries could not be made; nothing is left open then.
    bool Open(long runBudget);
    void Close();

    lua_State* L = nullptr;
    std::shared_ptr<lua_Proxy> proxy;
};
