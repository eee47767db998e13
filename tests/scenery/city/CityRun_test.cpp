// The generated city on llvmpipe, headless, each run with its own registry, state and runtime
// directories and OpenAL Soft writing to a wave file: the renderer's testing mode as a program, and
// the scene application in this process shown from every camera group.
#include "CityRunSupport.h"
#include "Foundation/Log.h"
#include "Foundation/SysUtils.h"
#include "Graphics/Material.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/ObjectPattern.h"
#include "Utils/Frustum.h"
#include "platform/d3d9/Backend.h"
#include "platform/d3d9/GLBackend.h"
#include "Utils/DXUtil.h"
#include "Utils/GraphicsDevice.h"
#include "Utils/Timer.h"
#include "scenery/TrackingCamera.h"
#include "scenery/TrackingCameraCarTarget.h"
#include "scenery/Vellmoor.h"
#include "scenery/environment/ShallowWater.h"
#include "scenery/people/Unit.h"
#include "scenery/people/UnitController.h"
#include "scenery/people/UnitManager.h"
#include "scenery/vehicles/Car.h"
#include "scenery/vehicles/CarPath.h"
#include "scenery/vehicles/CarSystem.h"
#include "scenery/vehicles/Crosswalk.h"
#include "scenery/vehicles/StaticVehicleGroup.h"
#include "scenery/vehicles/Train.h"
#include "scenery/vehicles/VehicleGroup.h"
#include "support/ScopedChild.h"
#include "platform/system/Regex.h"
#include "tools/citygen/CameraSubjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>

using platform::system::MakeRegex;
using platform::system::RegexMatch;

namespace {

using city_run::CityEnvironment;
using city_run::FailureLines;
using city_run::ReadFile;

constexpr int kRunLimitMs = 600000;
constexpr unsigned kTriangleBudget = 60000;

// The people controllers' lines "  people on <surface>: <count>", in the order of the log.
std::vector<std::pair<std::string, int>> PeopleLines(const std::string& log)
{
    std::vector<std::pair<std::string, int>> found;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find("  people on ");
        const size_t colon = line.rfind(": ");
        if (at != std::string::npos && colon != std::string::npos && colon > at)
            found.emplace_back(line.substr(at + 12, colon - at - 12), std::atoi(line.c_str() + colon + 2));
    }
    return found;
}

TEST(CityRun, TestingModeWritesItsPicturesAndEndsCleanlyAndTwoRunsWriteTheSameWithAndWithoutASoundDevice)
{
    // Fixed scene clock and seeds: a second run must write the same pictures to the byte, also on a
    // machine without a sound device (no draw of the sound's set-up may move the shared sequence).
    std::vector<std::string> firstRun;
    for (const bool soundDevice : {true, false}) {
        SCOPED_TRACE(soundDevice ? "with a sound device" : "without a sound device");
        CityEnvironment env(320, 180);
        std::optional<testing_support::ScopedEnv> noDevice;
        if (!soundDevice) {
            CityEnvironment::WriteTextFile(env.dirs.dirs / "alsoft.conf", "[general]\ndrivers = no-such-driver\n");
            noDevice.emplace("ALSOFT_DRIVERS", "no-such-driver");
        }
        testing_support::ScopedChild child({VELLMOOR_RENDERER_PATH, {"/TESTINGMODE=3,2,2"}, env.dirs.dirs / "work"});
        const auto result = child.Wait(kRunLimitMs);
        ASSERT_EQ(result.status, platform::system::WaitStatus::Exited) << "timed out";
        const std::string log = env.Log();
        EXPECT_EQ(result.exitCode, 0) << log;
        EXPECT_NE(log.find("InitScene() finished."), std::string::npos) << log;
        // Without a device the sounds' set-up and then the music's say that it found none.
        std::vector<std::string> expectedFailures;
        if (!soundDevice)
            expectedFailures.assign(2, "  InitDirectSound error: DirectSoundCreate8 returned DSERR_NODRIVER");
        std::vector<std::string> failures = FailureLines(log);
        for (std::string& line : failures)  // without the time stamp
            if (const size_t text = line.find(" - "); text != std::string::npos)
                line.erase(0, text + 3);
        EXPECT_EQ(failures, expectedFailures) << log;
        EXPECT_EQ(log.find("Loading index"), std::string::npos) << "the loading screen ends at its total";
        // The city's walkers and static people on the main surface, then the eight enclosed ones, as
        // the seeded scripts place them in the generated city.
        const std::vector<std::pair<std::string, int>> expectedPeople = {
            {"Unit_walk_01", 317},        {"Unit_walk_park_01", 3},     {"Unit_walk_helipad_01", 1},
            {"Unit_walk_station_01", 10}, {"Unit_walk_station_02", 5}, {"Unit_walk_station_03", 1},
            {"Unit_walk_station_04", 1},  {"Unit_walk_station_05", 1}, {"Unit_walk_station_06", 1}};
        EXPECT_EQ(PeopleLines(log), expectedPeople) << log;
        std::vector<std::string> pictures;
        for (const char* shot : {"Vellmoor01.jpg", "Vellmoor02.jpg", "Vellmoor03.jpg"}) {
            const std::string jpeg = ReadFile(env.dirs.dirs / ("work/" + std::string(shot)));
            ASSERT_GT(jpeg.size(), 1000u) << shot;
            EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8") << shot;
            pictures.push_back(jpeg);
        }
        if (soundDevice)
            firstRun = pictures;
        else
            for (size_t i = 0; i < pictures.size(); ++i)
                EXPECT_TRUE(pictures[i] == firstRun[i])
                    << "picture " << i + 1 << " differs between the run with a sound device and the one without";
    }
}

// The movers as the scene places them, by their roots: the traffic's car clones, the train's units,
// the boats and the plane, and a static group's model while it hangs under one of its positions
// (the models a reshuffle leaves out wait hidden at their template spots). The people join by
// their units' model dummies.
bool IsPlacedMoverRoot(const Object& object)
{
    static const std::regex moving = MakeRegex(".*_CarClone(Static)?_[0-9]+|Dummy_(Loco|Tender|Passcarriage)_.*|"
                                               "Dummy_(Liner|Yacht|Boat|Plane)_[0-9]+");
    static const std::regex staticModel = MakeRegex("Dummy_(Balloon|helicopter|Yacht_static)_[0-9]+");
    if (RegexMatch(object.GetName(), moving))
        return true;
    return RegexMatch(object.GetName(), staticModel) && object.GetParent() &&
           object.GetParent()->GetName().find("_position") != std::string::npos;
}

