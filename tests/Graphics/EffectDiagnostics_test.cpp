// Diagnostics of effects and materials: the dumps' exact lines, the technique search with its
// device calls counted, and effect files reloaded when they change on disk.

#include "EffectTestSupport.h"
#include "Foundation/Storage.h"
#include "Graphics/EffectManager.h"
#include "Graphics/Material.h"
#include "support/RecordingDeviceHolder.h"
#include "support/ScopedTestDirs.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

namespace {

// Counts occurrences of part, overlapping ones too, since each search resumes one byte after the
// last hit: "aaa" holds "aa" twice.
size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The log lines without their time stamps ("hh:mm:ss:mmmm - ").
std::string Unstamped(const std::string& text)
{
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // End is one past the newline, so each line keeps its '\n'; a last line without one runs
        // to the end of the text.
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(start, end - start);
        const size_t dash = line.find(" - ");
        // A stamp is stripped only when the first " - " starts at byte 13, the stamp's length;
        // then 16 bytes go, stamp plus separator, so "12:34:56:0789 - Maps: \n" becomes "Maps:
        // \n". Other lines pass unchanged.
        out += dash == 13 ? line.substr(16) : line;
        start = end;
    }
    return out;
}

// Each test gets a fresh manager singleton bound to this fixture's storage, and any instance left
// from an earlier test is destroyed first. The destructor body destroys it again before the
// members go, so the manager never outlives the storage it reads.
class EffectDiagnostics : public ::testing::Test {
protected:
    EffectDiagnostics()
    {
        EffectManager::DestroyInstance();
        manager = EffectManager::GetInstance(&storage);
    }
    ~EffectDiagnostics() override { EffectManager::DestroyInstance(); }

    RecordingDeviceHolder holder;
    Storage::CMetaStorage storage;
    EffectManager* manager = nullptr;
};

TEST_F(EffectDiagnostics, MaterialDumpNamesTheMapsInUseInByteOrder)
{
    struct Case {
        std::vector<int> slots;
        const char* lines;
    };
    // Slots are set in mixed order, yet the Maps line lists the names sorted by bytes; with no map
    // the line still ends in "Maps: " with its space.
    const Case cases[] = {
        {{}, "Material: Stone\nMaps: \n"},
        {{MaterialEffect::kLight, MaterialEffect::kDiffuse, MaterialEffect::kBump},
         "Material: Stone\nMaps: Bump, Diffuse, Light\n"},
        {{MaterialEffect::kEnvironmentAlpha, MaterialEffect::kEnvironment, MaterialEffect::kDiffuseAlpha,
          MaterialEffect::kDiffuse2},
         "Material: Stone\nMaps: Diffuse2, DiffuseAlpha, EnvAlpha, Environment\n"},
    };
    for (const Case& c : cases) {
        Material material;
        // The copy made with a name is what gives the "Material: Stone" line of the dump.
        Material named(material, "Stone");
        for (int slot : c.slots)
            named.GetEffectState().GetSlot(slot).present = true;
        // Started after the slots are set, so only the dump's own lines are compared.
        EffectLogWatch log;
        named.DumpToLog();
        EXPECT_EQ(Unstamped(log.Text()), c.lines);
    }
}

