/*
 * Checks CLuaMetaText and the CLuaHost that runs it. SetSource splits a text into literal parts
 * and <lua>...</lua> blocks. Update runs every block of one evaluation in a fresh host state and
 * joins the literals with what the blocks print. MetaTextTest wires the host, its Variable table,
 * require patterns, an in-memory storage for require and the effect name used in log lines, and
 * clears the global require settings afterwards. The tests cover splitting, shared globals, error
 * logging, bindings, copies, require, the sandbox and the instruction, time, output and memory
 * bounds; the last test reads libraries from disk through the main storage.
 */
#include "Utils/Lua/LuaHost.h"

#include "Foundation/Storage.h"
#include "Utils/Lua/LuaState.h"
#include "Utils/Lua/LuaTestSupport.h"
#include "platform/system/Regex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <vector>

using platform::system::MakeRegex;
using platform::system::RegexMatch;

namespace {

class MemoryFile : public Storage::IStorageFile {
public:
    explicit MemoryFile(std::string data) : m_Data(std::move(data)) {}
    int GetSize() override { return static_cast<int>(m_Data.size()); }
    // Reads all or nothing: with 10 bytes and position 8, a count of 4 returns 0 and leaves the
    // position as it was; otherwise it copies, advances and returns 1.
    int Read(void* destination, int count) override
    {
        if (count < 0 || m_Position + count > static_cast<int>(m_Data.size()))
            return 0;
        std::memcpy(destination, m_Data.data() + m_Position, static_cast<size_t>(count));
        m_Position += count;
        return 1;
    }
    int Tell() override { return m_Position; }
    void Seek(int position) override { m_Position = position; }
    // Returns the bytes from the current position, whatever the argument; the string owns them, so
    // FreeData has nothing to free.
    const void* GetData(int) override { return m_Data.data() + m_Position; }
    void FreeData() override {}

private:
    std::string m_Data;
    int m_Position = 0;
};

// Names are searched as the storages do: an ECMAScript pattern over whole names, any case.
class MemoryStorage : public Storage::IStorage {
public:
    // Library names mapped to their text.
    std::map<std::string, std::string> files;
    // Names of successful opens, in order; a failed lookup is not recorded.
    std::vector<std::string> opened;
    // Rises with each open and falls with each close, so 0 means every opened file was closed.
    int open = 0;

    Storage::IStorageFile* OpenFile(const std::string& name) override
    {
        auto found = files.find(name);
        if (found == files.end())
            return nullptr;
        opened.push_back(name);
        ++open;
        // The caller holds the file until CloseFile deletes it.
        return new MemoryFile(found->second);
    }
    void CloseFile(Storage::IStorageFile* file) override
    {
        --open;
        delete file;
    }
    bool FindFiles(const std::string& pattern, std::vector<std::string>* list) override
    {
        std::regex expression = MakeRegex(pattern, std::regex::ECMAScript | std::regex::icase);
        bool any = false;
        for (const auto& [name, data] : files) {
            if (RegexMatch(name, expression)) {
                any = true;
                // With a null list only whether any name matches is reported.
                if (list)
                    list->push_back(name);
            }
        }
        return any;
    }
};

struct MetaTextTest : ::testing::Test {
    CLuaHost host;
    CLuaMetaText text;
    MemoryStorage storage;

    MetaTextTest()
    {
        // Scripts read bindings as fields of the global Variable.
        host.SetVariableTableName("Variable");
        RegisterMetaTextFunctions(host);
        text.SetHost(&host);
        LuaClearRequirePatterns();
        // A required name is tried with each pattern in turn: 'BumpPS' finds BumpPS.lua through
        // the first, and 'Plain' finds Plain through the second.
        LuaAddRequirePattern("?.lua");
        LuaAddRequirePattern("?");
        LuaSetRequireStorage(&storage);
        // The effect name appears in PrintToLog lines and in the messages of failed evaluations.
        LuaSetMetaEffectName("TestEffect");
    }
    ~MetaTextTest() override
    {
        // These require settings are global, so they are reset for the tests that follow.
        LuaSetRequireStorage(nullptr);
        LuaClearRequirePatterns();
    }

