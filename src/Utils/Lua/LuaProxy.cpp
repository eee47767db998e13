#include "Utils/Lua/LuaProxy.h"

#include "Foundation/Log.h"

#include <algorithm>

namespace {

const LuaMethodEntry<lua_Proxy> kProxyMethods[] = {
    {"GetScene", &lua_Proxy::GetScene},
    {"RegisterInCtrl", &lua_Proxy::RegisterInCtrl},
    {"GetTime", &lua_Proxy::GetTime},
    {"GetElapsedTime", &lua_Proxy::GetElapsedTime},
    {"GetCtrlValue", &lua_Proxy::GetCtrlValue},
    {"ValueChanged", &lua_Proxy::ValueChanged},
    {"GetSceneByName", &lua_Proxy::GetSceneByName},
    {"SendMessage", &lua_Proxy::SendMessage},
    {nullptr, nullptr},
};

int PushNil(lua_State* L)
{
    lua_pushnil(L);
    return 1;
}

// The steps of StartProxyCoroutine that index script values run protected: a script may have
// replaced Proxy or coroutine with anything.
int CreateProxyCoroutine(lua_State* L)
{
    lua_getglobal(L, "coroutine");
    lua_getfield(L, -1, "create");
    lua_getglobal(L, "Proxy");
    lua_getfield(L, -1, "Init");
    lua_remove(L, -2);
    lua_call(L, 1, 1);
    return 1;
}

int ResumeProxyCoroutine(lua_State* L)
{
    lua_settop(L, 0);
    lua_getglobal(L, "coroutine");
    lua_getfield(L, -1, "resume");
    lua_remove(L, 1);
    lua_getglobal(L, "Proxy_Coroutine");
    lua_getglobal(L, "Proxy");
    lua_call(L, 2, LUA_MULTRET);
    return lua_gettop(L);
}

void LogTopMessage(lua_State* L)
{
    const char* message = lua_tostring(L, -1);
    LogPrintf(g_Log, "LUA: %s\n", message ? message : "(no message)");
}

}  // namespace

void lua_Scene::Register(lua_State* L, const LuaMethodEntry<lua_Scene>* methods)
{
    LuaClassBinding<lua_Scene>::Register(L, methods);
}

lua_Proxy::lua_Proxy(lua_State* L) : m_pState(L) {}

lua_Proxy::~lua_Proxy()
{
    // The scene faces are shared with their handles: letting go here never frees one a script
    // still holds, and the Lua state (possibly closing) is not touched.
    m_NamedScenes.clear();
    LogPrintf(g_Log, "Lua proxy deleted.\n");
}

void lua_Proxy::Register(lua_State* L) { LuaClassBinding<lua_Proxy>::Register(L, kProxyMethods); }

void lua_Proxy::AddNamedScene(Scene* scene, const std::string& name)
{
    m_NamedScenes.push_back({scene, nullptr, name});
}

void lua_Proxy::RemoveMessageListener(MessageListener* listener)
{
    m_Listeners.erase(std::remove(m_Listeners.begin(), m_Listeners.end(), listener), m_Listeners.end());
}

int lua_Proxy::GetScene(lua_State* L)
{
    if (m_pSceneMethods)
        return m_pSceneMethods->GetScene(*this, L);
    LogPrintf(g_Log, "Error at function lua_Proxy::GetScene scene methods are not set.\n");
    return PushNil(L);
}

int lua_Proxy::RegisterInCtrl(lua_State* L)
{
    if (m_pSceneMethods)
        return m_pSceneMethods->RegisterInCtrl(*this, L);
    LogPrintf(g_Log, "Error at function lua_Proxy::RegisterInCtrl scene methods are not set.\n");
    return 0;
}

int lua_Proxy::GetTime(lua_State* L)
{
    int top = lua_gettop(L);
    lua_pushnumber(L, m_pClock ? static_cast<float>(m_pClock->GetTime()) : 0.0f);
    LuaCheckStackSize(L, "lua_Proxy::GetTime", top + 1);
    return 1;
}

int lua_Proxy::GetElapsedTime(lua_State* L)
{
    int top = lua_gettop(L);
    lua_pushnumber(L, m_pClock ? m_pClock->GetElapsedTime() : 0.0f);
    LuaCheckStackSize(L, "lua_Proxy::GetElapsedTime", top + 1);
    return 1;
}

