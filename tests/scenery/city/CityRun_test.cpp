// The generated city on llvmpipe, headless, each run with its own registry, state and runtime
// directories and OpenAL Soft writing to a wave file: the renderer's testing mode as a program, and
// the scene application in this process shown from every camera group.
#include "CityRunSupport.h"
#include "Foundation/Log.h"
#include "Foundation/SysUtils.h"
#include "Scene/Camera.h"
#include "Scene/Mesh.h"
#include "platform/d3d9/Backend.h"
#include "platform/d3d9/GLBackend.h"
#include "scenery/Vellmoor.h"
#include "support/ScopedChild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

using namespace city_run;

constexpr int kRunLimitMs = 600000;
constexpr unsigned kTriangleBudget = 60000;

TEST(CityRun, TestingModeWritesItsPicturesAndEndsCleanlyAndTwoRunsWriteTheSame)
{
    // Fixed scene clock and seeds: a second run must write the same pictures to the byte.
    std::vector<std::string> firstRun;
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        CityEnvironment env(320, 180);
        testing_support::ScopedChild child({VELLMOOR_RENDERER_PATH, {"/TESTINGMODE=3,2,2"}, env.dirs.dirs / "work"});
        const auto result = child.Wait(kRunLimitMs);
        ASSERT_EQ(result.status, platform::system::WaitStatus::Exited) << "timed out";
        const std::string log = env.Log();
        EXPECT_EQ(result.exitCode, 0) << log;
        EXPECT_NE(log.find("InitScene() finished."), std::string::npos) << log;
        EXPECT_EQ(FailureLines(log), std::vector<std::string>{}) << log;
        std::vector<std::string> pictures;
        for (const char* shot : {"Vellmoor01.jpg", "Vellmoor02.jpg", "Vellmoor03.jpg"}) {
            const std::string jpeg = ReadFile(env.dirs.dirs / ("work/" + std::string(shot)));
            ASSERT_GT(jpeg.size(), 1000u) << shot;
            EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8") << shot;
            pictures.push_back(jpeg);
        }
        if (run == 1)
            firstRun = pictures;
        else
            for (size_t i = 0; i < pictures.size(); ++i)
                EXPECT_TRUE(pictures[i] == firstRun[i]) << "picture " << i + 1 << " differs between the runs";
    }
}

TEST(CityRun, EveryCameraGroupShowsItsOwnPictureWithinTheTriangleBudget)
{
    CityEnvironment env(320, 180);
    platform::d3d9::RegisterOpenGLBackend();
    platform::d3d9::SetDefaultBackend(platform::d3d9::Backend::OpenGL);
    {
        // Testing mode's stepped scene clock, set 5 s in: past the start-up fade and inside the first
        // shot (8 s at the least), so no fade darkens a picture however slow the machine is.
        CityApp app("/TESTINGMODE=1,1,1");
        ASSERT_EQ(app.Create(nullptr), S_OK) << g_Log.GetText();
        app.m_pGlobalTimer->SetTime(5.0f);
        std::vector<std::vector<uint32_t>> pictures;
        for (int group = 1; group <= 16; ++group) {
            char name[32];
            std::snprintf(name, sizeof name, "Camera_%02d_01", group);
            SCOPED_TRACE(name);
            auto* camera = dynamic_cast<Camera*>(app.m_pMainScene->GetObject(name, Object::kCamera));
            ASSERT_NE(camera, nullptr);
            app.m_pMainScene->m_pActiveCamera = camera;
            ASSERT_EQ(app.Render3DEnvironment(), S_OK);
            EXPECT_LE(g_MeshDrawStatistics.primitives, kTriangleBudget);
            app.PresentFrame();
            UINT width = 0, height = 0;
            std::vector<uint32_t> pixels;
            ASSERT_TRUE(platform::d3d9::ReadPresentedFrame(app.m_pd3dDevice, &width, &height, &pixels));
            ASSERT_TRUE(app.SaveScreenshot(env.dirs.dirs / ("work/" + std::string(name) + ".jpg")));
            std::set<uint32_t> colours;
            for (uint32_t p : pixels)
                colours.insert(p & 0xFFFFFF);
            EXPECT_GT(colours.size(), 16u) << "the picture is (nearly) blank";
            for (size_t i = 0; i < pictures.size(); ++i)
                EXPECT_NE(pixels, pictures[i]) << "the same picture as group " << i + 1;
            pictures.push_back(std::move(pixels));
        }
        app.Cleanup3DEnvironment();
    }
    platform::d3d9::SetDefaultBackend(platform::d3d9::Backend::Recording);
    EXPECT_EQ(FailureLines(g_Log.GetText()), std::vector<std::string>{});
}

