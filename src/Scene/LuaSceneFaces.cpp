/*
 * Binds scene objects to Lua: the method tables of the Object, GeomObject and Scene faces, their
 * registration, and the methods themselves. A Scene face looks objects up by name and makes a face
 * for an object the first time one is asked for. The new face's userdata is held in the registry
 * (m_HandleRef) so that later look-ups push the same Lua value, is stored as the global of the
 * object's name when that global is free, and the face is kept in the scene face's m_Objects. Each
 * script-facing object method here starts with HasObject. Arguments come off the top of the stack
 * through LuaStackArgs, so each method reads its last script argument first, and a refusal logs
 * the message together with the object's name.
 */
#include "Scene/LuaSceneFaces.h"

#include "Foundation/Log.h"
#include "Graphics/Material.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"
#include "Utils/Lua/LuaStackArgs.h"
#include "Scene/ObjectPattern.h"

#include <cstdarg>
#include <cstdio>
#include <map>
#include <string_view>


namespace {

// Null-terminated table from script name to method. "StartUnblockedAnimation" is bound to the same
// StartAnimation as "StartAnimation", so the two behave alike.
const LuaMethodEntry<lua_Object> kObjectMethods[] = {
    {"GetPosition", &lua_Object::GetPosition},
    {"SetPosition", &lua_Object::SetPosition},
    {"AddAnimation", &lua_Object::AddAnimation},
    {"StartAnimation", &lua_Object::StartAnimation},
    {"StopAnimation", &lua_Object::StopAnimation},
    {"Link", &lua_Object::Link},
    {"Unlink", &lua_Object::Unlink},
    {"Clone", &lua_Object::Clone},
    {"GetName", &lua_Object::GetName},
    {"IsAnimationStarted", &lua_Object::IsAnimationStarted},
    {"StartUnblockedAnimation", &lua_Object::StartAnimation},
    {"OutputDebugInfo", &lua_Object::OutputDebugInfo},
    {"SetBoundingBoxSize", &lua_Object::SetBoundingBoxSize},
    {"SetStartAnimationFromParent", &lua_Object::SetStartAnimationFromParent},
    {"GetDistanceToUnit", &lua_Object::GetDistanceToUnit},
    {"GetDistanceToCamera", &lua_Object::GetDistanceToCamera},
    {"SetAnimationSpeed", &lua_Object::SetAnimationSpeed},
    {"PrintHierarchyToLog", &lua_Object::PrintHierarchyToLog},
    {"SetMatrixFromObject", &lua_Object::SetMatrixFromObject},
    {"SetMatrixFromObjectAbs", &lua_Object::SetMatrixFromObjectAbs},
    {"RotateX", &lua_Object::RotateX},
    {"RotateY", &lua_Object::RotateY},
    {"RotateZ", &lua_Object::RotateZ},
    {"RotateParentZ", &lua_Object::RotateParentZ},
    {"SetScale", &lua_Object::SetScale},
    {"GetEulerAngles", &lua_Object::GetEulerAngles},
    {"GetParentName", &lua_Object::GetParentName},
    {nullptr, nullptr},
};

// The geom face's own list of entries. Here "Clone" is lua_GeomObject::Clone, which also takes a
// parent name.
const LuaMethodEntry<lua_GeomObject> kGeomObjectMethods[] = {
    {"GetPosition", &lua_GeomObject::GetPosition},
    {"SetPosition", &lua_GeomObject::SetPosition},
    {"AddAnimation", &lua_GeomObject::AddAnimation},
    {"StartAnimation", &lua_GeomObject::StartAnimation},
    {"StopAnimation", &lua_GeomObject::StopAnimation},
    {"Link", &lua_GeomObject::Link},
    {"Unlink", &lua_GeomObject::Unlink},
    {"Clone", &lua_GeomObject::Clone},
    {"IsVisible", &lua_GeomObject::IsVisible},
    {"SetVisible", &lua_GeomObject::SetVisible},
    {"AddMeshAnimation", &lua_GeomObject::AddMeshAnimation},
    {"AddSkeletalAnimation", &lua_GeomObject::AddSkeletalAnimation},
    {"GetName", &lua_GeomObject::GetName},
    {"IsAnimationStarted", &lua_GeomObject::IsAnimationStarted},
    {"StartUnblockedAnimation", &lua_GeomObject::StartAnimation},
    {"SetStartAnimationFromParent", &lua_GeomObject::SetStartAnimationFromParent},
    {"SetMaterial", &lua_GeomObject::SetMaterial},
    {"GetMaterialName", &lua_GeomObject::GetMaterialName},
    {"GetDistanceToUnit", &lua_GeomObject::GetDistanceToUnit},
    {"GetEulerAngles", &lua_GeomObject::GetEulerAngles},
    {"GetParentName", &lua_GeomObject::GetParentName},
    {nullptr, nullptr},
};

// The Scene face's methods, in the same null-terminated form.
const LuaMethodEntry<lua_Scene> kSceneMethods[] = {
    {"GetObject", &lua_Scene::GetObject},
    {"GetGeomObject", &lua_Scene::GetGeomObject},
    {"FillTableWithObjectNames", &lua_Scene::FillTableWithObjectNames},
    {"FillTableWithGeomObjectNames", &lua_Scene::FillTableWithGeomObjectNames},
    {"CloneUnitObject", &lua_Scene::CloneUnitObject},
    {"HasObject", &lua_Scene::HasObject},
    {nullptr, nullptr},
};

// Makes a negative index absolute so it still names the same slot after later pushes. Positive
// indices and pseudo-indices (LUA_REGISTRYINDEX and below) pass through unchanged. Example: with 5
// values on the stack, -1 becomes 5.
int AbsoluteIndex(lua_State* L, int index)
{
    return index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + index + 1;
}

// True when the value is userdata of either face class, meaning one of the two bindings returns a
// face for it.
bool IsFace(lua_State* L, int index)
{
    return LuaClassBinding<lua_Object>::Get(L, index) || LuaClassBinding<lua_GeomObject>::Get(L, index);
}

// Object names come from the packs: a face takes the global of its name only where that global is
// free (nil) or another face. Script values, libraries, "Proxy" or "Vector" stay.
void StoreFaceGlobal(lua_State* L, const std::string& name, int index)
{
    // Made absolute first because lua_getglobal pushes a value, after which -1 would name the
    // global just read instead of the face.
    index = AbsoluteIndex(L, index);
    lua_getglobal(L, name.c_str());
    // A global that already holds a face counts as free, so a face made later for the same name
    // replaces the older one in the global.
    const bool free = lua_isnil(L, -1) || IsFace(L, -1);
    lua_pop(L, 1);
    if (!free) {
        LogPrintf(g_Log, "Warning: the script global \"%s\" stays; the object of that name is not stored there\n",
                  name.c_str());
        return;
    }
    lua_pushvalue(L, index);
    lua_setglobal(L, name.c_str());
}

// Pushes the userdata kept under the face's registry reference, so repeated look-ups of one object
// hand the script the same value.
void PushFace(lua_State* L, const lua_Object& face)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, face.m_HandleRef);
}

