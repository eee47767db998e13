#pragma once
// The people scripts' link to the application: lua_Proxy (time, tuning values, named scenes,
// messages), the scene face lua_Scene it hands out, and the start of the proxy coroutine.
// The scene faces' own methods and the proxy's GetScene and RegisterInCtrl belong to the scene graph,
// which supplies them at registration.

#include "Utils/Lua/LuaClassBinding.h"

#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

class Scene;
class lua_Object;

// What the proxy reads of the tuning tree.
class ILuaProxyTuning {
public:
    // Finds or creates the parameter of that name (a new one holds 0), marks it used and returns its
    // first current value.
    virtual float GetCtrlValue(const std::string& name) = 0;

protected:
    ~ILuaProxyTuning() = default;
};

// The proxy's clock: its local timer on the global scene timer, in seconds.
class ILuaProxyClock {
public:
    virtual double GetTime() = 0;
    virtual float GetElapsedTime() = 0;

protected:
    ~ILuaProxyClock() = default;
};

class lua_Scene {
public:
    static constexpr char kLuaClassName[] = "lua_Scene";

    // methods: the scene graph's method table (null: none yet).
    static void Register(lua_State* L, const LuaMethodEntry<lua_Scene>* methods = nullptr);

    // Script methods, supplied by the scene graph (Scene/LuaSceneFaces.cpp).
    int GetObject(lua_State* L);
    int GetGeomObject(lua_State* L);
    int FillTableWithObjectNames(lua_State* L);
    int FillTableWithGeomObjectNames(lua_State* L);
    int CloneUnitObject(lua_State* L);
    int HasObject(lua_State* L);
    // Detaches every face made here, before the scene goes (scene graph).
    void DetachObjects();

    Scene* m_pScene = nullptr;
    // The Lua objects made through this scene, shared with their handles.
    std::vector<std::shared_ptr<lua_Object>> m_Objects;
};

class lua_Proxy {
public:
    static constexpr char kLuaClassName[] = "lua_Proxy";

    class MessageListener {
    public:
        virtual void OnMessage(const char* text) = 0;

    protected:
        ~MessageListener() = default;
    };

    // GetScene and RegisterInCtrl, implemented by the scene graph.
    class SceneMethods {
    public:
        virtual int GetScene(lua_Proxy& proxy, lua_State* L) = 0;
        virtual int RegisterInCtrl(lua_Proxy& proxy, lua_State* L) = 0;

    protected:
        ~SceneMethods() = default;
    };

    struct NamedScene {
        Scene* scene = nullptr;
        std::shared_ptr<lua_Scene> luaScene;  // made on first request
        std::string name;
    };

    explicit lua_Proxy(lua_State* L);
    ~lua_Proxy();
    lua_Proxy(const lua_Proxy&) = delete;
    lua_Proxy& operator=(const lua_Proxy&) = delete;

    static void Register(lua_State* L);

    // Script methods.
    int GetScene(lua_State* L);
    int RegisterInCtrl(lua_State* L);
    int GetTime(lua_State* L);
    int GetElapsedTime(lua_State* L);
    int GetCtrlValue(lua_State* L);
    int ValueChanged(lua_State* L);
    int GetSceneByName(lua_State* L);
    int SendMessage(lua_State* L);

    // Set by the people's controller; none is owned.
    void SetTuningControl(ILuaProxyTuning* tuning) { m_pTuning = tuning; }
    ILuaProxyTuning* GetTuningControl() const { return m_pTuning; }
    void SetClock(ILuaProxyClock* clock) { m_pClock = clock; }
    void SetSceneMethods(SceneMethods* methods) { m_pSceneMethods = methods; }
    void AddNamedScene(Scene* scene, const std::string& name);
    const std::vector<NamedScene>& GetNamedScenes() const { return m_NamedScenes; }
    void AddMessageListener(MessageListener* listener) { m_Listeners.push_back(listener); }
    void RemoveMessageListener(MessageListener* listener);

    // A control registered through RegisterInCtrl changed its value.
    void MarkChanged(const std::string& name) { m_ChangedControls.push_back(name); }
    // Ends the proxy's frame (after the script coroutine was resumed): no control counts as changed.
    void EndFrame() { m_ChangedControls.clear(); }

    const std::string& GetSceneGlobalName() const { return m_SceneGlobalName; }
    lua_State* GetLuaState() const { return m_pState; }

private:
    std::string m_SceneGlobalName = "MainScene";
    ILuaProxyTuning* m_pTuning = nullptr;
    ILuaProxyClock* m_pClock = nullptr;
    SceneMethods* m_pSceneMethods = nullptr;
    std::vector<std::string> m_ChangedControls;
    std::vector<NamedScene> m_NamedScenes;
    std::vector<MessageListener*> m_Listeners;
    // The state the proxy was made for; used only inside its method calls.
    lua_State* m_pState;
};

// Creates the coroutine of the global Proxy's Init as the global "Proxy_Coroutine" and resumes it
// with Proxy. False (logged "LUA: ...") when either step fails.
bool StartProxyCoroutine(lua_State* L);