// The roots above, or one of the people's model dummies.
const Object* PlacedMoverRoot(const Object* object, const std::set<const Object*>& people)
{
    for (; object; object = object->GetParent())
        if (IsPlacedMoverRoot(*object) || people.count(object))
            return object;
    return nullptr;
}

struct MoverInView {
    float distance;
    bool person;
    std::vector<GeomObject*> parts;
};

// The shown mover parts with meshes whose middle lies in the active camera's view, not far off, by
// their movers, nearest mover first.
std::vector<MoverInView> MoversInView(Scene& scene, const std::set<const Object*>& people)
{
    constexpr float kNear = 150.0f;
    Camera& camera = *scene.m_pActiveCamera;
    const D3DXVECTOR3 eye = *camera.GetPosition();
    std::map<const Object*, MoverInView> movers;
    for (const auto& [name, object] : scene.m_Objects) {
        auto* geom = dynamic_cast<GeomObject*>(object);
        const Object* root = geom && geom->IsVisible() && geom->GetNumMeshes() > 0 ? PlacedMoverRoot(geom, people) : nullptr;
        if (!root)
            continue;
        const D3DXVECTOR3 middle = (geom->GetWorldBoundsMin(false) + geom->GetWorldBoundsMax(false)) * 0.5f;
        const D3DXVECTOR3 away = middle - eye;
        const float distance = D3DXVec3Length(&away);
        if (!IsPointInFrustum(camera.GetFrustum(), middle) || distance >= kNear)
            continue;
        MoverInView& mover = movers.try_emplace(root, MoverInView{distance, people.count(root) > 0, {}}).first->second;
        mover.distance = std::min(mover.distance, distance);
        mover.parts.push_back(geom);
    }
    std::vector<MoverInView> found;
    for (auto& [root, mover] : movers)
        found.push_back(std::move(mover));
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.distance < b.distance; });
    return found;
}

bool HasPerson(const std::vector<MoverInView>& movers)
{
    return std::any_of(movers.begin(), movers.end(), [](const MoverInView& mover) { return mover.person; });
}

class CityApp : public city_run::CityApp {
public:
    using city_run::CityApp::CityApp;

    // Begins a shot of the camera as the camera control would: its flight from the start, the shot
    // timer at 0. False when the control does not know the camera.
    bool BeginShot(Camera* camera)
    {
        const auto& cameras = m_CameraControl.m_AllCameras;
        const auto found = std::find_if(cameras.begin(), cameras.end(), [&](const auto& info) { return info->camera == camera; });
        if (found == cameras.end())
            return false;
        m_CameraControl.m_SwitchCount = int32_t(found - cameras.begin());
        m_CameraControl.m_ShotLength = 0.0f;
        m_CameraControl.m_bTrackingDue = false;
        m_CameraControl.m_bTrackingActive = false;
        return m_CameraControl.UpdateRunThrough() == camera;
    }

    // The model dummies of the people every controller has placed now.
    std::set<const Object*> People() const
    {
        std::set<const Object*> people;
        std::vector<const UnitController*> controllers{m_pUnitController.get()};
        for (const auto& controller : m_EnclosedUnitControllers)
            controllers.push_back(controller.get());
        for (const UnitController* controller : controllers)
            if (controller && controller->GetManager())
                for (const auto& unit : controller->GetManager()->GetUnits())
                    if (unit && unit->m_pModelDummy)
                        people.insert(unit->m_pModelDummy);
        return people;
    }

    // Triangles the frame draws from the active camera (the objects drawn before the scene, the
    // scene, and the glass and light billboards' lists after it), with no update in between.
    uint32_t DrawnTriangles()
    {
        g_MeshDrawStatistics = {};
        EXPECT_EQ(m_pd3dDevice->BeginScene(), D3D_OK);
        DrawBeforeScene();
        m_pMainScene->Render();
        for (const RenderQueue* list : {&m_GlassList, &m_HaloRenderers}) {
            RenderQueue sorted = *list;
            SortAndRenderQueue(sorted);
        }
        m_pd3dDevice->EndScene();
        return g_MeshDrawStatistics.primitives;
    }

    // The frame's picture drawn again with nothing moved: the scene's own update also turns the
    // people's heads a step per frame, whatever the clock says, so the render queue is drawn as it
    // stands, after the active camera and what goes before the scene. The queue's sort is not
    // stable: it starts from the given order each time, so equal parts keep their drawing order.
    std::vector<uint32_t> StillPicture(const RenderQueue& order)
    {
        m_pMainScene->m_RenderQueue = order;
        CGraphicsDevice* helper = CGraphicsDevice::Instance();
        EXPECT_EQ(m_pd3dDevice->BeginScene(), D3D_OK);
        helper->SetRenderState(D3DRS_COLORWRITEENABLE, 15);
        m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, m_dwClearColor, 1.0f, 0);
        helper->SetRenderState(D3DRS_COLORWRITEENABLE, 7);
        m_pMainScene->m_pActiveCamera->UpdateFrustum();
        DrawBeforeScene();
        SortAndRenderQueue(m_pMainScene->m_RenderQueue);
        // The sea is drawn by the water, from the textures of the frame, not by the scene.
        if (m_bStillWater) {
            // The waves stand still for a still picture.
            std::array<D3DXVECTOR2, 3> speed{};
            if (m_pWater)
                std::swap(speed, m_pWater->pond.bumpSpeed);
            RenderWater();
            if (m_pWater)
                std::swap(speed, m_pWater->pond.bumpSpeed);
            if (m_pObjectAfterWater)
                RenderAllMeshes(m_pObjectAfterWater);
        }
        m_pd3dDevice->EndScene();
        PresentFrame();
        std::vector<uint32_t> pixels;
        UINT width = 0, height = 0;
        EXPECT_TRUE(platform::d3d9::ReadPresentedFrame(m_pd3dDevice, &width, &height, &pixels));
        m_PictureWidth = int(width);
        return pixels;
    }

    // Leaves the roads (drawn before the scene) out of the pictures, or puts them back.
    void ShowRoads(bool shown)
    {
        if (shown && m_ObjectsBeforeScene.empty())
            m_ObjectsBeforeScene.swap(m_HiddenRoads);
        else if (!shown && m_HiddenRoads.empty())
            m_HiddenRoads.swap(m_ObjectsBeforeScene);
    }

    int m_PictureWidth = 0;
    bool m_bStillWater = true;

