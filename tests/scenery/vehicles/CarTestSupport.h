#pragma once
// Road-traffic tests: fixture networks of marker chains and small car models in a scene pack, a
// fixed-step global timer, seeded rand() and car-system engine, and cameras that see all or nothing.

#include "Scene/SceneTestSupport.h"
#include "Utils/Noise.h"
#include "Utils/Timer.h"
#include "platform/system/CrtRand.h"
#include "scenery/vehicles/Car.h"
#include "scenery/vehicles/CarCollision.h"
#include "scenery/vehicles/CarSystem.h"
#include "scenery/vehicles/Crosswalk.h"
#include "scenery/vehicles/TrafficLight.h"
#include "scenery/vehicles/VehicleTestSupport.h"

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace car_test {

using namespace PackWriter;
using Point = std::array<float, 3>;

inline GeomObjectDesc Marker(const std::string& name, const Point& p, const std::string& parent = {})
{
    return GeomObjectDesc{.object = SceneTest::At(name, p[0], p[1], p[2], parent)};
}

// A piece's markers "Instance<nnn>#<piece>", numbered on from `serial` so name order is path order.
inline void AddPiece(PackBuilder& pack, const std::string& piece, const std::vector<Point>& points, int& serial)
{
    for (const Point& p : points) {
        char name[96];
        std::snprintf(name, sizeof name, "Instance%03d#%s", serial++, piece.c_str());
        pack.AddGeomObject(Marker(name, p));
    }
}

// Points every 5 units along +X from x0 at height y, `count` of them.
inline std::vector<Point> StraightX(float x0, float y, int count = 4, float z = 0.0f)
{
    std::vector<Point> points;
    for (int i = 0; i < count; ++i)
        points.push_back({x0 + 5.0f * static_cast<float>(i), y, z});
    return points;
}

// A car model at (x, y): front axle at the root, rear axle 2.5 behind, a body, four wheels of
// diameter 0.7 and one rear-light halo under the body.
inline void AddCarModel(PackBuilder& pack, const std::string& model, float x = 500.0f, float y = 500.0f,
                        float wheelbase = 2.5f)
{
    const std::string fa = model + "_FA";
    pack.AddGeomObject(Marker(fa, {x, y, 0}));
    pack.AddGeomObject(SceneTest::Box(SceneTest::At(model, -1.25f, 0, 0.5f, fa), "Body", 0.9f));
    pack.AddGeomObject(Marker(model + "_RA", {-wheelbase, 0, 0}, fa));
    const char* wheels[] = {"_wheel_FL", "_wheel_FR", "_wheel_RL", "_wheel_RR"};
    const Point places[] = {{0, 0.8f, 0}, {0, -0.8f, 0}, {-wheelbase, 0.8f, 0}, {-wheelbase, -0.8f, 0}};
    for (int i = 0; i < 4; ++i)
        pack.AddGeomObject(
            SceneTest::Box(SceneTest::At(model + wheels[i], places[i][0], places[i][1], places[i][2], fa), "Body", 0.35f));
    pack.AddGeomObject(SceneTest::Box(SceneTest::At("bb2_" + model + "_Halo_back01", -2.0f, 0, 0, model), "Body", 0.1f));
}

// A camera that sees everything near the ground, and one that sees nothing of it.
struct Cameras {
    vehicle_test::StubCamera all{D3DXVECTOR3(0, 0, 0), 5000.0f};
    vehicle_test::StubCamera none{D3DXVECTOR3(0, 0, 10000), -100.0f};  // looks up into the sky
    Cameras()
    {
        D3DXMatrixPerspectiveFovLH(&all.projection, 3.0f, 1.0f, 1.0f, 100000.0f);
    }
};

class CarFixture : public SceneTest::SceneFixture {
protected:
    CarFixture()
    {
        SetTimerMode(1);
        GetGlobalTimer()->SetSpeed(0.1f);
        GetGlobalTimer()->SetTime(0.0f);
        platform::system::CrtSrand(7);
        g_CarSystemRandom.seed(13);
        pack.AddMaterial({.name = "Body"});
    }
    ~CarFixture() override { SetTimerMode(0); }

    static void Tick() { GetGlobalTimer()->Update(); }

    void LoadPack() { Load("cars.sss", pack); }

    void Piece(const std::string& name, const std::vector<Point>& points) { AddPiece(pack, name, points, serial); }

    static CarKind Kind(const std::string& name, const std::vector<std::string>& models, uint64_t moving)
    {
        CarKind kind;
        kind.m_Name = name;
        for (const std::string& model : models)
            kind.m_Models.Add(model);
        kind.m_nMovingCount = moving;
        return kind;
    }

    // One frame of 0.1 s: the timer, the traffic, and the object tree.
    void Frame(CarSystem& cars, float dt = 0.1f)
    {
        Tick();
        cars.Update(dt, 0.01f);
        scene->m_pRoot->Update();
    }

    PackBuilder pack;
    int serial = 1;
    Cameras cameras;
};

}  // namespace car_test
