#pragma once
// A small binding of engine classes into Lua, in the manner of luabind: member functions and free
// functions taking the object are called with their arguments converted from Lua, results converted
// back; classes may name base classes, whose methods they inherit and whose parameters accept them.
//
// Objects cross as plain pointers: Lua never owns or deletes them and nothing keeps one alive for a
// script, so the engine closes a state before it destroys what the state was given. Classes have no
// constructors in Lua. Arguments that do not fit raise a Lua error in the calling script, worded as
// luabind words it ("No matching overload found, candidates: ..."); a C++ exception thrown by a bound
// function becomes a Lua error with its text.
//
//   LuaBind::Class<Object>(L, "Object").Def("GetName", &Object::GetName);
//   LuaBind::Class<GeomObject, Object>(L, "GeomObject").Def("SetVisible", &GeomObject::SetVisible);
//
// A base class is registered before the classes derived from it, and fully defined first: a derived
// class copies the base's methods when it is registered.

#include "Utils/Lua/LuaState.h"

#include <lua.hpp>

#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace LuaBind {

// Per C++ type, process-wide: its Lua name and its direct bases with their pointer casts.
struct TypeNode {
    struct Base {
        const TypeNode* node;
        void* (*cast)(void*);
    };
    const char* name = nullptr;
    std::vector<Base> bases;
};

template <class T>
TypeNode& TypeOf()
{
    static TypeNode node;
    return node;
}

// Converts a pointer of type from into a pointer of type to (to may be from or any base); null when
// the types are unrelated.
void* CastTo(void* pointer, const TypeNode* from, const TypeNode* to);

// Pushes a bound object (nil for a null pointer or a class not registered in this state).
void PushObject(lua_State* L, void* pointer, const TypeNode* type);
// The object at index as type, or null when it is no bound object or not of that type.
void* ToObject(lua_State* L, int index, const TypeNode* type);

template <class T>
void Push(lua_State* L, T* object)
{
    PushObject(L, const_cast<std::remove_cv_t<T>*>(object), &TypeOf<std::remove_cv_t<T>>());
}

template <class T>
T* ToObject(lua_State* L, int index)
{
    return static_cast<T*>(ToObject(L, index, &TypeOf<std::remove_cv_t<T>>()));
}

// Prepares a state for bound classes; call once on its main thread (Class does it too).
void Open(lua_State* L);

// A Lua function held by C++ through a registry reference. Copies take a reference of their own.
// Calls run on the Lua thread currently calling into C++ when there is one of the same state, else
// on the main thread; once the state is closed the function does nothing.
class LuaFunction {
public:
    LuaFunction() = default;
    LuaFunction(lua_State* L, int index);
    LuaFunction(const LuaFunction& other);
    LuaFunction(LuaFunction&& other) noexcept;
    LuaFunction& operator=(LuaFunction other) noexcept;
    ~LuaFunction();

    bool IsValid() const { return m_Ref != LUA_NOREF && m_pLife && m_pLife->alive; }

    // Calls the function with the arguments (numbers, booleans, strings); results are dropped. A Lua
    // error is logged and answered with false.
    template <class... A>
    bool operator()(const A&... args) const
    {
        lua_State* L = PrepareCall(static_cast<int>(sizeof...(A)));
        if (!L)
            return false;
        (PushValue(L, args), ...);
        return FinishCall(L, static_cast<int>(sizeof...(A)));
    }

private:
    lua_State* PrepareCall(int argumentCount) const;
    bool FinishCall(lua_State* L, int argumentCount) const;
    void Release();

    template <class V>
    static void PushValue(lua_State* L, const V& value)
    {
        if constexpr (std::is_same_v<V, bool>)
            lua_pushboolean(L, value);
        else if constexpr (std::is_arithmetic_v<V>)
            lua_pushnumber(L, static_cast<lua_Number>(value));
        else if constexpr (std::is_convertible_v<const V&, std::string_view>) {
            std::string_view text = value;
            lua_pushlstring(L, text.data(), text.size());
        } else
            static_assert(!sizeof(V), "unsupported argument type");
    }

    std::shared_ptr<LuaStateLife> m_pLife;
    int m_Ref = LUA_NOREF;
};