// Leaves the new userdata on top as the caller's result. If the class is not registered, Push
// leaves nil, and that nil is the result: the face is dropped and nothing is attached, referenced
// or listed.
template <class Face>
void MakeFace(lua_State* L, lua_Scene& scene, Object* object)
{
    auto face = std::make_shared<Face>();
    LuaClassBinding<Face>::Push(L, face);
    if (lua_isnil(L, -1))
        return;  // the class is not registered in this state
    face->Attach(object, scene.m_pScene);
    // luaL_ref pops what it references, so a copy is referenced and the original stays on the
    // stack for the script.
    lua_pushvalue(L, -1);
    face->m_HandleRef = luaL_ref(L, LUA_REGISTRYINDEX);
    StoreFaceGlobal(L, object->GetName(), -1);
    scene.m_Objects.push_back(std::move(face));
}

}  // namespace

// Registers the Scene class first, then Object, then GeomObject.
void RegisterSceneFaces(lua_State* L)
{
    lua_Scene::Register(L, kSceneMethods);
    lua_Object::Register(L);
    lua_GeomObject::Register(L);
}

// lua_Scene

namespace {

// The object name a look-up takes; false, logged, when it is missing or there is nothing to look in.
bool ReadObjectName(lua_State* L, std::string* name, bool haveScene)
{
    // Fails when the argument is not a string or when there is no scene. The log line names
    // Scene:GetObject even when GetGeomObject or HasObject is the caller.
    LuaStackArgs args{L};
    if (args.String(name) && haveScene)
        return true;
    LogPrintf(g_Log, "Error in function Scene:GetObject bad parameters\n");
    return false;
}

}  // namespace

