#include "Utils/Lua/LuaState.h"

#include "Foundation/Log.h"

#include <luajit.h>

#include <cinttypes>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

// Registry keys: the addresses are unique per process, the values live in each state.
char kBudgetLeftKey;
char kBudgetKey;
char kLifeKey;

constexpr int kHookInterval = 1000;

thread_local lua_State* t_pCalling = nullptr;

double RegistryNumber(lua_State* L, void* key)
{
    lua_pushlightuserdata(L, key);
    lua_rawget(L, LUA_REGISTRYINDEX);
    double value = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return value;
}

void SetRegistryNumber(lua_State* L, void* key, double value)
{
    lua_pushlightuserdata(L, key);
    lua_pushnumber(L, value);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// Once the budget is spent the error comes back at every instruction: a script that catches it
// (pcall, xpcall, a coroutine resumed under pcall) raises it again at its next instruction outside
// the catching call, so every level ends in turn and the run returns to the host. Hooks are global
// to the state, coroutines included.
void SpentHook(lua_State* L, lua_Debug*)
{
    luaL_error(L, "script ran too long");
}

void BudgetHook(lua_State* L, lua_Debug* debug)
{
    double left = RegistryNumber(L, &kBudgetLeftKey) - kHookInterval;
    SetRegistryNumber(L, &kBudgetLeftKey, left);
    if (left <= 0) {
        lua_sethook(L, SpentHook, LUA_MASKCOUNT, 1);
        SpentHook(L, debug);
    }
}

// Runs inside a protected call: every step here may raise a Lua error (out of memory).
int OpenScriptLibraries(lua_State* L)
{
    const lua_CFunction libraries[] = {luaopen_base, luaopen_table, luaopen_math, luaopen_string, luaopen_os};
    for (lua_CFunction open : libraries) {
        lua_pushcfunction(L, open);
        lua_call(L, 0, 0);
    }
    // Scripts may read the clock and format dates; they may not run programs, touch files or read
    // the environment.
    lua_getglobal(L, "os");
    lua_newtable(L);
    for (const char* name : {"time", "clock", "date", "difftime"}) {
        lua_getfield(L, -2, name);
        lua_setfield(L, -2, name);
    }
    lua_setglobal(L, "os");
    lua_pop(L, 1);

    static const char kTextOnly[] =
        "local load, loadstring = load, loadstring\n"
        "_G.load = function(chunk, name) return load(chunk, name, 't') end\n"
        "_G.loadstring = function(text, name) return loadstring(text, name, 't') end\n"
        "_G.dofile, _G.loadfile = nil, nil\n"
        // Finalizers run with hooks off, so a __gc that never returns would escape the budget;
        // newproxy is the only way scripts get one.
        "_G.newproxy = nil\n"
        // An error handler runs at the point of the error, and for the budget's error that is inside
        // the hook, where hooks are off: a handler that never returned would never be stopped. So the
        // handler runs after the protected call has returned, as ordinary code under the budget.
        "local pcall = pcall\n"
        "local function handled(handler, ok, ...)\n"
        "  if ok then return true, ... end\n"
        "  local handlerOk, message = pcall(handler, (...))\n"
        "  if handlerOk then return false, message end\n"
        "  return false, 'error in error handling'\n"
        "end\n"
        "_G.xpcall = function(f, handler, ...) return handled(handler, pcall(f, ...)) end\n";
    if (luaL_loadbuffer(L, kTextOnly, sizeof(kTextOnly) - 1, "=libraries") != 0)
        lua_error(L);
    lua_call(L, 0, 0);
    return 0;
}

int LifeCollect(lua_State* L)
{
    auto* holder = static_cast<std::shared_ptr<LuaStateLife>*>(lua_touserdata(L, 1));
    if (holder && *holder) {
        (*holder)->alive = false;
        holder->reset();
    }
    return 0;
}

void* LimitedAllocate(void* context, void* block, size_t oldSize, size_t newSize)
{
    auto* limit = static_cast<LuaMemoryLimit*>(context);
    if (!block)
        oldSize = 0;  // for a new block the old size carries the kind of object
    if (newSize == 0) {
        std::free(block);
        limit->used -= oldSize;
        return nullptr;
    }
    if (newSize > oldSize && newSize - oldSize > limit->limit - std::min(limit->used, limit->limit))
        return nullptr;
    void* moved = std::realloc(block, newSize);
    if (moved)
        limit->used = limit->used - oldSize + newSize;
    return moved;
}

}  // namespace

