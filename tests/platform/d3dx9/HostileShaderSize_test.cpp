// Shader and effect text built to cost seconds and hundreds of megabytes before any macro expands:
// line numbers near the integer limit, hundreds of thousands of macros, tens of megabytes of tokens,
// a macro of tens of thousands of parameters. Each is refused as one compile error through the
// effect call and the shader compile, and neither this process nor the compiler process grows by
// more than 64 MiB on the way.

#include "platform/d3d9/RecordingDevice.h"
#include "platform/d3dx9/D3DX9Effect.h"
#include "platform/d3dx9/D3DX9Shader.h"
#include "support/LogCount.h"
#include "support/RecordingDeviceTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator interface; GCC ships no header for it.
extern "C" {
// Installing the hooks has the sanitizer call them on every allocation and free in the process.
int __sanitizer_install_malloc_and_free_hooks(void (*allocate)(const volatile void*, std::size_t),
                                              void (*free)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* block);
}
#endif

namespace {

// 64 MiB, or 67108864 bytes.
constexpr long long kMaxGrowth = 64ll << 20;

const char* const kSizeTechnique = "technique t { pass p { PixelShader = compile ps_2_0 PS(); } }\n";
const char* const kSizeShader = "float4 PS() : COLOR0 { return 1; }\n";

// Peak growth of the live heap while a measurement is on: the sanitizer calls these for every
// allocation of the process.
std::atomic<bool> g_measuring{false};
std::atomic<long long> g_live{0};
std::atomic<long long> g_peak{0};

#if defined(__SANITIZE_ADDRESS__)
// Adds each allocation to the live total, then raises the peak; compare_exchange_weak reloads the
// current peak after each failure, and the loop ends once the peak is at least this total.
void OnAllocate(const volatile void*, size_t size)
{
    if (!g_measuring)
        return;
    const long long now = g_live += static_cast<long long>(size);
    long long peak = g_peak;
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}

// The free hook is given no size, so the sanitizer's record of the block's size is subtracted
// instead.
void OnFree(const volatile void* block)
{
    if (g_measuring)
        g_live -= static_cast<long long>(__sanitizer_get_allocated_size(block));
}
#endif

class HeapGrowth {
public:
    HeapGrowth()
    {
#if defined(__SANITIZE_ADDRESS__)
        // A function-local static installs the hooks once per process, however many times this is
        // constructed.
        static const int installed = __sanitizer_install_malloc_and_free_hooks(OnAllocate, OnFree);
        (void)installed;
#endif
        // The counters are zeroed before the flag is set, so growth is measured from construction
        // on; all instances share the globals, so only one should be live at a time.
        g_live = 0;
        g_peak = 0;
        g_measuring = true;
    }
    ~HeapGrowth() { g_measuring = false; }
    // Without the sanitizer no hook runs, and this returns 0.
    long long Peak() const { return g_peak; }
};

// Resident-set figures of the shader compiler process this one started, in bytes.
struct ChildMemory {
    pid_t pid = -1;
    long long rss = 0;
    long long peak = 0;
};

ChildMemory CompilerChild()
{
    ChildMemory found;
    // Only the numeric entries in /proc are processes; names such as "self" are skipped.
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream status(entry.path() / "status");
        std::string line, comm;
        long long ppid = -1, rss = 0, peak = 0;
        while (std::getline(status, line)) {
            if (line.rfind("Name:", 0) == 0)
                comm = line.substr(line.find_first_not_of(" \t", 5));
            else if (line.rfind("PPid:", 0) == 0)
                ppid = std::stoll(line.substr(5));
            else if (line.rfind("VmRSS:", 0) == 0)
                rss = std::stoll(line.substr(6)) * 1024;
            else if (line.rfind("VmHWM:", 0) == 0)
                peak = std::stoll(line.substr(6)) * 1024;
        }
        // The compiler is found as a child of this process whose name starts with the prefix
        // checked here; if no process matches, pid stays -1.
        if (ppid == ::getpid() && comm.rfind("vellmoor-shader", 0) == 0)
            found = {static_cast<pid_t>(std::stol(name)), rss, peak};
    }
    return found;
}

// Example: Parameters(3, 2) gives "p0, p1 \\\n, p2", with a continuation after every perLine
// names.
std::string Parameters(int count, int perLine)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += (i ? ", " : "") + std::string("p") + std::to_string(i);
        if (i % perLine == perLine - 1)
            text += " \\\n";
    }
    return text;
}

