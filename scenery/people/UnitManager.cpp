/*
 * Implements the manager that scripts use to create, find, clone and delete the units of one walk
 * surface and to build named custom paths. Scripts reach it through the method table registered
 * for its Lua class binding. AddUnit and Clone build each unit from a scene dummy and mesh and
 * store its Lua object both in a global under the unit's name and in a registry ref. Each frame,
 * Update steps every live unit's script on the shared Lua state. Paths take two steps:
 * AddCustomPathPoint queues points, and BuildCustomPath or RebuildCustomPath turns the queue into
 * a named CPath by type and clears it. Repeated unit names get their own postfixed copies of scene
 * objects.
 */
#include "scenery/people/UnitManager.h"

#include "Foundation/Log.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"
#include "Utils/DebugInfo.h"
#include "Utils/Lua/LuaStackArgs.h"
#include "scenery/people/FilletRect.h"
#include "scenery/people/Path.h"
#include "scenery/people/Unit.h"
#include "scenery/people/UnitSurface.h"
#include "scenery/people/WalkNode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

// A float switch read by Update: when it is above 0.1, the collision set steps all units before
// their scripts run; otherwise that pass is skipped.
float Units::g_UseAltCollisionAlgorithm = 0.0f;

namespace {

// The names scripts call on a manager object, each bound to the member of the same name; the null
// pair closes the table.
const LuaMethodEntry<UnitManager> kManagerMethods[] = {
    {"AddUnit", &UnitManager::AddUnit},
    {"SetUsageFrustumCulling", &UnitManager::SetUsageFrustumCulling},
    {"SetBoundingBoxScale", &UnitManager::SetBoundingBoxScale},
    {"OutputDebugInfo", &UnitManager::OutputDebugInfo},
    {"Clone", &UnitManager::Clone},
    {"GetUnit", &UnitManager::GetUnit},
    {"AddCustomPathPoint", &UnitManager::AddCustomPathPoint},
    {"BuildCustomPath", &UnitManager::BuildCustomPath},
    {"RebuildCustomPath", &UnitManager::RebuildCustomPath},
    {"SetPathLoop", &UnitManager::SetPathLoop},
    {"GetCustomPathLength", &UnitManager::GetCustomPathLength},
    {"AddNodesToCollectionByPosition", &UnitManager::AddNodesToCollectionByPosition},
    {"AddNodesToCollectionByBoundingBox", &UnitManager::AddNodesToCollectionByBoundingBox},
    {"ReversePathPoints", &UnitManager::ReversePathPoints},
    {"SetCloneUnitMeshes", &UnitManager::SetCloneUnitMeshes},
    {"DeleteUnit", &UnitManager::DeleteUnit},
    {nullptr, nullptr},
};

// Counts how often each requested unit name has reached AddUnit. It is shared by every manager in
// the process and kept until ResetNameUseCounts clears it; a name's first use reads 0, and later
// uses drive the clone postfix.
std::map<std::string, int>& NameUseCounts()
{
    static std::map<std::string, int> counts;
    return counts;
}

}  // namespace

// Binds kManagerMethods to the UnitManager class in L so scripts can call them on a manager
// object.
void UnitManager::Register(lua_State* L)
{
    LuaClassBinding<UnitManager>::Register(L, kManagerMethods);
}

void UnitManager::ResetNameUseCounts()
{
    NameUseCounts().clear();
}

// Caches coroutine.resume in the registry under m_iResumeRef; without a coroutine table the ref
// keeps its default, and a null state skips all of this.
UnitManager::UnitManager(lua_State* L) : m_pLuaState(L)
{
    if (!L)
        return;
    lua_getglobal(L, "coroutine");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "resume");
        // luaL_ref pops resume, so the pop below removes only the coroutine table.
        m_iResumeRef = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    lua_pop(L, 1);
}

UnitManager::~UnitManager()
{
    // Each unit leaves the list as it ends.
    while (!m_Units.empty()) {
        std::shared_ptr<CUnit> unit = m_Units.back();
        // End gets no Lua state here. It may already have taken the unit out and so changed the
        // back; popping only while the back is still this unit keeps a second unit from being
        // dropped.
        unit->End(nullptr);
        if (!m_Units.empty() && m_Units.back() == unit)
            m_Units.pop_back();
    }
    LogPrintf(g_Log, "Unit manager deleted. \n");
}

