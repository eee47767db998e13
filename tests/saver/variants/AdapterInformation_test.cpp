// Adapter memory by monitor from a faked survey and faked diagnostics devices.

#include "saver/variants/AdapterInformation.h"

#include <gtest/gtest.h>

namespace {

using platform::desktop::DisplayConfiguration;
using platform::desktop::DisplayDeviceRecord;
using platform::desktop::FakeDisplayBackend;
using platform::desktop::FakeDisplayDeviceProvider;

// Two GPUs: index 0 has no vendor or device id, and index 1 carries the ids behind the tests'
// "PCI\\VEN_10DE&DEV_1C82" string. Monitor 0 sits on GPU 0 and monitor 1 on GPU 1.
DisplayConfiguration Survey()
{
    DisplayConfiguration config;
    config.gpus.push_back({});  // a software renderer: no PCI identity
    platform::desktop::GpuInfo gpu;
    gpu.vendorId = 0x10DE;
    gpu.deviceId = 0x1C82;
    config.gpus.push_back(gpu);
    config.monitors.resize(2);
    config.monitors[0].gpu = 0;
    config.monitors[1].gpu = 1;
    return config;
}

TEST(AdapterInformation, MemoryOfTheMonitorsAdapter)
{
    FakeDisplayBackend backend(Survey());
    struct Case {
        const char* what;
        std::vector<DisplayDeviceRecord> devices;
        HRESULT result;
        uint64_t memory;
    };
    // Matched against each device record's id. In the first case the record has "&SUBSYS_1" after
    // it and still matches.
    const std::string id = "PCI\\VEN_10DE&DEV_1C82";
    // Worked numbers: "4096.0 MB" is 4 << 30 bytes, past 32 bits. With 256 MB then 1024 MB for the
    // same id, the later record's 1024 is expected. A text with no digits yields S_OK with 0. The
    // 600 spaces put "MB" far from the number, and 2048 MB is still read.
    const Case cases[] = {
        {"512.0 MB", {{id + "&SUBSYS_1", "512.0 MB"}}, S_OK, 512ull << 20},
        {"4096.0 MB needs more than 32 bits", {{id, "4096.0 MB"}}, S_OK, 4ull << 30},
        {"the last match wins", {{id, "256 MB"}, {"PCI\\VEN_8086&DEV_3E92", "128 MB"}, {id, "1024 MB"}}, S_OK,
         1024ull << 20},
        {"no device with the id", {{"PCI\\VEN_8086&DEV_3E92", "128 MB"}}, E_FAIL, 0},
        {"a memory text longer than any buffer", {{id, "2048" + std::string(600, ' ') + "MB"}}, S_OK, 2048ull << 20},
        {"no digits", {{id, "unknown"}}, S_OK, 0},
    };
    for (const Case& c : cases) {
        // Seeded with 99 so every case shows the call wrote memory, including the 0 written on
        // failure.
        uint64_t memory = 99;
        const HRESULT hr = GetAdapterMemoryFromDxDiag(reinterpret_cast<HMONITOR>(2), &memory, &backend,
                                                      [&] { return std::make_unique<FakeDisplayDeviceProvider>(c.devices); });
        EXPECT_EQ(hr, c.result) << c.what;
        EXPECT_EQ(memory, c.memory) << c.what;
    }
}

TEST(AdapterInformation, NoDeviceIdNoProvider)
{
    FakeDisplayBackend backend(Survey());
    // Handle 1 belongs to the monitor on the GPU without a PCI identity, and 0 and 7 are outside
    // the survey. Each must fail with memory set to 0 before the factory runs, so made stays 0.
    for (uintptr_t monitor : {uintptr_t(1), uintptr_t(0), uintptr_t(7)}) {
        int made = 0;
        uint64_t memory = 99;
        EXPECT_EQ(GetAdapterMemoryFromDxDiag(reinterpret_cast<HMONITOR>(monitor), &memory, &backend,
                                             [&] {
                                                 ++made;
                                                 return std::make_unique<FakeDisplayDeviceProvider>(
                                                     std::vector<DisplayDeviceRecord>{});
                                             }),
                  E_FAIL);
        EXPECT_EQ(memory, 0u);
        EXPECT_EQ(made, 0) << "monitor " << monitor;
    }
}

TEST(AdapterInformation, TheSurveysProviderListsEachPciAdapter)
{
    DisplayConfiguration config = Survey();
    // 6 GiB is 6 × 1024 MB, hence the "6144 MB" text. The GPU without ids gets no record, so one
    // device is listed.
    config.gpus[1].videoMemoryBytes = 6ull << 30;
    FakeDisplayBackend backend(config);
    platform::desktop::SurveyDisplayDeviceProvider provider(&backend);
    const auto devices = provider.ListDisplayDevices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].deviceId, "PCI\\VEN_10DE&DEV_1C82");
    EXPECT_EQ(devices[0].memoryText, "6144 MB");
    uint64_t memory = 0;
    // Called without a factory. The expected bytes come back as the survey's 6 << 30, parsed from
    // that text.
    EXPECT_EQ(GetAdapterMemoryFromDxDiag(reinterpret_cast<HMONITOR>(2), &memory, &backend), S_OK);
    EXPECT_EQ(memory, 6ull << 30);
}

}  // namespace
