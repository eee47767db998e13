/*
 * Checks how LuaClassBinding gives a C++ class to Lua scripts. FakeObject's methods go in
 * kFakeMethods, and ClassFaceTest registers them with a fresh state. Scripts run through RunLua,
 * which returns the error text or an empty string. The tests follow one object from its script
 * handles and native shared_ptr owners to its single deletion, and show that wrong receivers,
 * luaL_error, C++ exceptions and errors unwound through a method all come back as Lua errors.
 * FakeObject's static counters are shared by every instance and zeroed by the fixture, so each
 * test reads them from zero. The last test covers LuaPopString and LuaCheckStackSize.
 */
#include "Utils/Lua/LuaClassBinding.h"

#include "Utils/Lua/LuaProxy.h"
#include "Utils/Lua/LuaTestSupport.h"
#include "platform/system/Regex.h"
#include "platform/system/ThreadCpuClock.h"

#include <gtest/gtest.h>

#include <stdexcept>

using platform::system::MakeRegex;
using platform::system::RegexMatch;

namespace {

// A stand-in for the scene graph's lua_Object: a few methods in the calling convention of the
// script classes, and counters that show when the native object goes.
struct FakeObject : LuaSceneFace {
    // The class name scripts see: they call lua_Object to construct, compare metatables with it,
    // and find it at the front of tostring text and in "lua_Object expected" errors.
    static constexpr char kLuaClassName[] = "lua_Object";
    // Rises on each construction and falls on each destruction, so it counts objects not yet
    // deleted; s_Deleted counts destructions and shows that no object is deleted twice.
    static inline int s_Live = 0;
    static inline int s_Deleted = 0;

    FakeObject() { ++s_Live; }
    ~FakeObject() override
    {
        --s_Live;
        ++s_Deleted;
    }

    void DrawDebugInfo() override {}
    void Detach() override {}

    // Returns 1, the count of results pushed.
    int GetName(lua_State* L)
    {
        lua_pushstring(L, m_Name.c_str());
        return 1;
    }
    // Reads the topmost value, so a:SetBoundingBoxSize(12) stores 12.0f; an empty stack or a
    // non-number leaves the size at 50 and returns no results.
    int SetBoundingBoxSize(lua_State* L)
    {
        if (lua_gettop(L) < 1 || !lua_isnumber(L, -1))
            return 0;
        m_BoundingBox = static_cast<float>(lua_tonumber(L, -1));
        lua_remove(L, -1);
        return 0;
    }
    // luaL_error raises the Lua error and does not return; its message reaches the script's
    // caller.
    int Fail(lua_State* L) { return luaL_error(L, "failed inside"); }
    // The binding reports this exception as a Lua error prefixed with the class and method name,
    // "lua_Object.Throw: thrown inside".
    int Throw(lua_State*) { throw std::runtime_error("thrown inside"); }
    // Calls its argument unprotected: a script error inside it unwinds through this method.
    int Call(lua_State* L)
    {
        // A local with a destructor, live while the script error passes through this frame.
        std::string keep = "alive across the error";
        lua_call(L, 0, 0);
        // Runs only when the callback returns normally.
        m_Name = keep;
        return 0;
    }

    // Stands for long host work: takes its argument's seconds of the thread's processor time.
    int Work(lua_State* L)
    {
        // Counts the thread's processor time, so o:Work(0.1) spins until 0.1 more seconds have
        // been used; five such calls make 0.5 s, over the 0.2 s bound of the budget test, which
        // still passes because host time is left out.
        const double until = platform::system::ThreadCpuSeconds() + lua_tonumber(L, 1);
        while (platform::system::ThreadCpuSeconds() < until) {
        }
        return 0;
    }

    std::string m_Name = "unnamed";
    float m_BoundingBox = 50.0f;
};

// Lua method names paired with member functions; the closing null pair ends the list for Register.
const LuaMethodEntry<FakeObject> kFakeMethods[] = {
    {"GetName", &FakeObject::GetName},
    {"SetBoundingBoxSize", &FakeObject::SetBoundingBoxSize},
    {"Fail", &FakeObject::Fail},
    {"Throw", &FakeObject::Throw},
    {"Call", &FakeObject::Call},
    {"Work", &FakeObject::Work},
    {nullptr, nullptr},
};

struct ClassFaceTest : ::testing::Test {
    lua_State* L = luaL_newstate();