void UnitManager::EndUnits()
{
    // Ends units from the back as the destructor does, but passes the live Lua state to End; the
    // same back check applies.
    while (!m_Units.empty()) {
        std::shared_ptr<CUnit> unit = m_Units.back();
        unit->End(m_pLuaState);
        if (!m_Units.empty() && m_Units.back() == unit)
            m_Units.pop_back();
    }
}

// Takes the unit out of the list if it is there; whether or not it was found, its collision
// records and its place in other units' lists are cleared.
void UnitManager::RemoveUnit(CUnit* unit)
{
    auto found = std::find_if(m_Units.begin(), m_Units.end(), [unit](const auto& u) { return u.get() == unit; });
    if (found != m_Units.end())
        m_Units.erase(found);
    // No record may outlive a unit it names.
    m_Collisions.DropUnit(unit);
    // The others forget it: their near and colliding lists are read next step.
    for (const auto& other : m_Units) {
        other->m_NearUnits.erase(unit);
        auto& colliding = other->m_Colliding;
        colliding.erase(std::remove(colliding.begin(), colliding.end(), unit), colliding.end());
    }
}

// Returns the first unit with a matching name as a raw pointer still owned by the list, or null
// when none matches.
CUnit* UnitManager::FindUnit(const std::string& name) const
{
    for (const auto& unit : m_Units)
        if (unit->m_Name == name)
            return unit.get();
    return nullptr;
}

// Tests the point in the x-y plane only, against every other unit: it is occupied when the
// distance is under the sum of both radii. With a null unit nothing is skipped and only the
// other's radius counts. Example: other radius 1, unit radius 0.5, offset (1, 1): distance 1.414 <
// 1.5, so occupied.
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
    // The stack height is taken before any unit runs, so any push or pop a unit script leaves
    // behind shows up in the log below with both heights.
    const int top = lua_gettop(L);
    if (Units::g_UseAltCollisionAlgorithm > 0.1f)
        m_Collisions.Update(m_Units, m_Timer.GetTime(),
                            [this](float x, float y) { return m_pSurface && m_pSurface->IsCellWalkable(x, y); });
    // A unit's script may delete units, its own included: walk a copy, skip those that ended.
    const std::vector<std::shared_ptr<CUnit>> units = m_Units;
    // The copy holds shared pointers, so a unit ended in the middle of the loop stays alive until
    // the loop finishes.
    for (const auto& unit : units)
        if (!unit->HasEnded())
            unit->Update(L);
    if (lua_gettop(L) != top) {
        LogPrintf(g_Log, "ERROR: Function UnitManager:Update stack size error. \n");
        LogPrintf(g_Log, "       Stack size before %d after %d\n", top, lua_gettop(L));
    }
    // Paths are drawn in name order; a null entry, which a failed rebuild leaves, is skipped.
    if (m_bOutputDebugInfo)
        for (const auto& [name, path] : m_Paths)  // in name order
            if (path)
                path->DrawDebug(*CDebugInfo::Instance());
}

// Copies root and its subtree into the scene, naming each copy with postfix and linking it under
// the copy of its parent.
void UnitManager::CloneObjectHierarchy(Object* root, const std::string& postfix)
{
    if (!root || !m_pScene)
        return;
    // The list is built breadth-first by index because appending children may move the vector's
    // storage; a parent always comes before its children.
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
        // A parent that was not copied (the root's own parent, or a skipped light or camera) stays
        // the original, so the copy joins the original tree at that point.
        Object* parent = parentCopy != copies.end() ? parentCopy->second : source->GetParent();
        Object* copy = geom ? GeomObject::Clone(static_cast<GeomObject*>(source), postfix, m_pScene, parent, false,
                                                m_bCloneUnitMeshes, false, false)
                            : new Object(*source, source->GetName() + postfix);
        if (!copy)
            continue;
        // A name clash is only logged; the copy still goes on to AddObject.
        if (m_pScene->GetObject(copy->GetName(), Object::kAny))
            LogPrintf(g_Log, "[Clone] ERROR: Scene already contains object with name %s\n", copy->GetName().c_str());
        if (parent)
            parent->Link(copy);
        // If the scene refuses the copy, it is unlinked and freed, and its children's copies then
        // hang off the original parent.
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
    // Once every copy exists, the bone names in each copied mesh take the same postfix as the
    // copied objects.
    for (GeomObject* copy : made)
        for (uint32_t i = 0; i < copy->GetNumMeshes(); ++i)
            copy->GetMesh(i)->AppendBoneNameSuffix(postfix);
}

