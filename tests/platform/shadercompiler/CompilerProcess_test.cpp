// The shader compiler process: a compile that failed because the process was missing or crashed
// is no verdict on the shader, so the same compile is tried again and works once the process does.

#include "platform/shadercompiler/CompilerProcess.h"
#include "platform/shadercompiler/ShaderCompiler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace sc = platform::shadercompiler;
namespace fs = std::filesystem;

namespace {

const char* kProcessPixel = "float4 main(float4 c : COLOR0) : COLOR { return c * 0.5; }\n";
const char* kBrokenPixel = "float4 main(float4 c : COLOR0) : COLOR { return undeclared; }\n";

// A folder of its own and the build's compiler again at the end, whatever the test left.
class CompilerProcess : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override
    {
        ASSERT_NE(VellmoorBuildTreeShaderCompiler, nullptr);
        dir = fs::temp_directory_path() / ("vellmoor-compiler-process-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }

    void TearDown() override
    {
        sc::detail::UseCompilerProgram("");
        fs::remove_all(dir);
    }
};

TEST_F(CompilerProcess, AMissingCompilerIsReportedAndFoundOnceItIsBack)
{
    const fs::path program = dir / "vellmoor-shader-compiler";
    sc::detail::UseCompilerProgram(program.string());
    sc::ShaderCache cache;
    const sc::CompileResult missing = cache.CompileHlsl(kProcessPixel, "main", "ps_2_0", "tint.psh");
    EXPECT_FALSE(missing.Succeeded());
    EXPECT_FALSE(missing.verdict);
    EXPECT_EQ(missing.errors, "tint.psh(1,1): error X4601: the shader compiler program '" + program.string() +
                                  "' is missing\n");

    fs::create_symlink(VellmoorBuildTreeShaderCompiler(), program);
    const sc::CompileResult back = cache.CompileHlsl(kProcessPixel, "main", "ps_2_0", "tint.psh");
    EXPECT_TRUE(back.Succeeded()) << back.errors;

    // The compiler's own verdict is kept: with the program gone again the cache still gives it.
    const sc::CompileResult broken = cache.CompileHlsl(kBrokenPixel, "main", "ps_2_0", "tint.psh");
    ASSERT_FALSE(broken.Succeeded());
    ASSERT_TRUE(broken.verdict);
    fs::remove(program);
    sc::detail::UseCompilerProgram(program.string());
    EXPECT_EQ(cache.CompileHlsl(kBrokenPixel, "main", "ps_2_0", "tint.psh").errors, broken.errors);
    EXPECT_TRUE(cache.CompileHlsl(kProcessPixel, "main", "ps_2_0", "tint.psh").Succeeded());
}

TEST_F(CompilerProcess, ACompileAfterACrashedOneSucceeds)
{
    // The first process crashes on its first request; the next one is the real compiler.
    const fs::path program = dir / "crash-once";
    {
        std::ofstream script(program);
        script << "#!/bin/sh\n"
               << "if [ -e '" << (dir / "crashed").string() << "' ]; then exec '" << VellmoorBuildTreeShaderCompiler()
               << "'; fi\n"
               << ": > '" << (dir / "crashed").string() << "'\n"
               << "kill -SEGV $$\n";
    }
    fs::permissions(program, fs::perms::owner_all);
    sc::detail::UseCompilerProgram(program.string());
    sc::ShaderCache cache;
    const sc::CompileResult crashed = cache.CompileHlsl(kProcessPixel, "main", "ps_2_0", "tint.psh");
    EXPECT_FALSE(crashed.Succeeded());
    EXPECT_FALSE(crashed.verdict);
    EXPECT_NE(crashed.errors.find("the shader compiler crashed"), std::string::npos) << crashed.errors;

    const sc::CompileResult again = cache.CompileHlsl(kProcessPixel, "main", "ps_2_0", "tint.psh");
    EXPECT_TRUE(again.Succeeded()) << again.errors;
}

}  // namespace