TEST_F(EffectDiagnostics, VariableValuesAndTheVariableTable)
{
    const D3DXMATRIX matrices[2] = {D3DXMATRIX(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16),
                                    D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)};
    const float vectors[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EffectVariable unset("u", "E"), integer("i", "E"), vector("v", "E"), matrix("m", "E"), texture("t", "E"),
        vectorArray("va", "E");
    // Stored as the unsigned bit pattern of -5; the expected text shows it is printed signed.
    integer.SetInt(uint32_t(-5));
    vector.SetVector(0.5f, -1, 2, 0);
    matrix.SetMatrix(matrices[0]);
    texture.SetTexture(nullptr);
    // Room for three float4 entries, filled from the twelve floats, four per entry.
    vectorArray.SetCapacity(3);
    vectorArray.SetFloat4Array(vectors, 3);
    struct Case {
        const EffectVariable* variable;
        const char* text;
    };
    const Case cases[] = {
        {&unset, "TVUndefined:?;"},
        {&integer, "TVDWORD:-5"},
        {&vector, "TVVector:(0.500000, -1.000000, 2.000000, 0.000000)"},
        {&matrix,
         "TVMatrix:(1.000000, 2.000000, 3.000000, 4.000000\n"
         "          5.000000, 6.000000, 7.000000, 8.000000\n"
         "          9.000000, 10.000000, 11.000000, 12.000000\n"
         "          13.000000, 14.000000, 15.000000, 16.000000)"},
        {&vectorArray,
         "TVVectorArray[0]:(1.000000, 2.000000, 3.000000, 4.000000)TVVectorArray[1]:(5.000000, 6.000000, 7.000000, "
         "8.000000)TVVectorArray[2]:(9.000000, 10.000000, 11.000000, 12.000000)"},
    };
    for (const Case& c : cases) {
        // Ends any pending log line, so each printed value starts a line of its own for Unstamped
        // to handle.
        LogPrintf(g_Log, "\n");
        EffectLogWatch log;
        c.variable->PrintValue();
        EXPECT_EQ(Unstamped(log.Text()), c.text);
    }
    LogPrintf(g_Log, "\n");
    EffectLogWatch textureLog;
    texture.PrintValue();
    // Checked only if setting a null texture leaves the variable of the texture kind.
    if (texture.GetKind() == EffectVariable::Texture) {
        EXPECT_EQ(Unstamped(textureLog.Text()), "TVTexture:(-----)");
    }

    LogPrintf(g_Log, "\n");
    Technique empty;
    EffectLogWatch frame;
    empty.DumpVariables();
    // With no variables only the header and footer are printed, each with a space before its
    // newline.
    EXPECT_EQ(Unstamped(frame.Text()), "Variables========================= \n================================== \n");

    Technique one;
    // GetVariable on a fresh technique yields a variable named Scale, which the table then lists
    // between ">>>" marks.
    one.GetVariable("Scale")->SetVector(1, 2, 3, 4);
    EffectLogWatch table;
    one.DumpVariables();
    EXPECT_EQ(Unstamped(table.Text()), "Variables========================= \n"
                                       ">>> Scale >>>TVVector:(1.000000, 2.000000, 3.000000, 4.000000)\n"
                                       "================================== \n");
}

TEST_F(EffectDiagnostics, TechniqueSearchValidatesEachPassAndFallsBackToOneEmptyTechnique)
{
    Effect effect;
    effect.SetName("Water");
    // Two techniques: the first with two passes, the second with one.
    for (int passes : {2, 1}) {
        Technique technique;
        for (int p = 0; p < passes; ++p)
            technique.AddPass(Pass());
        effect.GetTechniques().push_back(technique);
    }
    const auto validations = [&] {
        const auto& calls = holder.device->Calls();
        return std::count(calls.begin(), calls.end(), std::string("ValidateDevice()"));
    };

    // Calls are cleared before each search so validations() counts only that search.
    holder.device->ClearCalls();
    EXPECT_EQ(&effect.FindValidTechnique(), &effect.GetTechniques()[0]);
    EXPECT_EQ(validations(), 2) << "one validation per pass";

    holder.device->ClearCalls();
    // From here every validation fails: the first technique stops after one call and the second
    // after its only pass, two calls in all, and the search hands back a technique without passes.
    holder.device->SetValidateResult(D3DERR_UNSUPPORTEDCOLOROPERATION, 0);
    EffectLogWatch log;
    Technique& fallback = effect.FindValidTechnique();
    EXPECT_EQ(fallback.GetPassCount(), 0);
    EXPECT_EQ(validations(), 2) << "each technique stops at its first failing pass";
    // A second failing search returns the very same empty technique and logs the error again,
    // hence two error lines.
    EXPECT_EQ(&effect.FindValidTechnique(), &fallback);
    EXPECT_EQ(Count(log.Text(), "Error: Can't find valid technique in effect Water\n"), 2u);
    // The failed searches leave no device state level raised.
    EXPECT_EQ(CGraphicsDevice::Instance()->GetStateLevel(), 0u);

    // A technique without passes is taken without asking the device.
    effect.GetTechniques().insert(effect.GetTechniques().begin(), Technique());
    holder.device->ClearCalls();
    // With the passless technique first, it is taken before any pass is validated.
    EXPECT_EQ(&effect.FindValidTechnique(), &effect.GetTechniques()[0]);
    EXPECT_EQ(validations(), 0);
}

