/*
 * Runs ReadMachineFiles against a fake root that holds cpuinfo, os-release and per-core cpufreq
 * files, then ReadMachineFacts against the running machine. The fake tree shows which processor
 * block wins, how the frequency figures are converted, that one unreadable core clears the whole
 * per-core list, and where the distribution name comes from when the first file is missing. Each
 * case writes only the files it needs, so what stays unset shows what a missing file leaves
 * behind.
 */
#include "platform/system/MachineFacts.h"

#include "support/ScopedTestDirs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace platform::system;

namespace {

// Creates the parent directories first, so any fake path can be written with one call.
void WriteFile(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Two processor blocks; vendor, brand and flags are expected from the first one, so the second
// block's differing values must be ignored.
const char* const kCpuInfo = "processor\t: 0\n"
                             "vendor_id\t: GenuineIntel\n"
                             "model name\t: Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz\n"
                             "cpu MHz\t\t: 1799.512\n"
                             "flags\t\t: fpu vme mmx sse sse2 ht pni ssse3 est\n"
                             "\n"
                             "processor\t: 1\n"
                             "vendor_id\t: GenuineIntel\n"
                             "model name\t: another name the first processor overrules\n"
                             "cpu MHz\t\t: 900.000\n"
                             "flags\t\t: fpu\n";

TEST(MachineFacts, ProcessorAndDistributionFromAFakeTree)
{
    testing_support::ScratchDir root;
    WriteFile(root / "proc/cpuinfo", kCpuInfo);
    WriteFile(root / "etc/os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    for (int cpu = 0; cpu < 2; ++cpu) {
        const std::filesystem::path freq =
            std::filesystem::path(root / ("sys/devices/system/cpu/cpu" + std::to_string(cpu))) / "cpufreq";
        // Frequencies are written in kHz: 1800000 for core 0 and 1900000 for core 1, both with a
        // maximum of 3400000, read back as 1900 and 3400 MHz.
        WriteFile(freq / "scaling_cur_freq", std::to_string(1800000 + cpu * 100000) + "\n");
        WriteFile(freq / "cpuinfo_max_freq", "3400000\n");
    }
    MachineFacts facts;
    ReadMachineFiles(root.Path(), facts);
    EXPECT_EQ(facts.cpuVendor, "GenuineIntel");
    EXPECT_EQ(facts.cpuBrand, "Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz");
    EXPECT_EQ(facts.cpuFlags, (std::vector<std::string>{"fpu", "vme", "mmx", "sse", "sse2", "ht", "pni", "ssse3", "est"}));
    // The first block's 1799.512 MHz reads back as 1800, so the figure is rounded, not cut off.
    EXPECT_EQ(facts.cpuMHz, 1800);
    ASSERT_EQ(facts.cores.size(), 2u);
    EXPECT_EQ(facts.cores[1].currentMHz, 1900u);
    EXPECT_EQ(facts.cores[1].maximumMHz, 3400u);
    // When both names are present, PRETTY_NAME is preferred over NAME.
    EXPECT_EQ(facts.distribution, "Debian GNU/Linux 12 (bookworm)");

    // One core without cpufreq, or with a figure that is no number: no per-core list at all.
    WriteFile(root / "sys/devices/system/cpu/cpu1/cpufreq/scaling_cur_freq", "unknown\n");
    // facts is reset, so values from the first read cannot hide what the second read leaves unset.
    facts = {};
    ReadMachineFiles(root.Path(), facts);
    EXPECT_TRUE(facts.cores.empty());
}

TEST(MachineFacts, WhatAnEmptyTreeCannotTell)
{
    testing_support::ScratchDir root;
    MachineFacts facts;
    ReadMachineFiles(root.Path(), facts);
    EXPECT_TRUE(facts.cpuVendor.empty());
    EXPECT_TRUE(facts.cpuBrand.empty());
    EXPECT_TRUE(facts.cores.empty());
    // -1 marks an unknown processor speed, while the strings and the core list simply stay empty.
    EXPECT_EQ(facts.cpuMHz, -1);
    EXPECT_TRUE(facts.distribution.empty());
    // The distribution's second place, with only a NAME and single quotes.
    WriteFile(root / "usr/lib/os-release", "NAME='Some Linux'\n");
    ReadMachineFiles(root.Path(), facts);
    EXPECT_EQ(facts.distribution, "Some Linux");
}

// These values come from the live system and not from files under a root, so only their presence
// is checked, plus agreement between SystemMemoryBytes and the total read into facts.
TEST(MachineFacts, TheRunningMachineAnswersItsKernelMemoryAndClock)
{
    const MachineFacts facts = ReadMachineFacts();
    EXPECT_FALSE(facts.kernelRelease.empty());
    EXPECT_FALSE(facts.architecture.empty());
    EXPECT_GT(facts.totalMemoryBytes, 0u);
    EXPECT_EQ(SystemMemoryBytes(), facts.totalMemoryBytes);
    EXPECT_GT(MonotonicClockResolutionNs(), 0);
}

}  // namespace