private:
    std::vector<GeomObject*> m_HiddenRoads;

    // The roads and what lies on them (the cars' shadows and beams) are drawn before the scene.
    void DrawBeforeScene()
    {
        for (GeomObject* object : m_ObjectsBeforeScene)
            RenderAllMeshes(object);
        for (RenderQueueObjectPart* renderer : m_RenderersBeforeScene)
            renderer->Render();
    }
};

// What each element's set-up found in the generated city: none may come up empty.
void ExpectEverySetUpFoundItsObjects(CityApp& app)
{
    std::vector<std::pair<std::string, size_t>> found;
    ASSERT_NE(app.m_pCarSystem, nullptr);
    size_t parkingPositions = 0, parkedCars = 0;
    for (const CarKind& kind : app.m_pCarSystem->m_Kinds) {
        found.emplace_back("car models of " + kind.m_Name, kind.m_Models.m_Items.size());
        for (const auto& [group, positions] : kind.m_Groups)
            parkingPositions += positions.m_Positions.size();
        parkedCars += kind.m_ParkedCars.size();
    }
    found.emplace_back("car kinds", app.m_pCarSystem->m_Kinds.size());
    found.emplace_back("moving cars", app.m_pCarSystem->m_Cars.size());
    found.emplace_back("parking positions", parkingPositions);
    found.emplace_back("parked cars", parkedCars);
    ASSERT_NE(app.m_pTrain, nullptr);
    found.emplace_back("train locomotive", app.m_pTrain->m_pLocomotive ? 1 : 0);
    found.emplace_back("train tender", app.m_pTrain->m_pTender ? 1 : 0);
    found.emplace_back("train carriages", app.m_pTrain->m_Carriages.size());
    found.emplace_back("vehicle groups", app.m_VehicleGroups.size());
    for (const auto& group : app.m_VehicleGroups) {
        found.emplace_back("vehicles of " + group->m_Name, group->m_Vehicles.size());
        found.emplace_back("paths of " + group->m_Name, group->m_Paths.size());
    }
    for (const auto& [name, group] : {std::pair{"moored yachts", app.m_pYachts.get()}, {"balloons", app.m_pBalloons.get()},
                                      {"helicopters", app.m_pHelicopter.get()}})
        found.emplace_back(name, group ? group->GetAvailable() : 0);
    found.emplace_back("band members", app.m_Band.GetMembers().size());
    size_t railParts = 0;
    if (app.m_pRailway)
        for (Mesh* mesh : app.m_pRailway->m_Meshes)
            if (mesh->GetMaterial()->GetTechnique() && mesh->GetMaterial()->GetEffectState().GetEffect().GetName() == "Rails")
                ++railParts;
    found.emplace_back("railway parts with the rails effect", railParts);
    found.emplace_back("waterfall materials", app.m_WaterfallMaterials.size());
    found.emplace_back("foam materials", app.m_FoamMaterials.size());
    found.emplace_back("objects behind the waterfall", app.m_ObjectsBehindWaterfall.size());
    // The people's controllers start on their walk surfaces (their units come with the scripts).
    found.emplace_back("town people controller", app.m_pUnitController && app.m_pUnitController->IsInitialised() ? 1 : 0);
    found.emplace_back("enclosed people controllers", app.m_EnclosedUnitControllers.size());
    for (const auto& controller : app.m_EnclosedUnitControllers)
        found.emplace_back("enclosed controller on " + (controller->GetSurfaceObject() ? controller->GetSurfaceObject()->GetName() : "?"),
                           controller->IsInitialised() ? 1 : 0);
    for (const auto& [what, count] : found)
        EXPECT_GT(count, 0u) << what;
}

// The shares of a shot's picture that show the ground (the landscape and the roads) and the sea:
// the pixels that change when they are left out (fogged ground still differs from what lies
// behind it).
struct GroundAndSea {
    double ground = 0, sea = 0;
};

GroundAndSea GroundAndSeaShares(CityApp& app, const std::vector<uint32_t>& all)
{
    const RenderQueue order = app.m_pMainScene->m_RenderQueue;
    GeomObject* landscape = app.m_pMainScene->GetGeomObject("Landscape_01");
    // The water draws the sea object itself once it is on; off, the scene draws it.
    GeomObject* sea = app.m_pWaterObject ? app.m_pWaterObject.get() : app.m_pMainScene->GetGeomObject("Water_01");
    EXPECT_TRUE(landscape && sea) << "no landscape or sea";
    if (!landscape || !sea || all.empty())
        return {};
    auto share = [&](const std::vector<uint32_t>& without) {
        long changed = 0;
        for (size_t i = 0; i < all.size() && without.size() == all.size(); ++i)
            changed += all[i] != without[i];
        return double(changed) / double(all.size());
    };
    GroundAndSea shares;
    landscape->SetVisible(false, false);
    app.ShowRoads(false);
    shares.ground = share(app.StillPicture(order));
    app.ShowRoads(true);
    landscape->SetVisible(true, false);
    sea->SetVisible(false, false);
    app.m_bStillWater = false;
    shares.sea = share(app.StillPicture(order));
    app.m_bStillWater = true;
    sea->SetVisible(true, false);
    return shares;
}

// What the driving cars leave in the pictures of the shots that have one in view.
struct CarsInPictures {
    int shots = 0, shotsShowingCars = 0;
    int carsInView = 0, carsShown = 0;
    long carPixels = 0, carPixelsAwayFromCars = 0;
    // Shown cars, and those with road pixels along the lower edge of their screen box.
    int carsOnRoadChecked = 0, carsOnRoad = 0;
    // Pixels the blob shadows change, and those they make darker.
    long shadowPixels = 0, shadowPixelsDarker = 0;
};

// Rec. 601 luminance times 1000, of 0xAARRGGBB.
int Luminance(uint32_t pixel)
{
    return int(299 * ((pixel >> 16) & 0xFF) + 587 * ((pixel >> 8) & 0xFF) + 114 * (pixel & 0xFF));
}

// A driving car: its shown parts, and where they are on the screen (the projected corners of their
// bounds, a pixel of rounding added; the whole picture when a corner lies behind the eye).
struct DrivenCar {
    const Car* car;
    std::vector<GeomObject*> parts;
    int left = 0, top = 0, right = 0, bottom = 0;
};

