/*
 * Evaluates the Lua blocks of meta texts and hosts the Lua state that runs them. SetSource splits
 * a text once into literal parts and blocks. Update resets the host's state, runs each block with
 * a restarted budget, and joins each block's printed output with the literal parts in their
 * original order. The native functions print, PrintToLog, require and the variable lookup all read
 * and write one process-wide MetaEvaluation, so they always act on the block that Update is
 * running. CLuaHost keeps its registered functions so that every ResetState can install them again
 * in the new state.
 */
#include "Utils/Lua/LuaHost.h"

#include "Foundation/Log.h"
#include "Foundation/Storage.h"
#include "Utils/Lua/LuaState.h"

#include <algorithm>
#include <exception>

namespace {

// State shared by Update and the native functions. Update clears the per-evaluation fields, but
// metaEffectName, requirePatterns and requireStorage keep their values until the setters at the
// end of this file change them.
struct MetaEvaluation {
    const CLuaMetaText::Bindings* bindings = nullptr;
    std::set<std::string> unbound;
    std::string blockOutput;
    int blockNumber = 0;
    std::string metaEffectName;
    std::vector<std::string> requirePatterns;
    Storage::IStorage* requireStorage = nullptr;
    std::set<std::string> loaded;
    size_t printed = 0;       // bytes printed by every block of this evaluation so far
    size_t logged = 0;        // bytes sent to the log by PrintToLog so far
    std::string boundPassed;  // what the running block went past, once it did
};

MetaEvaluation& Meta()
{
    // A function-local static is built on first use, so the native functions can reach it before
    // any Update has run.
    static MetaEvaluation evaluation;
    return evaluation;
}

// Fails the running block: the evaluation stops once the block has failed.
int PassBound(lua_State* L, std::string what)
{
    // Update checks boundPassed after the call returns and stops the evaluation when it is set.
    // The pushed copy becomes the error message that gets logged. lua_error does not return, so
    // the return statement is only there for the type.
    Meta().boundPassed = std::move(what);
    lua_pushstring(L, Meta().boundPassed.c_str());
    return lua_error(L);
}

// Raises "incorrect argument" unless the argument is a string or a number.
void CheckTextArgument(lua_State* L, int index)
{
    // lua_isstring is also true for numbers, so numeric arguments pass this check and are read as
    // text by the callers.
    if (!lua_isstring(L, index)) {
        lua_pushstring(L, "incorrect argument");
        lua_error(L);
    }
}

// Turns each "\n" that has no "\r" before it into "\r\n". For example, "a\nb\r\nc" becomes
// "a\r\nb\r\nc". The reserve call leaves about 1/16 extra room for the added bytes.
std::string ToCrLf(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        out += text[i];
    }
    return out;
}

// Reads a whole file and runs it as a chunk named "@name". Any failure is logged and then ignored,
// and the Lua stack is always put back to where it was.
void LoadLibraryFile(lua_State* L, Storage::IStorage& storage, const std::string& name)
{
    Storage::IStorageFile* file = storage.OpenFile(name);
    if (!file) {
        LogPrintf(g_Log, "Error LoadLuaLibraries in file '%s' = %i \n", name.c_str(), 1);
        return;
    }
    int size = file->GetSize();
    // The buffer has one extra zeroed byte, so data() is valid even for an empty file. That extra
    // byte is left out of the length given to LuaLoadText.
    std::vector<char> buffer(static_cast<size_t>(size > 0 ? size : 0) + 1, '\0');
    // A size of zero or less counts as a successful read with no bytes, so an empty file runs as
    // an empty chunk.
    bool read = size <= 0 || file->Read(buffer.data(), size) != 0;
    int top = lua_gettop(L);
    std::string chunkName = "@" + name;
    if (!read) {
        LogPrintf(g_Log, "Error LoadLuaLibraries in file '%s' = %i \n", name.c_str(), 1);
    } else {
        // The library gets a fresh run budget instead of using up what is left of the calling
        // block's budget.
        LuaRestartBudget(L);
        if (LuaLoadText(L, buffer.data(), buffer.size() - 1, chunkName.c_str()) != 0 ||
            lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
            LogPrintf(g_Log, "Error LoadLuaLibraries in file '%s' = %i \n", name.c_str(), 1);
            const char* message = lua_tostring(L, -1);
            LogPrintf(g_Log, "Error message: %s\n", message ? message : "(no message)");
        }
    }
    // Drops the chunk's results or its error message.
    lua_settop(L, top);
    storage.CloseFile(file);
}