// Looks in the faces already made first, by linear scan, and returns the first whose object has
// the name, which may be a geom face. Only when none matches does it consult the scene's name map
// and make a plain Object face. A missing name, or a null entry under it, is logged and gives nil.
int lua_Scene::GetObject(lua_State* L)
{
    std::string name;
    if (!ReadObjectName(L, &name, m_pScene != nullptr)) {
        lua_pushnil(L);
        return 1;
    }
    for (const auto& listed : m_Objects) {
        const auto& face = static_cast<const lua_Object&>(*listed);
        if (face.m_pObject && face.m_pObject->GetName() == name) {
            PushFace(L, face);
            return 1;
        }
    }
    auto it = m_pScene->m_Objects.find(name);
    if (it == m_pScene->m_Objects.end() || !it->second) {
        LogPrintf(g_Log, "Error in function Scene:GetObject() no object with name \"%s\"\n", name.c_str());
        lua_pushnil(L);
        return 1;
    }
    MakeFace<lua_Object>(L, *this, it->second);
    return 1;
}

// An existing face is reused only when m_Kind is 2, the geom kind as LogDeletion also treats it. A
// plain face under the same name is logged and the search goes on. So one object can end up with
// both faces, and the newer one takes over the global. A new face is made only for a scene entry
// of type kGeomObject.
int lua_Scene::GetGeomObject(lua_State* L)
{
    std::string name;
    if (!ReadObjectName(L, &name, m_pScene != nullptr)) {
        lua_pushnil(L);
        return 1;
    }
    for (const auto& listed : m_Objects) {
        const auto& face = static_cast<const lua_Object&>(*listed);
        if (!face.m_pObject || face.m_pObject->GetName() != name)
            continue;
        if (face.m_Kind == 2) {
            PushFace(L, face);
            return 1;
        }
        LogPrintf(g_Log, "Warning. There is object and GeomObject in scene with name \"%s\"\n", name.c_str());
    }
    auto it = m_pScene->m_Objects.find(name);
    if (it == m_pScene->m_Objects.end() || !it->second || it->second->GetType() != Object::kGeomObject) {
        LogPrintf(g_Log, "Error in function Scene:GetGeomObject() no object with name \"%s\"\n", name.c_str());
        lua_pushnil(L);
        return 1;
    }
    MakeFace<lua_GeomObject>(L, *this, it->second);
    return 1;
}

namespace {

// The length of a bone root's ending ("_Dummy01", "_Bip01") after at least one character of the
// name, else 0. A plain comparison: names come from scene files and may be of any length.
size_t BoneRootEnding(const std::string& name)
{
    // Example: "Hero_Bip01" (10 characters) ends in "_Bip01" (6), so the result is 6. "_Bip01" on
    // its own gives 0 because the name must be longer than the ending, and any name holding CR or
    // LF also gives 0.
    for (const std::string_view ending : {std::string_view("_Dummy01"), std::string_view("_Bip01")})
        if (name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0 &&
            name.find_first_of("\r\n") == std::string::npos)
            return ending.size();
    return 0;
}

// Expects (table, pattern). The pattern is popped first, then exactly the table must remain.
// luaL_checktype raises a Lua error when that value is not a table. Matching names fill the table
// from index 1 in the name map's order, and entries past the count are left as they were.
int FillTableWithNames(lua_Scene& face, lua_State* L, bool geomOnly, const char* function)
{
    LuaStackArgs args{L};
    std::string pattern;
    if (!args.String(&pattern)) {
        LogPrintf(g_Log, "Error at function %s bad parameter 1, expected string.\n", function);
        return 0;
    }
    // After the pattern is popped, a count other than one means extra or missing arguments: the
    // stack is cleared and nothing is returned.
    if (lua_gettop(L) != 1) {
        lua_settop(L, 0);
        LogPrintf(g_Log, "Error at function %s invalid parameter count.\n", function);
        return 0;
    }
    luaL_checktype(L, 1, LUA_TTABLE);
    // The pattern comes from a script and the names from a scene file: both are bounded before the
    // matcher sees them (ObjectPattern.h).
    std::regex expression;
    std::string refusal;
    if (!CompileScriptNamePattern(pattern, expression, refusal)) {
        // Patterns over 256 characters are logged cut, with "..." after them. A 300-character
        // pattern logs its first 256.
        const bool cut = pattern.size() > 256;
        LogPrintf(g_Log, "Error at function %s invalid pattern \"%s%s\": %s\n", function, pattern.substr(0, 256).c_str(),
                  cut ? "..." : "", refusal.c_str());
        // A refused pattern leaves the table untouched and returns 0 as the count.
        lua_settop(L, 0);
        lua_pushnumber(L, 0);
        return 1;
    }
    int count = 0;
    if (face.m_pScene)
        for (const auto& [name, object] : face.m_pScene->m_Objects) {
            if (!object || (geomOnly && object->GetType() != Object::kGeomObject) ||
                !MatchesScriptNamePattern(name, expression))
                continue;
            lua_pushstring(L, name.c_str());
            lua_rawseti(L, 1, ++count);
        }
    // The table is filled in place, so the count is the only value returned.
    lua_settop(L, 0);
    lua_pushnumber(L, count);
    return 1;
}

}  // namespace

