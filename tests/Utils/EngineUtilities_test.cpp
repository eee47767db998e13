/*
 * Checks engine utilities with small hand-made inputs. COccluderSet turns quads seen by a camera
 * into occlusion volumes and tests points against them. FastSqrt is compared with std::sqrt. The
 * CObjectInformation registry must keep survivors in order through removals and compactions.
 * GetMonitorDeviceId is checked through a fake display backend. Camera, Quad and Info implement
 * only the interface members these tests need.
 */
#include "Engine/CameraView.h"
#include "Engine/OccluderSource.h"
#include "Utils/FastSqrt.h"
#include "Utils/MonitorDeviceId.h"
#include "Utils/ObjectInformation.h"
#include "Utils/OccluderSet.h"
#include "platform/desktop/Displays.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// Eye at z = -10 looking at the origin, 1-radian field of view, aspect 1, near 1, far 100. At
// depth 10 the view's half-width is about 10 * tan(0.5), roughly 5.5.
struct Camera : ICameraView {
    D3DXMATRIX view, projection;
    D3DXVECTOR3 eye{0, 0, -10};
    Camera()
    {
        const D3DXVECTOR3 at(0, 0, 0), up(0, 1, 0);
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 1.0f, 1.0f, 100.0f);
    }
    D3DXVECTOR3 GetEyePosition() const override { return eye; }
    const D3DXMATRIX& GetViewMatrix() const override { return view; }
    const D3DXMATRIX& GetProjectionMatrix() const override { return projection; }
};

// A 2x2 square in its local z = 0 plane. With D3DX row vectors, rotation * translation first turns
// it (by pi about y when facing away) and then moves it to x.
struct Quad : IOccluderSource {
    D3DXMATRIX world;
    explicit Quad(float x, bool facingAway = false)
    {
        D3DXMATRIX rotation, translation;
        D3DXMatrixRotationY(&rotation, facingAway ? 3.14159265f : 0.0f);
        D3DXMatrixTranslation(&translation, x, 0, 0);
        world = rotation * translation;
    }
    bool GetFirstMeshBounds(D3DXVECTOR3& lo, D3DXVECTOR3& hi) const override
    {
        lo = D3DXVECTOR3(-1, -1, 0);
        hi = D3DXVECTOR3(1, 1, 0);
        return true;
    }
    const D3DXMATRIX& GetWorldMatrix() const override { return world; }
};

TEST(OccluderSetTest, OnlyQuadsInViewMakeVolumesWithTheEyeInFrontOfTheFirstPlane)
{
    Camera camera;
    // Both facings must give the same volume, with the eye on the positive side of plane 0 either
    // way.
    for (bool away : {false, true}) {
        COccluderSet set;
        Quad left(-100, away), middle(0, away);
        set.AddOccluder(left);
        set.AddOccluder(middle);
        set.Update(camera);
        // At x = -100 the quad lies far outside the roughly 5.5 half-width seen at depth 10.
        ASSERT_EQ(set.GetVolumes().size(), 1u) << "the quad far to the left gives no volume";
        const auto& volume = set.GetVolumes()[0];
        const D3DXPLANE& own = volume.planes[0];
        EXPECT_GT(own.a * camera.eye.x + own.b * camera.eye.y + own.c * camera.eye.z + own.d, 0.0f);
        EXPECT_TRUE(set.IsInsideVolume(volume, D3DXVECTOR3(0, 0, 5))) << "behind the quad";
        EXPECT_FALSE(set.IsInsideVolume(volume, D3DXVECTOR3(0, 0, -5))) << "in front of it";
        // Rays from the eye through the quad's edges x = ±1 at z = 0 reach x = ±1.5 at z = 5, so x
        // = 5 lies outside the shadow.
        EXPECT_FALSE(set.IsInsideVolume(volume, D3DXVECTOR3(5, 0, 5))) << "beside its shadow";
    }
}

TEST(FastSqrtTest, MatchesTheRootWithinFifteenBits)
{
    EXPECT_EQ(FastSqrt(4.0f), 2.0f);
    EXPECT_EQ(FastSqrt(0.0f), 0.0f);
    // The tolerance is the true root times 2^-15, a relative bound that holds from 1e-6 to 3e7.
    for (float v : {2.0f, 0.37f, 12345.0f, 1e-6f, 3e7f})
        EXPECT_NEAR(FastSqrt(v), std::sqrt(v), std::sqrt(v) * (1.0f / 32768.0f)) << v;
}