// Sets the car's screen box from its parts' bounds.
void PlaceOnScreen(DrivenCar& driven, int width, int height)
{
    D3DXVECTOR3 low(1e30f, 1e30f, 1e30f), high(-1e30f, -1e30f, -1e30f);
    for (GeomObject* part : driven.parts)
        if (part->GetNumMeshes() > 0) {
            const D3DXVECTOR3 a = part->GetWorldBoundsMin(false), b = part->GetWorldBoundsMax(false);
            D3DXVec3Minimize(&low, &low, &a);
            D3DXVec3Maximize(&high, &high, &b);
        }
    float left = 1e30f, top = 1e30f, right = -1e30f, bottom = -1e30f;
    bool behind = false;
    for (int corner = 0; corner < 8; ++corner) {
        const D3DXVECTOR3 at = DXUtil::ProjectToScreen(
            {corner & 1 ? high.x : low.x, corner & 2 ? high.y : low.y, corner & 4 ? high.z : low.z});
        behind = behind || at.z <= 0.0f;
        left = std::min(left, at.x), right = std::max(right, at.x);
        top = std::min(top, at.y), bottom = std::max(bottom, at.y);
    }
    if (behind)
        left = top = 0.0f, right = float(width), bottom = float(height);
    driven.left = int(std::floor(left)) - 1, driven.top = int(std::floor(top)) - 1;
    driven.right = int(std::ceil(right)) + 1, driven.bottom = int(std::ceil(bottom)) + 1;
}

std::vector<DrivenCar> DrivenCars(CarSystem& system, int width, int height)
{
    std::vector<DrivenCar> found;
    for (const auto& car : system.m_Cars) {
        if (!car->m_pPath || !car->m_pFrontAxle || !car->m_pFrontAxle->IsVisible())
            continue;
        DrivenCar driven{car.get(), {car->m_pFrontAxle}};
        car->m_pFrontAxle->ForEachDescendant([&](Object* part) {
            if (part->GetType() == Object::kGeomObject && part->IsVisible())
                driven.parts.push_back(static_cast<GeomObject*>(part));
        });
        PlaceOnScreen(driven, width, height);
        found.push_back(std::move(driven));
    }
    return found;
}

// With nothing moving, the picture as it stands and again without the driving cars: the pixels that
// change are the cars' (with their shadows and beams). Each of them must lie where a driving car is
// on the screen; a car in view whose place shows none of them is hidden (by a house, a wall, a tree).
void CheckCarsInPicture(CityApp& app, const std::vector<uint32_t>& all, CarsInPictures& counts)
{
    constexpr float kNear = 150.0f;
    Camera& camera = *app.m_pMainScene->m_pActiveCamera;
    auto inView = [&](const Car& car) {
        const D3DXVECTOR3 onRoad = car.m_pPath->GetPoint(car.m_fDistance).position;
        const D3DXVECTOR3 away = onRoad - *camera.GetPosition();
        return IsPointInFrustum(camera.GetFrustum(), onRoad) && D3DXVec3Length(&away) < kNear;
    };
    const auto& traffic = app.m_pCarSystem->m_Cars;
    if (std::none_of(traffic.begin(), traffic.end(), [&](const auto& car) {
            return car->m_pPath && car->m_pFrontAxle && car->m_pFrontAxle->IsVisible() && inView(*car);
        }))
        return;
    const RenderQueue order = app.m_pMainScene->m_RenderQueue;
    const int width = app.m_PictureWidth, height = width > 0 ? int(all.size()) / width : 0;
    const std::vector<DrivenCar> cars = DrivenCars(*app.m_pCarSystem, width, height);
    EXPECT_TRUE(app.StillPicture(order) == all) << "the same scene drawn twice gives another picture";
    for (const DrivenCar& driven : cars)
        for (GeomObject* part : driven.parts)
            part->SetVisible(false, false);
    const std::vector<uint32_t> noCars = app.StillPicture(order);
    app.ShowRoads(false);
    const std::vector<uint32_t> noCarsNoRoads = app.StillPicture(order);
    app.ShowRoads(true);
    for (const DrivenCar& driven : cars)
        for (GeomObject* part : driven.parts)
            part->SetVisible(true, false);
    // The cars' blob shadows alone left out.
    for (const DrivenCar& driven : cars)
        for (GeomObject* part : driven.parts)
            if (part->GetName().find("shadow") != std::string::npos)
                part->SetVisible(false, false);
    const std::vector<uint32_t> noShadows = app.StillPicture(order);
    for (const DrivenCar& driven : cars)
        for (GeomObject* part : driven.parts)
            part->SetVisible(true, false);
    ASSERT_EQ(noCars.size(), all.size());
    ASSERT_EQ(noCarsNoRoads.size(), all.size());
    ASSERT_EQ(noShadows.size(), all.size());
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i] != noShadows[i]) {
            ++counts.shadowPixels;
            counts.shadowPixelsDarker += Luminance(all[i]) < Luminance(noShadows[i]);
        }
    auto covers = [](const DrivenCar& driven, int x, int y) {
        return x >= driven.left && x <= driven.right && y >= driven.top && y <= driven.bottom;
    };
    std::map<const DrivenCar*, int> shown;
    long carPixels = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i] == noCars[i])
            continue;
        ++carPixels;
        const int x = int(i) % width, y = int(i) / width;
        bool placed = false;
        for (const DrivenCar& driven : cars)
            if (covers(driven, x, y)) {
                placed = true;
                ++shown[&driven];
            }
        counts.carPixelsAwayFromCars += !placed;
    }
    ++counts.shots;
    counts.shotsShowingCars += carPixels > 0;
    counts.carPixels += carPixels;
    for (const DrivenCar& driven : cars)
        if (inView(*driven.car)) {
            ++counts.carsInView;
            counts.carsShown += shown.count(&driven) > 0;
        }
    // Road under a shown car: along the lowest rows of its screen box (inside the picture), with the
    // cars left out, the road makes a difference.
    for (const auto& [driven, pixels] : shown) {
        if (driven->bottom >= height || driven->left < 0 || driven->right >= width || driven->top < 0)
            continue;
        const int band = std::max(2, (driven->bottom - driven->top) / 4);
        bool onRoad = false;
        for (int y = driven->bottom - band; y <= driven->bottom && !onRoad; ++y)
            for (int x = driven->left; x <= driven->right && !onRoad; ++x)
                onRoad = noCars[size_t(y) * width + x] != noCarsNoRoads[size_t(y) * width + x];
        ++counts.carsOnRoadChecked;
        counts.carsOnRoad += onRoad;
    }
}