int lua_Scene::FillTableWithObjectNames(lua_State* L)
{
    return FillTableWithNames(*this, L, false, "CUnit::FillTableWithObjects");
}

int lua_Scene::FillTableWithGeomObjectNames(lua_State* L)
{
    return FillTableWithNames(*this, L, true, "Scene::FillTableWithGeomObjectNames");
}

// Passes true for the scene test, so a missing scene gives false without a log line. Any map entry
// under the name counts, even one holding a null pointer.
int lua_Scene::HasObject(lua_State* L)
{
    std::string name;
    if (!ReadObjectName(L, &name, true)) {
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_pushboolean(L, m_pScene && m_pScene->m_Objects.count(name) ? 1 : 0);
    return 1;
}

// Arguments are (name, suffix[, ownVertexData]), read from the top. The optional third is read
// only when three or more values are on the stack, and it defaults to true.
int lua_Scene::CloneUnitObject(lua_State* L)
{
    LuaStackArgs args{L};
    bool ownVertexData = true;
    if (lua_gettop(L) >= 3)
        args.Boolean(&ownVertexData);
    std::string name, suffix;
    if (!args.String(&suffix)) {
        LogPrintf(g_Log, "Error at function Scene::CloneUnitObject bad parameter 2, expected string.\n");
        return 0;
    }
    if (!args.String(&name)) {
        LogPrintf(g_Log, "Error at function Scene::CloneUnitObject bad parameter 1, expected string.\n");
        return 0;
    }
    GeomObject* unit = m_pScene ? m_pScene->GetGeomObject(name) : nullptr;
    if (!unit) {
        LogPrintf(g_Log, "Error at function Scene::CloneUnitObject. Failed to find unit object %s in scene.\n",
                  name.c_str());
        return 0;
    }
    Object* root = unit->GetParent();
    // A unit's root is its dummy or bone root; the scene root itself is never copied.
    if (!root || root == m_pScene->m_pRoot || !root->GetParent()) {
        LogPrintf(g_Log, "Error at function Scene::CloneUnitObject. Unit object %s has no root of its own.\n",
                  name.c_str());
        return 0;
    }
    // Breadth-first list of the root's subtree: each node's children are appended to the end, so a
    // parent always comes before its descendants.
    std::vector<Object*> order{root};
    for (size_t i = 0; i < order.size(); ++i)
        order.insert(order.end(), order[i]->GetChildren().begin(), order[i]->GetChildren().end());
    std::map<Object*, GeomObject*> clones;
    // Parents come first in the list, so a geom parent's clone is already in clones when its
    // children are reached. Non-geom nodes are not copied, and the geom children under them are
    // linked to the original parent instead.
    for (Object* source : order) {
        if (source->GetType() != Object::kGeomObject)
            continue;
        auto* s = static_cast<GeomObject*>(source);
        auto parentClone = clones.find(s->GetParent());
        Object* newParent = parentClone != clones.end() ? parentClone->second : s->GetParent();
        GeomObject* c = GeomObject::Clone(s, suffix, m_pScene, newParent, false, ownVertexData, false, false);
        if (!c)
            continue;
        newParent->Link(c);
        // Puts the suffix before a bone-root ending: "Hero_Bip01" with "_2" becomes
        // "Hero_2_Bip01". Other clones keep the name Clone gave them.
        if (const size_t ending = BoneRootEnding(s->GetName()))
            c->m_Name = s->GetName().substr(0, s->GetName().size() - ending) + suffix +
                        s->GetName().substr(s->GetName().size() - ending);
        // A rejected clone is unlinked and deleted and not recorded. Its children then find no
        // parent clone and are hung under the source's parent.
        if (!m_pScene->AddObject(c)) {
            newParent->RemoveChild(c);
            delete c;
            continue;
        }
        clones[s] = c;
    }
    // Runs after the loop, once every clone exists, and appends the suffix to the bone names of
    // every clone mesh.
    for (const auto& [source, c] : clones)
        for (uint32_t i = 0; i < c->GetNumMeshes(); ++i)
            c->GetMesh(i)->AppendBoneNameSuffix(suffix);
    // Returns name + suffix whether or not the unit's own clone was added.
    lua_pushstring(L, (name + suffix).c_str());
    return 1;
}

// lua_Object

void lua_Object::Register(lua_State* L)
{
    LuaClassBinding<lua_Object>::Register(L, kObjectMethods);
}

lua_Object::~lua_Object()
{
    LogDeletion();
}

// Formats into a 512-byte buffer (vsnprintf cuts longer text), logs it, then logs a second line
// with the object's name, labelled by nameLine. Returns 0 so that callers can return it as the Lua
// result count.
int lua_Object::Refuse(NameLine nameLine, const char* format, ...) const
{
    char line[512];
    va_list values;
    va_start(values, format);
    std::vsnprintf(line, sizeof line, format, values);
    va_end(values);
    LogPrintf(g_Log, "%s", line);
    LogPrintf(g_Log, nameLine == kGeomObjectName ? "\tlua_GeomObject name: \"%s\"\n" : "\tObject name: \"%s\"\n",
              m_pObject ? m_pObject->GetName().c_str() : "");
    return 0;
}

// Builds {x, y, z} at indices 1 to 3. It gets the global Vector as its metatable only when that
// global is a table; otherwise it stays a plain table.
void lua_Object::PushVector(lua_State* L, float x, float y, float z)
{
    lua_createtable(L, 3, 0);
    const float values[3] = {x, y, z};
    for (int i = 0; i < 3; ++i) {
        lua_pushnumber(L, values[i]);
        lua_rawseti(L, -2, i + 1);
    }
    lua_getglobal(L, "Vector");
    if (lua_istable(L, -1))
        lua_setmetatable(L, -2);
    else
        lua_pop(L, 1);
}

// Logs only with the debug flag on and an object attached, and m_Kind 2 logs two lines. Detach
// calls this and then clears m_pObject, so a face that was detached is not logged again by its
// destructor.
void lua_Object::LogDeletion() const
{
    if (!m_bOutputDebugInfo || !m_pObject)
        return;
    const char* name = m_pObject->GetName().c_str();
    if (m_Kind == 2) {
        LogPrintf(g_Log, "\tLuaGeomObject \"%s\" deleted.\n", name);
        LogPrintf(g_Log, "\t\tLuaObject \"%s\" deleted.\n", name);
    } else {
        LogPrintf(g_Log, "\tLuaObject \"%s\" deleted.\n", name);
    }
}

// Sets no animation controller, yet HasObject needs one as well as the object.
void lua_Object::Attach(Object* object, Scene* scene)
{
    m_pObject = object;
    m_pScene = scene;
}

// After this, HasObject fails for every method of the face.
void lua_Object::Detach()
{
    // The scene's teardown is this face's deletion as far as the log goes.
    LogDeletion();
    m_pAnimationController.reset();
    m_pObject = nullptr;
    m_pScene = nullptr;
}

// Needs both the object and the animation controller. On failure it clears the whole stack, so the
// method returns no results and leaves nothing behind.
bool lua_Object::HasObject(lua_State* L, const char* function)
{
    if (m_pObject && m_pAnimationController)
        return true;
    LogPrintf(g_Log, "Error at function %s: %s has no object attached\n", function, kLuaClassName);
    lua_settop(L, 0);
    return false;
}

// No scene or parent test here: it reports the object's position through PushVector.
int lua_Object::GetPosition(lua_State* L)
{
    if (!HasObject(L, "lua_Object::GetPosition"))
        return 0;
    const D3DXVECTOR3* p = m_pObject->GetPosition();
    lua_settop(L, 0);  // arguments are not expected; the vector is the one result
    PushVector(L, p->x, p->y, p->z);
    return 1;
}

// Arguments (x, y, z), with z read first. The whole local matrix is replaced by a pure
// translation, which drops any rotation or scale. The world matrix is then recomputed from the
// parent's, or from null when there is no parent.
int lua_Object::SetPosition(lua_State* L)
{
    if (!HasObject(L, "lua_Object::SetPosition"))
        return 0;
    LuaStackArgs args{L};
    float x = 0, y = 0, z = 0;
    if (!args.Float(&z) || !args.Float(&y) || !args.Float(&x))
        return Refuse(kObjectName, "Object Error: bad parameters at function Object::SetPosition\n");
    D3DXMatrixTranslation(&m_pObject->m_LocalMatrix, x, y, z);
    if (m_pObject->m_bExternallyControlled)
        m_pObject->ReleaseExternalControl();
    const Object* parent = m_pObject->GetParent();
    m_pObject->UpdateWorldMatrix(parent ? &parent->m_WorldMatrix : nullptr);
    return 0;
}

// The controller reads its own arguments from the stack.
int lua_Object::AddAnimation(lua_State* L)
{
    if (HasObject(L, "lua_Object::AddAnimation"))
        m_pAnimationController->AddAnimation(L, m_pObject);
    return 0;
}

int lua_Object::StartAnimation(lua_State* L)
{
    if (HasObject(L, "lua_Object::StartAnimation"))
        m_pAnimationController->Start(L);
    return 0;
}

int lua_Object::StopAnimation(lua_State* L)
{
    if (HasObject(L, "lua_Object::StopAnimation"))
        m_pAnimationController->Stop(L);
    return 0;
}

int lua_Object::GetName(lua_State* L)
{
    if (!HasObject(L, "lua_Object::GetName"))
        return 0;
    lua_pushstring(L, m_pObject->GetName().c_str());
    return 1;
}

// A bad argument gives false rather than no result, so the script always gets a boolean.
int lua_Object::IsAnimationStarted(lua_State* L)
{
    if (!HasObject(L, "lua_Object::IsAnimationStarted"))
        return 0;
    LuaStackArgs args{L};
    std::string name;
    if (!args.String(&name)) {
        Refuse(kObjectName,
               "Object Error: bad parameter(1) at function lua_Object::IsAnimationStarted. expected string\n");
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_pushboolean(L, m_pAnimationController->IsAnimationStarted(name) ? 1 : 0);
    return 1;
}

// Arguments (name, speed), with the speed read first from the top.
int lua_Object::SetAnimationSpeed(lua_State* L)
{
    if (!HasObject(L, "lua_Object::SetAnimationSpeed"))
        return 0;
    LuaStackArgs args{L};
    float speed = 0;
    std::string name;
    if (!args.Float(&speed))
        return Refuse(kObjectName,
                      "Error: bad parameter(2) at function lua_Object::SetAnimationSpeeed. expected number\n");
    if (!args.String(&name))
        return Refuse(kObjectName,
                      "Error: bad parameter(1) at function lua_Object::SetAnimationSpeeed. expected string\n");
    m_pAnimationController->SetAnimationSpeed(name, speed);
    return 0;
}

int lua_Object::GetParentName(lua_State* L)
{
    if (!HasObject(L, "lua_Object::GetParentName"))
        return 0;
    lua_pushstring(L, m_pObject->GetParentName().c_str());
    return 1;
}

// The argument must be userdata on top; luaL_checkudata raises a Lua error if it is not of the
// unit class. A unit with no handle or no position gives 0, with the argument left below the
// result. Otherwise the argument is popped and the distance pushed, so the stack size ends at
// entry.
int lua_Object::GetDistanceToUnit(lua_State* L)
{
    if (!HasObject(L, "lua_Object::GetDistanceToUnit"))
        return 0;
    if (lua_gettop(L) < 1 || !lua_isuserdata(L, -1)) {
        Refuse(kObjectName, "Error at function lua_Object::GetDistanceToUnit bad parameter 1, expected unit.\n");
        lua_pushnumber(L, 0);
        return 1;
    }
    const int entry = lua_gettop(L);
    auto* handle =
        static_cast<LuaObjectHandle<ILuaUnitPosition>*>(luaL_checkudata(L, entry, ILuaUnitPosition::kLuaClassName));
    float x = 0, y = 0, z = 0;
    if (!handle->object || !handle->object->GetUnitPosition(&x, &y, &z)) {
        lua_pushnumber(L, 0);
        return 1;
    }
    lua_pop(L, 1);
    const D3DXVECTOR3* p = m_pObject->GetPosition();
    const D3DXVECTOR3 d(p->x - x, p->y - y, p->z - z);
    lua_pushnumber(L, D3DXVec3Length(&d));
    LuaCheckStackSize(L, "lua_Object::GetDistanceToUnit", entry);
    return 1;
}

// lua_GeomObject

void lua_GeomObject::Register(lua_State* L)
{
    LuaClassBinding<lua_GeomObject>::Register(L, kGeomObjectMethods);
}

lua_GeomObject::~lua_GeomObject() = default;  // the base logs both deletion lines

int lua_GeomObject::IsVisible(lua_State* L)
{
    if (!HasObject(L, "lua_GeomObject::IsVisible"))
        return 0;
    lua_pushboolean(L, m_pObject->IsVisible() ? 1 : 0);
    return 1;
}

// Sets the object's own flag directly, then calls SetVisible(visible, true) on each direct child
// of geom type. Non-geom children, and anything below them, are not visited here.
int lua_GeomObject::SetVisible(lua_State* L)
{
    if (!HasObject(L, "lua_GeomObject::SetVisible"))
        return 0;
    LuaStackArgs args{L};
    bool visible = false;
    if (!args.Boolean(&visible))
        return Refuse(kObjectName, "Object Error: bad parameters at function lua_GeomObject::SetVisible\n");
    auto* geom = static_cast<GeomObject*>(m_pObject);
    geom->m_bVisible = visible;
    for (Object* child : geom->GetChildren())
        if (child->GetType() == Object::kGeomObject)
            static_cast<GeomObject*>(child)->SetVisible(visible, true);
    return 0;
}

// Arguments (name, startFrame, endFrame), read from the end frame back.
int lua_GeomObject::AddMeshAnimation(lua_State* L)
{
    if (!HasObject(L, "lua_GeomObject::AddMeshAnimation"))
        return 0;
    const int entry = lua_gettop(L);
    LuaStackArgs args{L};
    int32_t startFrame = 0, endFrame = 0;
    std::string name;
    if (!args.Int(&endFrame) || !args.Int(&startFrame) || !args.String(&name))
        return Refuse(kGeomObjectName,
                      "lua_GeomObject Error: bad parameters at function lua_GeomObject::AddMeshAnimation\n");
    m_pAnimationController->AddMeshAnimation(name, static_cast<GeomObject*>(m_pObject), startFrame, endFrame);
    LuaCheckStackSize(L, "lua_GeomObject::AddMeshAnimation", entry - 3);
    return 0;
}

// Arguments (name, root, startFrame, endFrame), read from the end frame back.
int lua_GeomObject::AddSkeletalAnimation(lua_State* L)
{
    if (!HasObject(L, "lua_GeomObject::AddSkeletalAnimation"))
        return 0;
    const int entry = lua_gettop(L);
    LuaStackArgs args{L};
    int32_t startFrame = 0, endFrame = 0;
    std::string name, root;
    if (!args.Int(&endFrame) || !args.Int(&startFrame) || !args.String(&root) || !args.String(&name))
        return Refuse(kGeomObjectName,
                      "lua_GeomObject Error: bad parameters at function lua_GeomObject::AddSkeletalAnimation\n");
    m_pAnimationController->AddSkeletalAnimation(name, startFrame, endFrame, m_pScene, root, m_pObject->GetName());
    LuaCheckStackSize(L, "lua_GeomObject::AddSkeletalAnimation", entry - 4);
    return 0;
}

// The float index is cut toward zero through int64 (1.9 gives mesh 1), and a negative one wraps to
// a huge value that fails the range test. An index out of range returns "". With no meshes the log
// gives the range as [0, -1].
int lua_GeomObject::GetMaterialName(lua_State* L)
{
    if (!HasObject(L, "lua_GeomObject::GetMaterialName"))
        return 0;
    const int entry = lua_gettop(L);
    LuaStackArgs args{L};
    float index = 0;
    if (!args.Float(&index))
        return Refuse(kGeomObjectName,
            "lua_GeomObject Error: bad parameter 1 at function lua_GeomObject::GetMaterialName expected number.\n");
    auto* geom = static_cast<GeomObject*>(m_pObject);
    const uint32_t mesh = static_cast<uint32_t>(static_cast<int64_t>(index));
    if (mesh >= geom->GetNumMeshes()) {
        LogPrintf(g_Log, "Error at function lua_GeomObject::GetMaterialName, mesh number must be in range [%d, %d].\n",
                  0, int(geom->GetNumMeshes()) - 1);
        lua_pushstring(L, "");
        return 1;
    }
    Material* material = geom->GetMesh(mesh)->GetMaterial();
    lua_pushstring(L, material ? material->GetName().c_str() : "");
    LuaCheckStackSize(L, "lua_GeomObject::GetMaterialName", entry);
    return 1;
}

// Arguments (suffix, parentName). An unknown parent name gives a null newParent, which is passed
// on to Clone as it is. Nothing is returned to the script.
int lua_GeomObject::Clone(lua_State* L)
{
    if (!HasObject(L, "lua_GeomObject::Clone"))
        return 0;
    LuaStackArgs args{L};
    std::string suffix, parentName;
    if (!args.String(&parentName) || !args.String(&suffix) || !m_pScene)
        return Refuse(kObjectName, "Object Error: bad parameters at function lua_GeomObject::Clone\n");
    auto* geom = static_cast<GeomObject*>(m_pObject);
    auto parent = m_pScene->m_Objects.find(parentName);
    Object* newParent = parent != m_pScene->m_Objects.end() ? parent->second : nullptr;
    // Under itself or its own subtree the copy of the children would copy the copy again.
    if (newParent && (newParent == geom || geom->IsAncestorOf(newParent))) {
        LogPrintf(g_Log, "Error at function lua_GeomObject::Clone: \"%s\" cannot be cloned under its own subtree (\"%s\")\n",
                  geom->GetName().c_str(), parentName.c_str());
        return 0;
    }
    GeomObject::Clone(geom, suffix, m_pScene, newParent, false, true, true, true);
    return 0;
}

// Arguments (name, index). The material must exist in the scene before the mesh index is checked.
int lua_GeomObject::SetMaterial(lua_State* L)
{
    if (!HasObject(L, "lua_GeomObject::SetMaterial"))
        return 0;
    const int entry = lua_gettop(L);
    LuaStackArgs args{L};
    float index = 0;
    std::string name;
    if (!args.Float(&index))
        return Refuse(kGeomObjectName,
            "lua_GeomObject Error: bad parameter 2 at function lua_GeomObject::SetMaterial expected number.\n");
    if (!args.String(&name))
        return Refuse(kGeomObjectName,
            "lua_GeomObject Error: bad parameter 1 at function lua_GeomObject::SetMaterial expected string.\n");
    Material* material = m_pScene ? m_pScene->GetMaterial(name) : nullptr;
    if (!material)
        return Refuse(kGeomObjectName,
                      "Error at function lua_GeomObject::SetMaterial, no material with name %s.\n", name.c_str());
    auto* geom = static_cast<GeomObject*>(m_pObject);
    // A negative index turns into a very large one and so fails the range test.
    const uint32_t mesh = static_cast<uint32_t>(static_cast<int64_t>(index));
    if (mesh >= geom->GetNumMeshes())
        return Refuse(kGeomObjectName,
                      "Error at function lua_GeomObject::SetMaterial, mesh number must be in range [%d, %d].\n", 0,
                      int(geom->GetNumMeshes()) - 1);
    geom->GetMesh(mesh)->SetMaterial(material);
    LuaCheckStackSize(L, "lua_GeomObject::SetMaterial", entry - 2);
    return 0;
}
