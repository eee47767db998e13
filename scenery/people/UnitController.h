#pragma once
// One walk surface's people: a Lua state (the script libraries only, a run budget per run and
// resume), the scene and tuning faces, the classes "Unit" and "UnitManager", the surface's manager,
// the utility and surface scripts, the walk grid, and the manager's start coroutine. The scene steps
// it once per frame.
//
// Teardown order: the units end, then the manager, then the state closes.

#include "Scene/PeopleScriptState.h"
#include "Utils/TuningControl.h"
#include "scenery/people/UnitSurface.h"

#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

class GeomObject;
class Scene;
class TuningControl;
class UnitManager;

class UnitController {
public:
    UnitController() = default;
    ~UnitController();
    UnitController(const UnitController&) = delete;
    UnitController& operator=(const UnitController&) = delete;

    // The outcome is IsInitialised().
    void Init(Scene* scene, TuningControl* tuning, GeomObject* surfaceObject, const std::string& scriptName);
    bool InitLuaState(Scene* scene, TuningControl* tuning, const std::string& scriptName,
                      const std::string& surfaceFileName);
    bool InitRegularNet(lua_State* L);
    bool RunManagerInit();
    // The frame step: the manager's units, then the proxy's Render. Nothing before a good start.
    void Update();
    void OnCameraChanged();

    // Runs one script from the main storage (text only); the source, with a trailing zero byte, goes
    // to source when given. On an error the report uses the file's lines and the message stays on
    // the stack. The caller restarts the run budget.
    static bool RunLuaFiles(lua_State* L, const std::string& fileName, std::vector<char>* source);
    // "[<script>] <message>" and, when the message names a line, that line and two on each side.
    static void FormatLuaError(const std::string& scriptName, const char* source, const std::string& message);

    // The run budget of every later run and resume (0: none); set before Init.
    void SetRunBudget(long instructions) { m_RunBudget = instructions; }

    bool IsInitialised() const { return m_bInitialised; }
    lua_State* GetLuaState() const { return m_Script.L; }
    UnitManager* GetManager() const { return m_pManager; }
    UnitSurface& GetSurface() { return m_Surface; }
    GeomObject* GetSurfaceObject() const { return m_pSurfaceObject; }
    // The script proxy, for listeners such as the crosswalks; null before a state exists.
    lua_Proxy* GetProxy() const { return m_Script.proxy.get(); }
    // Every unit's mesh takes its own ambient colour (r, g, b, a in 0..1).
    void SetAmbient(float r, float g, float b, float a);
    void SetUnitScene(Scene* scene) { m_pUnitScene = scene; }

private:
    void Close();

    Scene* m_pScene = nullptr;
    Scene* m_pUnitScene = nullptr;
    UnitSurface m_Surface;
    PeopleScriptState m_Script;
    // Owned by its Lua handle, the global "Manager": a script dropping it ends the manager.
    std::weak_ptr<UnitManager> m_Manager;
    UnitManager* m_pManager = nullptr;
    bool m_bInitialised = false;
    std::vector<char> m_ScriptSource;
    std::string m_ScriptName;
    std::string m_SurfaceFileName;
    GeomObject* m_pSurfaceObject = nullptr;
    long m_RunBudget = kLuaDefaultRunBudget;
};