    // lua_Scene is registered too, so scripts can make scene handles for the wrong-receiver and
    // shared-owner tests; the counters are static and outlive each test, so they are zeroed here.
    ClassFaceTest()
    {
        luaL_openlibs(L);
        LuaClassBinding<FakeObject>::Register(L, kFakeMethods);
        lua_Scene::Register(L);
        FakeObject::s_Live = 0;
        FakeObject::s_Deleted = 0;
    }
    ~ClassFaceTest() override
    {
        // Close may already have closed the state and nulled L.
        if (L)
            lua_close(L);
    }
    // Closes the state before the test ends so the test can check what closing frees; nulling L
    // keeps the destructor from closing it a second time.
    void Close()
    {
        lua_close(L);
        L = nullptr;
    }
};

TEST_F(ClassFaceTest, ConstructionFieldsMethodsAndText)
{
    // Both constructor forms make distinct userdata; fields are per handle, so b does not see
    // a.Speed; assigning to a method name leaves the method readable; a function added to the
    // class table reaches b, made before it.
    ASSERT_EQ(RunLua(L, R"(
        a = lua_Object()
        b = lua_Object.new(1, 2)
        assert(type(a) == "userdata" and type(b) == "userdata" and a ~= b)
        assert(getmetatable(a) == lua_Object)
        assert(a.Speed == nil)
        a.Speed = 3
        assert(a.Speed == 3 and b.Speed == nil)
        a.GetName = 5  -- a method name always reads the method
        assert(type(a.GetName) == "function")
        assert(a:GetName() == "unnamed")
        a:SetBoundingBoxSize(12)
        function lua_Object:Describe() return "object " .. self:GetName() end
        assert(b:Describe() == "object unnamed")
        text = tostring(a)
    )"),
              "");
    // tostring gives the class name and 16 upper-case hex digits in parentheses.
    EXPECT_TRUE(RegexMatch(GlobalString(L, "text"), MakeRegex("lua_Object \\([0-9A-F]{16}\\)")));
    lua_getglobal(L, "a");
    // Get returns a shared_ptr that shares the object with the Lua handle, so the size the script
    // set is visible here.
    std::shared_ptr<FakeObject> a = LuaClassBinding<FakeObject>::Get(L, -1);
    lua_pop(L, 1);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->m_BoundingBox, 12.0f);
    // The hex digits are LuaPointerText of the native object's address.
    EXPECT_EQ(GlobalString(L, "text"), "lua_Object (" + LuaPointerText(a.get()) + ")");
}

TEST_F(ClassFaceTest, MethodOnTheWrongValueIsALuaError)
{
    struct Case {
        const char* code;
        const char* error;
    };
    // A lua_Scene handle, nil, a plain table and a newproxy userdata each reach the method as its
    // receiver; nil fails Lua's standard argument check, the others fail the class check.
    const Case cases[] = {
        {"lua_Object.GetName(lua_Scene())", "lua_Object expected"},
        {"lua_Object.GetName(nil)", "bad argument #1"},
        {"lua_Object.GetName({})", "lua_Object expected"},
        {"local GetName = lua_Object().GetName; GetName(newproxy())", "lua_Object expected"},
    };
    for (const Case& c : cases) {
        std::string error = RunLua(L, c.code);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.code << " -> " << error;
    }
}

TEST_F(ClassFaceTest, ErrorsInsideMethodsAreLuaErrors)
{
    ASSERT_EQ(RunLua(L, "o = lua_Object()"), "");
    // Each failure, from luaL_error, a C++ exception, an error() call or a runtime indexing error
    // inside the callback, comes back from RunLua as its message.
    EXPECT_NE(RunLua(L, "o:Fail()").find("failed inside"), std::string::npos);
    EXPECT_NE(RunLua(L, "o:Throw()").find("lua_Object.Throw: thrown inside"), std::string::npos);
    EXPECT_NE(RunLua(L, "o:Call(function() error('script error') end)").find("script error"), std::string::npos);
    EXPECT_NE(RunLua(L, "o:Call(function() local x = nil; return x.y end)").find("attempt to index"),
              std::string::npos);
    // The object survives its failed calls.
    EXPECT_EQ(RunLua(L, "assert(o:GetName() == 'unnamed')"), "");
    // Only o was made, and it is still alive after the four failed calls.
    EXPECT_EQ(FakeObject::s_Live, 1);
}