// Builds one file name per pattern by putting the library name in place of each "?". For example,
// "util" with the patterns "?.lua" and "?" gives "util.lua", then "util".
void LoadNamedLibrary(lua_State* L, const std::string& library)
{
    MetaEvaluation& meta = Meta();
    for (const std::string& pattern : meta.requirePatterns) {
        std::string name;
        for (char c : pattern) {
            if (c == '?')
                name += library;
            else
                name += c;
        }
        // A name is marked as loaded before it is searched, so a repeated or circular require
        // within one evaluation does nothing, even when the first search found no files.
        if (!meta.loaded.insert(name).second)
            continue;
        Storage::IStorage& storage = meta.requireStorage ? *meta.requireStorage : *Storage::CMainStorage::Get();
        std::vector<std::string> found;
        try {
            storage.FindFiles(name, &found);
        } catch (const std::exception& e) {
            // The name becomes a search pattern; a script must not bring the host down with one
            // that does not compile.
            LogPrintf(g_Log, "Error LoadLuaLibraries: cannot search for '%s': %s\n", name.c_str(), e.what());
            continue;
        }
        // A search pattern can match several files, and every match is run in the order FindFiles
        // returned them.
        for (const std::string& file : found)
            LoadLibraryFile(L, storage, file);
    }
}

// Runs under lua_cpcall, so a Lua error raised while building the variable table is caught there.
// The host pointer arrives as a light userdata at index 1.
int SetUpState(lua_State* L)
{
    auto* host = static_cast<CLuaHost*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    host->CreateVariableTable();
    return 0;
}

}  // namespace

CLuaHost::CLuaHost()
{
    // This state gets neither the variable table nor a run budget; only ResetState sets those up.
    m_pState = LuaNewLimitedState(m_Memory);
    if (!m_pState)
        LogPrintf(g_Log, "FAILED to create a Lua state\n");
    else
        LuaOpenScriptLibraries(m_pState);
}

CLuaHost::~CLuaHost()
{
    if (m_pState)
        lua_close(m_pState);
}

void CLuaHost::RegisterFunction(lua_CFunction function, const std::string& name)
{
    // The entry is kept even when there is no state yet, so the next ResetState still installs it.
    // Registering a name twice keeps both entries, and the later one wins because it is set last.
    m_Functions.emplace_back(function, name);
    if (m_pState) {
        lua_pushcclosure(m_pState, function, 0);
        lua_setglobal(m_pState, name.c_str());
    }
}

void CLuaHost::CreateVariableTable()
{
    if (m_VariableTableName.empty() || !m_pState)
        return;
    lua_State* L = m_pState;
    // Sets up an empty global table whose metatable's __index is LuaVariableIndex. Every read of a
    // field not stored in the table goes through the current bindings. The function is also
    // published as the global __variable_index.
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setglobal(L, m_VariableTableName.c_str());
    lua_pushcclosure(L, LuaVariableIndex, 0);
    lua_setglobal(L, "__variable_index");
    lua_newtable(L);
    lua_getglobal(L, "__variable_index");
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
}

bool CLuaHost::ResetState()
{
    if (m_pState)
        lua_close(m_pState);
    m_pState = LuaNewLimitedState(m_Memory);
    if (!m_pState) {
        LogPrintf(g_Log, "FAILED to create a Lua state\n");
        return false;
    }
    // When setup fails, the half-built state is closed and m_pState becomes null. GetState then
    // returns null, and Update runs no blocks.
    if (!LuaOpenScriptLibraries(m_pState) || lua_cpcall(m_pState, SetUpState, this) != 0) {
        lua_settop(m_pState, 0);
        lua_close(m_pState);
        m_pState = nullptr;
        LogPrintf(g_Log, "FAILED to set up a Lua state\n");
        return false;
    }
    // The functions are installed after SetUpState, so a function registered under the variable
    // table's name would overwrite that table.
    for (const auto& [function, name] : m_Functions) {
        lua_pushcclosure(m_pState, function, 0);
        lua_setglobal(m_pState, name.c_str());
    }
    LuaSetRunBudget(m_pState, m_RunBudget, m_RunSeconds);
    return true;
}

