// The generated city's people seen where their scripts send them: a walker of the town's walk
// surface, one of the park's and one of a station platform's, each followed by a camera a few
// metres behind it while it walks. The fade controllers show the person, and its skinned figure
// covers pixels about where the unit stands (the picture differs there from the same frame drawn
// without the person). VELLMOOR_DUMP_PIXELS keeps the pictures.
#include "CityRunSupport.h"
#include "Foundation/Log.h"
#include "Foundation/SysUtils.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "platform/d3d9/Backend.h"
#include "platform/d3d9/GLBackend.h"
#include "scenery/people/Unit.h"
#include "scenery/people/UnitController.h"
#include "scenery/people/UnitManager.h"
#include "support/PixelDump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace {

// The scene application beginning a shot of a chosen camera as the camera control would.
class PeopleCityApp : public city_run::CityApp {
public:
    using city_run::CityApp::CityApp;
    bool BeginPeopleShot(Camera* camera)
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
};

struct PeopleFrame {
    UINT width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

PeopleFrame DrawPeopleFrame(city_run::CityApp& app)
{
    PeopleFrame frame;
    EXPECT_EQ(app.Render3DEnvironment(), S_OK);
    app.PresentFrame();
    EXPECT_TRUE(platform::d3d9::ReadPresentedFrame(app.m_pd3dDevice, &frame.width, &frame.height, &frame.pixels));
    return frame;
}

// The camera 6 m behind the unit and 2.5 m above its feet, looking at its chest; the scene's
// cameras look along their local -z.
void FollowPerson(Camera& camera, const CUnit& unit)
{
    D3DXVECTOR3 back = -unit.m_vDirection;
    back.z = 0;
    D3DXVec3Normalize(&back, &back);
    const D3DXVECTOR3 at = unit.m_vPosition + D3DXVECTOR3(0, 0, 1.1f);
    const D3DXVECTOR3 eye = unit.m_vPosition + back * 6.0f + D3DXVECTOR3(0, 0, 2.5f), up(0, 0, 1);
    D3DXMATRIX view, world;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixInverse(&world, nullptr, &view);
    world._31 = -world._31, world._32 = -world._32, world._33 = -world._33, world._34 = -world._34;
    camera.m_bExternallyControlled = true;
    camera.m_LocalMatrix = camera.m_WorldMatrix = world;
}

// Pixels of the unit's 2 m tall upright box on the picture (top row 0).
struct PersonBox {
    float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
};
PersonBox PersonBoxOnPicture(const Camera& camera, const CUnit& unit, UINT width, UINT height)
{
    D3DXMATRIX viewProjection;
    D3DXMatrixMultiply(&viewProjection, &camera.GetViewMatrix(), &camera.GetProjectionMatrix());
    PersonBox box;
    for (int corner = 0; corner < 8; ++corner) {
        const D3DXVECTOR3 p = unit.m_vPosition + D3DXVECTOR3(corner & 1 ? 0.7f : -0.7f, corner & 2 ? 0.7f : -0.7f,
                                                             corner & 4 ? 2.0f : 0.0f);
        D3DXVECTOR3 ndc;
        D3DXVec3TransformCoord(&ndc, &p, &viewProjection);
        const float x = (ndc.x + 1.0f) * 0.5f * float(width), y = (1.0f - ndc.y) * 0.5f * float(height);
        box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x), std::max(box.bottom, y)};
    }
    return box;
}