// The share of the picture that the group's subject covers: the screen box of its objects' bounds
// (or of its box), cut to the picture; 0 when a corner lies behind the eye.
double SubjectShare(Scene& scene, int group, int width, int height)
{
    const CityGen::CameraSubject& subject = CityGen::kCameraSubjects[group - 1];
    D3DXVECTOR3 low(subject.low[0], subject.low[1], subject.low[2]), high(subject.high[0], subject.high[1], subject.high[2]);
    if (*subject.objects) {
        low = D3DXVECTOR3(1e30f, 1e30f, 1e30f), high = -low;
        scene.MatchGeomObjects(subject.objects, [&](GeomObject* object) {
            if (object->GetNumMeshes() == 0)
                return;
            const D3DXVECTOR3 a = object->GetWorldBoundsMin(false), b = object->GetWorldBoundsMax(false);
            D3DXVec3Minimize(&low, &low, &a);
            D3DXVec3Maximize(&high, &high, &b);
        });
        EXPECT_LE(low.x, high.x) << "no objects of " << subject.name;
    }
    float left = 1e30f, top = 1e30f, right = -1e30f, bottom = -1e30f;
    for (int corner = 0; corner < 8; ++corner) {
        const D3DXVECTOR3 at =
            DXUtil::ProjectToScreen({corner & 1 ? high.x : low.x, corner & 2 ? high.y : low.y, corner & 4 ? high.z : low.z});
        if (at.z <= 0.0f)
            return 0;
        left = std::min(left, at.x), right = std::max(right, at.x);
        top = std::min(top, at.y), bottom = std::max(bottom, at.y);
    }
    left = std::clamp(left, 0.0f, float(width)), right = std::clamp(right, 0.0f, float(width));
    top = std::clamp(top, 0.0f, float(height)), bottom = std::clamp(bottom, 0.0f, float(height));
    return double(right - left) * double(bottom - top) / (double(width) * double(height));
}

// The share of the pixels that have the picture's commonest colour.
double CommonestColourShare(const std::vector<uint32_t>& pixels)
{
    std::map<uint32_t, size_t> counts;
    size_t most = 0;
    for (uint32_t p : pixels)
        most = std::max(most, ++counts[p & 0xFFFFFF]);
    return pixels.empty() ? 1.0 : double(most) / double(pixels.size());
}

// Writes the presented frame as <name>.jpg into the run's work directory, and keeps a copy where
// VELLMOOR_CITY_PICTURES=<directory> asks for one (for a look at the pictures).
void SavePicture(CityApp& app, const CityEnvironment& env, const std::string& name)
{
    ASSERT_TRUE(app.SaveScreenshot(env.dirs.dirs / ("work/" + name + ".jpg")));
    if (const char* keep = std::getenv("VELLMOOR_CITY_PICTURES"))
        std::filesystem::copy_file(env.dirs.dirs / ("work/" + name + ".jpg"), std::filesystem::path(keep) / (name + ".jpg"),
                                   std::filesystem::copy_options::overwrite_existing);
}

// The tracking shot of a driving car, after the group shots: the scene clock at 1/30 s a frame, so
// the camera glides after the car as it does on screen; after two seconds the picture shows the
// car whole, neither a speck nor filling the frame, with the street round it.
void CheckTrackingShot(CityApp& app, const CityEnvironment& env)
{
    SCOPED_TRACE("Camera_tracking");
    ASSERT_NE(app.m_pTrackingCamera, nullptr);
    CTrackingCamera& tracking = *app.m_pTrackingCamera;
    std::shared_ptr<CTrackingCamera::Target> target;
    for (const auto& candidate : tracking.m_CarTargets)
        if (!target && candidate->CanStart())
            target = candidate;
    ASSERT_NE(target, nullptr) << "no car can carry a tracking shot";
    const Car* followed = dynamic_cast<CTrackingCameraCarTarget&>(*target).m_pCar.get();
    tracking.SetTarget(target);
    VellmoorCameraControl& control = app.m_CameraControl;
    control.m_bTrackingDue = false;
    control.m_bTrackingActive = true;
    control.m_ShotLength = target->m_Duration;
    control.m_ShotTimer.SetTime(0.0f);
    app.m_pGlobalTimer->SetSpeed(1.0f / 30.0f);
    uint32_t mostTriangles = 0, mostDraws = 0;
    for (int frame = 0; frame < 60; ++frame) {
        ASSERT_EQ(app.Render3DEnvironment(), S_OK);
        ASSERT_EQ(app.m_pMainScene->m_pActiveCamera, tracking.GetCamera()) << "the control left the tracking shot";
        EXPECT_LE(g_MeshDrawStatistics.primitives, kTriangleBudget);
        mostTriangles = std::max(mostTriangles, g_MeshDrawStatistics.primitives);
        mostDraws = std::max(mostDraws, g_MeshDrawStatistics.meshes);
    }
    testing::Test::RecordProperty("Camera_tracking_triangles", int(mostTriangles));
    testing::Test::RecordProperty("Camera_tracking_draws", int(mostDraws));
    app.PresentFrame();
    UINT width = 0, height = 0;
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(platform::d3d9::ReadPresentedFrame(app.m_pd3dDevice, &width, &height, &pixels));
    SavePicture(app, env, "Camera_tracking");
    EXPECT_LE(CommonestColourShare(pixels), 0.5) << "half the picture is one flat colour";
    const std::vector<DrivenCar> cars = DrivenCars(*app.m_pCarSystem, int(width), int(height));
    const auto found = std::find_if(cars.begin(), cars.end(), [&](const DrivenCar& driven) { return driven.car == followed; });
    ASSERT_NE(found, cars.end()) << "the followed car left the road";
    // The vehicle itself: the light its lamps cast on the road ahead is not part of it.
    DrivenCar vehicle{followed, {}};
    std::copy_if(found->parts.begin(), found->parts.end(), std::back_inserter(vehicle.parts),
                 [](const GeomObject* part) { return part->GetName().find("_beam") == std::string::npos; });
    PlaceOnScreen(vehicle, int(width), int(height));
    const DrivenCar* car = &vehicle;
    EXPECT_TRUE(car->left >= 0 && car->top >= 0 && car->right < int(width) && car->bottom < int(height))
        << "the frame cuts the car: " << car->left << "," << car->top << " - " << car->right << "," << car->bottom;
    const double share = double(car->right - car->left) * double(car->bottom - car->top) / (double(width) * double(height));
    EXPECT_GE(share, 0.02) << "the car is a speck";
    EXPECT_LE(share, 0.4) << "the car fills the picture";
    // The street: the pixels the roads make.
    const RenderQueue order = app.m_pMainScene->m_RenderQueue;
    const std::vector<uint32_t> all = app.StillPicture(order);
    app.ShowRoads(false);
    const std::vector<uint32_t> noRoads = app.StillPicture(order);
    app.ShowRoads(true);
    ASSERT_EQ(noRoads.size(), all.size());
    long road = 0;
    for (size_t i = 0; i < all.size(); ++i)
        road += all[i] != noRoads[i];
    EXPECT_GE(double(road) / double(all.size()), 0.1) << "hardly any street round the car";
    testing::Test::RecordProperty("Camera_tracking_car_permille", int(share * 1000));
}