// Builds a unit from a scene dummy and mesh. It logs and returns null on a missing dummy, a
// missing mesh or a name already in use.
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
    // Calls the global Unit class as a constructor with no arguments; on an error the message is
    // logged and popped, leaving the stack as it was.
    lua_getglobal(L, CUnit::kLuaClassName);
    if (lua_pcall(L, 0, 1, 0) != 0) {
        LogPrintf(g_Log, "LUA: %s\n", lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
        lua_pop(L, 1);
        return nullptr;
    }
    // A result that is not a Unit is popped, and nothing is added.
    std::shared_ptr<CUnit> unit = LuaClassBinding<CUnit>::Get(L, -1);
    if (!unit) {
        lua_pop(L, 1);
        return nullptr;
    }
    // Makes two copies of the unit object. One becomes the global named after the unit, which
    // GetUnit reads; the other is popped into the registry ref that AddUnit pushes back, so the
    // stack ends balanced.
    lua_pushvalue(L, -1);
    lua_setglobal(L, unitName.c_str());
    unit->m_iLuaRef = luaL_ref(L, LUA_REGISTRYINDEX);

    unit->m_pModelDummy = dummy;
    unit->m_vPosition = *dummy->GetPosition();
    unit->BindGeomObject(mesh);
    unit->m_Name = unitName;
    unit->m_pScene = m_pScene;
    unit->m_pSurface = m_pSurface;
    unit->m_Path.m_pSurface = m_pSurface;
    // The vertical change speed is the mean of cell width and height; for example, cells 2 by 4
    // give 3.
    if (m_pSurface)
        unit->m_fZPosChangeSpeed = (m_pSurface->GetCellWidth() + m_pSurface->GetCellHeight()) * 0.5f;
    // Each unit takes the next priority, so the stable sort keeps the list in priority order, with
    // equal priorities in the order they were added.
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
    // Arguments are read from the last one: function first, then unit name, mesh and dummy, so a
    // script passes dummy, mesh, unit name, function. Bad arguments log and return nothing.
    LuaStackArgs args{L};
    std::string function, unitName, meshName, dummyName;
    if (!args.String(&function) || !args.String(&unitName) || !args.String(&meshName) || !args.String(&dummyName)) {
        LogPrintf(g_Log, "Units Error: bad parameters at function UnitManager::AddUnit\n");
        return 0;
    }
    // The count rises even if adding then fails. On a name's second use: uses is 1 and the postfix
    // is "_01"; dummy D and mesh M become D_01 and M_01, cloned from the originals (the mesh only
    // when M_01 is not there yet), and the unit is named "_M_01", not the requested name.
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
    // Pushes the unit object from the registry, or nil when adding failed; either way there is one
    // result.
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
    // Sets the switch for the manager's path drawing and for every unit present now;
    // AddUnitInternal does not set it on units added later.
    m_bOutputDebugInfo = on;
    for (const auto& unit : m_Units)
        unit->m_bOutputDebugInfo = on;
    LuaCheckStackSize(L, "UnitManager::OutputDebugInfo", top - 1);
    return 0;
}

// Checks the name against the list, then returns the global of that name, which AddUnitInternal
// set to the unit object; a script that reassigns that global changes what comes back.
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
    // The value is passed to GeomObject::Clone by CloneObjectHierarchy for every clone made after
    // this call.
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

// Returns null for an unknown name and for a name whose rebuild failed, since that keeps a null
// entry.
CPath* UnitManager::FindCustomPath(const std::string& name) const
{
    auto found = m_Paths.find(name);
    return found != m_Paths.end() ? found->second.get() : nullptr;
}

int UnitManager::AddCustomPathPoint(lua_State* L)
{
    const int top = lua_gettop(L);
    LuaStackArgs args{L};
    D3DXVECTOR3 point;
    // Arguments come off the top, z first, so a script passes x, y, z. Points queue in
    // m_PendingPoints until a build consumes them; a bad argument adds nothing.
    if (!args.Float(&point.z)) {
        LogPrintf(g_Log, "Error at function UnitManager::AddCustomPathPoint bad parameter 3 expected number.\n");
        return 0;
    }
    if (!args.Float(&point.y)) {
        LogPrintf(g_Log, "Error at function UnitManager::AddCustomPathPoint bad parameter 2 expected number.\n");
        return 0;
    }
    if (!args.Float(&point.x)) {
        LogPrintf(g_Log, "Error at function UnitManager::AddCustomPathPoint bad parameter 1 expected number.\n");
        return 0;
    }
    LuaCheckStackSize(L, "UnitManager::AddCustomPathPoint", top - 3);
    m_PendingPoints.push_back(point);
    return 0;
}

