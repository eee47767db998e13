/*
 * Binds lua_Proxy's script methods, its scene faces and its registered tuning controls to a Lua
 * state, and runs the script's Proxy handlers as coroutines. Each step that indexes script values
 * (Proxy, coroutine, callback globals) runs in a small C function called under lua_pcall, so a
 * script that replaced those globals gets a logged error rather than an unprotected one. Render
 * drives each frame: it copies changed controls into script globals, marks them for ValueChanged,
 * runs Proxy:Render and then empties the changed list. DeleteScene detaches every face before the
 * scene goes, and ListenerLink ties message listeners to the proxy's life.
 */
#include "Utils/Lua/LuaProxy.h"

#include "Foundation/Log.h"
#include "Utils/Lua/LuaStackArgs.h"

#include <algorithm>

namespace {

// The script method table handed to LuaClassBinding<lua_Proxy>::Register, closed by a null entry.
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

// The bad-argument paths of the script methods return through here: one nil result.
int PushNil(lua_State* L)
{
    lua_pushnil(L);
    return 1;
}

// The steps of a handler run that index script values run protected: a script may have replaced
// Proxy or coroutine with anything. Argument 1: the handler's name.
int CreateHandlerCoroutine(lua_State* L)
{
    const char* handler = lua_tostring(L, 1);
    lua_getglobal(L, "coroutine");
    lua_getfield(L, -1, "create");
    lua_getglobal(L, "Proxy");
    lua_getfield(L, -1, handler);
    // Drops the Proxy table so that create sits directly below the handler; the call leaves the
    // new coroutine on top, the one value returned.
    lua_remove(L, -2);
    lua_call(L, 1, 1);
    return 1;
}

int ResumeProxyCoroutine(lua_State* L)
{
    // Clears the arguments so that lua_gettop afterwards counts exactly resume's results: true
    // plus the handler's returns or yields, or false and the error.
    lua_settop(L, 0);
    lua_getglobal(L, "coroutine");
    lua_getfield(L, -1, "resume");
    lua_remove(L, 1);
    lua_getglobal(L, "Proxy_Coroutine");
    lua_getglobal(L, "Proxy");
    lua_call(L, 2, LUA_MULTRET);
    return lua_gettop(L);
}

// Proxy[argument 1], the script's handler or nil.
int FindHandler(lua_State* L)
{
    const char* handler = lua_tostring(L, 1);
    lua_getglobal(L, "Proxy");
    // Run protected from IsHandlerFunction, because indexing a Proxy that is not a table raises an
    // error.
    lua_getfield(L, -1, handler);
    return 1;
}

// coroutine.create(_G[argument 1]).
int CreateCoroutineOfGlobal(lua_State* L)
{
    lua_getglobal(L, "coroutine");
    lua_getfield(L, -1, "create");
    // A missing or non-function global makes coroutine.create raise, and the protected caller logs
    // that.
    lua_getfield(L, LUA_GLOBALSINDEX, lua_tostring(L, 1));
    lua_call(L, 1, 1);
    return 1;
}

int Resume(lua_State* L)
{
    // Arguments: the coroutine and the value.
    lua_getglobal(L, "coroutine");
    lua_getfield(L, -1, "resume");
    lua_remove(L, -2);
    // Moves resume below the two arguments, so the call is resume(coroutine, value) and all its
    // results are returned.
    lua_insert(L, 1);
    lua_call(L, 2, LUA_MULTRET);
    return lua_gettop(L);
}

void LogTopMessage(lua_State* L)
{
    // lua_tostring gives null for a value that is neither string nor number, such as a table
    // raised as an error.
    const char* message = lua_tostring(L, -1);
    LogPrintf(g_Log, "LUA: %s\n", message ? message : "(no message)");
}

// Runs Proxy[handler] as a fresh coroutine, resumed once with Proxy; a yield drops it. A failure
// inside the handler is logged with failureFormat. The stack is left as found.
void RunProxyHandler(lua_State* L, const char* handler, const char* failureFormat)
{
    const int top = lua_gettop(L);
    // Each handler run starts with a fresh instruction and time budget.
    LuaRestartBudget(L);
    lua_pushcfunction(L, CreateHandlerCoroutine);
    lua_pushstring(L, handler);
    if (lua_pcall(L, 1, 1, 0) != 0) {
        LogTopMessage(L);
        lua_settop(L, top);
        return;
    }
    // The coroutine is kept in a global, where ResumeProxyCoroutine finds it; the next run
    // replaces it.
    lua_setglobal(L, "Proxy_Coroutine");
    lua_pushcfunction(L, ResumeProxyCoroutine);
    if (lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
        LogTopMessage(L);
    } else if (lua_gettop(L) - top == 2 && lua_isboolean(L, top + 1) && !lua_toboolean(L, top + 1)) {
        const char* message = lua_tostring(L, top + 2);
        LogPrintf(g_Log, failureFormat, message ? message : "(no message)");
    }
    lua_settop(L, top);
}

bool IsHandlerFunction(lua_State* L, const char* handler)
{
    const int top = lua_gettop(L);
    lua_pushcfunction(L, FindHandler);
    lua_pushstring(L, handler);
    // Found only when the lookup did not raise and gave a function; a table or number under the
    // name counts as absent.
    const bool found = lua_pcall(L, 1, 1, 0) == 0 && lua_isfunction(L, -1);
    lua_settop(L, top);
    return found;
}

// The key under which the proxy keeps its scene face in the registry: the global "MainScene" may
// be replaced by the script.
void PushSceneKey(lua_State* L, const lua_Proxy* proxy)
{
    lua_pushlightuserdata(L, const_cast<lua_Proxy*>(proxy));
}

}  // namespace

