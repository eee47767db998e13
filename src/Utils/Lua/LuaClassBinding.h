#pragma once
// Script classes with hand-written native methods: the scene faces (lua_Proxy, lua_Scene,
// lua_Object, lua_GeomObject) and the people's classes (Unit, UnitManager).
//
// A class T is a global table of methods, callable as a constructor (T() and T.new()). An instance
// is a userdata holding the native object and a registry reference to the instance's own field
// table: scripts may store fields on any object, and method names win over fields.
//
// Ownership: the handle holds the object through a shared pointer, and so may C++ owners (a scene
// face's list of objects, the proxy's named scenes). The object goes when the last of them lets go,
// whichever side that is, so neither a collected handle nor a C++ owner can free an object the
// other still uses, and nothing is freed twice.
//
// T provides `static constexpr char kLuaClassName[]` and a constructor taking the Lua state or a
// default constructor (used when a script constructs it).

#include "Utils/Lua/LuaState.h"

#include <lua.hpp>

#include <exception>
#include <initializer_list>
#include <memory>
#include <new>
#include <type_traits>

template <class T>
struct LuaMethodEntry {
    const char* name;                // null ends a method table
    int (T::*function)(lua_State*);  // sees its own arguments from index 1; returns its result count
};

template <class T>
struct LuaObjectHandle {
    std::shared_ptr<T> object;
    int fieldRef = LUA_NOREF;  // the instance's own table, in the registry
};

template <class T>
class LuaClassBinding {
public:
    // Builds the class in the state. The methods table is a global named like the class; its
    // metatable makes the global callable as constructor. methods may be null (no native methods).
    // Each state keeps its own methods table, found through an upvalue of the index function, so
    // the class can live in several states at once. The method tables are static: the closures
    // point into them. moreMethods, when given, adds a second table (a class whose methods are
    // spread over several source files); on equal names the later row wins.
    static void Register(lua_State* L, const LuaMethodEntry<T>* methods, const LuaMethodEntry<T>* moreMethods = nullptr)
    {
        lua_newtable(L);  // methods table
        int methodsIndex = lua_gettop(L);
        luaL_newmetatable(L, T::kLuaClassName);
        int metaIndex = lua_gettop(L);

        lua_pushvalue(L, methodsIndex);
        lua_setglobal(L, T::kLuaClassName);

        // Scripts asking for the metatable get the methods table.
        lua_pushvalue(L, methodsIndex);
        lua_setfield(L, metaIndex, "__metatable");
        lua_pushvalue(L, methodsIndex);
        lua_pushcclosure(L, Index, 1);
        lua_setfield(L, metaIndex, "__index");
        lua_pushcfunction(L, NewIndex);
        lua_setfield(L, metaIndex, "__newindex");
        lua_pushcfunction(L, ToString);
        lua_setfield(L, metaIndex, "__tostring");
        lua_pushcfunction(L, Collect);
        lua_setfield(L, metaIndex, "__gc");

        lua_newtable(L);
        lua_pushcfunction(L, New);
        lua_setfield(L, -2, "__call");
        lua_setmetatable(L, methodsIndex);
        lua_pushcfunction(L, New);
        lua_setfield(L, methodsIndex, "new");

        for (const LuaMethodEntry<T>* table : {methods, moreMethods}) {
            for (const LuaMethodEntry<T>* entry = table; entry && entry->name; ++entry) {
                lua_pushlightuserdata(L, const_cast<LuaMethodEntry<T>*>(entry));
                lua_pushcclosure(L, CallMethod, 1);
                lua_setfield(L, methodsIndex, entry->name);
            }
        }
        lua_pop(L, 2);
    }

    // The constructor behind T(...) and T.new(...): arguments are ignored.
    static int New(lua_State* L)
    {
        if (lua_gettop(L) > 0)
            lua_remove(L, 1);
        std::shared_ptr<T> object;
        bool failed = false;
        try {
            if constexpr (std::is_constructible_v<T, lua_State*>)
                object = std::make_shared<T>(L);
            else
                object = std::make_shared<T>();
        } catch (const std::exception& e) {
            lua_pushfstring(L, "%s: %s", T::kLuaClassName, e.what());
            failed = true;
        }
        if (failed)
            return lua_error(L);
        Push(L, std::move(object));
        return 1;
    }