int UnitManager::ReversePathPoints(lua_State*)
{
    // Reverses the queued points in place, so the path built next runs the other way.
    std::reverse(m_PendingPoints.begin(), m_PendingPoints.end());
    return 0;
}

int UnitManager::BuildCustomPath(lua_State* L)
{
    return BuildOrRebuild(L, false);
}

int UnitManager::RebuildCustomPath(lua_State* L)
{
    return BuildOrRebuild(L, true);
}

int UnitManager::BuildOrRebuild(lua_State* L, bool rebuild)
{
    const char* method = rebuild ? "RebuildCustomPath" : "BuildCustomPath";
    const int top = lua_gettop(L);
    LuaStackArgs args{L};
    std::string name, type;
    // Arguments are read last first: type, then name, so a script passes name, type.
    if (!args.String(&type)) {
        LogPrintf(g_Log, "Error at function UnitManager::%s bad parameter 2, string expected. \n", method);
        return 0;
    }
    if (!args.String(&name)) {
        LogPrintf(g_Log, "Error at function UnitManager::%s bad parameter 1, string expected. \n", method);
        return 0;
    }
    LuaCheckStackSize(L, rebuild ? "UnitManager::RebuildCustomPath" : "UnitManager::BuildCustomPath", top - 2);
    // An empty name, or a taken name on a first build, drops the queued points; an empty queue
    // only logs.
    if (name.empty()) {
        LogPrintf(g_Log, "Error at function UnitManager::%s failed to build new path, path name is empty string.\n",
                  method);
        m_PendingPoints.clear();
        return 0;
    }
    if (!rebuild && m_Paths.count(name)) {
        LogPrintf(g_Log,
                  "Error at function UnitManager::BuildCustomPath failed to build new path, path with name %s already "
                  "exist.\n",
                  name.c_str());
        m_PendingPoints.clear();
        return 0;
    }
    if (m_PendingPoints.empty()) {
        LogPrintf(g_Log, "Error at function UnitManager::%s failed to build new path, no added path points.\n", method);
        return 0;
    }
    // An unknown type returns false and leaves the queued points for the next call; every known
    // type consumes them, except FilletRect with fewer than three points.
    if (!BuildOfType(name, type, rebuild))
        LogPrintf(g_Log, "Error at function UnitManager::%s failed to build new path, bad path type.\n", method);
    return 0;
}

// On a rebuild, the old path is moved out of the map and refilled, leaving a null entry under the
// name (created if there was none); otherwise, or if nothing was there, a fresh path is made.
// Either way it takes the current surface.
std::unique_ptr<CPath> UnitManager::TakePathToFill(const std::string& name, bool rebuild)
{
    std::unique_ptr<CPath> path;
    if (rebuild) {
        std::unique_ptr<CPath>& entry = m_Paths[name];
        path = std::move(entry);
    }
    if (!path)
        path = std::make_unique<CPath>();
    path->m_pSurface = m_pSurface;
    return path;
}

// Stores the path only when it was built; otherwise it is freed, and on a rebuild the name keeps
// its null entry.
bool UnitManager::FinishPath(const std::string& name, std::unique_ptr<CPath> path, bool built)
{
    if (built)
        m_Paths[name] = std::move(path);
    return built;
}