void lua_Scene::Register(lua_State* L, const LuaMethodEntry<lua_Scene>* methods)
{
    LuaClassBinding<lua_Scene>::Register(L, methods);
}

void lua_Scene::DrawDebugInfo()
{
    for (const auto& face : m_Objects)
        face->DrawDebugInfo();
}

void lua_Scene::DetachObjects()
{
    // Faces are detached before the list drops its references, since a script handle may keep a
    // face alive after clear.
    for (const auto& face : m_Objects)
        face->Detach();
    m_Objects.clear();
    m_pScene = nullptr;
}

void LuaCtrlValue::Update(lua_State* L)
{
    const int entry = lua_gettop(L);
    // Without a tuning control the global is still set, to 0.
    const float value = m_pTuningControl ? m_pTuningControl->GetCtrlValue(m_CtrlName) : 0.0f;
    lua_pushnumber(L, value);
    lua_setglobal(L, m_VariableName.c_str());
    // Cleared before the callback runs, so a change reported while it runs marks the value again
    // for the next frame.
    m_bChanged = false;
    if (m_bHasCallback) {
        // E.g. callback OnSpeed keeps its coroutine in the global OnSpeed_coroutine.
        const std::string coroutineName = m_CallbackName + "_coroutine";
        LuaRestartBudget(L);
        lua_pushcfunction(L, CreateCoroutineOfGlobal);
        lua_pushstring(L, m_CallbackName.c_str());
        if (lua_pcall(L, 1, 1, 0) != 0) {
            LogTopMessage(L);
            lua_settop(L, entry);
            return;
        }
        lua_setglobal(L, coroutineName.c_str());
        // After setglobal the stack is back at entry; resume's results are counted above h.
        const int h = lua_gettop(L);
        lua_pushcfunction(L, Resume);
        lua_getglobal(L, coroutineName.c_str());
        lua_pushnumber(L, value);
        if (lua_pcall(L, 2, LUA_MULTRET, 0) != 0) {
            LogTopMessage(L);
            lua_settop(L, entry);
            return;
        }
        // Two results with false first: the callback raised, and its message is on top, where
        // LogTopMessage finds it.
        if (lua_gettop(L) - h == 2 && lua_isboolean(L, h + 1) && !lua_toboolean(L, h + 1)) {
            LogPrintf(g_Log, "Error while updating ctrl values (coroutine %s).\n", coroutineName.c_str());
            LogTopMessage(L);
        }
        lua_settop(L, h);
    }
    LuaCheckStackSize(L, "LuaCtrlValue::Update", entry);
}

