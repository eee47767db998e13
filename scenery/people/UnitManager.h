#pragma once
// The people of one walk surface, seen by the scripts as "UnitManager" (the global "Manager"): makes
// units from scene models (copying a model that is already in use), finds and deletes them, and
// steps them once a frame in priority order.

#include "Utils/Lua/LuaClassBinding.h"
#include "Utils/Timer.h"
#include "platform/d3dx9/D3DX9Math.h"
#include "scenery/people/SimpleCollision.h"

#include <lua.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

class CPath;
class CUnit;
class Object;
class Scene;
class UnitSurface;

namespace Units {
// "Units.UseAltCollisionAlgorithm": the pairwise collision handling, on above 0.1.
extern float g_UseAltCollisionAlgorithm;
}  // namespace Units

class UnitManager {
public:
    static constexpr char kLuaClassName[] = "UnitManager";
    static void Register(lua_State* L);

    explicit UnitManager(lua_State* L);
    // Ends the units still in the list (without touching the state, which may be closing).
    ~UnitManager();
    UnitManager(const UnitManager&) = delete;
    UnitManager& operator=(const UnitManager&) = delete;

    void SetScene(Scene* scene) { m_pScene = scene; }
    void SetSurface(UnitSurface* surface) { m_pSurface = surface; }
    int GetResumeRef() const { return m_iResumeRef; }

    void Update(lua_State* L);
    // Ends every unit while the state is open: their handles let go, their references are released.
    void EndUnits();

    CUnit* AddUnitInternal(const std::string& dummyName, const std::string& meshName, const std::string& unitName,
                           const std::string& functionName, lua_State* L);
    CUnit* FindUnit(const std::string& name) const;
    CUnit* CloneUnit(const std::string& name, const std::string& postfix, const std::string& functionName, lua_State* L);
    void CloneUnitHierarchy(const std::string& name, const std::string& postfix);
    void CloneObjectHierarchy(Object* root, const std::string& postfix);
    bool IsPositionOccupied(const D3DXVECTOR3& point, const CUnit* unit) const;
    // Called by a unit as it ends.
    void RemoveUnit(CUnit* unit);
    const std::vector<std::shared_ptr<CUnit>>& GetUnits() const { return m_Units; }
    // The predicted meetings of the pairwise collision handling ("Units.UseAltCollisionAlgorithm").
    const SimpleCollisions<CUnit>& GetCollisions() const { return m_Collisions; }

    // The AddUnit counts per unit name are shared by every manager of the process.
    static void ResetNameUseCounts();

    // Lua methods.
    int AddUnit(lua_State* L);
    int OutputDebugInfo(lua_State* L);
    int GetUnit(lua_State* L);
    int SetCloneUnitMeshes(lua_State* L);
    int DeleteUnit(lua_State* L);
    int SetUsageFrustumCulling(lua_State* L);
    int SetBoundingBoxScale(lua_State* L);
    int Clone(lua_State* L);
    int AddNodesToCollectionByPosition(lua_State* L);
    int AddNodesToCollectionByBoundingBox(lua_State* L);
    int AddCustomPathPoint(lua_State* L);
    int ReversePathPoints(lua_State* L);
    int BuildCustomPath(lua_State* L);
    int RebuildCustomPath(lua_State* L);
    int SetPathLoop(lua_State* L);
    int GetCustomPathLength(lua_State* L);

    // The path of that name, or null (also for a name whose rebuild failed).
    CPath* FindCustomPath(const std::string& name) const;
    const std::vector<D3DXVECTOR3>& GetPendingPoints() const { return m_PendingPoints; }

private:
    // BuildCustomPath and RebuildCustomPath; the texts name the method.
    int BuildOrRebuild(lua_State* L, bool rebuild);
    // The kinds; false when the type is unknown (pending points stay then).
    bool BuildOfType(const std::string& name, const std::string& type, bool rebuild);
    void BuildCustomPathPointsSurface(const std::string& name, bool rebuild);
    bool FinishPath(const std::string& name, std::unique_ptr<CPath> path, bool built);
    std::unique_ptr<CPath> TakePathToFill(const std::string& name, bool rebuild);

    std::vector<std::shared_ptr<CUnit>> m_Units;  // ascending priority
    SimpleCollisions<CUnit> m_Collisions;
    CLocalTimer m_Timer;
    Scene* m_pScene = nullptr;
    UnitSurface* m_pSurface = nullptr;
    int32_t m_iNextPriority = 1;
    lua_State* m_pLuaState = nullptr;
    int m_iResumeRef = -1;
    bool m_bOutputDebugInfo = false;
    bool m_bCloneUnitMeshes = true;
    std::map<std::string, std::unique_ptr<CPath>> m_Paths;
    std::vector<D3DXVECTOR3> m_PendingPoints;
};