// A path over the walk surface through the pending points, one surface search per leg.
void UnitManager::BuildCustomPathPointsSurface(const std::string& name, bool rebuild)
{
    // At least two points are needed to make one leg.
    if (m_PendingPoints.size() < 2) {
        LogPrintf(g_Log, "Error at function UnitManager::BuildCustomPathPointsSurface not enough points.\n");
        return;
    }
    std::unique_ptr<CPath> path = TakePathToFill(name, rebuild);
    std::vector<D3DXVECTOR3> points;
    std::vector<WalkNode*> leg;
    for (size_t k = 1; k < m_PendingPoints.size(); ++k) {
        // A leg whose end point has no node nearby is skipped with a warning; the next leg still
        // starts from that end point.
        WalkNode* goal = m_pSurface ? m_pSurface->GetNodeNear(m_PendingPoints[k].x, m_PendingPoints[k].y) : nullptr;
        if (!goal) {
            LogPrintf(g_Log, "Warning at function UnitManager::BuildCustomPathPointsSurface destination node not found\n");
            continue;
        }
        WalkNode* start = m_pSurface->FindStartNode(m_PendingPoints[k - 1], goal);
        leg.clear();
        // When start equals goal, the leg is one node and no search runs; a missing start or a
        // failed search fails the whole path.
        bool found = start != nullptr;
        if (found && start == goal)
            leg.push_back(start);
        else if (found)
            found = m_pSurface->FindPath(start, goal, leg, true);
        if (!found) {
            LogPrintf(g_Log, "Error at function UnitManager::BuildCustomPathPointsSurface failed to build one of paths.\n");
            m_PendingPoints.clear();
            // A path rebuilt in place leaves its name without a path, as any failed rebuild does.
            FinishPath(name, std::move(path), false);
            return;
        }
        // The node positions of each leg are appended in turn, so the legs are joined end to
        // start.
        for (const WalkNode* node : leg)
            points.push_back(node->Position());
    }
    const D3DXVECTOR3& first = m_PendingPoints.front();
    const D3DXVECTOR3& last = m_PendingPoints.back();
    // Closes a loop: when the first and last queued points are equal and the node list does not
    // already end where it starts, its first position is added again. Example: A, B, A gives legs
    // A to B and B to A; if the last node is not A's, A's node is repeated.
    if (first == last && !points.empty() && points.back() != points.front())
        points.push_back(points.front());
    const bool built = path->BuildCustomPath(points);
    if (!built)
        LogPrintf(g_Log, "Error at function UnitManager::BuildCustomPathPointsSurface failed to build new path.\n");
    m_PendingPoints.clear();
    FinishPath(name, std::move(path), built);
}

// Dispatches on type; true means the type was known, whatever the build's outcome.
bool UnitManager::BuildOfType(const std::string& name, const std::string& type, bool rebuild)
{
    if (type == "Points") {
        std::unique_ptr<CPath> path = TakePathToFill(name, rebuild);
        // The queued points go to CPath::BuildCustomPath as they are.
        const bool built = path->BuildCustomPath(m_PendingPoints);
        if (!built)
            LogPrintf(g_Log, "Error at function UnitManager::BuildCustomPathPoints failed to build new path.\n");
        m_PendingPoints.clear();
        FinishPath(name, std::move(path), built);
        return true;
    }
    if (type == "Polyline") {
        std::unique_ptr<CPath> path = TakePathToFill(name, rebuild);
        path->m_bLoop = false;
        path->Clear();
        // Fewer than two points leave the path cleared, and it is not stored.
        const bool built = m_PendingPoints.size() >= 2;
        if (built) {
            path->m_Kind = kPathPolyline;
            // Each record holds the cumulative distance at its point. Example: (0,0,0), (3,4,0),
            // (3,4,12) give 0, 5 and 17.
            float distance = 0.0f;
            for (size_t i = 0; i < m_PendingPoints.size(); ++i) {
                if (i > 0) {
                    const D3DXVECTOR3 step = m_PendingPoints[i] - m_PendingPoints[i - 1];
                    distance += D3DXVec3Length(&step);
                }
                path->m_Records.push_back({distance, m_PendingPoints[i]});
            }
        } else {
            LogPrintf(g_Log, "Error at function CPath::BuildCustomPathPolyline not enough points, must be at least 2.\n");
            LogPrintf(g_Log, "Error at function UnitManager::BuildCustomPathPolyline failed to build new path.\n");
        }
        m_PendingPoints.clear();
        FinishPath(name, std::move(path), built);
        return true;
    }
    if (type == "PointsSurface") {
        BuildCustomPathPointsSurface(name, rebuild);
        return true;
    }
    if (type == "FilletRect") {
        // Only the first three queued points are used.
        if (m_PendingPoints.size() < 3) {
            LogPrintf(g_Log, "Error at function UnitManager::BuildCustomPathFilletRect, failed to build path, number of "
                             "points for fillet rect path must be 3.\n");
            return true;
        }
        // The three points are copied out because the queue is cleared and then refilled with the
        // generated points, which the Points build below consumes; if generation fails, the name
        // gets nothing.
        const std::vector<D3DXVECTOR3> given = m_PendingPoints;
        m_PendingPoints.clear();
        if (!BuildFilletRectPoints(given[0], given[1], given[2], m_PendingPoints))
            return true;
        return BuildOfType(name, "Points", rebuild);
    }
    return false;
}

