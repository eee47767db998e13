#include "Utils/Lua/LuaBind.h"

#include "Foundation/Log.h"

#include <cstring>

namespace LuaBind {

namespace {

// Marks the metatables of bound classes, so that other userdata are never taken for objects.
char kObjectMarker;

struct ObjectRef {
    void* pointer;
    const TypeNode* type;
};

// Pushes the metatable of a class (nil when the class is not registered in this state).
void PushClassMetatable(lua_State* L, const TypeNode* type)
{
    lua_pushlightuserdata(L, const_cast<TypeNode*>(type));
    lua_rawget(L, LUA_REGISTRYINDEX);
}

// The bound object at index, or null for any other value.
const ObjectRef* ToRef(lua_State* L, int index)
{
    auto* ref = static_cast<const ObjectRef*>(lua_touserdata(L, index));
    if (!ref || lua_objlen(L, index) != sizeof(ObjectRef) || !lua_getmetatable(L, index))
        return nullptr;
    lua_pushlightuserdata(L, &kObjectMarker);
    lua_rawget(L, -2);
    bool ours = lua_toboolean(L, -1);
    lua_pop(L, 2);
    return ours ? ref : nullptr;
}

int DefaultToString(lua_State* L)
{
    const ObjectRef* ref = ToRef(L, 1);
    if (!ref)
        return 0;
    std::string address = LuaPointerText(ref->pointer);
    lua_pushfstring(L, "%s (%s)", ref->type->name ? ref->type->name : "custom", address.c_str());
    return 1;
}

// The thread to use for a state's registry and calls: the one calling into C++ now when it belongs
// to the same state, else the state's main thread.
lua_State* ThreadFor(const std::shared_ptr<LuaStateLife>& life)
{
    lua_State* running = LuaCallScope::Current();
    if (running && LuaFindStateLife(running) == life)
        return running;
    return life->mainThread;
}

}  // namespace

void* CastTo(void* pointer, const TypeNode* from, const TypeNode* to)
{
    if (from == to)
        return pointer;
    for (const TypeNode::Base& base : from->bases) {
        if (void* cast = CastTo(base.cast(pointer), base.node, to))
            return cast;
    }
    return nullptr;
}

void PushObject(lua_State* L, void* pointer, const TypeNode* type)
{
    if (!pointer) {
        lua_pushnil(L);
        return;
    }
    PushClassMetatable(L, type);
    if (lua_isnil(L, -1))
        return;
    auto* ref = static_cast<ObjectRef*>(lua_newuserdata(L, sizeof(ObjectRef)));
    ref->pointer = pointer;
    ref->type = type;
    lua_insert(L, -2);
    lua_setmetatable(L, -2);
}

void* ToObject(lua_State* L, int index, const TypeNode* type)
{
    const ObjectRef* ref = ToRef(L, index);
    return ref ? CastTo(ref->pointer, ref->type, type) : nullptr;
}

void Open(lua_State* L) { LuaOpenStateLife(L); }

LuaFunction::LuaFunction(lua_State* L, int index)
{
    m_pLife = LuaFindStateLife(L);
    if (!m_pLife) {
        bool mainThread = lua_pushthread(L) == 1;
        lua_pop(L, 1);
        if (!mainThread) {
            LogPrintf(g_Log, "FAILED to hold a Lua function: the state was not opened for bindings\n");
            return;
        }
        m_pLife = LuaOpenStateLife(L);
    }
    lua_pushvalue(L, index);
    m_Ref = luaL_ref(L, LUA_REGISTRYINDEX);
}

LuaFunction::LuaFunction(const LuaFunction& other) : m_pLife(other.m_pLife)
{
    if (!other.IsValid())
        return;
    lua_State* L = ThreadFor(m_pLife);
    lua_rawgeti(L, LUA_REGISTRYINDEX, other.m_Ref);
    m_Ref = luaL_ref(L, LUA_REGISTRYINDEX);
}

LuaFunction::LuaFunction(LuaFunction&& other) noexcept
    : m_pLife(std::move(other.m_pLife)), m_Ref(std::exchange(other.m_Ref, LUA_NOREF))
{
}

LuaFunction& LuaFunction::operator=(LuaFunction other) noexcept
{
    std::swap(m_pLife, other.m_pLife);
    std::swap(m_Ref, other.m_Ref);
    return *this;
}

LuaFunction::~LuaFunction() { Release(); }

void LuaFunction::Release()
{
    if (IsValid())
        luaL_unref(ThreadFor(m_pLife), LUA_REGISTRYINDEX, m_Ref);
    m_Ref = LUA_NOREF;
}

lua_State* LuaFunction::PrepareCall(int argumentCount) const
{
    if (!IsValid())
        return nullptr;
    lua_State* L = ThreadFor(m_pLife);
    if (!lua_checkstack(L, argumentCount + 1))
        return nullptr;
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_Ref);
    return L;
}

