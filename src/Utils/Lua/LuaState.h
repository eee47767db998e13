#pragma once
// What every Lua state of the engine shares: loading of script text (never precompiled chunks), the
// libraries scripts get, a run budget against scripts that never end, the small stack helpers of the
// native methods, and a liveness token so C++ objects may safely outlive the state they point into.

#include <lua.hpp>

#include <memory>
#include <string>

// A bound on the memory of a state: an allocation that would take it past the limit fails, and the
// script gets Lua's "not enough memory" error (LUA_ERRMEM). Freeing and shrinking always succeed.
struct LuaMemoryLimit {
    size_t limit = 0;
    size_t used = 0;
};
inline constexpr size_t kLuaDefaultMemoryLimit = size_t(64) << 20;

// Opens a state whose allocations count against the limit, which must outlive the state; null when
// even the state itself does not fit.
lua_State* LuaNewLimitedState(LuaMemoryLimit& limit);

// Loads a chunk of script text like luaL_loadbuffer. Precompiled chunks (standard or LuaJIT
// bytecode, first byte 0x1B) are refused: bytecode is not verified by the loader and can break the
// runtime. On failure the error message is on the stack, as with luaL_loadbuffer.
int LuaLoadText(lua_State* L, const char* text, size_t size, const char* chunkName);
int LuaLoadText(lua_State* L, const std::string& text, const char* chunkName);

// Opens base, table, math and string, and an os table holding only time, clock, date and difftime.
// No process, file or environment access: dofile and loadfile are removed, load and loadstring
// accept text only; newproxy is removed (a finalizer would run outside the run budget). Returns false (and logs) when the libraries could not be opened.
bool LuaOpenScriptLibraries(lua_State* L);

// Limits the next runs of the state to about maxInstructions virtual-machine instructions and
// maxSeconds of processor time each; a run going past either fails with the error "script ran too
// long". The time bound is there because some instructions cost far more than others (a caught
// error, work on large strings). Time spent inside the host's bound functions (a LuaCallScope) does
// not count: the host's own work for a script may be long, and it ends by itself; script the host
// runs from inside such a call counts again. A script cannot catch its way past the budget: once
// spent, the error is raised again at every further instruction until the run is back in the host.
// Both are checked from a count hook, which does not fire inside compiled traces, so the JIT
// compiler of the state is switched off; nor inside one C function (a long string.rep or pattern
// match runs to its end). 0 instructions removes the limit. Call LuaRestartBudget before each run.
inline constexpr long kLuaDefaultRunBudget = 50'000'000;
inline constexpr double kLuaRunTimeLimitSeconds = 1.0;
void LuaSetRunBudget(lua_State* L, long maxInstructions, double maxSeconds = kLuaRunTimeLimitSeconds);
void LuaRestartBudget(lua_State* L);

// When the stack holds at least one value and the value at index is a string or a number, copies
// its text, removes it from the stack and returns true; otherwise leaves the stack alone.
bool LuaPopString(lua_State* L, int index, std::string& out);

// Logs the two stack-size lines when the stack height differs from the expected one.
void LuaCheckStackSize(lua_State* L, const char* function, int expected);

// Whether a state is still open, and its main thread. Held by C++ objects that keep registry
// references (Lua functions linked to tuning values, for instance) so they neither call into nor
// release references in a closed state.
struct LuaStateLife {
    lua_State* mainThread = nullptr;
    bool alive = true;
};

// Creates the token of a state; call on the main thread, once, when setting the state up (later
// calls return the same token).
std::shared_ptr<LuaStateLife> LuaOpenStateLife(lua_State* L);
// The token of the state L belongs to (any of its threads), or null when none was opened.
std::shared_ptr<LuaStateLife> LuaFindStateLife(lua_State* L);

struct LuaRunBudget;

// Marks the Lua thread that is calling into native code, for the length of the call. C++ that calls
// back into Lua during such a call (a linked Lua function run at once, for instance) runs on that
// thread rather than on the main thread, which may be in the middle of resuming a coroutine. The
// host's bound functions hold one: the run budget's clock stands while the call works, once the call
// has Returned. A call that ends otherwise (an error raised or thrown through it) counts as the
// script's time, so a script cannot hide a loop of caught errors inside failing host calls.
class LuaCallScope {
public:
    explicit LuaCallScope(lua_State* L);
    ~LuaCallScope();
    LuaCallScope(const LuaCallScope&) = delete;
    LuaCallScope& operator=(const LuaCallScope&) = delete;

    // The call ends normally: its time was the host's.
    void Returned() { m_bReturned = true; }

    // The innermost calling thread of this C++ thread, or null outside calls.
    static lua_State* Current();

private:
    lua_State* m_pPrevious;
    LuaRunBudget* m_pStoppedClock = nullptr;
    unsigned m_StoppedRun = 0;
    bool m_bReturned = false;
};

// Formats a pointer as the engine's script texts show it: sixteen upper-case hexadecimal digits.
std::string LuaPointerText(const void* pointer);