int UnitManager::SetPathLoop(lua_State* L)
{
    const int top = lua_gettop(L);
    LuaStackArgs args{L};
    bool loop = false;
    std::string name;
    // Arguments are read last first: loop, then name. An unknown name is ignored without a log.
    if (!args.Boolean(&loop)) {
        LogPrintf(g_Log, "Error at function UnitManager::SetPathLoop bad parameter 2, boolean expected. \n");
        return 0;
    }
    if (!args.String(&name)) {
        LogPrintf(g_Log, "Error at function UnitManager::SetPathLoop bad parameter 1, string expected. \n");
        return 0;
    }
    LuaCheckStackSize(L, "UnitManager::SetPathLoop", top - 2);
    if (CPath* path = FindCustomPath(name))
        path->m_bLoop = loop;
    return 0;
}

// Pushes the named path's length, or 0 with a log when there is no such path; a bad argument
// pushes nothing.
int UnitManager::GetCustomPathLength(lua_State* L)
{
    const int top = lua_gettop(L);
    std::string name;
    if (!LuaStackArgs{L}.String(&name)) {
        LogPrintf(g_Log, "Error at function UnitManager::GetCustomPathLength bad parameter 1, string expected. \n");
        return 0;
    }
    LuaCheckStackSize(L, "UnitManager::GetCustomPathLength", top - 1);
    if (CPath* path = FindCustomPath(name)) {
        lua_pushnumber(L, path->GetLength());
    } else {
        LogPrintf(g_Log, "Error at function UnitManager::GetCustomPathLength no path with name %s\n", name.c_str());
        lua_pushnumber(L, 0);
    }
    return 1;
}

int UnitManager::SetUsageFrustumCulling(lua_State* L)
{
    const int top = lua_gettop(L);
    bool on = false;
    if (!LuaStackArgs{L}.Boolean(&on)) {
        LogPrintf(g_Log, "Error at function UnitManager::SetUsageFrustumCulling() bad parameter 1, boolean expected.\n");
        return 0;
    }
    // Only the units present now change; AddUnitInternal does not apply this to later units.
    for (const auto& unit : m_Units)
        unit->EnableFrustumCulling(on);
    LuaCheckStackSize(L, "UnitManager::SetUsageFrustumCulling", top - 1);
    return 0;
}

int UnitManager::SetBoundingBoxScale(lua_State* L)
{
    const int top = lua_gettop(L);
    float scale = 1.0f;
    if (!LuaStackArgs{L}.Float(&scale)) {
        LogPrintf(g_Log, "Error at function UnitManager::SetBoundingBoxScale() bad parameter 1 number expected.\n");
        return 0;
    }
    // Each current unit takes the scale and recomputes its box; later units are not touched.
    for (const auto& unit : m_Units) {
        unit->m_fBoundingBoxScale = scale;
        unit->UpdateBoundingBox();
    }
    LuaCheckStackSize(L, "UnitManager::SetBoundingBoxScale", top - 1);
    return 0;
}

// Clones the unit's model dummy tree with postfix, after checking that the unit exists, the
// postfix is not empty and no unit already has the resulting name.
void UnitManager::CloneUnitHierarchy(const std::string& name, const std::string& postfix)
{
    CUnit* unit = FindUnit(name);
    if (!unit) {
        LogPrintf(g_Log, "Error at function UnitManager::CloneUnitHierarchy no unit with name %s.\n", name.c_str());
        return;
    }
    if (postfix.empty()) {
        LogPrintf(g_Log, "Error at function UnitManager::CloneUnitHierarchy bad clone name postfix (postfix is empty "
                         "string).\n");
        return;
    }
    if (FindUnit(name + postfix)) {
        LogPrintf(g_Log,
                  "Error at function UnitManager::CloneUnitHierarchy bad clone name postfix (unit with name %s already "
                  "exist).\n",
                  (name + postfix).c_str());
        return;
    }
    CloneObjectHierarchy(unit->m_pModelDummy, postfix);
}