bool LuaFunction::FinishCall(lua_State* L, int argumentCount) const
{
    if (lua_pcall(L, argumentCount, 0, 0) == 0)
        return true;
    const char* message = lua_tostring(L, -1);
    LogPrintf(g_Log, "FAILED to run a Lua function: %s\n", message ? message : "(no message)");
    lua_pop(L, 1);
    return false;
}

namespace Detail {

void PushFunction(lua_State* L, const void* function, size_t size, lua_CFunction thunk, const char* name)
{
    std::memcpy(lua_newuserdata(L, size), function, size);
    lua_pushstring(L, name);
    lua_pushcclosure(L, thunk, 2);
}

void RegisterClass(lua_State* L, const TypeNode* type, const char* name, const std::vector<const TypeNode*>& bases)
{
    Open(L);
    PushClassMetatable(L, type);
    if (!lua_isnil(L, -1)) {
        // Registered again in the same state: the class keeps its table and methods.
        lua_getfield(L, -1, "__index");
        lua_setglobal(L, name);
        lua_pop(L, 1);
        return;
    }
    lua_pop(L, 1);

    lua_newtable(L);  // metatable
    lua_pushlightuserdata(L, &kObjectMarker);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_pushcfunction(L, DefaultToString);
    lua_setfield(L, -2, "__tostring");
    lua_newtable(L);  // methods
    for (const TypeNode* base : bases) {
        PushClassMetatable(L, base);
        if (lua_isnil(L, -1)) {
            LogPrintf(g_Log, "FAILED to give class %s its base %s: the base is not registered\n", name,
                      base->name ? base->name : "?");
            lua_pop(L, 1);
            continue;
        }
        lua_getfield(L, -1, "__tostring");
        lua_setfield(L, -4, "__tostring");
        lua_getfield(L, -1, "__index");
        lua_pushnil(L);
        while (lua_next(L, -2) != 0) {
            lua_pushvalue(L, -2);
            lua_insert(L, -2);
            lua_rawset(L, -6);
        }
        lua_pop(L, 2);
    }
    lua_pushvalue(L, -1);
    lua_setglobal(L, name);
    // Scripts asking for the metatable get the methods table: with the real one they could copy
    // the marker onto a userdata of their own and pass it off as an object.
    lua_pushvalue(L, -1);
    lua_setfield(L, -3, "__metatable");
    lua_setfield(L, -2, "__index");

    lua_pushlightuserdata(L, const_cast<TypeNode*>(type));
    lua_insert(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

void SetClassFunction(lua_State* L, const TypeNode* type, const char* field, bool metamethod)
{
    PushClassMetatable(L, type);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 2);
        return;
    }
    if (!metamethod)
        lua_getfield(L, -1, "__index");
    lua_pushvalue(L, metamethod ? -2 : -3);
    lua_setfield(L, -2, field);
    lua_pop(L, metamethod ? 2 : 3);
}

}  // namespace Detail

}  // namespace LuaBind