std::string Sum(const std::string& prefix, int count, int perLine)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        // The index wraps at 30000, so a 60000-term sum names only p0 to p29999, all of them
        // parameters of the 30000-parameter macro.
        text += (i ? " + " : "") + prefix + std::to_string(i % 30000);
        if (i % perLine == perLine - 1)
            text += " \\\n";
    }
    return text;
}

struct SizeCase {
    const char* name;
    std::string head;      // before the shader
    const char* expected;  // in the one error line
    // A refusal for size writes a log line from the effect call and from the shader compile, which
    // the test counts.
    bool logged;           // refused for its size, with a log line
};

std::vector<SizeCase> SizeCases()
{
    std::vector<SizeCase> cases;
    cases.push_back({"line numbers at the integer limit", "#line 4294967295\n#line 2147483647 \"x\"\n",
                     "line number 4294967295 is above 1000000", false});
    cases.push_back({"a line number just above the limit through a macro", "#define AT 1000001\n#line AT\n",
                     "line number 1000001 is above 1000000", false});
    std::string defines;
    for (int i = 0; i < 500000; ++i)
        defines += "#define MACRO_NUMBER_" + std::to_string(i) + " " + std::to_string(i) + "\n";
    // Each define is roughly 22 bytes, so 500000 of them pass the 4194304-byte text limit before
    // the macro limit is reached.
    cases.push_back({"500,000 macros in 11 MB", std::move(defines), "bytes, more than the 4194304 allowed", true});
    std::string fewer;
    for (int i = 0; i < 20000; ++i)
        fewer += "#define M" + std::to_string(i) + "\n";
    cases.push_back({"20,000 macros in 200 KB", std::move(fewer), "more than 16384 macro definitions", false});
    std::string tokens(64u << 20, 'a');
    for (std::size_t i = 1; i < tokens.size(); i += 2)
        tokens[i] = i % 128 == 127 ? '\n' : ' ';
    cases.push_back({"64 MiB of one-character tokens", std::move(tokens), "bytes, more than the 4194304 allowed", true});
    std::string fewTokens(3u << 20, 'a');
    for (std::size_t i = 1; i < fewTokens.size(); i += 2)
        fewTokens[i] = i % 128 == 127 ? '\n' : ' ';
    // At 3 MiB the text is under the byte limit, but its roughly 1.5 million tokens pass the
    // 262144-token limit.
    cases.push_back({"3 MiB of one-character tokens", std::move(fewTokens), "the text holds more than 262144 tokens",
                     false});
    cases.push_back({"a macro of 30,000 parameters with a long body over continuation lines",
                     "#define BIG(" + Parameters(30000, 100) + ") " + Sum("p", 60000, 100) + "\n",
                     "macro 'BIG' expands beyond the preprocessor's budget", false});
    // Defined within the budget; each expansion looks every body token up among the parameters.
    std::string arguments;
    // One "1" argument for each of WIDE's 1000 parameters.
    for (int i = 0; i < 1000; ++i)
        arguments += i ? ", 1" : "1";
    cases.push_back({"a macro of 1,000 parameters expanded",
                     "#define WIDE(" + Parameters(1000, 100) + ") " + Sum("p", 2000, 100) +
                         "\nstatic const float W = WIDE(" + arguments + ");\n",
                     "macro 'WIDE' expands beyond the preprocessor's budget", false});
    return cases;
}

void ExpectOneSizeError(const std::string& errors, const char* expected)
{
    // Exactly one newline: the refusal must be a single error line, with no follow-on errors.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_EQ(errors.rfind("memory(", 0), 0u) << errors;
    EXPECT_NE(errors.find("): error X1502: "), std::string::npos) << errors;
    EXPECT_NE(errors.find(expected), std::string::npos) << errors;
}

class HostileShaderSize : public RecordingDeviceTest {};