// The clone's dummy and mesh names are the source's names plus postfix, so the clone succeeds only
// if the copied tree holds objects with those names. Its unit name is name plus postfix, and it
// then copies the source's settings.
CUnit* UnitManager::CloneUnit(const std::string& name, const std::string& postfix, const std::string& functionName,
                              lua_State* L)
{
    CUnit* source = FindUnit(name);
    if (!source) {
        LogPrintf(g_Log, "Error at function UnitManager::Clone no unit with name %s.\n", name.c_str());
        return nullptr;
    }
    if (postfix.empty()) {
        LogPrintf(g_Log, "Error at function UnitManager::Clone bad clone name postfix (postfix is empty string).\n");
        return nullptr;
    }
    if (functionName.empty()) {
        LogPrintf(g_Log,
                  "Error at function UnitManager::Clone bad AI function name (AI function name is empty string).\n");
        return nullptr;
    }
    if (FindUnit(name + postfix)) {
        LogPrintf(g_Log, "Error at function UnitManager::Clone bad clone name postfix (unit with name %s already exist).\n",
                  (name + postfix).c_str());
        return nullptr;
    }
    // The source may end while its clone is made (its script runs): keep it for the copy.
    std::shared_ptr<CUnit> keep;
    for (const auto& unit : m_Units)
        if (unit.get() == source)
            keep = unit;
    const std::string dummyName = (source->m_pModelDummy ? source->m_pModelDummy->GetName() : "") + postfix;
    const std::string meshName = (source->m_pGeomObject ? source->m_pGeomObject->GetName() : "") + postfix;
    CloneUnitHierarchy(name, postfix);
    CUnit* clone = AddUnitInternal(dummyName, meshName, name + postfix, functionName, L);
    if (clone)
        clone->CopySettings(*keep);
    return clone;
}

int UnitManager::Clone(lua_State* L)
{
    const int top = lua_gettop(L);
    LuaStackArgs args{L};
    std::string function, postfix, name;
    const char* error = nullptr;
    // Arguments are read last first: function, postfix, name. The method pushes true only if a
    // clone was added, and false on bad arguments.
    if (!args.String(&function))
        error = "Error at function UnitManager::Clone() bad parameter 3 string expected.\n";
    else if (!args.String(&postfix))
        error = "Error at function UnitManager::Clone() bad parameter 2 string expected.\n";
    else if (!args.String(&name))
        error = "Error at function UnitManager::Clone() bad parameter 1 string expected.\n";
    if (error) {
        LogPrintf(g_Log, "%s", error);
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_pushboolean(L, CloneUnit(name, postfix, function, L) != nullptr);
    LuaCheckStackSize(L, "UnitManager::Clone", top - 3 + 1);
    return 1;
}

int UnitManager::AddNodesToCollectionByPosition(lua_State* L)
{
    const int top = lua_gettop(L);
    LuaStackArgs args{L};
    float radius = 0.0f;
    D3DXVECTOR3 point;
    std::string name;
    // Arguments come off the top: radius, z, y, x, collection name, so a script passes name, x, y,
    // z, radius. A missing collection is created; bad arguments or no surface return silently.
    if (!args.Float(&radius) || !args.Float(&point.z) || !args.Float(&point.y) || !args.Float(&point.x) ||
        !args.String(&name) || !m_pSurface)
        return 0;
    NodeCollection* collection = m_pSurface->FindNodeCollection(name);
    if (!collection)
        collection = m_pSurface->AddNodeCollection(name);
    collection->AddNodes(point, radius);
    LuaCheckStackSize(L, "UnitManager::AddNodesToCollectionByPosition", top - 5);
    return 0;
}

int UnitManager::AddNodesToCollectionByBoundingBox(lua_State* L)
{
    const int top = lua_gettop(L);
    LuaStackArgs args{L};
    std::string objectName, name;
    // Arguments are read last first, so a script passes collection name, then object name.
    if (!args.String(&objectName) || !args.String(&name))
        return 0;
    if (m_pScene && m_pScene->GetGeomObject(objectName)) {
        if (m_pSurface && !m_pSurface->FindNodeCollection(name))
            m_pSurface->AddNodeCollection(name);
        LogPrintf(g_Log, "NodeCollection::AddNodes(GeomObject* _pAreaBoundingBox) not implemented. \n");
    } else {
        LogPrintf(g_Log, "Error at UnitManager::AddNodesToCollectionByBoundingBox, no geom object with name %s.\n",
                  objectName.c_str());
    }
    LuaCheckStackSize(L, "UnitManager::AddNodesToCollectionByBoundingBox", top - 2);
    return 0;
}
