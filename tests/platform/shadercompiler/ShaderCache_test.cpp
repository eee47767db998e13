// The memory cache: one translation per source, kind, profile, entry and options; failures too.

#include "platform/shadercompiler/ShaderCompiler.h"

#include <gtest/gtest.h>

#include <thread>

namespace sc = platform::shadercompiler;

namespace {

const char* kPixel = "float4 Tint : register(c2);\nfloat4 main(float4 c : COLOR0) : COLOR { return c * Tint; }\n";
const char* kAsm = "ps.1.1\ntex t0\nmul r0, t0, v0\n";

}  // namespace

// Whether a request was served from the cache is read from pointer equality: two results carrying
// the same shader pointer mean the second call reused the first translation.
TEST(ShaderCache, SameRequestIsTranslatedOnce)
{
    sc::ShaderCache cache;
    const sc::CompileResult a = cache.CompileHlsl(kPixel, "main", "ps_2_0");
    const sc::CompileResult b = cache.CompileHlsl(kPixel, "main", "ps_2_0");
    ASSERT_TRUE(a.Succeeded()) << a.errors;
    EXPECT_EQ(a.shader.get(), b.shader.get());

    // Profile, entry, source and kind each make a request of their own.
    EXPECT_NE(cache.CompileHlsl(kPixel, "main", "ps_3_0").shader.get(), a.shader.get());
    // kPixel has no entry point named "other", so this request fails; it must not be answered with
    // the cached "main" translation.
    EXPECT_FALSE(cache.CompileHlsl(kPixel, "other", "ps_2_0").Succeeded());
    // A single trailing newline makes a separate request, so the key covers the exact source text
    // rather than some normalised form.
    EXPECT_NE(cache.CompileHlsl(std::string(kPixel) + "\n", "main", "ps_2_0").shader.get(), a.shader.get());
    const sc::CompileResult plain = cache.AssembleShader(kAsm);
    sc::AssembleOptions cube;
    cube.cubeStages = 1;
    // Assemble options are part of the key: the same assembly text with cubeStages set to 1 must
    // give a different shader.
    const sc::CompileResult cubed = cache.AssembleShader(kAsm, "memory", cube);
    ASSERT_TRUE(plain.Succeeded() && cubed.Succeeded());
    EXPECT_NE(plain.shader.get(), cubed.shader.get());
    EXPECT_EQ(cache.AssembleShader(kAsm).shader.get(), plain.shader.get());

    // Since a still owns the earlier shader, a fresh translation after Clear cannot reuse its
    // address and must compare unequal.
    cache.Clear();
    EXPECT_NE(cache.CompileHlsl(kPixel, "main", "ps_2_0").shader.get(), a.shader.get());
}

TEST(ShaderCache, FailuresAreKeptWithTheirErrors)
{
    sc::ShaderCache cache;
    const sc::CompileResult first = cache.AssembleShader("ps_2_0\nbogus r0\n", "broken.psh");
    // The second call is checked to carry the same error text as the first, so a failure is stored
    // with its message and not only as a failed flag.
    const sc::CompileResult again = cache.AssembleShader("ps_2_0\nbogus r0\n", "broken.psh");
    EXPECT_FALSE(again.Succeeded());
    EXPECT_EQ(first.errors, again.errors);
    EXPECT_EQ(again.errors.rfind("broken.psh(2,1): error X", 0), 0u) << again.errors;
}

// Four threads each ask twice for ps_2_0 and then once for ps_3_0, and each keeps only its last
// answer. All four must end up holding one ps_3_0 pointer, which only happens if concurrent
// requests share a single cache entry.
TEST(ShaderCache, ThreadsShareOneCache)
{
    sc::ShaderCache cache;
    std::vector<std::thread> threads;
    std::vector<const sc::CompiledShader*> seen(4);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 3; ++i)
                seen[t] = cache.CompileHlsl(kPixel, "main", i == 2 ? "ps_3_0" : "ps_2_0").shader.get();
        });
    }
    for (auto& th : threads)
        th.join();
    for (const auto* s : seen)
        EXPECT_EQ(s, seen[0]);
}
