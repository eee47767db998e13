#pragma once
// The Lua state the people's scripts run in: the script libraries only (no debug, io, ffi or jit:
// debug.getmetatable or ffi would undo the guard against forged bound objects), a run budget per
// resume, the proxy and scene-face classes, and a proxy as the global "Proxy" that hands out the
// given scene, reads the given tuning tree and tells time by a local timer.

#include "Scene/LuaProxyServices.h"
#include "Utils/Lua/LuaProxy.h"

#include <memory>

class Scene;
class TuningControl;

struct PeopleScriptState {
    PeopleScriptState() = default;
    PeopleScriptState(const PeopleScriptState&) = delete;
    PeopleScriptState& operator=(const PeopleScriptState&) = delete;
    ~PeopleScriptState();

    // False (logged) when the state or its libraries could not be made; nothing is left open then.
    // scene and tuning may be null (no scene faces, no tuning values) and must outlive Close.
    bool Open(long runBudget, Scene* scene = nullptr, TuningControl* tuning = nullptr);
    // The proxy lets go of the scene first (its faces detached), then the state closes.
    void Close();

    lua_State* L = nullptr;
    std::shared_ptr<lua_Proxy> proxy;

private:
    std::unique_ptr<LuaProxyTuning> m_pTuning;
    std::unique_ptr<LuaProxyClock> m_pClock;
};