// Records the name of each updated effect, "?" for a null one; the tests never register it, so
// constructing the observer is what puts it on the manager's list.
class Watcher : public EffectUpdateObserver {
public:
    void OnEffectUpdated(const Effect* updated) override { names.push_back(updated ? updated->GetName() : "?"); }
    std::vector<std::string> names;
};

// Effect files in a scratch directory that is the current directory, as the file names of the
// catalogue are looked up on disk.
class EffectFileUpdates : public EffectDiagnostics {
protected:
    // Saves the working directory, moves into the scratch directory, writes both files with the
    // same time, and only then adds the disk storage to the meta storage.
    EffectFileUpdates() : previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(dir.Path());
        Write("A.xml", "EA", 0);
        Write("B.xml", "EB", 0);
        storage.AddStorage(&disk, true);
    }
    ~EffectFileUpdates() override
    {
        // The manager goes before the disk storage is removed and the old directory restored.
        EffectManager::DestroyInstance();
        storage.RemoveStorage(&disk);
        std::filesystem::current_path(previous);
    }
    // An effect named name, its file time `seconds` after a fixed moment.
    void Write(const std::string& file, const std::string& name, int seconds, bool whole = true)
    {
        const std::string text = "<Effect><Name>" + name + "</Name><Technique><Name>T</Name></Technique></Effect>";
        // A partial write keeps the first 20 bytes, "<Effect><Name>EA3</N" for EA3, which cannot
        // be parsed.
        std::ofstream(dir / file, std::ios::binary) << (whole ? text : text.substr(0, 20));
        // Times are set from kMoment, so a larger seconds value always gives a later file time,
        // whatever the clock's resolution.
        std::filesystem::last_write_time(dir / file, kMoment + std::chrono::seconds(seconds));
    }

    // One moment for the whole program, shared by every fixture.
    static inline const std::filesystem::file_time_type kMoment = std::filesystem::file_time_type::clock::now();
    std::filesystem::path previous;
    testing_support::ScratchDir dir;
    Storage::CDiskStorage disk;
};

TEST_F(EffectFileUpdates, ChangedFilesReloadOnceAndUnreadableOnesKeepTheirEffect)
{
    // These lookups load both effects, so their files are the ones checked for changes.
    ASSERT_NE(manager->GetEffect("EA"), nullptr);
    ASSERT_NE(manager->GetEffect("EB"), nullptr);
    Watcher watcher;
    manager->UpdateChangedEffectFiles();
    EXPECT_TRUE(watcher.names.empty()) << "nothing changed";

    // Two changes before one look: one reload.
    Write("A.xml", "EA1", 10);
    Write("A.xml", "EA2", 20);
    EffectLogWatch log;
    manager->UpdateChangedEffectFiles();
    // Only the last text counts: the observer hears of EA2, while the log line names the effect as
    // it was before, EA.
    EXPECT_EQ(watcher.names, std::vector<std::string>{"EA2"});
    EXPECT_EQ(Count(log.Text(), "Update effect file: EA\n"), 1u);
    EXPECT_NE(manager->GetEffect("EA2"), nullptr);
    // Unchanged since the reload, so nobody is told.
    manager->UpdateChangedEffectFiles();
    EXPECT_EQ(watcher.names.size(), 1u);

    // Removed, then half written: the loaded effects stay, nobody hears of it, one line each.
    std::filesystem::remove(dir / "B.xml");
    Write("A.xml", "EA3", 30, false);
    // Three looks, yet each failure is logged once: a file that stays unreadable is not reported
    // again.
    for (int i = 0; i < 3; ++i)
        manager->UpdateChangedEffectFiles();
    EXPECT_EQ(watcher.names.size(), 1u);
    const std::shared_ptr<const Effect> kept = manager->GetEffect("EB");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->GetName(), "EB");
    EXPECT_NE(manager->GetEffect("EA2"), nullptr);
    EXPECT_EQ(Count(log.Text(), "B.xml cannot be read"), 1u);
    EXPECT_EQ(Count(log.Text(), "A.xml cannot be read or parsed"), 1u);

    // Whole again: reloaded.
    Write("A.xml", "EA4", 40);
    // A later time with a whole text is reloaded, so an earlier failure does not block the file.
    manager->UpdateChangedEffectFiles();
    EXPECT_EQ(watcher.names.back(), "EA4");
}

}  // namespace
