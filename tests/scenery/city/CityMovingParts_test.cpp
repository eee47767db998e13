// The generated city's moving parts in one run of the scene application on llvmpipe, sound on the
// wave output: the band's dance seen on the stage, a store door and a station door opening for a
// person and closing behind them, and the car park's barrier lifting for the fire engine.
#include "CityRunSupport.h"
#include "Foundation/Log.h"
#include "Scene/Camera.h"
#include "Graphics/Material.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "platform/d3d9/Backend.h"
#include "platform/d3d9/GLBackend.h"
#include "scenery/SceneDoors.h"
#include "scenery/people/Unit.h"
#include "scenery/vehicles/Car.h"
#include "scenery/vehicles/CarSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

using namespace city_run;

struct Picture {
    UINT width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

Picture RenderPicture(CityApp& app)
{
    Picture picture;
    EXPECT_EQ(app.Render3DEnvironment(), S_OK);
    app.PresentFrame();
    EXPECT_TRUE(platform::d3d9::ReadPresentedFrame(app.m_pd3dDevice, &picture.width, &picture.height, &picture.pixels));
    return picture;
}

struct ScreenRect {
    float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
    bool Contains(float x, float y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

// Where a world box around centre lands on the picture (pixels, top row 0).
ScreenRect ProjectBox(const Camera& camera, const D3DXVECTOR3& centre, const D3DXVECTOR3& half, UINT width, UINT height)
{
    D3DXMATRIX viewProjection;
    D3DXMatrixMultiply(&viewProjection, &camera.GetViewMatrix(), &camera.GetProjectionMatrix());
    ScreenRect rect;
    for (int corner = 0; corner < 8; ++corner) {
        const D3DXVECTOR3 p(centre.x + (corner & 1 ? half.x : -half.x), centre.y + (corner & 2 ? half.y : -half.y),
                            centre.z + (corner & 4 ? half.z : -half.z));
        D3DXVECTOR3 ndc;
        D3DXVec3TransformCoord(&ndc, &p, &viewProjection);
        const float x = (ndc.x + 1.0f) * 0.5f * float(width), y = (1.0f - ndc.y) * 0.5f * float(height);
        rect = {std::min(rect.left, x), std::min(rect.top, y), std::max(rect.right, x), std::max(rect.bottom, y)};
    }
    return rect;
}

// One loop of the band's dance at speed 1 (160 frames at 30 a second).
constexpr float kDancePeriodSeconds = 5.3333335f;

AutomaticDoors* DoorWithPart(CityApp& app, const std::string& part)
{
    for (const auto& door : app.m_Doors)
        for (const GeomObject* object : door->GetParts())
            if (object->GetName() == part)
                return door.get();
    return nullptr;
}

// How far the door's parts are from their closed pose (their first key): the largest change of an
// entry of their matrices (a turning part changes its axes, a sliding one its origin).
float LargestMove(const AutomaticDoors& door)
{
    float largest = 0.0f;
    for (GeomObject* part : door.GetParts()) {
        const D3DXMATRIX closed = part->GetKeyframe(0)->matrix;
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                largest = std::max(largest, std::fabs(part->m_LocalMatrix(row, column) - closed(row, column)));
    }
    return largest;
}

// One door watched over the frames: did it open with its parts moved, then close with
// its parts back in their closed pose (looked at a few frames after the close, when its keys are done).
struct WatchedDoor {
    const char* name;
    AutomaticDoors* door = nullptr;
    bool opened = false, closedAgain = false;
    int closedFrames = 0;
    float openMove = 0.0f, closedMove = 0.0f;

    void Look()
    {
        const int32_t state = door->GetState();
        if (state == AutomaticDoors::kOpen && !opened) {
            opened = true;
            openMove = LargestMove(*door);
        }
        closedFrames = opened && state == AutomaticDoors::kClosed ? closedFrames + 1 : 0;
        if (closedFrames == 5 && !closedAgain) {
            closedAgain = true;
            closedMove = LargestMove(*door);
        }
    }
};

constexpr float kFar = 1.0e4f;

// The road to the fire engine alone, on the one route into the car park (the only kind that may
// take it): every other car leaves the road and no new one starts, so nothing on the oncoming
// lanes makes it yield and leave before it gets there. Null when the city has no such car or route.
std::shared_ptr<Car> SendTheFireEngineIntoTheCarPark(CarSystem& traffic)
{
    std::shared_ptr<Car> engine;
    for (const auto& car : traffic.m_Cars) {
        if (car->m_pPath) {
            car->m_pPath->RemoveCar(car.get());
            car->SetPath(nullptr);
        }
        if (car->m_KindName == "Firetruck")
            engine = car;
    }
    traffic.m_fNextSpawnTime = 1.0e30;
    for (const auto& route : traffic.m_Paths)
        if (engine && !route->m_Segments.empty() && route->m_Segments.back()->m_Name == "Car_path_48") {
            engine->SetPath(route);
            route->AddCar(engine);
            engine->m_eState = Car::kDriving;
            return engine;
        }
    return nullptr;
}

TEST(CityRun, TheBandDancesOnTheStageAndTheDoorsAndTheBarrierOpenAndClose)
{
    CityEnvironment env(320, 180);
    platform::d3d9::RegisterOpenGLBackend();
    platform::d3d9::SetDefaultBackend(platform::d3d9::Backend::OpenGL);
    {
        CityApp app("/TESTINGMODE=1,1,1");
        ASSERT_EQ(app.Create(nullptr), S_OK) << g_Log.GetText();
        // The scene's users go before the scene also when an assertion ends the test early.
        const struct Cleanup {
            CityApp& app;
            ~Cleanup() { app.Cleanup3DEnvironment(); }
        } cleanup{app};

        // The band from the stage's camera, which stays at the start of its flight: half a dance
        // period on, the musicians on the stage are drawn otherwise.
        ASSERT_FALSE(app.m_Band.GetMembers().empty());
        // The musicians are skinned on the graphics card, by the skin effect their materials select
        // (its depth-shadow receiver form: the band receives the city's shadows).
        EXPECT_EQ(g_Log.GetText().find("skinned on the processor"), std::string::npos);
        size_t skinnedMeshes = 0;
        for (Object* member : app.m_Band.GetMembers())
            member->ForEachDescendant([&](Object* object) {
                if (!object->IsGeomObject())
                    return;
                for (const Mesh* mesh : static_cast<GeomObject*>(object)->m_Meshes)
                    if (mesh && !mesh->m_BoneWeights.empty()) {
                        ++skinnedMeshes;
                        EXPECT_TRUE(mesh->m_bHardwareSkinning) << object->GetName();
                        EXPECT_EQ(mesh->m_pMaterial->GetEffectState().GetEffect().GetName(),
                                  "ProjectionDepthShadows_Skinning_Diffuse");
                    }
            });
        EXPECT_GT(skinnedMeshes, 0u);
        auto* stageCamera = dynamic_cast<Camera*>(app.m_pMainScene->GetObject("Camera_07_01", Object::kCamera));
        ASSERT_NE(stageCamera, nullptr);
        const float t0 = 5.0f;
        app.m_pGlobalTimer->SetTime(t0);
        app.m_pGlobalTimer->SetSpeed(0.0f);
        for (const auto& shot : app.m_CameraControl.m_AllCameras)
            if (shot->camera == stageCamera)
                app.m_CameraControl.m_pCurrentCamera = shot;
        app.m_CameraControl.m_ShotLength = 1.0e6f;
        RenderPicture(app);
        ASSERT_EQ(app.m_pMainScene->m_pActiveCamera, stageCamera);
        RenderPicture(app);  // a band restart after the camera switch comes in this frame
        const Picture start = RenderPicture(app);
        std::vector<ScreenRect> musicians;
        for (const Object* member : app.m_Band.GetMembers()) {
            const D3DXVECTOR3 middle = *member->GetPosition() + D3DXVECTOR3(0, 0, 1);
            musicians.push_back(ProjectBox(*stageCamera, middle, {1, 1, 1.2f}, start.width, start.height));
        }
        app.m_pGlobalTimer->SetTime(t0 + 0.5f * kDancePeriodSeconds / app.m_Band.m_LastTempo);
        const Picture later = RenderPicture(app);
        ASSERT_EQ(later.pixels.size(), start.pixels.size());
        size_t changed = 0;
        for (size_t i = 0; i < start.pixels.size(); ++i) {
            const float x = float(i % start.width), y = float(i / start.width);
            if (later.pixels[i] != start.pixels[i] &&
                std::any_of(musicians.begin(), musicians.end(), [&](const ScreenRect& r) { return r.Contains(x, y); }))
                ++changed;
        }
        EXPECT_GT(changed, 5u) << "the musicians look the same half a dance period on";

        // The doors: the people scripts place no walkers yet, so the store and station doors get
        // two people of the test, each standing at its door and then walking away.
        std::vector<std::shared_ptr<CUnit>> people{std::make_shared<CUnit>(), std::make_shared<CUnit>()};
        app.m_Doors.clear();
        app.m_Doors = CreateSceneDoors(*app.m_pMainScene, app.m_TuningControl, &people, &people);
        WatchedDoor store{"Store_slide_door_01_01"}, station{"Railwaystation_slide_door_01_01"};
        for (WatchedDoor* watched : {&store, &station}) {
            watched->door = DoorWithPart(app, watched->name);
            ASSERT_NE(watched->door, nullptr) << watched->name;
            ASSERT_TRUE(watched->door->HasCentre()) << watched->name;
        }
        people[0]->m_vPosition = store.door->GetCentre();
        people[1]->m_vPosition = station.door->GetCentre();
        app.m_pGlobalTimer->SetSpeed(0.05f);
        for (int frame = 0; frame < 400 && !(store.opened && station.opened); ++frame) {
            RenderPicture(app);
            store.Look();
            station.Look();
        }
        ASSERT_TRUE(store.opened && station.opened) << "timed out waiting for the doors to open";
        for (const auto& person : people)
            person->m_vPosition = {kFar, kFar, 0};
        for (int frame = 0; frame < 400 && !(store.closedAgain && station.closedAgain); ++frame) {
            RenderPicture(app);
            store.Look();
            station.Look();
        }
        ASSERT_TRUE(store.closedAgain && station.closedAgain) << "timed out waiting for the doors to close";


        // The barrier lifts as the fire engine comes to the car park and goes down behind it; the
        // engine, stopped at its route's end out of the stage camera's view, leaves the road there,
        // its rear axle well past the barrier along its way, clear of the arm.
        WatchedDoor barrier{"Lift_Barrier_01"};
        barrier.door = DoorWithPart(app, barrier.name);
        ASSERT_NE(barrier.door, nullptr);
        const std::shared_ptr<Car> engine = SendTheFireEngineIntoTheCarPark(*app.m_pCarSystem);
        ASSERT_NE(engine, nullptr) << "no fire engine or no route into the car park";
        app.m_pGlobalTimer->SetSpeed(0.2f);
        D3DXVECTOR3 lastFront = engine->GetFrontAxlePosition(), lastRear = engine->GetRearAxlePosition();
        for (int frame = 0; frame < 900 && !(barrier.closedAgain && !engine->m_pPath); ++frame) {
            RenderPicture(app);
            barrier.Look();
            if (engine->m_pPath)
                lastFront = engine->GetFrontAxlePosition(), lastRear = engine->GetRearAxlePosition();
        }
        EXPECT_TRUE(barrier.opened) << "timed out waiting for the barrier to open";
        EXPECT_TRUE(barrier.closedAgain) << "timed out waiting for the barrier to close";
        EXPECT_EQ(engine->m_pPath, nullptr) << "timed out waiting for the fire engine to leave the road";
        D3DXVECTOR3 heading = lastFront - lastRear, pastBarrier = lastRear - barrier.door->GetCentre();
        heading.z = pastBarrier.z = 0.0f;
        D3DXVec3Normalize(&heading, &heading);
        EXPECT_GT(D3DXVec3Dot(&pastBarrier, &heading), 3.0f) << "the fire engine stopped under the barrier's arm";

        for (const WatchedDoor* watched : {&store, &station, &barrier}) {
            SCOPED_TRACE(watched->name);
            EXPECT_GT(watched->openMove, 0.3f) << "open, but the parts stand where they were";
            EXPECT_LT(watched->closedMove, 0.01f) << "closed, but the parts are not back";
        }
    }
    platform::d3d9::SetDefaultBackend(platform::d3d9::Backend::Recording);
    EXPECT_EQ(FailureLines(g_Log.GetText()), std::vector<std::string>{});
}

}  // namespace

