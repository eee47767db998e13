#pragma once
// Lua templates inside effect files: text between "<lua>" and "</lua>" is Lua code whose printed
// output replaces it. CLuaHost is the Lua state with its native functions and an optional table of
// read-only integer variables; CLuaMetaText splits a text into literal parts and blocks and
// evaluates every block in a fresh state of its host.
//
// The evaluation state (variable bindings, output buffer, block number, require search) is
// process-wide: evaluations run on the main thread only and never overlap, and the native functions
// always act on the evaluation that is running.

#include "Utils/Lua/LuaState.h"

#include <lua.hpp>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Storage {
class IStorage;
}

class CLuaHost {
public:
    // Opens the first state with the script libraries (LuaOpenScriptLibraries).
    CLuaHost();
    ~CLuaHost();
    CLuaHost(const CLuaHost&) = delete;
    CLuaHost& operator=(const CLuaHost&) = delete;

    lua_State* GetState() const { return m_pState; }

    // Keeps the function for later states and stores it as the global of that name now.
    void RegisterFunction(lua_CFunction function, const std::string& name);

    // Empty name: no variable table.
    void SetVariableTableName(const std::string& name) { m_VariableTableName = name; }
    const std::string& GetVariableTableName() const { return m_VariableTableName; }
    // Creates the global variable table, whose fields read the current variable bindings.
    void CreateVariableTable();

    // Closes the state and opens a new one with the libraries, the variable table and every
    // registered function, and a run budget per chunk. False (logged) when no state could be made.
    bool ResetState();
    // The run budget of each chunk in the states opened from now on (kLuaDefaultRunBudget
    // instructions, kLuaRunTimeLimitSeconds of processor time).
    void SetRunBudget(long maxInstructions, double maxSeconds = kLuaRunTimeLimitSeconds)
    {
        m_RunBudget = maxInstructions;
        m_RunSeconds = maxSeconds;
    }

private:
    // Declared before the state, which allocates against it.
    LuaMemoryLimit m_Memory{kLuaDefaultMemoryLimit};
    lua_State* m_pState = nullptr;
    std::vector<std::pair<lua_CFunction, std::string>> m_Functions;
    std::string m_VariableTableName;
    long m_RunBudget = kLuaDefaultRunBudget;
    double m_RunSeconds = kLuaRunTimeLimitSeconds;
};

// What one evaluation of a meta text may produce besides its run budget and script memory: text
// printed into the output and text sent to the log. Past a bound the block fails, the evaluation
// stops and the log names the meta effect.
inline constexpr size_t kMetaTextOutputLimit = size_t(4) << 20;
inline constexpr size_t kMetaTextLogLimit = size_t(64) << 10;

class CLuaMetaText {
public:
    // Name -> pointer to a signed 32-bit value; a null pointer reads 0.
    using Bindings = std::map<std::string, int*>;

    struct Block {
        std::string code;
    };
    struct SequenceEntry {
        bool isBlock;
        int index;  // into the literal parts or the blocks
    };

    void SetHost(CLuaHost* host) { m_pHost = host; }
    // Takes the text and splits it into literal parts, blocks and their sequence; not evaluated.
    void SetSource(std::string source);
    const std::string& GetSource() const { return m_Text->source; }

    // Evaluates every block in a fresh state and joins the output; a block that goes past a bound
    // (output, log text, memory) ends the evaluation, the blocks after it print nothing. Returns the names read from the
    // variable table that the bindings lack; the set stays valid until the next Update.
    const std::set<std::string>& Update(const Bindings* bindings);

    bool IsEvaluated() const { return m_bEvaluated; }
    void ClearEvaluated() { m_bEvaluated = false; }
    const std::string& GetOutput() const { return *m_Output; }
    int GetBlockCount() const { return static_cast<int>(m_Text->blocks.size()); }
    const std::vector<std::string>& GetLiteralParts() const { return m_Text->literalParts; }
    const std::vector<Block>& GetBlocks() const { return m_Text->blocks; }
    const std::vector<SequenceEntry>& GetSequence() const { return m_Text->sequence; }

private:
    // The text and its split never change once set: copies (one per material of an effect, and
    // each compiled variant) share them, and an evaluation's output, instead of holding their own.
    struct SplitText {
        std::string source;
        std::vector<std::string> literalParts;
        std::vector<Block> blocks;
        std::vector<SequenceEntry> sequence;
    };
    static const std::shared_ptr<const SplitText>& EmptyText();
    static const std::shared_ptr<const std::string>& EmptyOutput();

    bool m_bEvaluated = false;
    CLuaHost* m_pHost = nullptr;
    std::shared_ptr<const SplitText> m_Text = EmptyText();
    std::shared_ptr<const std::string> m_Output = EmptyOutput();
};

// The native functions a host of meta texts registers, with the names the effect manager gives
// them: "PrintToLog", "require", "print". The fourth, LuaVariableIndex, is the variable table's
// lookup ("__variable_index"), installed by CLuaHost::CreateVariableTable.
int LuaPrintToLog(lua_State* L);
int LoadLuaLibraries(lua_State* L);
int LuaPrint(lua_State* L);
int LuaVariableIndex(lua_State* L);

// Registers the three functions above under their global names.
void RegisterMetaTextFunctions(CLuaHost& host);

// The meta effect being evaluated, named in PrintToLog lines.
void LuaSetMetaEffectName(const std::string& name);
// require: every "?" of a pattern is replaced with the library name (the effect manager adds
// "?.lua", then "?"); the names are searched in the storage, which is not owned (null: the main
// storage).
void LuaAddRequirePattern(const std::string& pattern);
void LuaClearRequirePatterns();
void LuaSetRequireStorage(Storage::IStorage* storage);