lua_Proxy::ListenerLink& lua_Proxy::ListenerLink::operator=(ListenerLink&& other) noexcept
{
    if (this != &other) {
        // The listener this link held is taken off its proxy before the other link's is adopted;
        // the source is left empty so its destructor removes nothing.
        Reset();
        m_Proxy = std::move(other.m_Proxy);
        m_pListener = std::exchange(other.m_pListener, nullptr);
    }
    return *this;
}

void lua_Proxy::ListenerLink::Reset()
{
    // A proxy that is gone leaves nothing to do; a living one loses this listener's first
    // registration.
    if (std::shared_ptr<lua_Proxy> proxy = m_Proxy.lock(); proxy && m_pListener)
        proxy->RemoveMessageListener(m_pListener);
    m_Proxy.reset();
    m_pListener = nullptr;
}

lua_Proxy::lua_Proxy(lua_State* L) : m_pState(L) {}

lua_Proxy::~lua_Proxy()
{
    // Does nothing when the owner already called DeleteScene.
    DeleteScene();
}

void lua_Proxy::Register(lua_State* L) { LuaClassBinding<lua_Proxy>::Register(L, kProxyMethods); }

void lua_Proxy::AddNamedScene(Scene* scene, const std::string& name)
{
    // Its face is made by the first GetSceneByName with this name.
    m_NamedScenes.push_back({scene, nullptr, name});
}

lua_Proxy::ListenerLink lua_Proxy::AddMessageListener(MessageListener* listener)
{
    // A listener added twice is held twice, and each link removes one copy. weak_from_this is
    // empty when the proxy is not owned by a shared_ptr, and the returned link then removes
    // nothing.
    m_Listeners.push_back(listener);
    return ListenerLink(weak_from_this(), listener);
}

void lua_Proxy::RemoveMessageListener(MessageListener* listener)
{
    // Its own first occurrence, as each registration is taken back once.
    auto it = std::find(m_Listeners.begin(), m_Listeners.end(), listener);
    if (it != m_Listeners.end())
        m_Listeners.erase(it);
}

void lua_Proxy::DeleteScene()
{
    if (m_bDeleted)
        return;
    m_bDeleted = true;
    // Faces are shared with their handles: they are detached (no object, no controller) rather
    // than freed, so a script value still holding one answers that no object is attached. The
    // named scenes' faces point into their scenes as well and go the same way.
    if (m_pLuaScene)
        m_pLuaScene->DetachObjects();
    m_pLuaScene.reset();
    for (NamedScene& named : m_NamedScenes)
        if (named.luaScene)
            named.luaScene->DetachObjects();
    // Dropping the controls drops their watch tokens, whose callbacks point at them.
    m_CtrlValues.clear();
    LogPrintf(g_Log, "Lua proxy deleted.\n");
    m_ChangedControls.clear();
    m_NamedScenes.clear();
    m_Listeners.clear();
}