const std::shared_ptr<const CLuaMetaText::SplitText>& CLuaMetaText::EmptyText()
{
    // A shared empty default means m_Text and m_Output are never null, even before SetSource or
    // Update is called.
    static const std::shared_ptr<const SplitText> empty = std::make_shared<const SplitText>();
    return empty;
}

const std::shared_ptr<const std::string>& CLuaMetaText::EmptyOutput()
{
    static const std::shared_ptr<const std::string> empty = std::make_shared<const std::string>();
    return empty;
}

void CLuaMetaText::SetSource(std::string source)
{
    static const std::string kOpenTag = "<lua>";
    static const std::string kCloseTag = "</lua>";
    auto text = std::make_shared<SplitText>();
    text->source = std::move(source);
    const std::string& whole = text->source;
    // The shortest match wins: each block ends at the first close tag after its open tag, and an
    // open tag without a close tag after it stays literal text.
    size_t position = 0;
    // For example, "a<lua>x</lua>b" gives literal "a", block "x", literal "b", with the sequence
    // L0, B0, L1. With "a<lua>x" the loop stops, and the whole remainder stays one literal. Two
    // blocks next to each other produce no empty literal between them.
    while (position < whole.size()) {
        size_t open = whole.find(kOpenTag, position);
        if (open == std::string::npos)
            break;
        size_t codeStart = open + kOpenTag.size();
        size_t close = whole.find(kCloseTag, codeStart);
        if (close == std::string::npos)
            break;
        if (open > position) {
            text->sequence.push_back({false, static_cast<int>(text->literalParts.size())});
            text->literalParts.push_back(whole.substr(position, open - position));
        }
        text->sequence.push_back({true, static_cast<int>(text->blocks.size())});
        text->blocks.push_back({whole.substr(codeStart, close - codeStart)});
        position = close + kCloseTag.size();
    }
    if (position < whole.size()) {
        text->sequence.push_back({false, static_cast<int>(text->literalParts.size())});
        text->literalParts.push_back(whole.substr(position));
    }
    // Objects that share the old SplitText keep it. The previous output stays readable, but
    // IsEvaluated reports false.
    m_Text = std::move(text);
    m_bEvaluated = false;
}

const std::set<std::string>& CLuaMetaText::Update(const Bindings* bindings)
{
    MetaEvaluation& meta = Meta();
    bool haveState = false;
    // A fresh state is made only when there are blocks. A text with no blocks just reproduces its
    // literal parts.
    if (!m_Text->blocks.empty()) {
        if (m_pHost)
            haveState = m_pHost->ResetState();
        else
            LogPrintf(g_Log, "Error CLuaMetaText::Update: no Lua host\n");
    }
    meta.loaded.clear();
    meta.bindings = bindings;
    meta.unbound.clear();
    meta.printed = 0;
    meta.logged = 0;
    meta.boundPassed.clear();

    bool stopped = false;
    std::vector<std::string> outputs(m_Text->blocks.size());
    for (size_t i = 0; i < m_Text->blocks.size(); ++i) {
        const Block& block = m_Text->blocks[i];
        meta.blockNumber = static_cast<int>(i);
        meta.blockOutput.clear();
        // When there is no state, or the evaluation has stopped, each remaining block contributes
        // an empty string.
        if (haveState && !stopped) {
            lua_State* L = m_pHost->GetState();
            int top = lua_gettop(L);
            LuaRestartBudget(L);
            // The code is its own chunk name, so error messages quote the start of the block.
            int status = LuaLoadText(L, block.code, block.code.c_str());
            if (status == 0)
                status = lua_pcall(L, 0, LUA_MULTRET, 0);
            if (status != 0) {
                LogPrintf(g_Log, "Error CLuaMetaText::Update in block:\n");
                g_Log.Write(block.code);
                g_Log.Write("\n");
                const char* message = lua_tostring(L, -1);
                LogPrintf(g_Log, "Error message: %s\n", message ? message : "(no message)");
            }
            // Running out of memory without a recorded bound is turned into a bound, so the
            // evaluation stops here too. The shift by 20 gives the limit in megabytes.
            if (status == LUA_ERRMEM && meta.boundPassed.empty())
                meta.boundPassed = "ran out of its " + std::to_string(kLuaDefaultMemoryLimit >> 20) + " MB of script memory";
            lua_settop(L, top);
            if (!meta.boundPassed.empty()) {
                LogPrintf(g_Log, "FAILED to evaluate the meta effect \"%s\": block %d %s; the evaluation stops there\n",
                          meta.metaEffectName.c_str(), meta.blockNumber, meta.boundPassed.c_str());
                stopped = true;
            }
        }
        // Only block output is converted to CRLF; literal parts are kept exactly as written.
        outputs[i] = ToCrLf(meta.blockOutput);
    }
    meta.blockOutput.clear();

    auto output = std::make_shared<std::string>();
    for (const SequenceEntry& entry : m_Text->sequence)
        *output += entry.isBlock ? outputs[size_t(entry.index)] : m_Text->literalParts[size_t(entry.index)];
    // A new output string replaces the old one, so copies that still hold the previous output are
    // not changed.
    m_Output = std::move(output);
    m_bEvaluated = true;
    return meta.unbound;
}