lua_State* LuaNewLimitedState(LuaMemoryLimit& limit)
{
    lua_State* L = lua_newstate(LimitedAllocate, &limit);
    if (L)
        lua_atpanic(L, [](lua_State* state) -> int {
            const char* message = lua_tostring(state, -1);
            LogPrintf(g_Log, "FAILED: unprotected Lua error: %s\n", message ? message : "?");
            return 0;
        });
    return L;
}

int LuaLoadText(lua_State* L, const char* text, size_t size, const char* chunkName)
{
    if (size > 0 && static_cast<unsigned char>(text[0]) == 0x1B) {
        lua_pushfstring(L, "%s: precompiled chunks are refused", chunkName ? chunkName : "?");
        return LUA_ERRSYNTAX;
    }
    return luaL_loadbufferx(L, text, size, chunkName, "t");
}

int LuaLoadText(lua_State* L, const std::string& text, const char* chunkName)
{
    return LuaLoadText(L, text.data(), text.size(), chunkName);
}

bool LuaOpenScriptLibraries(lua_State* L)
{
    if (lua_cpcall(L, OpenScriptLibraries, nullptr) != 0) {
        const char* message = lua_tostring(L, -1);
        LogPrintf(g_Log, "FAILED to open the Lua libraries: %s\n", message ? message : "?");
        lua_pop(L, 1);
        return false;
    }
    return true;
}

void LuaSetRunBudget(lua_State* L, long maxInstructions)
{
    if (maxInstructions <= 0) {
        lua_sethook(L, nullptr, 0, 0);
        luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_ON);
        return;
    }
    // Count hooks do not run inside compiled traces, so a budget needs the interpreter.
    luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    SetRegistryNumber(L, &kBudgetKey, static_cast<double>(maxInstructions));
    SetRegistryNumber(L, &kBudgetLeftKey, static_cast<double>(maxInstructions));
    lua_sethook(L, BudgetHook, LUA_MASKCOUNT, kHookInterval);
}

void LuaRestartBudget(lua_State* L)
{
    const double budget = RegistryNumber(L, &kBudgetKey);
    SetRegistryNumber(L, &kBudgetLeftKey, budget);
    if (budget > 0)
        lua_sethook(L, BudgetHook, LUA_MASKCOUNT, kHookInterval);
}

bool LuaPopString(lua_State* L, int index, std::string& out)
{
    if (lua_gettop(L) < 1 || !lua_isstring(L, index))
        return false;
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    out.assign(text, length);
    lua_remove(L, index);
    return true;
}

void LuaCheckStackSize(lua_State* L, const char* function, int expected)
{
    int current = lua_gettop(L);
    if (current == expected)
        return;
    LogPrintf(g_Log, "Error: Stack size error at function \"%s\".\n", function);
    LogPrintf(g_Log, "       Correct stack size: %d, current size: %d.\n", expected, current);
}

std::shared_ptr<LuaStateLife> LuaOpenStateLife(lua_State* L)
{
    if (auto existing = LuaFindStateLife(L))
        return existing;
    auto life = std::make_shared<LuaStateLife>();
    life->mainThread = L;
    // The token sits in a userdata of the registry: when the state closes, its collector marks
    // the token dead for every C++ holder.
    lua_pushlightuserdata(L, &kLifeKey);
    void* memory = lua_newuserdata(L, sizeof(std::shared_ptr<LuaStateLife>));
    new (memory) std::shared_ptr<LuaStateLife>(life);
    lua_newtable(L);
    lua_pushcfunction(L, LifeCollect);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return life;
}

std::shared_ptr<LuaStateLife> LuaFindStateLife(lua_State* L)
{
    lua_pushlightuserdata(L, &kLifeKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* holder = static_cast<std::shared_ptr<LuaStateLife>*>(lua_touserdata(L, -1));
    std::shared_ptr<LuaStateLife> life = holder ? *holder : nullptr;
    lua_pop(L, 1);
    return life;
}

LuaCallScope::LuaCallScope(lua_State* L) : m_pPrevious(t_pCalling) { t_pCalling = L; }

LuaCallScope::~LuaCallScope() { t_pCalling = m_pPrevious; }

lua_State* LuaCallScope::Current() { return t_pCalling; }

std::string LuaPointerText(const void* pointer)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%016" PRIXPTR, reinterpret_cast<uintptr_t>(pointer));
    return text;
}
