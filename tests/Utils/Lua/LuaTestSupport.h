#pragma once
// Shared helpers of the Lua tests: running snippets and reading what a test wrote to the log.

#include "Foundation/Log.h"

#include <lua.hpp>

#include <string>

// The log text written since construction.
class LogWatch {
public:
    LogWatch() : m_Start(g_Log.Position()) {}
    std::string Text() const { return g_Log.TextSince(m_Start); }
    bool Has(const std::string& part) const { return Text().find(part) != std::string::npos; }
    size_t Count(const std::string& part) const
    {
        const std::string text = Text();
        size_t count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
            ++count;
        return count;
    }

private:
    size_t m_Start;
};

// Runs a chunk protected; returns the error message, or "" when it ran. The stack is left as found.
inline std::string RunLua(lua_State* L, const std::string& code)
{
    int top = lua_gettop(L);
    std::string error;
    if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != 0 || lua_pcall(L, 0, 0, 0) != 0)
        error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(no message)";
    lua_settop(L, top);
    return error;
}

// Scripts that never end and catch the run budget's error to go on: each must still be stopped.
inline const char* const kBudgetEscapes[] = {
    "while true do pcall(error) end",
    "local function spin() while true do end end while true do pcall(spin) end",
    "while true do xpcall(function() while true do end end, function(e) return e end) end",
    "while true do xpcall(function() while true do end end, function() while true do end end) end",
    "while true do xpcall(error, function() while true do end end) end",
    "coroutine.wrap(function() while true do pcall(error) end end)()",
    "while true do coroutine.resume(coroutine.create(function() while true do pcall(error) end end)) end",
    "while true do pcall(string.gsub, 'abc', '.', function() while true do end end) end",
};

inline std::string GlobalString(lua_State* L, const char* name)
{
    lua_getglobal(L, name);
    std::string value = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(nil)";
    lua_pop(L, 1);
    return value;
}

inline double GlobalNumber(lua_State* L, const char* name)
{
    lua_getglobal(L, name);
    double value = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return value;
}