// People ride in cars only on the seats of the traffic's moving clones (drivers, bus passengers):
// the people scripts seat them in every moving clone, also while it waits parked away from the
// roads, hidden, so that it enters a road with its driver. None sits in a car of a parking place,
// and none in a waiting car is drawn. Returns how many people sat in cars.
int ExpectPeopleInCarsOnMovingCarSeats(const CityApp& app)
{
    static const std::regex seat = MakeRegex(".*_(driver|passenger)_.*position.*_CarClone_[0-9]+");
    std::set<const Object*> waiting;
    for (const auto& car : app.m_pCarSystem->m_Cars)
        if (!car->m_pPath && car->m_pFrontAxle)
            waiting.insert(car->m_pFrontAxle);
    int seated = 0;
    for (const Object* person : app.People()) {
        const Object* car = nullptr;
        for (const Object* above = person->GetParent(); above && !car; above = above->GetParent())
            if (above->GetName().find("_CarClone") != std::string::npos && !above->GetParent()->GetParent())
                car = above;
        if (!car)
            continue;
        ++seated;
        EXPECT_TRUE(RegexMatch(person->GetParent()->GetName(), seat))
            << person->GetName() << " is linked under " << person->GetParent()->GetName();
        if (!waiting.count(car))
            continue;
        std::vector<const Object*> parts{person};
        while (!parts.empty()) {
            const Object* part = parts.back();
            parts.pop_back();
            parts.insert(parts.end(), part->GetChildren().begin(), part->GetChildren().end());
            if (part->IsGeomObject()) {
                EXPECT_FALSE(static_cast<const GeomObject*>(part)->IsVisible() &&
                             static_cast<const GeomObject*>(part)->GetNumMeshes() > 0)
                    << part->GetName() << " is drawn in " << car->GetName() << ", which waits parked away";
            }
        }
    }
    return seated;
}

TEST(CityRun, EveryCameraGroupShowsItsOwnPictureWithItsMoversAndCarsWithinTheTriangleBudget)
{
    CityEnvironment env(320, 180);
    platform::d3d9::RegisterOpenGLBackend();
    platform::d3d9::SetDefaultBackend(platform::d3d9::Backend::OpenGL);
    int groupsWithMovers = 0;
    int moversChecked[2] = {};  // vehicles, people
    CarsInPictures cars;
    int groupsShowingTheSea = 0;
    int peopleInCars = 0;
    {
        // Testing mode's stepped scene clock, half a second a frame. Each group's first camera films
        // a shot of its own from the start of its flight; its picture is taken at the first frame
        // with movers (in a street shot: people) in view, away from the shot's fades at either end,
        // else at the last such frame.
        CityApp app("/TESTINGMODE=1,1,1");
        ASSERT_EQ(app.Create(nullptr), S_OK) << g_Log.GetText();
        ExpectEverySetUpFoundItsObjects(app);
        app.m_pGlobalTimer->SetSpeed(0.5f);
        const float clear = 2.0f * app.m_CameraControl.m_BlackTime + 0.5f;
        std::vector<std::vector<uint32_t>> pictures;
        for (int group = 1; group <= 16; ++group) {
            char name[32];
            std::snprintf(name, sizeof name, "Camera_%02d_01", group);
            SCOPED_TRACE(name);
            auto* camera = dynamic_cast<Camera*>(app.m_pMainScene->GetObject(name, Object::kCamera));
            ASSERT_NE(camera, nullptr);
            ASSERT_TRUE(app.BeginShot(camera));
            const float shotLength = app.m_CameraControl.m_ShotLength;
            // The town centre, the streets and the station look at the pavements: their pictures are
            // taken with a person in view, and the people in view are drawn (below).
            const bool streetShot = group == 3 || group == 10 || group == 13;
            std::vector<MoverInView> movers;
            uint32_t mostTriangles = 0, mostDraws = 0;
            // Bounded by the shot: 8 to 20 s, so at most 40 frames.
            while (app.m_CameraControl.m_ShotTimer.GetTime() + 0.5f < shotLength - clear) {
                ASSERT_EQ(app.Render3DEnvironment(), S_OK);
                ASSERT_EQ(app.m_pMainScene->m_pActiveCamera, camera) << "the control filmed another camera";
                EXPECT_LE(g_MeshDrawStatistics.primitives, kTriangleBudget);
                mostTriangles = std::max(mostTriangles, g_MeshDrawStatistics.primitives);
                mostDraws = std::max(mostDraws, g_MeshDrawStatistics.meshes);
                if (app.m_CameraControl.m_ShotTimer.GetTime() < clear)
                    continue;
                movers = MoversInView(*app.m_pMainScene, app.People());
                if (streetShot ? HasPerson(movers) : !movers.empty())
                    break;
            }
            if (streetShot) {
                EXPECT_TRUE(HasPerson(movers)) << "a street shot without a person in view";
            }
            // The most any frame of the shot drew (triangles, mesh draws), in the test's XML report (--gtest_output).
            RecordProperty(std::string(name) + "_triangles", int(mostTriangles));
            RecordProperty(std::string(name) + "_draws", int(mostDraws));
            app.PresentFrame();
            UINT width = 0, height = 0;
            std::vector<uint32_t> pixels;
            ASSERT_TRUE(platform::d3d9::ReadPresentedFrame(app.m_pd3dDevice, &width, &height, &pixels));
            SavePicture(app, env, name);
            // The six nearest movers and every person in view are drawn: the scene drawn again
            // without one of them draws fewer triangles.
            groupsWithMovers += movers.empty() ? 0 : 1;
            const uint32_t with = movers.empty() ? 0 : app.DrawnTriangles();
            for (size_t i = 0; i < movers.size(); ++i) {
                if (i >= 6 && !movers[i].person)
                    continue;
                ++moversChecked[movers[i].person];
                for (GeomObject* part : movers[i].parts)
                    part->SetVisible(false, false);
                EXPECT_LT(app.DrawnTriangles(), with) << movers[i].parts.front()->GetName() << " is in view but not drawn";
                for (GeomObject* part : movers[i].parts)
                    part->SetVisible(true, false);
            }
            std::set<uint32_t> colours;
            for (uint32_t p : pixels)
                colours.insert(p & 0xFFFFFF);
            EXPECT_GT(colours.size(), 16u) << "the picture is (nearly) blank";
            // The group's subject fills a good part of the picture, and no flat colour (a wall, the
            // sky, the sea under fog) takes half of it.
            EXPECT_GE(SubjectShare(*app.m_pMainScene, group, int(width), int(height)), 0.1)
                << CityGen::kCameraSubjects[group - 1].name << " is small in the picture";
            EXPECT_LE(CommonestColourShare(pixels), 0.5) << "half the picture is one flat colour";
            for (size_t i = 0; i < pictures.size(); ++i)
                EXPECT_NE(pixels, pictures[i]) << "the same picture as group " << i + 1;
            pictures.push_back(std::move(pixels));
            const std::vector<uint32_t> still = app.StillPicture(app.m_pMainScene->m_RenderQueue);
            const GroundAndSea shares = GroundAndSeaShares(app, still);
            // Every group looks onto the town: its ground shows, fogged or not.
            EXPECT_GT(shares.ground, 0.05) << "hardly any ground in the picture";
            groupsShowingTheSea += shares.sea > 0.05;
            CheckCarsInPicture(app, still, cars);
            peopleInCars = std::max(peopleInCars, ExpectPeopleInCarsOnMovingCarSeats(app));
        }
        CheckTrackingShot(app, env);
        // A static group's models left out of the last reshuffle are not drawn.
        app.m_pMainScene->MatchGeomObjects("Dummy_(Balloon|helicopter|Yacht_static)_[0-9]+", [](GeomObject* model) {
            if (!IsPlacedMoverRoot(*model)) {
                EXPECT_FALSE(model->IsVisible()) << model->GetName() << " waits visible at its template spot";
            }
        });
        app.Cleanup3DEnvironment();
    }
    platform::d3d9::SetDefaultBackend(platform::d3d9::Backend::Recording);
    EXPECT_EQ(FailureLines(g_Log.GetText()), std::vector<std::string>{});
    EXPECT_GE(groupsWithMovers, 6) << "the groups hardly look at the movers";
    EXPECT_GT(moversChecked[0], 0) << "no vehicle was in view";
    EXPECT_GT(moversChecked[1], 0) << "no person was in view";
    // The shots with driving cars in view show them, each car where the traffic has it on its road.
    EXPECT_GE(cars.shots, 2) << "hardly a shot has a driving car in view";
    EXPECT_GE(cars.shotsShowingCars * 2, cars.shots) << cars.shotsShowingCars << " of " << cars.shots << " shots show their cars";
    EXPECT_GE(cars.carsShown * 2, cars.carsInView) << cars.carsShown << " of " << cars.carsInView << " cars in view drawn";
    EXPECT_EQ(cars.carPixelsAwayFromCars, 0) << "of " << cars.carPixels << " car pixels";
    // The cars drive on drawn roads, and their blob shadows darken what lies under them.
    EXPECT_GT(cars.carsOnRoadChecked, 0) << "no shown car lay wholly in a picture";
    EXPECT_GE(cars.carsOnRoad * 4, cars.carsOnRoadChecked * 3)
        << cars.carsOnRoad << " of " << cars.carsOnRoadChecked << " shown cars have road pixels below them";
    EXPECT_GT(cars.shadowPixels, 0) << "no blob shadow in the pictures";
    EXPECT_GE(cars.shadowPixelsDarker * 10, cars.shadowPixels * 9)
        << cars.shadowPixelsDarker << " of " << cars.shadowPixels << " pixels the shadows change are darker";
    EXPECT_GE(groupsShowingTheSea, 3) << "the harbour and beach shots hardly show the sea";
    EXPECT_GT(peopleInCars, 0) << "no driver sat in a car";
}