// The run's time bound counts the script's own time: long work inside the host's methods is left
// out; script the host calls back into, and methods that end in an error, count.
TEST_F(ClassFaceTest, RunTimeBoundLeavesTheHostsWorkOut)
{
    // Default instruction count, with a time bound of 0.2 s of script time.
    LuaSetRunBudget(L, kLuaDefaultRunBudget, 0.2);
    ASSERT_EQ(RunLua(L, "o = lua_Object()"), "");
    // Restarts the budget so the time of earlier runs is not counted against the next one.
    LuaRestartBudget(L);
    EXPECT_EQ(RunLua(L, "for i = 1, 5 do for j = 1, 5000 do end o:Work(0.1) end"), "");
    // None of these loops ends on its own: script inside a callback of Call, script before and
    // after host work inside that callback, and endless calls of methods that fail; each must stop
    // with the budget error.
    for (const char* code : {"o:Call(function() while true do pcall(error) end end)",
                             "o:Call(function() for j = 1, 5000 do end o:Work(0.1) while true do pcall(error) end end)",
                             "while true do pcall(o.Fail, o) end", "while true do pcall(o.Throw, o) end"}) {
        SCOPED_TRACE(code);
        LuaRestartBudget(L);
        EXPECT_NE(RunLua(L, code).find("script ran too long"), std::string::npos);
    }
}

TEST_F(ClassFaceTest, CollectedHandleDeletesItsObjectOnce)
{
    // The ten handles are locals, unreachable after each loop turn; kept stays reachable as a
    // global.
    ASSERT_EQ(RunLua(L, "for i = 1, 10 do local o = lua_Object() o.Field = i end kept = lua_Object()"), "");
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    // Each collected handle deleted its object once; kept's object is the one left.
    EXPECT_EQ(FakeObject::s_Deleted, 10);
    EXPECT_EQ(FakeObject::s_Live, 1);
    Close();
    // Closing the state deletes the last object.
    EXPECT_EQ(FakeObject::s_Deleted, 11);
    EXPECT_EQ(FakeObject::s_Live, 0);
}

TEST_F(ClassFaceTest, NativeOwnersAndHandlesShareTheObject)
{
    // A scene face keeps the objects made through it, as the scene graph's lua_Scene does.
    ASSERT_EQ(RunLua(L, "scene = lua_Scene() object = lua_Object()"), "");
    lua_getglobal(L, "scene");
    std::shared_ptr<lua_Scene> scene = LuaClassBinding<lua_Scene>::Get(L, -1);
    lua_getglobal(L, "object");
    std::shared_ptr<FakeObject> object = LuaClassBinding<FakeObject>::Get(L, -1);
    lua_pop(L, 2);
    ASSERT_TRUE(scene && object);
    // The fake stands in for the scene graph's lua_Object.
    scene->m_Objects.push_back(object);
    // Dropping the test's own share leaves the object held by the scene's list and by the script's
    // handle.
    object.reset();

    // The script drops its handle: the scene still holds the object.
    ASSERT_EQ(RunLua(L, "object = nil"), "");
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(FakeObject::s_Live, 1);

    // C++ drops the scene face while the script still holds it: the handle keeps it usable.
    std::weak_ptr<lua_Scene> watch = scene;
    scene.reset();
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(RunLua(L, "assert(tostring(scene):find('^lua_Scene'))"), "");

    // Closing the state frees what only Lua held, exactly once.
    Close();
    // Closing frees the scene face, which releases its m_Objects entry, so the object goes with
    // it, once.
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(FakeObject::s_Live, 0);
    EXPECT_EQ(FakeObject::s_Deleted, 1);
}

TEST_F(ClassFaceTest, ObjectHeldByCxxOutlivesTheState)
{
    ASSERT_EQ(RunLua(L, "o = lua_Object()"), "");
    lua_getglobal(L, "o");
    // This share keeps the object alive after the state closes.
    std::shared_ptr<FakeObject> held = LuaClassBinding<FakeObject>::Get(L, -1);
    lua_pop(L, 1);
    Close();
    ASSERT_EQ(FakeObject::s_Live, 1);
    EXPECT_EQ(held->m_Name, "unnamed");
    held.reset();
    // Dropping the last share deletes the object once.
    EXPECT_EQ(FakeObject::s_Deleted, 1);
}

