#include "Scene/PeopleScriptState.h"

#include "Foundation/Log.h"
#include "Utils/Lua/LuaState.h"

PeopleScriptState::~PeopleScriptState()
{
    Close();
}

bool PeopleScriptState::Open(long runBudget)
{
    Close();
    L = luaL_newstate();
    if (!L) {
        LogPrintf(g_Log, "FAILED to create the people's Lua state\n");
        return false;
    }
    if (!LuaOpenScriptLibraries(L)) {
        Close();
        return false;
    }
    LuaOpenStateLife(L);
    LuaSetRunBudget(L, runBudget);
    lua_Proxy::Register(L);
    lua_Scene::Register(L);
    proxy = std::make_shared<lua_Proxy>(L);
    LuaClassBinding<lua_Proxy>::Push(L, proxy);
    lua_setglobal(L, "Proxy");
    return true;
}

void PeopleScriptState::Close()
{
    proxy.reset();
    if (L)
        lua_close(L);
    L = nullptr;
}
