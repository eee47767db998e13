#pragma once
// The people scripts' link to the application: lua_Proxy (time, tuning values, named scenes,
// messages), the scene face lua_Scene it hands out, and the start of the proxy coroutine.
// The scene faces' own methods belong to the scene graph, which supplies them at registration.

#include "Utils/Lua/LuaClassBinding.h"

#include <lua.hpp>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class Scene;

// What the proxy reads of the tuning tree.
class ILuaProxyTuning {
public:
    // Finds or creates the parameter of that name (a new one holds 0), marks it used and returns its
    // first current value.
    virtual float GetCtrlValue(const std::string& name) = 0;
    // Calls changed whenever the parameter's value is changed later (not for the present value);
    // the watch ends when the returned token goes. Null: changes are not reported.
    virtual std::shared_ptr<void> WatchCtrlValue(const std::string& name, std::function<void()> changed)
    {
        (void)name;
        (void)changed;
        return nullptr;
    }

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

// What the proxy asks of the faces a lua_Scene made (the scene graph's lua_Object).
class LuaSceneFace {
public:
    virtual ~LuaSceneFace() = default;
    // Once a frame: the face's debug marker when the script asked for it.
    virtual void DrawDebugInfo() = 0;
    // Lets go of the scene object for good; later calls answer that no object is attached.
    virtual void Detach() = 0;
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

    void DrawDebugInfo();
    // Detaches every face made here and forgets the scene, before the scene goes.
    void DetachObjects();

    Scene* m_pScene = nullptr;
    // The faces made through this scene, shared with their handles.
    std::vector<std::shared_ptr<LuaSceneFace>> m_Objects;
};

class lua_Proxy;

// A registered control: the script global that mirrors a tuning value, and the script function
// run when it is set.
struct LuaCtrlValue {
    std::string m_VariableName;
    std::string m_CtrlName;  // "LuaVariables." + the name the script gave
    std::string m_CallbackName;
    bool m_bHasCallback = false;
    ILuaProxyTuning* m_pTuningControl = nullptr;
    std::string m_ScriptName;  // the name the script gave, as ValueChanged asks for it
    std::shared_ptr<void> m_Watch;
    bool m_bChanged = false;  // the tuning value changed since the last Update

    // Sets the global to the value and runs the callback once as a coroutine given the value.
    void Update(lua_State* L);
};

class lua_Proxy : public std::enable_shared_from_this<lua_Proxy> {
public:
    static constexpr char kLuaClassName[] = "lua_Proxy";

    class MessageListener {
    public:
        virtual void OnMessage(const char* text) = 0;

    protected:
        ~MessageListener() = default;
    };

    // Keeps a listener registered while it lives. Either side may go first: the proxy's end makes
    // the link inert, the link's end takes the listener off a living proxy.
    class ListenerLink {
    public:
        ListenerLink() = default;
        ListenerLink(std::weak_ptr<lua_Proxy> proxy, MessageListener* listener)
            : m_Proxy(std::move(proxy)), m_pListener(listener) {}
        ListenerLink(ListenerLink&& other) noexcept
            : m_Proxy(std::move(other.m_Proxy)), m_pListener(std::exchange(other.m_pListener, nullptr)) {}
        ListenerLink& operator=(ListenerLink&& other) noexcept;
        ListenerLink(const ListenerLink&) = delete;
        ListenerLink& operator=(const ListenerLink&) = delete;
        ~ListenerLink() { Reset(); }
        void Reset();

    private:
        std::weak_ptr<lua_Proxy> m_Proxy;
        MessageListener* m_pListener = nullptr;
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

    // The frame step: debug markers of the faces, changed controls updated, the script's Render
    // run as a fresh coroutine, the changed list emptied.
    void Render(lua_State* L);
    // Runs the script's CameraChanged, when it has one, as a fresh coroutine.
    static void OnCameraChanged(lua_State* L);
    // Teardown, before the scene goes: faces detached, registrations dropped. Runs once; the
    // destructor runs it when the owner did not. Never touches the Lua state.
    void DeleteScene();

    // Set by the people's controller; none is owned.
    void SetScene(Scene* scene) { m_pScene = scene; }
    Scene* GetSceneObject() const { return m_pScene; }
    void SetTuningControl(ILuaProxyTuning* tuning) { m_pTuning = tuning; }
    ILuaProxyTuning* GetTuningControl() const { return m_pTuning; }
    void SetClock(ILuaProxyClock* clock) { m_pClock = clock; }
    void AddNamedScene(Scene* scene, const std::string& name);
    const std::vector<NamedScene>& GetNamedScenes() const { return m_NamedScenes; }
    // The listener stays registered while the returned link lives (or until RemoveMessageListener).
    [[nodiscard]] ListenerLink AddMessageListener(MessageListener* listener);
    void RemoveMessageListener(MessageListener* listener);

    // A control registered through RegisterInCtrl changed its value.
    void MarkChanged(const std::string& name) { m_ChangedControls.push_back(name); }
    // Ends the proxy's frame (after the script coroutine was resumed): no control counts as changed.
    void EndFrame() { m_ChangedControls.clear(); }

    const std::string& GetSceneGlobalName() const { return m_SceneGlobalName; }
    lua_State* GetLuaState() const { return m_pState; }
    const std::shared_ptr<lua_Scene>& GetLuaScene() const { return m_pLuaScene; }
    const std::vector<std::unique_ptr<LuaCtrlValue>>& GetCtrlValues() const { return m_CtrlValues; }

private:
    Scene* m_pScene = nullptr;
    std::string m_SceneGlobalName = "MainScene";
    bool m_bSceneCreated = false;
    std::vector<std::unique_ptr<LuaCtrlValue>> m_CtrlValues;
    ILuaProxyTuning* m_pTuning = nullptr;
    std::shared_ptr<lua_Scene> m_pLuaScene;
    ILuaProxyClock* m_pClock = nullptr;
    int m_LastStackTop = INT_MAX;
    std::vector<std::string> m_ChangedControls;
    std::vector<NamedScene> m_NamedScenes;
    std::vector<MessageListener*> m_Listeners;
    bool m_bMissingRenderLogged = false;
    bool m_bDeleted = false;
    // The state the proxy was made for; used only inside its method calls.
    lua_State* m_pState;
};

// Creates the coroutine of the global Proxy's Init as the global "Proxy_Coroutine" and resumes it
// with Proxy. False (logged "LUA: ...") when either step fails.
bool StartProxyCoroutine(lua_State* L);