TEST_F(ClassFaceTest, PushedObjectAndEmptyHandle)
{
    auto object = std::make_shared<FakeObject>();
    // Push wraps an existing object in a new handle; the test and the handle share it.
    LuaClassBinding<FakeObject>::Push(L, object);
    lua_setglobal(L, "pushed");
    EXPECT_EQ(RunLua(L, "assert(pushed:GetName() == 'unnamed')"), "");

    // A handle without an object only releases its field table; calling it is an error, not a crash.
    LuaClassBinding<FakeObject>::Push(L, nullptr);
    lua_setglobal(L, "empty");
    EXPECT_NE(RunLua(L, "empty:GetName()").find("the object is gone"), std::string::npos);
    EXPECT_EQ(RunLua(L, "empty.x = 1 assert(empty.x == 1) empty = nil pushed = nil"), "");
    lua_gc(L, LUA_GCCOLLECT, 0);
    // The handle is gone but the test's share keeps the object; resetting that share deletes it.
    EXPECT_EQ(FakeObject::s_Live, 1);
    object.reset();
    EXPECT_EQ(FakeObject::s_Live, 0);
}

// Each state gets its own class table: a method added in the first is absent in the second, and
// closing the first leaves the second's handles and fields working.
TEST(ClassFaces, TwoStatesSideBySide)
{
    lua_State* first = luaL_newstate();
    lua_State* second = luaL_newstate();
    luaL_openlibs(first);
    luaL_openlibs(second);
    for (lua_State* L : {first, second})
        LuaClassBinding<FakeObject>::Register(L, kFakeMethods);

    EXPECT_EQ(RunLua(first, "function lua_Object:Only() return 1 end o = lua_Object()"), "");
    EXPECT_EQ(RunLua(second, "o = lua_Object() assert(o.Only == nil) assert(o:GetName() == 'unnamed')"), "");
    EXPECT_EQ(RunLua(first, "assert(o:Only() == 1)"), "");
    lua_close(first);
    EXPECT_EQ(RunLua(second, "assert(o:GetName() == 'unnamed') o.x = 2 assert(o.x == 2)"), "");
    lua_close(second);
}

TEST(LuaStackHelpers, PopStringTakesTextsAndNumbersOnly)
{
    lua_State* L = luaL_newstate();
    struct Case {
        int push;  // 0 nothing, 1 string, 2 number, 3 table, 4 nil
        bool taken;
        const char* text;
    };
    // Only strings and numbers are taken, a number as its text ("2.5"); an empty stack, a table or
    // nil leave text empty.
    const Case cases[] = {{0, false, ""}, {1, true, "name"}, {2, true, "2.5"}, {3, false, ""}, {4, false, ""}};
    for (const Case& c : cases) {
        lua_settop(L, 0);
        if (c.push == 1)
            lua_pushstring(L, "name");
        else if (c.push == 2)
            lua_pushnumber(L, 2.5);
        else if (c.push == 3)
            lua_newtable(L);
        else if (c.push == 4)
            lua_pushnil(L);
        int before = lua_gettop(L);
        std::string text;
        EXPECT_EQ(LuaPopString(L, -1, text), c.taken);
        EXPECT_EQ(text, c.text);
        // The value is popped only when taken.
        EXPECT_EQ(lua_gettop(L), c.taken ? before - 1 : before);
    }
    LogWatch log;
    lua_settop(L, 2);
    // The expected height equals the actual height of 2, so nothing is logged.
    LuaCheckStackSize(L, "UnitManager::GetUnit", 2);
    EXPECT_EQ(log.Text(), "");
    // Expected 1 against actual 2: both error lines are logged.
    LuaCheckStackSize(L, "UnitManager::GetUnit", 1);
    EXPECT_TRUE(log.Has("Error: Stack size error at function \"UnitManager::GetUnit\".\n"));
    EXPECT_TRUE(log.Has("       Correct stack size: 1, current size: 2.\n"));
    lua_close(L);
}

}  // namespace
