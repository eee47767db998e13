#include "scenery/people/UnitManager.h"

#include "Foundation/Log.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"
#include "Utils/Lua/LuaStackArgs.h"
#include "scenery/people/Unit.h"
#include "scenery/people/UnitSurface.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

float Units::g_UseAltCollisionAlgorithm = 0.0f;

namespace {

const LuaMethodEntry<UnitManager> kManagerMethods[] = {
    {"AddUnit", &UnitManager::AddUnit},
    {"OutputDebugInfo", &UnitManager::OutputDebugInfo},
    {"GetUnit", &UnitManager::GetUnit},
    {"SetCloneUnitMeshes", &UnitManager::SetCloneUnitMeshes},
    {"DeleteUnit", &UnitManager::DeleteUnit},
    {nullptr, nullptr},
};

std::map<std::string, int>& NameUseCounts()
{
    static std::map<std::string, int> counts;
    return counts;
}

}  // namespace

void UnitManager::Register(lua_State* L)
{
    LuaClassBinding<UnitManager>::Register(L, kManagerMethods);
}

void UnitManager::ResetNameUseCounts()
{
    NameUseCounts().clear();
}

UnitManager::UnitManager(lua_State* L) : m_pLuaState(L)
{
    if (!L)
        return;
    lua_getglobal(L, "coroutine");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "resume");
        m_iResumeRef = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    lua_pop(L, 1);
}

UnitManager::~UnitManager()
{
    // Each unit leaves the list as it ends.
    while (!m_Units.empty()) {
        std::shared_ptr<CUnit> unit = m_Units.back();
        unit->End(nullptr);
        if (!m_Units.empty() && m_Units.back() == unit)
            m_Units.pop_back();
    }
    LogPrintf(g_Log, "Unit manager deleted. \n");
}

void UnitManager::EndUnits()
{
    while (!m_Units.empty()) {
        std::shared_ptr<CUnit> unit = m_Units.back();
        unit->End(m_pLuaState);
        if (!m_Units.empty() && m_Units.back() == unit)
            m_Units.pop_back();
    }
}

void UnitManager::RemoveUnit(CUnit* unit)
{
    auto found = std::find_if(m_Units.begin(), m_Units.end(), [unit](const auto& u) { return u.get() == unit; });
    if (found != m_Units.end())
        m_Units.erase(found);
}

CUnit* UnitManager::FindUnit(const std::string& name) const
{
    for (const auto& unit : m_Units)
        if (unit->m_Name == name)
            return unit.get();
    return nullptr;
}

bool UnitManager::IsPositionOccupied(const D3DXVECTOR3& point, const CUnit* unit) const
{
    for (const auto& other : m_Units) {
        if (other.get() == unit)
            continue;
        const float dx = other->m_vPosition.x - point.x, dy = other->m_vPosition.y - point.y;
        const float reach = other->m_fRadius + (unit ? unit->m_fRadius : 0.0f);
        if (std::sqrt(dx * dx + dy * dy) < reach)
            return true;
    }
    return false;
}

void UnitManager::Update(lua_State* L)
{
    const int top = lua_gettop(L);
    // A unit's script may delete units, its own included: walk a copy, skip those that ended.
    const std::vector<std::shared_ptr<CUnit>> units = m_Units;
    for (const auto& unit : units)
        if (!unit->HasEnded())
            unit->Update(L);
    if (lua_gettop(L) != top) {
        LogPrintf(g_Log, "ERROR: Function UnitManager:Update stack size error. \n");
        LogPrintf(g_Log, "       Stack size before %d after %d\n", top, lua_gettop(L));
    }
}

void UnitManager::CloneObjectHierarchy(Object* root, const std::string& postfix)
{
    if (!root || !m_pScene)
        return;
    std::vector<Object*> order{root};
    for (size_t i = 0; i < order.size(); ++i)
        order.insert(order.end(), order[i]->GetChildren().begin(), order[i]->GetChildren().end());
    std::map<Object*, Object*> copies;
    std::vector<GeomObject*> made;
    for (Object* source : order) {
        // GeomObjects and plain objects (dummies, bones); lights and cameras are not copied.
        const bool geom = source->IsGeomObject();
        if (!geom && source->GetType() != Object::kAny)
            continue;
        auto parentCopy = copies.find(source->GetParent());
        Object* parent = parentCopy != copies.end() ? parentCopy->second : source->GetParent();
        Object* copy = geom ? GeomObject::Clone(static_cast<GeomObject*>(source), postfix, m_pScene, parent, false,
                                                m_bCloneUnitMeshes, false, false)
                            : new Object(*source, source->GetName() + postfix);
        if (!copy)
            continue;
        if (m_pScene->GetObject(copy->GetName(), Object::kAny))
            LogPrintf(g_Log, "[Clone] ERROR: Scene already contains object with name %s\n", copy->GetName().c_str());
        if (parent)
            parent->Link(copy);
        if (!m_pScene->AddObject(copy)) {
            if (parent)
                parent->RemoveChild(copy);
            delete copy;
            continue;
        }
        copies[source] = copy;
        if (geom)
            made.push_back(static_cast<GeomObject*>(copy));
    }
    for (GeomObject* copy : made)
        for (uint32_t i = 0; i < copy->GetNumMeshes(); ++i)
            copy->GetMesh(i)->AppendBoneNameSuffix(postfix);
}