// Mean luminance of a presented frame (Rec. 601 weights, 0-255).
double MeanLuminance(const std::vector<uint32_t>& pixels)
{
    double sum = 0;
    for (uint32_t p : pixels)
        sum += 0.299 * double((p >> 16) & 0xFF) + 0.587 * double((p >> 8) & 0xFF) + 0.114 * double(p & 0xFF);
    return pixels.empty() ? 0.0 : sum / double(pixels.size());
}

TEST(CityRun, ACutIntoAFadeGroupIsDarkAndOtherCutsAreNot)
{
    struct Frame {
        const void* camera;
        int group;
        bool tracking;
        double luminance;
    };
    // A shot from the frame of its cut to the frame before the next cut.
    struct Shot {
        size_t first, last;
    };
    std::vector<Frame> frames;
    std::vector<Shot> shots;
    std::set<int32_t> fadeGroups;
    CityEnvironment env(160, 90);
    platform::d3d9::RegisterOpenGLBackend();
    platform::d3d9::SetDefaultBackend(platform::d3d9::Backend::OpenGL);
    {
        // Testing mode: the scene clock steps a fixed time a frame (here 0.2 s, so a shot takes
        // 40-100 frames and the frame of a cut lies within 0.2 s of it), and the seeds are fixed.
        CityApp app("/TESTINGMODE=1,1,1");
        ASSERT_EQ(app.Create(nullptr), S_OK) << g_Log.GetText();
        app.m_pGlobalTimer->SetSpeed(0.2f);
        fadeGroups = app.m_CameraControl.m_FadeGroups;
        ASSERT_FALSE(fadeGroups.empty());
        bool fadeCutDone = false, plainCutDone = false;
        // Up to 10 minutes of scene time; the fixed seeds give both kinds of cut far sooner.
        for (int i = 0; i < 3000 && !(fadeCutDone && plainCutDone); ++i) {
            ASSERT_EQ(app.Render3DEnvironment(), S_OK);
            app.PresentFrame();
            UINT width = 0, height = 0;
            std::vector<uint32_t> pixels;
            ASSERT_TRUE(platform::d3d9::ReadPresentedFrame(app.m_pd3dDevice, &width, &height, &pixels));
            const auto current = app.m_CameraControl.GetCurrentCamera();
            frames.push_back({app.m_pMainScene->m_pActiveCamera, current ? current->group : 0,
                              app.m_CameraControl.m_bTrackingActive, MeanLuminance(pixels)});
            if (frames.size() >= 2 && frames.back().camera != frames[frames.size() - 2].camera) {
                if (!shots.empty()) {
                    shots.back().last = frames.size() - 2;
                    const Frame& cut = frames[shots.back().first];
                    // The first shot and shots of the tracking camera do not count.
                    if (shots.size() >= 2 && !cut.tracking && !frames[shots.back().first - 1].tracking)
                        (fadeGroups.count(cut.group) ? fadeCutDone : plainCutDone) = true;
                }
                shots.push_back({frames.size() - 1, 0});
            }
        }
        ASSERT_TRUE(fadeCutDone && plainCutDone) << "timed out: " << shots.size() << " shots without both kinds of cut";
        app.Cleanup3DEnvironment();
    }
    platform::d3d9::SetDefaultBackend(platform::d3d9::Backend::Recording);

    for (size_t s = 1; s + 1 < shots.size(); ++s) {
        const Frame& cut = frames[shots[s].first];
        const Frame& before = frames[shots[s].first - 1];
        if (cut.tracking || before.tracking)
            continue;
        SCOPED_TRACE(testing::Message() << "cut at frame " << shots[s].first << " into group " << cut.group);
        const double middle = frames[(shots[s].first + shots[s].last) / 2].luminance;
        const double previousMiddle = frames[(shots[s - 1].first + shots[s - 1].last) / 2].luminance;
        ASSERT_GT(middle, 10.0) << "the middle of the shot is (nearly) black";
        if (fadeGroups.count(cut.group)) {
            EXPECT_LT(cut.luminance, 0.05 * middle);
            EXPECT_LT(before.luminance, 0.05 * previousMiddle);
        } else {
            EXPECT_GT(cut.luminance, 0.5 * middle);
            EXPECT_GT(before.luminance, 0.5 * previousMiddle);
        }
    }
}

}  // namespace