int lua_Proxy::GetScene(lua_State* L)
{
    const int top = lua_gettop(L);
    // The first call makes the face and stores it both in the registry under the proxy's address
    // and in the global MainScene; later calls read the registry, so a script that overwrote the
    // global still gets the same face.
    if (!m_bSceneCreated) {
        auto scene = std::make_shared<lua_Scene>();
        LuaClassBinding<lua_Scene>::Push(L, scene);
        // An unregistered lua_Scene class is pushed as nil, which is then the result.
        if (lua_isnil(L, -1)) {
            LogPrintf(g_Log, "Error at function lua_Proxy::GetScene lua_Scene is not registered.\n");
            return 1;
        }
        // After teardown the face is made with no scene.
        scene->m_pScene = m_bDeleted ? nullptr : m_pScene;
        PushSceneKey(L, this);
        // A copy for the registry; setglobal then pops the original, leaving the stack at top.
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
        lua_setglobal(L, m_SceneGlobalName.c_str());
        m_pLuaScene = std::move(scene);
        m_bSceneCreated = true;
    }
    PushSceneKey(L, this);
    lua_rawget(L, LUA_REGISTRYINDEX);
    LuaCheckStackSize(L, "lua_Proxy::GetScene", top + 1);
    return 1;
}

int lua_Proxy::RegisterInCtrl(lua_State* L)
{
    const int top = lua_gettop(L);
    // Arguments are read from the last down: proxy:RegisterInCtrl("speed", "Speed", true,
    // "OnSpeed") gives callback OnSpeed, the callback flag, control LuaVariables.Speed and global
    // speed. The callback name must be a string even when the flag is false.
    LuaStackArgs args{L};
    auto value = std::make_unique<LuaCtrlValue>();
    std::string ctrlName;
    if (!args.String(&value->m_CallbackName)) {
        LogPrintf(g_Log, "Error: Bad parameter(4) at function lua_Proxy::RegisterInCtrl expected string\n");
        return 0;
    }
    if (!args.Boolean(&value->m_bHasCallback)) {
        LogPrintf(g_Log, "Error: Bad parameter(3) at function lua_Proxy::RegisterInCtrl expected boolean\n");
        return 0;
    }
    if (!args.String(&ctrlName)) {
        LogPrintf(g_Log, "Error: Bad parameter(2) at function lua_Proxy::RegisterInCtrl expected string\n");
        return 0;
    }
    if (!args.String(&value->m_VariableName)) {
        LogPrintf(g_Log, "Error: Bad parameter(1) at function lua_Proxy::RegisterInCtrl expected string\n");
        return 0;
    }
    value->m_ScriptName = ctrlName;
    value->m_CtrlName = "LuaVariables." + ctrlName;
    value->m_pTuningControl = m_pTuning;
    // The value's address stays fixed after its unique_ptr moves into the vector, so the watch
    // callback may hold it; the watch token lives in the value itself.
    LuaCtrlValue* registered = value.get();
    if (m_pTuning)
        value->m_Watch = m_pTuning->WatchCtrlValue(value->m_CtrlName, [registered] { registered->m_bChanged = true; });
    m_CtrlValues.push_back(std::move(value));
    // The first Update sets the global and runs the callback once with the present value.
    registered->Update(L);
    // The four arguments were popped; self stays.
    LuaCheckStackSize(L, "lua_Proxy::RegisterInCtrl", top - 4);
    return 0;
}

void lua_Proxy::Render(lua_State* L)
{
    if (m_pLuaScene)
        m_pLuaScene->DrawDebugInfo();
    const int top = lua_gettop(L);
    // INT_MAX means no frame yet; after that, a top that differs from the last frame's shows
    // values left on or taken off the stack between frames.
    if (m_LastStackTop != INT_MAX && m_LastStackTop != top)
        LogPrintf(g_Log, "ERROR stack size is changing.");
    m_LastStackTop = top;
    // Controls changed in the tuning tree reach the script before its frame, which sees them
    // through ValueChanged.
    for (const auto& value : m_CtrlValues)
        if (value->m_bChanged) {
            value->Update(L);
            // Marked under both names, so ValueChanged answers for "Speed" and
            // "LuaVariables.Speed" alike.
            MarkChanged(value->m_ScriptName);
            MarkChanged(value->m_CtrlName);
        }
    if (IsHandlerFunction(L, "Render")) {
        RunProxyHandler(L, "Render", "Proxy:Render() failed : %s\n");
    } else if (!m_bMissingRenderLogged) {
        // Told once per state: a script without the handler would otherwise fill the log.
        LogPrintf(g_Log, "LUA: the script defines no Proxy:Render(); its frames do nothing\n");
        m_bMissingRenderLogged = true;
    }
    EndFrame();
}