CUnit* UnitManager::AddUnitInternal(const std::string& dummyName, const std::string& meshName,
                                    const std::string& unitName, const std::string& functionName, lua_State* L)
{
    Object* dummy = m_pScene ? m_pScene->GetObject(dummyName, Object::kAny) : nullptr;
    GeomObject* mesh = m_pScene ? m_pScene->GetGeomObject(meshName) : nullptr;
    if (!dummy) {
        LogPrintf(g_Log, "Error while adding unit. Unit dummy name \"%s\" is incorrect\n", dummyName.c_str());
        return nullptr;
    }
    if (!mesh) {
        LogPrintf(g_Log, "Error while adding unit. Unit mesh name \"%s\" is incorrect\n", meshName.c_str());
        return nullptr;
    }
    if (FindUnit(unitName)) {
        LogPrintf(g_Log, "Error while adding unit. Unit with name \"%s\" already exist.\n", unitName.c_str());
        return nullptr;
    }
    lua_getglobal(L, CUnit::kLuaClassName);
    if (lua_pcall(L, 0, 1, 0) != 0) {
        LogPrintf(g_Log, "LUA: %s\n", lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
        lua_pop(L, 1);
        return nullptr;
    }
    std::shared_ptr<CUnit> unit = LuaClassBinding<CUnit>::Get(L, -1);
    if (!unit) {
        lua_pop(L, 1);
        return nullptr;
    }
    lua_pushvalue(L, -1);
    lua_setglobal(L, unitName.c_str());
    unit->m_iLuaRef = luaL_ref(L, LUA_REGISTRYINDEX);

    unit->m_pModelDummy = dummy;
    unit->m_vPosition = *dummy->GetPosition();
    unit->BindGeomObject(mesh);
    unit->m_Name = unitName;
    unit->m_pScene = m_pScene;
    unit->m_pSurface = m_pSurface;
    if (m_pSurface)
        unit->m_fZPosChangeSpeed = (m_pSurface->GetCellWidth() + m_pSurface->GetCellHeight()) * 0.5f;
    unit->m_iPriority = m_iNextPriority++;
    unit->m_pManager = this;
    unit->CreateCoroutine(L, functionName);
    m_Units.push_back(unit);
    std::stable_sort(m_Units.begin(), m_Units.end(),
                     [](const auto& a, const auto& b) { return a->m_iPriority < b->m_iPriority; });
    return unit.get();
}

int UnitManager::AddUnit(lua_State* L)
{
    LuaStackArgs args{L};
    std::string function, unitName, meshName, dummyName;
    if (!args.String(&function) || !args.String(&unitName) || !args.String(&meshName) || !args.String(&dummyName)) {
        LogPrintf(g_Log, "Units Error: bad parameters at function UnitManager::AddUnit\n");
        return 0;
    }
    const int uses = NameUseCounts()[unitName]++;
    if (uses > 0) {
        char postfix[16];
        std::snprintf(postfix, sizeof postfix, "_%02i", uses);
        if (m_pScene) {
            if (Object* dummy = m_pScene->GetObject(dummyName, Object::kAny))
                CloneObjectHierarchy(dummy, postfix);
            if (!m_pScene->GetGeomObject(meshName + postfix))
                if (GeomObject* mesh = m_pScene->GetGeomObject(meshName))
                    CloneObjectHierarchy(mesh, postfix);
        }
        dummyName += postfix;
        meshName += postfix;
        unitName = "_" + meshName;
    }
    CUnit* unit = AddUnitInternal(dummyName, meshName, unitName, function, L);
    if (unit && unit->m_iLuaRef != -1)
        lua_rawgeti(L, LUA_REGISTRYINDEX, unit->m_iLuaRef);
    else
        lua_pushnil(L);
    return 1;
}

int UnitManager::OutputDebugInfo(lua_State* L)
{
    const int top = lua_gettop(L);
    bool on = false;
    if (!LuaStackArgs{L}.Boolean(&on)) {
        LogPrintf(g_Log, "Error at function UnitManager::OutputDebugInfo() bad parameter 1 boolean expected.\n");
        return 0;
    }
    m_bOutputDebugInfo = on;
    for (const auto& unit : m_Units)
        unit->m_bOutputDebugInfo = on;
    LuaCheckStackSize(L, "UnitManager::OutputDebugInfo", top - 1);
    return 0;
}

int UnitManager::GetUnit(lua_State* L)
{
    const int top = lua_gettop(L);
    std::string name;
    if (!LuaStackArgs{L}.String(&name)) {
        LogPrintf(g_Log, "Error at function UnitManager::GetUnit bad parameter 1 expected string.\n");
        lua_pushnil(L);
        return 1;
    }
    if (!FindUnit(name)) {
        LogPrintf(g_Log, "Error at function UnitManager::GetUnit no unit with name %s.\n", name.c_str());
        lua_pushnil(L);
        return 1;
    }
    lua_getglobal(L, name.c_str());
    LuaCheckStackSize(L, "UnitManager::GetUnit", top);
    return 1;
}

int UnitManager::SetCloneUnitMeshes(lua_State* L)
{
    if (!LuaStackArgs{L}.Boolean(&m_bCloneUnitMeshes))
        LogPrintf(g_Log, "Error at function UnitManager::SetCloneUnitMeshes bad parameter 1, boolean expected. \n");
    return 0;
}

int UnitManager::DeleteUnit(lua_State* L)
{
    // The one argument is read at index 1; without a string nothing happens.
    std::string name;
    if (!LuaPopString(L, 1, name))
        return 0;
    auto found = std::find_if(m_Units.begin(), m_Units.end(), [&name](const auto& u) { return u->m_Name == name; });
    if (found == m_Units.end()) {
        LogPrintf(g_Log, "Error while deleting unit. No unit with name. \"%s\"\n", name.c_str());
        return 0;
    }
    // Kept for the length of its end: out of the list, model hidden, coroutines and handle released.
    std::shared_ptr<CUnit> unit = *found;
    unit->End(L);
    return 0;
}