// The city's cars and people only (no drawing), on the recording device: people reach the
// crosswalks, and no car drives onto a crosswalk while it holds the cars.
TEST(CityRun, CarsWaitWhilePeopleCross)
{
    CityEnvironment env(320, 180);
    CityApp app("/TESTINGMODE=1,1,1");
    app.SetUseRecordingDevice(true);
    ASSERT_EQ(app.Create(nullptr), S_OK) << g_Log.GetText();
    ASSERT_NE(app.m_pCarSystem, nullptr);
    CarSystem& cars = *app.m_pCarSystem;
    ASSERT_FALSE(cars.m_Crosswalks.empty());

    bool occupied = false, carWaited = false;
    // Generous: people come out of their houses and walk to a crosswalk within a few minutes.
    for (int frame = 0; frame < 20000 && !(occupied && carWaited); ++frame) {
        struct Before {
            const Car* car;
            const CarPath* path;
            float distance;
        };
        std::vector<Before> before;
        for (const auto& car : cars.m_Cars)
            if (car->m_pPath)
                before.push_back({car.get(), car->m_pPath.get(), car->m_fDistance});
        std::vector<const Crosswalk*> holding;
        for (const auto& crosswalk : cars.m_Crosswalks)
            if (crosswalk->GetState() != Crosswalk::kCarsPass)
                holding.push_back(crosswalk.get());

        GetGlobalTimer()->Update();
        app.UpdateCars();
        app.UpdateUnits();

        for (const auto& crosswalk : cars.m_Crosswalks)
            for (const CrosswalkLane& lane : crosswalk->m_Lanes)
                occupied = occupied || lane.bOccupied;
        for (const auto& [car, path, distance] : before) {
            if (car->m_pPath.get() != path)
                continue;
            carWaited = carWaited || (car->m_pCrosswalk && car->m_fDistance == distance);
            for (const CrosswalkCrossing& crossing : car->m_pPath->m_Crossings) {
                const bool held = std::find(holding.begin(), holding.end(), crossing.crosswalk.get()) != holding.end();
                // A car already at the stop line when the crosswalk turned may go on.
                ASSERT_FALSE(held && crossing.crosswalk->GetState() != Crosswalk::kCarsPass &&
                             distance < crossing.distance - 4.0f && car->m_fDistance >= crossing.distance)
                    << "a car drove over " << crossing.crosswalk->m_Name << " at frame " << frame;
            }
        }
    }
    EXPECT_TRUE(occupied) << "timed out: nobody stepped onto a crosswalk";
    EXPECT_TRUE(carWaited) << "timed out: no car waited at a crosswalk";
    app.Cleanup3DEnvironment();
}

