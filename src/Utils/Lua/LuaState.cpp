#include "Utils/Lua/LuaState.h"

#include "Foundation/Log.h"
#include "platform/system/ThreadCpuClock.h"

#include <luajit.h>

#include <cinttypes>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

// Registry keys: the addresses are unique per process, the values live in each state.
char kBudgetKey;
char kLifeKey;

constexpr int kHookInterval = 1000;
// A stretch of kHookInterval instructions that takes longer than this is made of costly ones
// (caught errors, large string work): the clock is then read every few instructions instead.
constexpr double kSlowStretchSeconds = 0.002;
constexpr int kSlowHookInterval = 10;

thread_local lua_State* t_pCalling = nullptr;

double WallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// The budget of one state's runs, a userdata of its registry, kept for the state's life once made
// (a LuaCallScope holds a pointer to it across a call).
//
// Its time is script time: a clock that runs while script code runs and stands while one of the
// host's bound functions works (LuaCallScope), so long work the host does for a script never counts
// against the script. The clock starts at the run's first hook, so runs shorter than one hook
// interval (most of them) never read it.
struct LuaRunBudget {
    double instructions = 0;
    double timeLimit = 0;
    double left = 0;
    unsigned run = 0;  // counts restarts, so a call that began in an earlier run leaves the clock alone
    bool clockStarted = false;
    bool clockRunning = false;
    bool slow = false;
    double stretchStart = 0;   // wall time at which the present stretch of script began
    double scriptWall = 0;     // wall time of the finished stretches of script
    double standingSince = 0;  // wall time at which the clock last stood still
    double hostWall = 0;       // wall time the clock stood since it started
    double scriptWallAtLastHook = 0;
    double cpuStart = 0;

    void Stop(double now)
    {
        scriptWall += now - stretchStart;
        standingSince = now;
        clockRunning = false;
    }
    void Resume(double now)
    {
        hostWall += now - standingSince;
        stretchStart = now;
        clockRunning = true;
    }
};

namespace {

LuaRunBudget* FindBudget(lua_State* L)
{
    lua_pushlightuserdata(L, &kBudgetKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* budget = static_cast<LuaRunBudget*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return budget;
}

// Once the budget is spent the error comes back at every instruction: a script that catches it
// (pcall, xpcall, a coroutine resumed under pcall) raises it again at its next instruction outside
// the catching call, so every level ends in turn and the run returns to the host. Hooks are global
// to the state, coroutines included.
void SpentHook(lua_State* L, lua_Debug*)
{
    luaL_error(L, "script ran too long");
}

void BudgetHook(lua_State* L, lua_Debug* debug);

// Whether the run's script has used up its processor time.
bool OutOfTime(lua_State* L, LuaRunBudget& budget)
{
    const double now = WallSeconds();
    if (!budget.clockStarted) {
        budget.clockStarted = budget.clockRunning = true;
        budget.stretchStart = now;
        budget.scriptWall = budget.hostWall = budget.scriptWallAtLastHook = 0;
        budget.cpuStart = platform::system::ThreadCpuSeconds();
        return false;
    }
    // Script called by a host function while the clock stood (a callback, a library it loads).
    if (!budget.clockRunning)
        budget.Resume(now);
    const double script = budget.scriptWall + (now - budget.stretchStart);
    if (!budget.slow && script - budget.scriptWallAtLastHook > kSlowStretchSeconds) {
        budget.slow = true;
        lua_sethook(L, BudgetHook, LUA_MASKCOUNT, kSlowHookInterval);
    }
    budget.scriptWallAtLastHook = script;
    // A thread's processor time never runs ahead of the wall clock, so the costlier processor clock
    // is read only once the script's wall time has passed the limit. The host's share is taken off
    // at its wall length, which is never less than its processor time: a loaded machine can only
    // make the bound later, never cut a script short.
    return script >= budget.timeLimit &&
           platform::system::ThreadCpuSeconds() - budget.cpuStart - budget.hostWall >= budget.timeLimit;
}

void BudgetHook(lua_State* L, lua_Debug* debug)
{
    LuaRunBudget* budget = FindBudget(L);
    if (!budget)
        return;
    budget->left -= budget->slow ? kSlowHookInterval : kHookInterval;
    if (budget->left <= 0 || OutOfTime(L, *budget)) {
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

void LuaSetRunBudget(lua_State* L, long maxInstructions, double maxSeconds)
{
    LuaRunBudget* budget = FindBudget(L);
    if (maxInstructions <= 0) {
        lua_sethook(L, nullptr, 0, 0);
        luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_ON);
        if (budget) {
            budget->instructions = 0;
            budget->clockStarted = budget->clockRunning = false;
            ++budget->run;
        }
        return;
    }
    // Count hooks do not run inside compiled traces, so a budget needs the interpreter.
    luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    if (!budget) {
        lua_pushlightuserdata(L, &kBudgetKey);
        budget = new (lua_newuserdata(L, sizeof(LuaRunBudget))) LuaRunBudget;
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    budget->instructions = static_cast<double>(maxInstructions);
    budget->timeLimit = maxSeconds;
    LuaRestartBudget(L);
}

void LuaRestartBudget(lua_State* L)
{
    LuaRunBudget* budget = FindBudget(L);
    if (!budget || budget->instructions <= 0)
        return;
    budget->left = budget->instructions;
    budget->clockStarted = budget->clockRunning = budget->slow = false;
    ++budget->run;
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

LuaCallScope::LuaCallScope(lua_State* L) : m_pPrevious(t_pCalling)
{
    t_pCalling = L;
    LuaRunBudget* budget = FindBudget(L);
    if (budget && budget->clockRunning) {
        budget->Stop(WallSeconds());
        m_pStoppedClock = budget;
        m_StoppedRun = budget->run;
    }
}

LuaCallScope::~LuaCallScope()
{
    t_pCalling = m_pPrevious;
    // Left running when script called from inside the call started it again, or when a new run began.
    LuaRunBudget* budget = m_pStoppedClock;
    if (!budget || budget->run != m_StoppedRun || budget->clockRunning)
        return;
    if (m_bReturned) {
        budget->Resume(WallSeconds());
    } else {
        // As if the clock had never stood.
        budget->scriptWall -= budget->standingSince - budget->stretchStart;
        budget->clockRunning = true;
    }
}

lua_State* LuaCallScope::Current() { return t_pCalling; }

std::string LuaPointerText(const void* pointer)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%016" PRIXPTR, reinterpret_cast<uintptr_t>(pointer));
    return text;
}