    // Sets the source, evaluates with the given bindings (none by default, so every Variable name
    // is unbound) and returns the output.
    std::string Evaluate(const std::string& source, const CLuaMetaText::Bindings* bindings = nullptr)
    {
        text.SetSource(source);
        text.Update(bindings);
        return text.GetOutput();
    }
};

TEST(MetaTextSplit, LiteralPartsBlocksAndSequence)
{
    struct Case {
        const char* source;
        std::vector<std::string> literals;
        std::vector<std::string> blocks;
        std::string sequence;  // L or B per entry
    };
    // The sequence lists literal and block entries in source order; an empty block still counts as
    // a block.
    const Case cases[] = {
        {"A<lua>print('x')</lua>B", {"A", "B"}, {"print('x')"}, "LBL"},
        {"", {}, {}, ""},
        {"plain text", {"plain text"}, {}, "L"},
        {"<lua></lua>", {}, {""}, "B"},
        {"<lua>a</lua><lua>b</lua>", {}, {"a", "b"}, "BB"},
        // An open tag without a close tag stays literal text.
        {"x<lua>a</lua>y<lua>b", {"x", "y<lua>b"}, {"a"}, "LBL"},
        // The first close tag ends the block.
        {"<lua>a</lua>b</lua>", {"b</lua>"}, {"a"}, "BL"},
        {"<lua>\nmulti\nline\n</lua>", {}, {"\nmulti\nline\n"}, "B"},
    };
    for (const Case& c : cases) {
        CLuaMetaText text;
        text.SetSource(c.source);
        std::vector<std::string> blocks;
        std::string sequence;
        for (const auto& block : text.GetBlocks())
            blocks.push_back(block.code);
        for (const auto& entry : text.GetSequence())
            sequence += entry.isBlock ? 'B' : 'L';
        EXPECT_EQ(text.GetLiteralParts(), c.literals) << c.source;
        EXPECT_EQ(blocks, c.blocks) << c.source;
        EXPECT_EQ(sequence, c.sequence) << c.source;
        // SetSource only splits; nothing is evaluated until Update.
        EXPECT_FALSE(text.IsEvaluated());
    }
}

TEST_F(MetaTextTest, BlocksShareOneFreshStatePerEvaluation)
{
    EXPECT_EQ(Evaluate("A<lua>print('x')</lua>B"), "AxB");
    EXPECT_TRUE(text.IsEvaluated());

    // Later blocks see globals of earlier ones; the next evaluation starts clean.
    const char* source = "<lua>n = (n or 0) + 1 print(n)</lua>-<lua>print(n * 10)</lua>";
    // The second block reads n from the first (1, then 10), and a second evaluation prints 1
    // again, not 2, because its state is new.
    EXPECT_EQ(Evaluate(source), "1-10");
    EXPECT_EQ(Evaluate(source), "1-10");

    // print turns a lone \n into \r\n and leaves \r\n as it is.
    EXPECT_EQ(Evaluate("<lua>print('a\\nb')</lua>|<lua>print('c\\r\\nd')</lua>"), "a\r\nb|c\r\nd");
    // print joins its arguments with no separator and adds no line end, so 1.5 and 2 give "1.52".
    EXPECT_EQ(Evaluate("<lua>print(1.5, 2)</lua>"), "1.52");
    EXPECT_EQ(Evaluate("[<lua></lua>]"), "[]");
}

TEST_F(MetaTextTest, SourceWithoutBlocksLeavesTheStateAlone)
{
    // With no block to run, the host's state is neither made nor replaced, and the output is the
    // source.
    lua_State* before = host.GetState();
    EXPECT_EQ(Evaluate("no blocks here"), "no blocks here");
    EXPECT_EQ(host.GetState(), before);
    EXPECT_TRUE(text.IsEvaluated());
}

TEST_F(MetaTextTest, FailingBlockIsLoggedWithItsLineAndTheOthersStillRun)
{
    LogWatch log;
    // Five blocks: output printed before a runtime error is kept, a syntax error prints nothing,
    // print of a table is refused, and every later block still runs.
    std::string output = Evaluate("<lua>print('one')</lua>|<lua>print('partial')\n\nerror('boom')</lua>|"
                                  "<lua>x = = 1</lua>|<lua>print({})</lua>|<lua>print('three')</lua>");
    EXPECT_EQ(output, "one|partial|||three");
    EXPECT_TRUE(log.Has("Error CLuaMetaText::Update in block:\n"));
    EXPECT_TRUE(log.Has("print('partial')\n\nerror('boom')\n"));  // the code, as it stands
    // error('boom') stands on the block's third line, after two line ends.
    EXPECT_TRUE(log.Has(":3: boom\n"));                             // with its line
    // The chunk is named after its own code.
    EXPECT_TRUE(log.Has("Error message: [string \"x = = 1\"]:1:"));
    EXPECT_TRUE(log.Has("incorrect argument"));
}

TEST_F(MetaTextTest, VariablesReadBindingsAndReportUnboundNames)
{
    int seven = 7;
    // A binding maps a name to an int read at evaluation; a null pointer and unknown names read as
    // 0, and Update returns the unknown names that were read. Writing Variable.Seven later makes
    // it a plain field, so the read gets 3 and not the bound 7.
    CLuaMetaText::Bindings bindings = {{"Seven", &seven}, {"Null", nullptr}};
    text.SetSource("<lua>print(Variable.Seven, ',', Variable.Null, ',', Variable.Missing, ',', Variable.Other)</lua>");
    const std::set<std::string>& unbound = text.Update(&bindings);
    EXPECT_EQ(text.GetOutput(), "7,0,0,0");
    EXPECT_EQ(unbound, (std::set<std::string>{"Missing", "Other"}));

    // A field written into the table is a plain field; the lookup no longer sees it.
    EXPECT_EQ(Evaluate("<lua>Variable.Seven = 3 print(Variable.Seven)</lua>", &bindings), "3");
    // Without bindings every name is unbound.
    EXPECT_EQ(Evaluate("<lua>print(Variable.Seven)</lua>"), "0");
}

TEST_F(MetaTextTest, CopiesShareTheTextAndKeepTheirOwnOutput)
{
    // One copy per material of an effect: the text is held once, each evaluation is the copy's own.
    int one = 1, two = 2;
    const CLuaMetaText::Bindings first = {{"N", &one}}, second = {{"N", &two}};
    text.SetSource("A<lua>print(Variable.N)</lua>B");
    text.Update(&first);
    // The copy shares the source and the output storage, as the equal data pointers show, until
    // its own Update writes its output.
    CLuaMetaText copy = text;
    EXPECT_EQ(copy.GetSource().data(), text.GetSource().data());
    EXPECT_EQ(copy.GetOutput().data(), text.GetOutput().data());
    copy.Update(&second);
    EXPECT_EQ(text.GetOutput(), "A1B");
    EXPECT_EQ(copy.GetOutput(), "A2B");
    // A new text for the copy leaves the first as it was.
    copy.SetSource("C");
    EXPECT_FALSE(copy.IsEvaluated());
    EXPECT_EQ(text.GetSource(), "A<lua>print(Variable.N)</lua>B");
    EXPECT_EQ(text.GetLiteralParts(), (std::vector<std::string>{"A", "B"}));
}

TEST_F(MetaTextTest, RequireLoadsLibrariesFromTheStorageOncePerEvaluation)
{
    storage.files["BumpPS.lua"] = "BumpLoads = (BumpLoads or 0) + 1\nfunction Bump() return 'bump' end\n";
    storage.files["Plain"] = "function Plain() return 'plain' end\n";
    // Within one evaluation each library runs once: the repeated require, even from the next
    // block, does not reload BumpPS, so BumpLoads stays 1; one require call takes several names.
    EXPECT_EQ(Evaluate("<lua>require('BumpPS') require('BumpPS', 'Plain') print(Bump(), Plain(), BumpLoads)</lua>"
                       "<lua>require('BumpPS') print(BumpLoads)</lua>"),
              "bumpplain11");
    // Each file is opened once and closed again.
    EXPECT_EQ(storage.opened, (std::vector<std::string>{"BumpPS.lua", "Plain"}));
    EXPECT_EQ(storage.open, 0);

    storage.opened.clear();
    // A new evaluation has a new state, so BumpPS loads again, once.
    EXPECT_EQ(Evaluate("<lua>require('BumpPS') print(BumpLoads)</lua>"), "1");
    EXPECT_EQ(storage.opened, (std::vector<std::string>{"BumpPS.lua"}));
}

TEST_F(MetaTextTest, BrokenLibrariesAndNamesAreLoggedNotFatal)
{
    storage.files["Broken.lua"] = "x = 1\ny = = 2\n";
    // Starts with a byte header that the loader treats as a precompiled chunk, as the logged
    // refusal shows.
    storage.files["Compiled.lua"] = std::string("\x1bLJ\x02", 4) + "junk";
    LogWatch log;
    // Failed libraries are logged and skipped: Broken.lua fails to compile, so its x = 1 never
    // runs and x stays nil, while the block goes on and prints.
    EXPECT_EQ(Evaluate("<lua>require('Broken') require('Compiled') require('(') print(tostring(x == nil), 'ok')</lua>"),
              "trueok");
    EXPECT_TRUE(log.Has("Error LoadLuaLibraries in file 'Broken.lua' = 1 \n"));
    EXPECT_TRUE(log.Has("Broken.lua:2:"));
    EXPECT_TRUE(log.Has("Error LoadLuaLibraries in file 'Compiled.lua' = 1 \n"));
    EXPECT_TRUE(log.Has("precompiled chunks are refused"));
    // The name '(' gives the pattern '(.lua', which cannot be searched for.
    EXPECT_TRUE(log.Has("Error LoadLuaLibraries: cannot search for '(.lua'"));
    EXPECT_EQ(storage.open, 0);

    // A table passed to require prints nothing, yet the literal after the block still appears.
    EXPECT_EQ(Evaluate("<lua>require({})</lua>ok"), "ok");
}

TEST_F(MetaTextTest, PrintToLogNamesTheEffectAndBlock)
{
    LogWatch log;
    Evaluate("<lua></lua><lua>PrintToLog('hello', 5)</lua>");
    // The effect name and the block index, 1 for the second block, prefix each argument on its own
    // line.
    EXPECT_TRUE(log.Has("TestEffect(1) - hello \n"));
    EXPECT_TRUE(log.Has("TestEffect(1) - 5 \n"));
}

TEST_F(MetaTextTest, ScriptsGetNoProcessFileOrBytecodeAccess)
{
    // Process, environment and file functions are gone; os.time and os.date stay.
    EXPECT_EQ(Evaluate("<lua>print(type(os.execute), type(os.remove), type(os.getenv), type(io), type(dofile),"
                       " type(loadfile), type(os.time()), type(os.date('%Y')))</lua>"),
              "nilnilnilnilnilnilnumberstring");
    // Loading the output of string.dump through loadstring or load gives nil; text still loads and
    // runs, printing 4.
    EXPECT_EQ(Evaluate("<lua>local f = loadstring(string.dump(function() return 1 end)) print(tostring(f == nil))</lua>"
                       "<lua>local f = load(string.dump(function() return 1 end)) print(tostring(f == nil))</lua>"
                       "<lua>print(loadstring('return 4')())</lua>"),
              "truetrue4");
}

TEST_F(MetaTextTest, EndlessBlockIsStoppedAndTheRestRuns)
{
    LogWatch log;
    // The budget stops the endless loop; what the block printed first stays, and the next block
    // runs.
    EXPECT_EQ(Evaluate("<lua>print('a') while true do end</lua>|<lua>print('b')</lua>"), "a|b");
    EXPECT_TRUE(log.Has("script ran too long"));
}

TEST_F(MetaTextTest, CatchingTheBudgetErrorDoesNotKeepABlockRunning)
{
    // A caught error costs far more than an instruction: a small budget keeps the cases short.
    host.SetRunBudget(200'000);
    // A smaller instruction budget ends each escape sooner; each escape tries to keep running past
    // the budget error, and the block must end with exactly that one error logged while the next
    // block still runs.
    for (const char* escape : kBudgetEscapes) {
        LogWatch log;
        EXPECT_EQ(Evaluate(std::string("<lua>print('a') ") + escape + "</lua>|<lua>print('b')</lua>"), "a|b") << escape;
        EXPECT_EQ(log.Count("Error message: "), 1u) << escape << "\n" << log.Text();
        EXPECT_TRUE(log.Has("script ran too long")) << escape << "\n" << log.Text();
    }
    // The error handler of xpcall still gets ordinary errors.
    EXPECT_EQ(Evaluate("<lua>print(select(2, xpcall(function(x) error(x, 0) end, function(e) return e .. '!' end, 'e')))</lua>"
                       "<lua>print(tostring(select(2, xpcall(error, error))))</lua>"
                       "<lua>print(select('#', xpcall(function() return 1, 2 end, print)))</lua>"),
              "e!error in error handling3");
}

// A caught error or a large string costs far more than the instructions counted: such blocks end on
// the time bound, each with the one error of the budget. Without a count at all the time bound
// still ends every one.
TEST_F(MetaTextTest, CostlyBlocksEndOnTheTimeBound)
{
    // Each block builds up its cost in few instructions: caught errors, or 4 MiB and 1 MiB strings
    // joined or repeated.
    std::vector<std::string> blocks(std::begin(kBudgetEscapes), std::end(kBudgetEscapes));
    blocks.push_back("local s = string.rep('x', 2^22) while true do local t = s .. s end");
    blocks.push_back("local s = string.rep('x', 2^20) while true do pcall(string.rep, s, 4) end");
    blocks.push_back("while true do pcall(error, string.rep('e', 2^16)) end");
    struct Budget {
        long instructions;
        double seconds;
    };
    // The default count with the default seconds, then a count that never runs out with 0.25 s, so
    // that the time bound alone must end each block.
    for (const Budget budget : {Budget{kLuaDefaultRunBudget, kLuaRunTimeLimitSeconds},
                                Budget{std::numeric_limits<long>::max(), 0.25}}) {
        host.SetRunBudget(budget.instructions, budget.seconds);
        for (const std::string& block : blocks) {
            SCOPED_TRACE(block + " at " + std::to_string(budget.instructions));
            LogWatch log;
            EXPECT_EQ(Evaluate("<lua>print('a') " + block + "</lua>|<lua>print('b')</lua>"), "a|b");
            EXPECT_EQ(log.Count("Error message: "), 1u) << log.Text();
            EXPECT_EQ(log.Count("script ran too long"), 1u) << log.Text();
        }
    }
}

TEST_F(MetaTextTest, BlocksPastAnOutputOrMemoryBoundEndTheEvaluation)
{
    // Each stays well inside the run budget yet would print, log or hold gigabytes.
    struct Case {
        const char* block;
        const char* bound;
    };
    // Each case passes its own bound: 64 KiB per print against 4194304 bytes of output, 1000 bytes
    // per log line against 65536 log bytes, and a table of 100 kB strings or one 1 GiB string
    // against 64 MB of memory.
    const Case cases[] = {
        {"local s = string.rep('x', 65536) for i = 1, 1e9 do print(s) end", "printed more than 4194304 bytes"},
        {"local s = string.rep('x', 1000) for i = 1, 1e9 do PrintToLog(s) end", "sent more than 65536 bytes to the log"},
        {"local t = {} for i = 1, 1e9 do t[i] = string.rep('y', 100000) .. i end", "ran out of its 64 MB of script memory"},
        {"print(string.rep('z', 2^30))", "ran out of its 64 MB of script memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        LogWatch log;
        const std::string output = Evaluate(std::string("<lua>print('a')</lua>|<lua>") + c.block + "</lua>|<lua>print('b')</lua>");
        // The first block's output stays, the whole output stays within the limit plus 4, and the
        // last character is the separator, so the block after the failure never ran.
        EXPECT_EQ(output.substr(0, 2), "a|");
        EXPECT_LE(output.size(), kMetaTextOutputLimit + 4);
        EXPECT_EQ(output.substr(output.size() - 1), "|");  // the block after the bound does not run
        // Blocks are counted from 0, so the middle block is block 1.
        EXPECT_TRUE(log.Has(std::string("FAILED to evaluate the meta effect \"TestEffect\": block 1 ") + c.bound));
        // The next evaluation starts with its bounds afresh.
        EXPECT_EQ(Evaluate("<lua>print('again')</lua>"), "again");
    }
}

TEST(LuaLoadText, RefusesPrecompiledChunks)
{
    lua_State* L = luaL_newstate();
    // Each byte string must be refused with the same message, which LuaLoadText leaves on the
    // stack.
    const std::string compiled[] = {std::string("\x1bLJ\x02\x00", 5), std::string("\x1bLua\x51", 5)};
    for (const std::string& chunk : compiled) {
        EXPECT_NE(LuaLoadText(L, chunk, "chunk"), 0);
        EXPECT_NE(std::string(lua_tostring(L, -1)).find("precompiled chunks are refused"), std::string::npos);
        lua_pop(L, 1);
    }
    // A text chunk loads and returns 0.
    EXPECT_EQ(LuaLoadText(L, std::string("return 1"), "chunk"), 0);
    lua_close(L);
}

}  // namespace

namespace {

TEST(MetaTextRequire, ReadsLibrariesFromTheMainStorage)
{
    // A library file is written into a directory under the test binary directory and served
    // through a disk storage added to the main storage.
    std::filesystem::path directory = std::filesystem::path(VELLMOOR_TEST_BINARY_DIR) / "require-libraries";
    std::filesystem::create_directories(directory);
    std::ofstream(directory / "PhotoshopMathFP.lua") << "function Overlay() return 'overlay' end\n";
    Storage::CDiskStorage disk(directory.string());
    Storage::CMainStorage::Get()->AddStorage(&disk, true);

    CLuaHost host;
    RegisterMetaTextFunctions(host);
    // With no require storage set, require reads through the main storage.
    LuaSetRequireStorage(nullptr);
    LuaClearRequirePatterns();
    LuaAddRequirePattern("?.lua");
    LuaAddRequirePattern("?");
    CLuaMetaText text;
    text.SetHost(&host);
    text.SetSource("<lua>require('PhotoshopMathFP') print(Overlay())</lua>");
    text.Update(nullptr);
    EXPECT_EQ(text.GetOutput(), "overlay");

    // The disk storage and the require patterns are removed before the directory, so no later test
    // finds them.
    Storage::CMainStorage::Get()->RemoveStorage(&disk);
    LuaClearRequirePatterns();
    std::filesystem::remove_all(directory);
}

}  // namespace