TEST(CityRun, PeopleWalkWhereTheirScriptsSendThemAndAreSeen)
{
    city_run::CityEnvironment env(320, 180);
    platform::d3d9::RegisterOpenGLBackend();
    platform::d3d9::SetDefaultBackend(platform::d3d9::Backend::OpenGL);
    {
        PeopleCityApp app("/TESTINGMODE=1,1,1");
        ASSERT_EQ(app.Create(nullptr), S_OK) << g_Log.GetText();
        const struct Cleanup {
            PeopleCityApp& app;
            ~Cleanup() { app.Cleanup3DEnvironment(); }
        } cleanup{app};
        auto* camera = dynamic_cast<Camera*>(app.m_pMainScene->GetObject("Camera_03_01", Object::kCamera));
        ASSERT_NE(camera, nullptr);
        ASSERT_TRUE(app.BeginPeopleShot(camera));
        app.m_CameraControl.m_ShotLength = 1.0e6f;
        // Testing mode's scene clock, 0.04 s a frame: three scene seconds for the people to set out.
        app.m_pGlobalTimer->SetSpeed(0.04f);
        for (int i = 0; i < 75; ++i)
            ASSERT_EQ(app.Render3DEnvironment(), S_OK);

        struct Place {
            const char* surface;
            UnitController* controller;
        };
        std::vector<Place> places = {{"Unit_walk_01", app.m_pUnitController.get()}};
        for (const auto& controller : app.m_EnclosedUnitControllers) {
            GeomObject* surface = controller->GetSurfaceObject();
            if (surface && (surface->GetName() == "Unit_walk_park_01" || surface->GetName() == "Unit_walk_station_01"))
                places.push_back({surface->GetName().c_str(), controller.get()});
        }
        ASSERT_EQ(places.size(), 3u) << "the town's, the park's and the first platform's people";

        int place = 0;
        for (const Place& where : places) {
            SCOPED_TRACE(where.surface);
            ASSERT_TRUE(where.controller && where.controller->GetManager());
            // A person walking now (the others stand, or wait parked far away), found within ten
            // scene seconds and then followed for one.
            CUnit* person = nullptr;
            std::map<const CUnit*, D3DXVECTOR3> before;
            for (int i = 0; i < 250 && !person; ++i) {
                for (const auto& unit : where.controller->GetManager()->GetUnits()) {
                    const auto last = before.find(unit.get());
                    if (unit->m_pGeomObject && last != before.end()) {
                        const D3DXVECTOR3 step = unit->m_vPosition - last->second;
                        const float stride = std::hypot(step.x, step.y);
                        if (stride > 0.01f && stride < 0.2f)
                            person = unit.get();
                    }
                    before[unit.get()] = unit->m_vPosition;
                }
                if (!person)
                    ASSERT_EQ(app.Render3DEnvironment(), S_OK);
            }
            ASSERT_NE(person, nullptr) << "nobody walks on the surface";
            SCOPED_TRACE(person->m_Name);
            const D3DXVECTOR3 start = person->m_vPosition;
            float walked = 0;
            for (int i = 0; i < 25; ++i) {
                FollowPerson(*camera, *person);
                ASSERT_EQ(app.Render3DEnvironment(), S_OK);
                const D3DXVECTOR3 step = person->m_vPosition - start;
                walked = std::max(walked, std::hypot(step.x, step.y));
            }
            EXPECT_GT(walked, 0.3f) << "the person stood still for a scene second";
            EXPECT_TRUE(person->m_pGeomObject->IsVisible()) << "the fade controller hides a person in front of the camera";

            // The same still frame with and without the person: the fade controllers hold still
            // while off, as does the clock.
            app.m_pGlobalTimer->SetSpeed(0.0f);
            FollowPerson(*camera, *person);
            const PeopleFrame with = DrawPeopleFrame(app);
            testing_support::DumpPixels(with.pixels, with.width, with.height, VELLMOOR_CITY_DIR, ++place);
            app.m_TuningControl.Get("Units.VisibilityController.Enabled", 1) = 0;
            app.m_TuningControl.CallParameterLinks("Units.VisibilityController.Enabled");
            person->m_pGeomObject->SetVisible(false, true);
            const PeopleFrame without = DrawPeopleFrame(app);
            person->m_pGeomObject->SetVisible(true, true);
            app.m_TuningControl.Get("Units.VisibilityController.Enabled", 0) = 1;
            app.m_TuningControl.CallParameterLinks("Units.VisibilityController.Enabled");
            app.m_pGlobalTimer->SetSpeed(0.04f);

            ASSERT_EQ(with.pixels.size(), without.pixels.size());
            const PersonBox box = PersonBoxOnPicture(*camera, *person, with.width, with.height);
            size_t inside = 0, outside = 0;
            for (size_t i = 0; i < with.pixels.size(); ++i) {
                if ((with.pixels[i] & 0xFFFFFF) == (without.pixels[i] & 0xFFFFFF))
                    continue;
                const float x = float(i % with.width) + 0.5f, y = float(i / with.width) + 0.5f;
                const bool near = x >= box.left - 2 && x <= box.right + 2 && y >= box.top - 2 && y <= box.bottom + 2;
                (near ? inside : outside) += 1;
            }
            // At 6 m a person covers some hundred pixels of a 320 x 180 picture.
            EXPECT_GT(inside, 150u) << "the person is not seen where it stands";
            // Its shadow may fall beside it; the figure itself stays within its box.
            EXPECT_LT(outside, inside) << "the person is drawn away from where it stands";
        }
    }
    platform::d3d9::SetDefaultBackend(platform::d3d9::Backend::Recording);
    EXPECT_EQ(city_run::FailureLines(g_Log.GetText()), std::vector<std::string>{});
}

// With "ShowPeople" 0 the city runs without its people: no controller, and nothing of the people's
// pack (models, their bones, walk surfaces) is drawn. On the recording device.
TEST(CityRun, ShowPeopleOffRunsTheCityWithoutPeople)
{
    city_run::CityEnvironment env(320, 180);
    WriteRegistryString(city_run::RegistryRoot::LocalMachine, city_run::kProductKey, "ShowPeople", "2: 0");
    const size_t logStart = g_Log.Position();
    {
        PeopleCityApp app("/TESTINGMODE=1,1,1");
        ASSERT_EQ(app.Create(nullptr), S_OK) << g_Log.GetText();
        const struct Cleanup {
            PeopleCityApp& app;
            ~Cleanup() { app.Cleanup3DEnvironment(); }
        } cleanup{app};
        EXPECT_EQ(app.m_pUnitController, nullptr);
        EXPECT_TRUE(app.m_EnclosedUnitControllers.empty());
        EXPECT_TRUE(app.m_HeadModifiers.empty());
        size_t people = 0;
        app.m_pMainScene->MatchGeomObjects("Unit_(teen|adult|young|child)_.*|Unit_walk_(01|park_01|helipad_01|station_0[1-6])",
                                           [&](GeomObject* object) {
                                               ++people;
                                               EXPECT_FALSE(object->IsVisible()) << object->GetName();
                                           });
        EXPECT_GT(people, 40u) << "the people's pack is loaded";
        app.m_pGlobalTimer->SetSpeed(0.04f);
        for (int i = 0; i < 50; ++i)
            ASSERT_EQ(app.Render3DEnvironment(), S_OK);
        app.m_pMainScene->MatchGeomObjects("Unit_(teen|adult|young|child)_.*", [&](GeomObject* object) {
            EXPECT_FALSE(object->IsVisible()) << object->GetName() << " shows up while the city runs";
        });
    }
    EXPECT_EQ(city_run::FailureLines(g_Log.TextSince(logStart)), std::vector<std::string>{});
}

}  // namespace