TEST_F(HostileShaderSize, IsRefusedThroughTheEffectAndTheShaderCompileWithinTheirMemory)
{
    // The compiler process runs before the table, so that its own start is not counted.
    ID3DXBuffer* code = nullptr;
    ASSERT_EQ(D3DXCompileShader(kSizeShader, static_cast<UINT>(std::strlen(kSizeShader)), nullptr, nullptr, "PS",
                                "ps_2_0", 0, &code, nullptr, nullptr),
              D3D_OK);
    code->Release();
    const ChildMemory before = CompilerChild();
    ASSERT_GT(before.pid, 0) << "no shader compiler process found";

    // Each case goes through the effect call and then through the shader compile, with one heap
    // measurement spanning both.
    for (const SizeCase& c : SizeCases()) {
        SCOPED_TRACE(c.name);
        // The oversized head comes before a valid shader, so the refusal is caused by size alone.
        const std::string shader = c.head + kSizeShader;
        const std::string effect = shader + kSizeTechnique;
        // The count is read before the calls so that only the log lines they add are compared.
        const std::size_t logged = testing_support::LogCount("bytes of shader text is more than the 4194304 allowed");
        HeapGrowth growth;

        ID3DXEffect* created = nullptr;
        ID3DXBuffer* effectErrors = nullptr;
        EXPECT_EQ(D3DXCreateEffect(device, effect.data(), static_cast<UINT>(effect.size()), nullptr, nullptr, 0,
                                   nullptr, &created, &effectErrors),
                  E_FAIL);
        EXPECT_EQ(created, nullptr);
        ASSERT_NE(effectErrors, nullptr);
        ExpectOneSizeError(static_cast<const char*>(effectErrors->GetBufferPointer()), c.expected);
        effectErrors->Release();

        ID3DXBuffer* shaderCode = nullptr;
        ID3DXBuffer* shaderErrors = nullptr;
        EXPECT_TRUE(FAILED(D3DXCompileShader(shader.data(), static_cast<UINT>(shader.size()), nullptr, nullptr, "PS",
                                             "ps_2_0", 0, &shaderCode, &shaderErrors, nullptr)));
        EXPECT_EQ(shaderCode, nullptr);
        ASSERT_NE(shaderErrors, nullptr);
        ExpectOneSizeError(static_cast<const char*>(shaderErrors->GetBufferPointer()), c.expected);
        shaderErrors->Release();

        EXPECT_EQ(testing_support::LogCount("bytes of shader text is more than the 4194304 allowed"),
                  logged + (c.logged ? 2 : 0));
#if defined(__SANITIZE_ADDRESS__)
        // Built only with the sanitizer, since the peak is counted only there.
        EXPECT_LE(growth.Peak(), kMaxGrowth) << "the heap grew by " << (growth.Peak() >> 20) << " MiB";
#endif
    }

    // The compiler process is the one started before the table, still answering, and no bigger.
    ASSERT_EQ(D3DXCompileShader(kSizeShader, static_cast<UINT>(std::strlen(kSizeShader)), nullptr, nullptr, "PS",
                                "ps_3_0", 0, &code, nullptr, nullptr),
              D3D_OK);
    code->Release();
    const ChildMemory after = CompilerChild();
    EXPECT_EQ(after.pid, before.pid);
    // The child's lifetime peak, VmHWM, is compared with its resident size before the cases, so a
    // peak reached during any case counts.
    EXPECT_LE(after.peak - before.rss, kMaxGrowth) << "the compiler process grew by "
                                                   << ((after.peak - before.rss) >> 20) << " MiB";
}

TEST_F(HostileShaderSize, AShaderFileIsMeasuredBeforeItIsRead)
{
    // A sparse file: reading it would take 64 MiB of this process's memory.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("vellmoor-huge-" + std::to_string(::getpid()) + ".hlsl");
    // One byte is written and the file is then extended to 64 MiB with no data written, so the
    // file takes little disk space.
    std::ofstream(file).put('a');
    std::filesystem::resize_file(file, 64u << 20);
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    HRESULT hr = E_FAIL;
    long long peak = 0;
    {
        HeapGrowth growth;
        // The file is measured before it is read, so the peak must stay below 1 MiB even though
        // reading it would take 64 MiB.
        hr = D3DXCompileShaderFromFileA(file.c_str(), nullptr, nullptr, "main", "ps_2_0", 0, &code, &errors, nullptr);
        peak = growth.Peak();
    }
    std::filesystem::remove(file);
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_EQ(code, nullptr);
    ASSERT_NE(errors, nullptr);
    EXPECT_NE(std::string(static_cast<const char*>(errors->GetBufferPointer()))
                  .find(file.string() + "(1,1): error X1502: the text is 67108864 bytes, more than the 4194304 allowed"),
              std::string::npos);
    errors->Release();
    // A refused file is logged once, with a message that says the text was not compiled.
    EXPECT_EQ(testing_support::LogCount(file.string() +
                                        ": 67108864 bytes of shader text is more than the 4194304 allowed, not compiled"),
              1u);
    EXPECT_LT(peak, 1ll << 20);
}

}  // namespace