namespace Detail {

template <class T>
std::string TypeName()
{
    using D = std::remove_cv_t<std::remove_reference_t<T>>;
    if constexpr (std::is_void_v<D>)
        return "void";
    else if constexpr (std::is_same_v<D, bool>)
        return "bool";
    else if constexpr (std::is_arithmetic_v<D>)
        return std::is_floating_point_v<D> ? "float" : "int";
    else if constexpr (std::is_same_v<D, std::string>)
        return "std::string";
    else if constexpr (std::is_same_v<D, const char*>)
        return "char const*";
    else if constexpr (std::is_same_v<D, LuaFunction>)
        return "luabind::object";
    else if constexpr (std::is_pointer_v<D>) {
        const char* name = TypeOf<std::remove_cv_t<std::remove_pointer_t<D>>>().name;
        return std::string(name ? name : "custom") + "*";
    } else {
        const char* name = TypeOf<D>().name;
        return std::string(name ? name : "custom") + (std::is_reference_v<T> ? "&" : "");
    }
}

// Conversion of one parameter of declared type P.
template <class P>
struct Arg {
    using D = std::remove_cv_t<std::remove_reference_t<P>>;
    static constexpr bool kText = std::is_same_v<D, std::string> || std::is_same_v<D, const char*>;
    static constexpr bool kObjectPointer =
        std::is_pointer_v<D> && std::is_class_v<std::remove_cv_t<std::remove_pointer_t<D>>>;
    static constexpr bool kObjectRef = std::is_class_v<D> && !kText && !std::is_same_v<D, LuaFunction>;

    static bool Match(lua_State* L, int i)
    {
        if constexpr (std::is_same_v<D, bool>)
            return lua_type(L, i) == LUA_TBOOLEAN;
        else if constexpr (std::is_arithmetic_v<D>)
            return lua_type(L, i) == LUA_TNUMBER;
        else if constexpr (kText)
            return lua_type(L, i) == LUA_TSTRING;
        else if constexpr (std::is_same_v<D, LuaFunction>)
            return lua_type(L, i) == LUA_TFUNCTION;
        else if constexpr (kObjectPointer)
            return lua_isnil(L, i) || ToObject<std::remove_pointer_t<D>>(L, i);
        else if constexpr (kObjectRef)
            return ToObject<D>(L, i) != nullptr;
        else
            static_assert(!sizeof(P), "unsupported parameter type");
    }

    static auto Get(lua_State* L, int i)
    {
        if constexpr (std::is_same_v<D, bool>)
            return lua_toboolean(L, i) != 0;
        else if constexpr (std::is_integral_v<D>) {
            // Out-of-range numbers saturate instead of being undefined.
            lua_Number value = lua_tonumber(L, i);
            if (!(value == value))
                return D(0);
            if (value <= static_cast<lua_Number>(std::numeric_limits<D>::lowest()))
                return std::numeric_limits<D>::lowest();
            if (value >= static_cast<lua_Number>(std::numeric_limits<D>::max()))
                return std::numeric_limits<D>::max();
            return static_cast<D>(value);
        } else if constexpr (std::is_arithmetic_v<D>)
            return static_cast<D>(lua_tonumber(L, i));
        else if constexpr (std::is_same_v<D, std::string>) {
            size_t length = 0;
            const char* text = lua_tolstring(L, i, &length);
            return std::string(text, length);
        } else if constexpr (std::is_same_v<D, const char*>)
            return lua_tostring(L, i);
        else if constexpr (std::is_same_v<D, LuaFunction>)
            return LuaFunction(L, i);
        else if constexpr (kObjectPointer)
            return ToObject<std::remove_pointer_t<D>>(L, i);
        else
            return ToObject<D>(L, i);
    }

    template <class S>
    static decltype(auto) Pass(S& stored)
    {
        if constexpr (kObjectRef)
            return static_cast<P>(*stored);
        else
            return static_cast<P>(stored);
    }
};

template <class R>
int PushResult(lua_State* L, R&& value)
{
    using D = std::remove_cv_t<std::remove_reference_t<R>>;
    if constexpr (std::is_same_v<D, bool>)
        lua_pushboolean(L, value);
    else if constexpr (std::is_arithmetic_v<D>)
        lua_pushnumber(L, static_cast<lua_Number>(value));
    else if constexpr (std::is_same_v<D, std::string>)
        lua_pushlstring(L, value.data(), value.size());
    else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>) {
        if (value)
            lua_pushstring(L, value);
        else
            lua_pushnil(L);
    } else if constexpr (std::is_pointer_v<D>)
        Push(L, value);
    else if constexpr (std::is_lvalue_reference_v<R> && std::is_class_v<D>)
        Push(L, &value);
    else
        static_assert(!sizeof(R), "unsupported result type");
    return 1;
}

// Member functions and free functions whose first parameter is the object (reference or pointer).
template <class F>
struct Signature;

template <class R, class C, class... A>
struct Signature<R (C::*)(A...)> {
    using Result = R;
    using Self = C;
    using Args = std::tuple<A...>;
    template <class... V>
    static decltype(auto) Call(R (C::*f)(A...), C* self, V&&... values)
    {
        return (self->*f)(std::forward<V>(values)...);
    }
};

template <class R, class C, class... A>
struct Signature<R (C::*)(A...) const> {
    using Result = R;
    using Self = C;
    using Args = std::tuple<A...>;
    template <class... V>
    static decltype(auto) Call(R (C::*f)(A...) const, C* self, V&&... values)
    {
        return (self->*f)(std::forward<V>(values)...);
    }
};

