/*
 * Builds and tears down the people's Lua state. Open closes any earlier state, then sets up the
 * libraries, budget and classes before it creates the proxy and publishes it as Proxy. Close
 * detaches the proxy from the scene, tuning and clock before it closes the state.
 */
#include "Scene/PeopleScriptState.h"

#include "Foundation/Log.h"
#include "Scene/LuaSceneFaces.h"
#include "Utils/Lua/LuaState.h"

PeopleScriptState::~PeopleScriptState()
{
    Close();
}

bool PeopleScriptState::Open(long runBudget, Scene* scene, TuningControl* tuning)
{
    // Open may be called again: the old state and proxy are closed first, so nothing of them is
    // left behind.
    Close();
    L = luaL_newstate();
    if (!L) {
        LogPrintf(g_Log, "FAILED to create the people's Lua state\n");
        return false;
    }
    // When the libraries fail, the half-made state is closed before returning, which is what the
    // header promises.
    if (!LuaOpenScriptLibraries(L)) {
        Close();
        return false;
    }
    LuaOpenStateLife(L);
    LuaSetRunBudget(L, runBudget);
    lua_Proxy::Register(L);
    RegisterSceneFaces(L);
    proxy = std::make_shared<lua_Proxy>(L);
    proxy->SetScene(scene);
    if (tuning) {
        m_pTuning = std::make_unique<LuaProxyTuning>(*tuning);
        proxy->SetTuningControl(m_pTuning.get());
    }
    m_pClock = std::make_unique<LuaProxyClock>();
    proxy->SetClock(m_pClock.get());
    LuaClassBinding<lua_Proxy>::Push(L, proxy);
    lua_setglobal(L, "Proxy");
    return true;
}

void PeopleScriptState::Close()
{
    if (proxy) {
        proxy->DeleteScene();
        // A script value may keep the proxy past the state's end: it must not read these then.
        proxy->SetTuningControl(nullptr);
        proxy->SetClock(nullptr);
        proxy.reset();
    }
    if (L)
        lua_close(L);
    L = nullptr;
    // The tuning and clock adapters are released only after the proxy has been told to stop
    // pointing at them.
    m_pTuning.reset();
    m_pClock.reset();
}