int LuaPrintToLog(lua_State* L)
{
    int count = lua_gettop(L);
    for (int i = 1; i <= count; ++i) {
        CheckTextArgument(L, i);
        MetaEvaluation& meta = Meta();
        size_t length = 0;
        lua_tolstring(L, i, &length);
        // The remaining allowance is computed with min so it never goes below zero. For example,
        // with a limit of 65536 and 65000 bytes already logged, a 600-byte argument is more than
        // the 536 left and fails. Arguments before it have already been logged.
        if (length > kMetaTextLogLimit - std::min(meta.logged, kMetaTextLogLimit))
            return PassBound(L, "sent more than " + std::to_string(kMetaTextLogLimit) + " bytes to the log");
        meta.logged += length;
        LogPrintf(g_Log, "%s(%i) - %s \n", meta.metaEffectName.c_str(), meta.blockNumber, lua_tostring(L, i));
    }
    return 0;
}

int LoadLuaLibraries(lua_State* L)
{
    int count = lua_gettop(L);
    for (int i = 1; i <= count; ++i) {
        CheckTextArgument(L, i);
        // Each argument is loaded in turn. require pushes no result, so it returns no value to the
        // script.
        LoadNamedLibrary(L, lua_tostring(L, i));
    }
    return 0;
}

int LuaPrint(lua_State* L)
{
    // Arguments are appended with no separators or newline, and all blocks of one evaluation share
    // the printed count.
    int count = lua_gettop(L);
    for (int i = 1; i <= count; ++i) {
        CheckTextArgument(L, i);
        size_t length = 0;
        const char* text = lua_tolstring(L, i, &length);
        MetaEvaluation& meta = Meta();
        if (length > kMetaTextOutputLimit - std::min(meta.printed, kMetaTextOutputLimit))
            return PassBound(L, "printed more than " + std::to_string(kMetaTextOutputLimit) + " bytes");
        meta.printed += length;
        meta.blockOutput.append(text, length);
    }
    return 0;
}

int LuaVariableIndex(lua_State* L)
{
    // The table is at index 1 and the key at index 2. A number key is read as its text, and any
    // other non-string key reads as 0 without being recorded.
    const char* key = lua_tostring(L, 2);
    if (!key) {
        lua_pushnumber(L, 0);
        return 1;
    }
    MetaEvaluation& meta = Meta();
    int value = 0;
    bool bound = false;
    if (meta.bindings) {
        auto found = meta.bindings->find(key);
        if (found != meta.bindings->end()) {
            bound = true;
            value = found->second ? *found->second : 0;
        }
    }
    // Names missing from the bindings, or every name when there are no bindings, read as 0 and are
    // collected for Update's caller.
    if (!bound)
        meta.unbound.insert(key);
    lua_pushnumber(L, value);
    return 1;
}

void RegisterMetaTextFunctions(CLuaHost& host)
{
    // These set the globals print and require, replacing whatever the state's libraries put under
    // those names.
    host.RegisterFunction(LuaPrintToLog, "PrintToLog");
    host.RegisterFunction(LoadLuaLibraries, "require");
    host.RegisterFunction(LuaPrint, "print");
}

// These settings outlast each evaluation, because Update never clears them.
void LuaSetMetaEffectName(const std::string& name) { Meta().metaEffectName = name; }

void LuaAddRequirePattern(const std::string& pattern) { Meta().requirePatterns.push_back(pattern); }

void LuaClearRequirePatterns() { Meta().requirePatterns.clear(); }

void LuaSetRequireStorage(Storage::IStorage* storage) { Meta().requireStorage = storage; }
