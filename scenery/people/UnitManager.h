#pragma once
// The people of one walk surface, seen by the scripts as "UnitManager" (the global "Manager"): makes
// units from scene models (copying a model that is already in use), finds and deletes them, and
// steps them once a frame in priority order.

#include "Utils/Lua/LuaClassBinding.h"
#include "platform/d3dx9/D3DX9Math.h"

#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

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
    void CloneObjectHierarchy(Object* root, const std::string& postfix);
    bool IsPositionOccupied(const D3DXVECTOR3& point, const CUnit* unit) const;
    // Called by a unit as it ends.
    void RemoveUnit(CUnit* unit);
    const std::vector<std::shared_ptr<CUnit>>& GetUnits() const { return m_Units; }

    // The AddUnit counts per unit name are shared by every manager of the process.
    static void ResetNameUseCounts();

    // Lua methods.
    int AddUnit(lua_State* L);
    int OutputDebugInfo(lua_State* L);
    int GetUnit(lua_State* L);
    int SetCloneUnitMeshes(lua_State* L);
    int DeleteUnit(lua_State* L);

private:
    std::vector<std::shared_ptr<CUnit>> m_Units;  // ascending priority
    Scene* m_pScene = nullptr;
    UnitSurface* m_pSurface = nullptr;
    int32_t m_iNextPriority = 1;
    lua_State* m_pLuaState = nullptr;
    int m_iResumeRef = -1;
    bool m_bOutputDebugInfo = false;
    bool m_bCloneUnitMeshes = true;
};