int lua_Proxy::GetCtrlValue(lua_State* L)
{
    int top = lua_gettop(L);
    std::string name;
    if (!LuaPopString(L, -1, name)) {
        LogPrintf(g_Log, "Error: Bad parameter(1) at function lua_Proxy::GetLuaString expected string.\n");
        return PushNil(L);
    }
    if (!m_pTuning) {
        LogPrintf(g_Log, "Error at function lua_Proxy::GetCtrlValue TunningControl is not set.\n");
        return PushNil(L);
    }
    lua_pushnumber(L, m_pTuning->GetCtrlValue(name));
    LuaCheckStackSize(L, "lua_Proxy::GetCtrlValue", top);
    return 1;
}

int lua_Proxy::ValueChanged(lua_State* L)
{
    if (!m_pTuning) {
        LogPrintf(g_Log, "Error at function lua_Proxy::ValueChanged TunningControl is not set.\n");
        return PushNil(L);
    }
    int top = lua_gettop(L);
    std::string name;
    if (!LuaPopString(L, -1, name)) {
        LogPrintf(g_Log, "Error: Bad parameter(1) at function lua_Proxy::ValueChanged expected string.\n");
        return PushNil(L);
    }
    bool changed = std::find(m_ChangedControls.begin(), m_ChangedControls.end(), name) != m_ChangedControls.end();
    lua_pushboolean(L, changed);
    LuaCheckStackSize(L, "lua_Proxy::ValueChanged", top);
    return 1;
}

int lua_Proxy::GetSceneByName(lua_State* L)
{
    int top = lua_gettop(L);
    std::string name;
    if (!LuaPopString(L, -1, name)) {
        LogPrintf(g_Log, "Error: Bad parameter(1) at function lua_Proxy::GetSceneByName expected string.\n");
        return PushNil(L);
    }
    auto entry = std::find_if(m_NamedScenes.begin(), m_NamedScenes.end(),
                              [&](const NamedScene& scene) { return scene.name == name; });
    if (entry == m_NamedScenes.end())
        return PushNil(L);
    size_t entryIndex = static_cast<size_t>(entry - m_NamedScenes.begin());

    if (!entry->luaScene) {
        lua_getglobal(L, lua_Scene::kLuaClassName);
        if (lua_pcall(L, 0, 1, 0) != 0) {
            const char* message = lua_tostring(L, -1);
            LogPrintf(g_Log, "Error at function lua_Proxy::GetSceneByName %s\n", message ? message : "");
            lua_settop(L, top - 1);
            return PushNil(L);
        }
        std::shared_ptr<lua_Scene> scene = LuaClassBinding<lua_Scene>::Get(L, -1);
        if (!scene) {
            LogPrintf(g_Log, "Error at function lua_Proxy::GetSceneByName lua_Scene did not make a scene.\n");
            lua_settop(L, top - 1);
            return PushNil(L);
        }
        lua_setglobal(L, name.c_str());
        NamedScene& named = m_NamedScenes[entryIndex];
        scene->m_pScene = named.scene;
        named.luaScene = std::move(scene);
    }
    lua_getglobal(L, name.c_str());
    LuaCheckStackSize(L, "lua_Proxy::GetSceneByName", top);
    return 1;
}

int lua_Proxy::SendMessage(lua_State* L)
{
    int top = lua_gettop(L);
    std::string text;
    if (!LuaPopString(L, -1, text)) {
        LogPrintf(g_Log, "Error: Bad parameter(1) at function lua_Proxy::SendMessage expected string.\n");
        return 0;
    }
    // A listener may remove itself while it is told.
    std::vector<MessageListener*> listeners = m_Listeners;
    for (MessageListener* listener : listeners)
        listener->OnMessage(text.c_str());
    LuaCheckStackSize(L, "lua_Proxy::SendMessage", top - 1);
    return 0;
}

bool StartProxyCoroutine(lua_State* L)
{
    int top = lua_gettop(L);
    lua_pushcfunction(L, CreateProxyCoroutine);
    if (lua_pcall(L, 0, 1, 0) != 0) {
        LogTopMessage(L);
        lua_settop(L, top);
        return false;
    }
    lua_setglobal(L, "Proxy_Coroutine");

    lua_pushcfunction(L, ResumeProxyCoroutine);
    if (lua_pcall(L, 0, LUA_MULTRET, 0) != 0 || !lua_toboolean(L, top + 1)) {
        LogTopMessage(L);
        lua_settop(L, top);
        return false;
    }
    lua_settop(L, top);
    return true;
}