// Mean luminance of a presented frame (Rec. 601 weights, 0-255).
double MeanLuminance(const std::vector<uint32_t>& pixels)
{
    double sum = 0;
    for (uint32_t p : pixels)
        sum += 0.299 * double((p >> 16) & 0xFF) + 0.587 * double((p >> 8) & 0xFF) + 0.114 * double(p & 0xFF);
    return pixels.empty() ? 0.0 : sum / double(pixels.size());
}

TEST(CityRun, ACutIntoAFadeGroupIsDarkAndOtherCutsAreNotAndEachHandsTheHeapBack)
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
    std::vector<size_t> handBacks;  // frames at which the heap keeper handed the heap back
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
        // A heap that has always grown past the keeper's slack: every quiet moment hands it back.
        HeapKeeper::Heap heap;
        size_t resident = 0;
        heap.read = [&resident] { return platform::system::HeapFigures{resident += size_t{1} << 30, 0, 0}; };
        heap.giveBack = [&](size_t) {
            handBacks.push_back(frames.size());
            return true;
        };
        app.m_HeapKeeper = HeapKeeper(heap);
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

    // The heap goes back at the first frame after the loading screen and at the frame of every cut.
    std::vector<size_t> cuts{0};
    for (const Shot& shot : shots)
        cuts.push_back(shot.first);
    EXPECT_EQ(handBacks, cuts);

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

// The train's smoke, seen from the first group camera that films the locomotive's chimney: the
// same frame drawn again with the smoke made invisible differs around the chimney.
TEST(CityRun, TheLocomotiveSmokesAtItsChimney)
{
    // Large enough that the thin smoke covers well over the floor of changed pixels below (a size
    // the display lacks falls back to its smallest mode, 640x480, where it covered 5).
    CityEnvironment env(1024, 768);
    platform::d3d9::RegisterOpenGLBackend();
    platform::d3d9::SetDefaultBackend(platform::d3d9::Backend::OpenGL);
    CityApp app("/TESTINGMODE=1,1,1");
    ASSERT_EQ(app.Create(nullptr), S_OK) << g_Log.GetText();
    ASSERT_NE(app.m_pTrain, nullptr);
    ASSERT_EQ(app.m_pTrain->m_SmokeEntries.size(), 2u) << "the chimney's and the cylinders' smoke";
    const Object* chimney = app.m_pTrain->m_SmokeEntries[0]->system->m_Emitter.m_pSource;
    ASSERT_EQ(chimney->GetName(), "Dummy_train_smoke_01_01");
    app.m_pGlobalTimer->SetSpeed(0.1f);
    // Where the point lands in normalised device coordinates; false behind the eye or near the edges.
    const auto project = [](const Camera& camera, const D3DXVECTOR3& point, float* x, float* y) {
        D3DXMATRIX viewProjection;
        D3DXMatrixMultiply(&viewProjection, &camera.GetViewMatrix(), &camera.GetProjectionMatrix());
        D3DXVECTOR4 clip;
        D3DXVec3Transform(&clip, &point, &viewProjection);
        if (clip.w <= 0.1f)
            return false;
        *x = clip.x / clip.w;
        *y = clip.y / clip.w;
        return std::fabs(*x) < 0.85f && std::fabs(*y) < 0.85f;
    };
    Camera* watching = nullptr;
    float x = 0, y = 0;
    for (int group = 1; group <= 16 && !watching; ++group) {
        char name[32];
        std::snprintf(name, sizeof name, "Camera_%02d_01", group);
        auto* camera = dynamic_cast<Camera*>(app.m_pMainScene->GetObject(name, Object::kCamera));
        ASSERT_NE(camera, nullptr);
        ASSERT_TRUE(app.BeginShot(camera));
        for (int frame = 0; frame < 10; ++frame)
            ASSERT_EQ(app.Render3DEnvironment(), S_OK);
        if (project(*camera, *chimney->GetPosition() + D3DXVECTOR3(0, 0, 1.5f), &x, &y))
            watching = camera;
    }
    ASSERT_NE(watching, nullptr) << "no group camera films the locomotive";
    for (const auto& entry : app.m_pTrain->m_SmokeEntries)
        EXPECT_GT(entry->system->GetParticleCount(), 0u);

    // The scene clock stands: the second picture differs by the smoke alone.
    app.m_pGlobalTimer->SetSpeed(0.0f);
    UINT width = 0, height = 0;
    const auto picture = [&] {
        EXPECT_EQ(app.Render3DEnvironment(), S_OK);
        app.PresentFrame();
        std::vector<uint32_t> pixels;
        EXPECT_TRUE(platform::d3d9::ReadPresentedFrame(app.m_pd3dDevice, &width, &height, &pixels));
        return pixels;
    };
    // The first frame after the clock stops still differs from the next in a few pixels (three, on
    // the cars' side of the scene): the depth shadows' receivers read the depth picture drawn two
    // frames before (three targets in turn, so that no receiver waits for the pass of the frame
    // before), and in that first frame it holds the casters where they stood before the last step.
    // The standing frames are compared from the second on.
    picture();
    const std::vector<uint32_t> smoke = picture();
    {
        const std::vector<uint32_t> again = picture();
        ASSERT_EQ(again.size(), smoke.size());
        size_t differing = 0;
        for (size_t i = 0; i < again.size(); ++i)
            differing += again[i] != smoke[i];
        EXPECT_EQ(differing, 0u) << "with the clock standing, a frame draws the same picture again";
    }
    for (const auto& entry : app.m_pTrain->m_SmokeEntries)
        for (CSmokeParticle& particle : entry->system->m_Particles)
            particle.m_Alpha = 0.0f;
    const std::vector<uint32_t> clear = picture();
    ASSERT_EQ(smoke.size(), clear.size());
    ASSERT_EQ(smoke.size(), size_t(width) * height);
    // A window of a tenth of the picture's height round the chimney.
    const int cx = int((x + 1.0f) * 0.5f * float(width)), cy = int((1.0f - y) * 0.5f * float(height));
    const int reach = int(height) / 10;
    int changed = 0;
    for (int py = std::max(0, cy - reach); py < std::min(int(height), cy + reach); ++py)
        for (int px = std::max(0, cx - reach); px < std::min(int(width), cx + reach); ++px) {
            const uint32_t a = smoke[size_t(py) * width + size_t(px)];
            const uint32_t b = clear[size_t(py) * width + size_t(px)];
            int difference = 0;
            for (int shift : {0, 8, 16})
                difference = std::max(difference, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
            changed += difference > 4;
        }
    EXPECT_GE(changed, 10) << "pixels round the chimney at (" << cx << ", " << cy << ") that the smoke changes, seen by "
                           << watching->GetName();
}

}  // namespace