// Each Info is registered through CObjectInformation's constructor and removed on destruction, as
// the registry size checks show.
struct Info : CObjectInformation {
    std::string name;
    explicit Info(std::string n) : name(std::move(n)) {}
    std::string GetName() const override { return name; }
    unsigned GetVertexCount() const override { return 0; }
    unsigned GetFaceCount() const override { return 0; }
    D3DXVECTOR3 GetPosition() const override { return {0, 0, 0}; }
    bool HitTest(float, float, float&) override { return false; }
    bool IsVisible() const override { return true; }
};

TEST(ObjectInformationTest, RemovingOneKeepsTheOthersInOrder)
{
    const size_t base = CObjectInformation::GetRegistry().size();
    Info a("a");
    auto* b = new Info("b");
    Info c("c");
    // Deleting the middle entry must leave a and c adjacent and in order.
    delete b;
    const auto& registry = CObjectInformation::GetRegistry();
    ASSERT_EQ(registry.size(), base + 2);
    EXPECT_EQ(registry[base]->GetName(), "a");
    EXPECT_EQ(registry[base + 1]->GetName(), "c");
}

// Removals that close the registry's holes between reads, then removals by the moved entries.
TEST(ObjectInformationTest, ManyRemovalsKeepTheSurvivorsInOrder)
{
    const size_t base = CObjectInformation::GetRegistry().size();
    std::vector<std::unique_ptr<Info>> infos;
    for (int i = 0; i < 12; ++i)
        infos.push_back(std::make_unique<Info>(std::to_string(i)));
    // Seven of twelve removed leaves 0, 2, 4, 6 and 8.
    for (int i : {11, 1, 3, 5, 7, 9, 10})  // more than half: the holes are closed here
        infos[static_cast<size_t>(i)].reset();
    EXPECT_EQ(CObjectInformation::GetRegistry().size(), base + 5);
    // After compaction, entry 4 no longer sits at its first index, so its removal has to find it
    // where it moved.
    infos[4].reset();  // moved by the first compaction
    infos[8].reset();
    std::vector<std::string> names;
    for (size_t i = base; i < CObjectInformation::GetRegistry().size(); ++i)
        names.push_back(CObjectInformation::GetRegistry()[i]->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"0", "2", "6"}));
}

TEST(MonitorDeviceIdTest, NamesThePciDeviceOfTheMonitorsGpu)
{
    // GPU 0 has PCI ids and GPU 1 has none. Monitor 0 uses GPU 0 by default, monitor 1 uses GPU 1.
    platform::desktop::DisplayConfiguration config;
    platform::desktop::GpuInfo card;
    card.vendorId = 0x10DE;
    card.deviceId = 0x1C82;
    card.description = "card";
    card.driver = "driver";
    config.gpus.push_back(card);
    config.gpus.push_back({});  // a software renderer
    config.monitors.resize(2);
    config.monitors[1].gpu = 1;
    platform::desktop::FakeDisplayBackend backend(config);
    char16_t id[512];
    // Handle 1 reaches the first monitor. The id is "PCI\VEN_" and "&DEV_" with each id in four
    // uppercase hex digits.
    ASSERT_EQ(GetMonitorDeviceId(reinterpret_cast<HMONITOR>(1), id, &backend), S_OK);
    EXPECT_EQ(std::u16string(id), u"PCI\\VEN_10DE&DEV_1C82");
    // Handle 2's monitor is on the id-less GPU, handle 3 has no monitor, and a null handle fails
    // too.
    EXPECT_EQ(GetMonitorDeviceId(reinterpret_cast<HMONITOR>(2), id, &backend), E_FAIL);
    EXPECT_EQ(GetMonitorDeviceId(reinterpret_cast<HMONITOR>(3), id, &backend), E_FAIL);
    EXPECT_EQ(GetMonitorDeviceId(nullptr, id, &backend), E_FAIL);
}

}  // namespace
