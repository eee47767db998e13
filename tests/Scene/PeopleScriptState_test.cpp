// The people's script state: the restricted libraries, the proxy global, and no way to forge a
// bound object.

#include "Scene/PeopleScriptState.h"
#include "Utils/Lua/LuaTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Each name is run as its own chunk, so a failing check reports which global is wrong; RunLua
// returns an empty string when the chunk runs without error.
TEST(PeopleScriptState, OnlyTheScriptLibrariesAndTheProxy)
{
    PeopleScriptState state;
    ASSERT_TRUE(state.Open(1000000));
    lua_State* L = state.L;
    for (const char* absent : {"debug", "io", "ffi", "jit", "require", "package", "dofile", "loadfile", "newproxy"})
        EXPECT_EQ(RunLua(L, std::string("assert(") + absent + " == nil)"), "") << absent;
    // The os table stays for clock only: os.execute and os.getenv are checked absent on the next
    // line.
    for (const char* present : {"coroutine", "math", "string", "table", "os.clock"})
        EXPECT_EQ(RunLua(L, std::string("assert(") + present + " ~= nil)"), "") << present;
    EXPECT_EQ(RunLua(L, "assert(os.execute == nil and os.getenv == nil)"), "");
    // GetTime is reached through Proxy's metatable, so the proxy is a userdata and not a plain
    // table.
    EXPECT_EQ(RunLua(L, "assert(type(Proxy) == 'userdata' and Proxy.GetTime ~= nil)"), "");
    // The run budget ends a script that never stops.
    EXPECT_NE(RunLua(L, "while true do end").find("ran too long"), std::string::npos);
}

TEST(PeopleScriptState, ScriptsCannotForgeTheProxy)
{
    PeopleScriptState state;
    ASSERT_TRUE(state.Open(1000000));
    // The attempts are copying Proxy's userdata-keyed marker and __index onto a fresh newproxy,
    // calling Proxy's __tostring on a foreign userdata, and reading the metatable through debug;
    // each must raise an error.
    const char* const attempts[] = {
        R"(local mt = getmetatable(Proxy)
           local marker
           for k in pairs(mt) do if type(k) == 'userdata' then marker = k end end
           local fake = newproxy(true)
           getmetatable(fake)[marker] = true
           getmetatable(fake).__index = mt.__index
           return fake:GetTime())",
        "return getmetatable(Proxy).__tostring(newproxy(true))",
        "return debug.getmetatable(Proxy)",
    };
    for (const char* code : attempts)
        EXPECT_NE(RunLua(state.L, code), "") << code;
    // After the failed attempts, the real Proxy still answers, and its time is 0.
    EXPECT_EQ(RunLua(state.L, "assert(Proxy:GetTime() == 0)"), "");
}

}  // namespace