void lua_Proxy::OnCameraChanged(lua_State* L)
{
    // Static: it reads no proxy state, only the script's global Proxy.
    const int a = lua_gettop(L);
    if (!IsHandlerFunction(L, "CameraChanged"))
        return;  // scripts need not define the handler
    RunProxyHandler(L, "CameraChanged", "LUA: %s\n");
    LuaCheckStackSize(L, "lua_Proxy::OnCameraChanged", a);
}

int lua_Proxy::GetTime(lua_State* L)
{
    int top = lua_gettop(L);
    // The clock's double seconds are narrowed to float; 0 without a clock.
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
    // The name is removed from the stack, so the pushed number leaves the stack at its entry size.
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
    // Checked before the argument is read, so on this path the name stays on the stack below the
    // nil.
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
    // The list holds names marked since the last EndFrame; Render fills it before the script's
    // Render and empties it after, so within Proxy:Render it names the controls changed that
    // frame.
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
    // The entry is fetched again by this index after the script call below, because growth of
    // m_NamedScenes would invalidate an iterator.
    size_t entryIndex = static_cast<size_t>(entry - m_NamedScenes.begin());

    if (!entry->luaScene) {
        // The global lua_Scene is called protected as a constructor; its result must hold a
        // lua_Scene.
        lua_getglobal(L, lua_Scene::kLuaClassName);
        if (lua_pcall(L, 0, 1, 0) != 0) {
            const char* message = lua_tostring(L, -1);
            LogPrintf(g_Log, "Error at function lua_Proxy::GetSceneByName %s\n", message ? message : "");
            // top - 1 is the entry size less the popped name.
            lua_settop(L, top - 1);
            return PushNil(L);
        }
        std::shared_ptr<lua_Scene> scene = LuaClassBinding<lua_Scene>::Get(L, -1);
        if (!scene) {
            LogPrintf(g_Log, "Error at function lua_Proxy::GetSceneByName lua_Scene did not make a scene.\n");
            lua_settop(L, top - 1);
            return PushNil(L);
        }
        // The new face goes into a global named like the scene; unlike MainScene, later requests
        // read that global, so a script that replaces it gets its replacement back.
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
    LuaCheckStackSize(L, "lua_Proxy::SendMessage", top - 1);
    // A listener may take itself or another off while it is told: only those still registered
    // are called.
    const std::vector<MessageListener*> listeners = m_Listeners;
    for (MessageListener* listener : listeners)
        if (std::find(m_Listeners.begin(), m_Listeners.end(), listener) != m_Listeners.end())
            listener->OnMessage(text.c_str());
    return 0;
}

bool StartProxyCoroutine(lua_State* L)
{
    int top = lua_gettop(L);
    lua_pushcfunction(L, CreateHandlerCoroutine);
    lua_pushstring(L, "Init");
    if (lua_pcall(L, 1, 1, 0) != 0) {
        LogTopMessage(L);
        lua_settop(L, top);
        return false;
    }
    lua_setglobal(L, "Proxy_Coroutine");

    lua_pushcfunction(L, ResumeProxyCoroutine);
    // Success needs resume's first result to be true, which means Init finished or yielded;
    // otherwise the message on top is logged.
    if (lua_pcall(L, 0, LUA_MULTRET, 0) != 0 || !lua_toboolean(L, top + 1)) {
        LogTopMessage(L);
        lua_settop(L, top);
        return false;
    }
    lua_settop(L, top);
    return true;
}