    // Pushes a new handle sharing the object. Pushes nil when the class is not registered here.
    static void Push(lua_State* L, std::shared_ptr<T> object)
    {
        luaL_getmetatable(L, T::kLuaClassName);
        if (lua_isnil(L, -1))
            return;
        auto* handle = new (lua_newuserdata(L, sizeof(LuaObjectHandle<T>))) LuaObjectHandle<T>;
        lua_insert(L, -2);
        lua_setmetatable(L, -2);  // from here on the collector releases whatever the handle holds
        handle->object = std::move(object);
        lua_newtable(L);
        handle->fieldRef = luaL_ref(L, LUA_REGISTRYINDEX);
    }

    // The object of a handle of this class at index, or null (wrong type, or not a handle).
    static std::shared_ptr<T> Get(lua_State* L, int index)
    {
        LuaObjectHandle<T>* handle = TestHandle(L, index);
        return handle ? handle->object : nullptr;
    }

    // Empties the handle at index (of this class): its methods are refused from then on, and its
    // collection frees nothing. Other handles of the object are untouched.
    static void Release(lua_State* L, int index)
    {
        if (LuaObjectHandle<T>* handle = TestHandle(L, index))
            handle->object.reset();
    }

private:
    static LuaObjectHandle<T>* TestHandle(lua_State* L, int index)
    {
        void* memory = lua_touserdata(L, index);
        if (!memory || !lua_getmetatable(L, index))
            return nullptr;
        luaL_getmetatable(L, T::kLuaClassName);
        bool same = lua_rawequal(L, -1, -2);
        lua_pop(L, 2);
        return same ? static_cast<LuaObjectHandle<T>*>(memory) : nullptr;
    }

    static int CallMethod(lua_State* L)
    {
        auto* handle = static_cast<LuaObjectHandle<T>*>(luaL_checkudata(L, 1, T::kLuaClassName));
        if (!handle->object)
            return luaL_error(L, "%s: the object is gone", T::kLuaClassName);
        // An object that ended while handles to it lived (a person deleted from its crowd).
        if constexpr (requires(const T& t) { t.HasEnded(); }) {
            if (handle->object->HasEnded())
                return luaL_error(L, "%s: the object is gone", T::kLuaClassName);
        }
        const auto* entry = static_cast<const LuaMethodEntry<T>*>(lua_touserdata(L, lua_upvalueindex(1)));
        // Kept for the length of the call, even if the method drops the last other owner.
        std::shared_ptr<T> object = handle->object;
        lua_remove(L, 1);
        int results = 0;
        bool failed = false;
        try {
            LuaCallScope calling(L);
            results = (object.get()->*entry->function)(L);
            calling.Returned();
        } catch (const std::exception& e) {
            lua_pushfstring(L, "%s.%s: %s", T::kLuaClassName, entry->name, e.what());
            failed = true;
        }
        if (failed) {
            object.reset();
            return lua_error(L);
        }
        return results;
    }

    static int Index(lua_State* L)
    {
        auto* handle = static_cast<LuaObjectHandle<T>*>(luaL_checkudata(L, 1, T::kLuaClassName));
        lua_pushvalue(L, 2);
        lua_gettable(L, lua_upvalueindex(1));
        if (!lua_isnil(L, -1))
            return 1;
        lua_pop(L, 1);
        lua_rawgeti(L, LUA_REGISTRYINDEX, handle->fieldRef);
        if (!lua_istable(L, -1)) {
            lua_pushnil(L);
            return 1;
        }
        lua_pushvalue(L, 2);
        lua_gettable(L, -2);
        return 1;
    }

    static int NewIndex(lua_State* L)
    {
        auto* handle = static_cast<LuaObjectHandle<T>*>(luaL_checkudata(L, 1, T::kLuaClassName));
        lua_rawgeti(L, LUA_REGISTRYINDEX, handle->fieldRef);
        if (lua_istable(L, -1)) {
            lua_pushvalue(L, 2);
            lua_pushvalue(L, 3);
            lua_settable(L, -3);
        }
        lua_settop(L, 0);
        return 0;
    }

    static int ToString(lua_State* L)
    {
        auto* handle = static_cast<LuaObjectHandle<T>*>(luaL_checkudata(L, 1, T::kLuaClassName));
        std::string address = LuaPointerText(handle->object.get());
        lua_pushfstring(L, "%s (%s)", T::kLuaClassName, address.c_str());
        return 1;
    }

    // Idempotent: the handle is left empty, so a second call finds nothing to release.
    static int Collect(lua_State* L)
    {
        auto* handle = static_cast<LuaObjectHandle<T>*>(lua_touserdata(L, 1));
        if (!handle)
            return 0;
        if (handle->fieldRef != LUA_NOREF) {
            luaL_unref(L, LUA_REGISTRYINDEX, handle->fieldRef);
            handle->fieldRef = LUA_NOREF;
        }
        handle->object.reset();
        return 0;
    }
};