template <class R, class S, class... A>
struct Signature<R (*)(S, A...)> {
    using Result = R;
    using Self = std::remove_cv_t<std::remove_pointer_t<std::remove_reference_t<S>>>;
    using Args = std::tuple<A...>;
    template <class... V>
    static decltype(auto) Call(R (*f)(S, A...), Self* self, V&&... values)
    {
        if constexpr (std::is_pointer_v<S>)
            return f(self, std::forward<V>(values)...);
        else
            return f(*self, std::forward<V>(values)...);
    }
};

template <class F, size_t... I>
bool ArgumentsMatch(lua_State* L, std::index_sequence<I...>)
{
    using Args = typename Signature<F>::Args;
    constexpr int count = static_cast<int>(sizeof...(I));
    return lua_gettop(L) == count + 1 && ToObject<typename Signature<F>::Self>(L, 1) &&
           (Arg<std::tuple_element_t<I, Args>>::Match(L, static_cast<int>(I) + 2) && ...);
}

template <class F, size_t... I>
std::string Candidate(const char* name, std::index_sequence<I...>)
{
    using Sig = Signature<F>;
    std::string text = TypeName<typename Sig::Result>() + " " + name + "(" + TypeName<typename Sig::Self&>();
    ((text += "," + TypeName<std::tuple_element_t<I, typename Sig::Args>>()), ...);
    return text + ")";
}

template <class F, size_t... I>
int Invoke(lua_State* L, const F& f, std::index_sequence<I...>)
{
    using Sig = Signature<F>;
    using Args = typename Sig::Args;
    auto* self = ToObject<typename Sig::Self>(L, 1);
    std::tuple<decltype(Arg<std::tuple_element_t<I, Args>>::Get(L, 1))...> values{
        Arg<std::tuple_element_t<I, Args>>::Get(L, static_cast<int>(I) + 2)...};
    if constexpr (std::is_void_v<typename Sig::Result>) {
        Sig::Call(f, self, Arg<std::tuple_element_t<I, Args>>::Pass(std::get<I>(values))...);
        return 0;
    } else {
        return PushResult<typename Sig::Result>(
            L, Sig::Call(f, self, Arg<std::tuple_element_t<I, Args>>::Pass(std::get<I>(values))...));
    }
}

// The closure of one bound function: upvalue 1 holds the function, upvalue 2 its Lua name.
template <class F>
int Thunk(lua_State* L)
{
    const F& f = *static_cast<const F*>(lua_touserdata(L, lua_upvalueindex(1)));
    constexpr auto indices = std::make_index_sequence<std::tuple_size_v<typename Signature<F>::Args>>();
    {
        LuaCallScope calling(L);
        if (ArgumentsMatch<F>(L, indices)) {
            try {
                const int results = Invoke(L, f, indices);
                calling.Returned();
                return results;
            } catch (const std::exception& e) {
                lua_pushstring(L, e.what());
            }
        } else {
            std::string message = "No matching overload found, candidates:\n" +
                                  Candidate<F>(lua_tostring(L, lua_upvalueindex(2)), indices);
            lua_pushlstring(L, message.data(), message.size());
        }
    }
    // Raised only after every C++ object of the call is gone.
    return lua_error(L);
}

void PushFunction(lua_State* L, const void* function, size_t size, lua_CFunction thunk, const char* name);
void RegisterClass(lua_State* L, const TypeNode* type, const char* name, const std::vector<const TypeNode*>& bases);
void SetClassFunction(lua_State* L, const TypeNode* type, const char* field, bool metamethod);

template <class D, class B>
void* Upcast(void* pointer)
{
    return static_cast<B*>(static_cast<D*>(pointer));
}

}  // namespace Detail

template <class T, class... Bases>
class Class {
public:
    Class(lua_State* L, const char* name) : m_pState(L)
    {
        static_assert((std::is_base_of_v<Bases, T> && ...), "a base class must be a base of the class");
        TypeNode& node = TypeOf<T>();
        node.name = name;
        node.bases = {TypeNode::Base{&TypeOf<Bases>(), &Detail::Upcast<T, Bases>}...};
        Detail::RegisterClass(L, &node, name, {&TypeOf<Bases>()...});
    }

    // A member function of T (or of a base), or a free function taking T& or T* first.
    template <class F>
    Class& Def(const char* name, F function)
    {
        static_assert(std::is_base_of_v<typename Detail::Signature<F>::Self, T>,
                      "the function must take the class or one of its bases");
        Detail::PushFunction(m_pState, &function, sizeof(F), &Detail::Thunk<F>, name);
        Detail::SetClassFunction(m_pState, &TypeOf<T>(), name, false);
        return *this;
    }

    // The text of tostring(object): a function of the object returning a string.
    template <class F>
    Class& ToString(F function)
    {
        Detail::PushFunction(m_pState, &function, sizeof(F), &Detail::Thunk<F>, "__tostring");
        Detail::SetClassFunction(m_pState, &TypeOf<T>(), "__tostring", true);
        return *this;
    }

private:
    lua_State* m_pState;
};

}  // namespace LuaBind
