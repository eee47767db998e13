/*
 * Runs the traffic. Init builds the road network and the moving and parked cars, and
 * InitCrosswalks adds crosswalks, lights and crossing distances on the paths. Each frame, Update
 * advances lights and crosswalks and spawns an idle car on a fitting path when its time comes. It
 * then rechecks collisions and steps every car in fixed steps. StepCar handles, in order, braking
 * at a closed end, at a crosswalk, behind a car ahead and for new collisions. The destructor cuts
 * the cycles between collisions, paths and cars.
 */
#include "scenery/vehicles/CarSystem.h"

#include "Foundation/Log.h"
#include "Utils/Noise.h"
#include "scenery/vehicles/Car.h"
#include "scenery/vehicles/CarCollision.h"
#include "scenery/vehicles/Crosswalk.h"
#include "scenery/vehicles/SceneMotion.h"
#include "scenery/vehicles/TrafficLight.h"

#include <algorithm>
#include <random>

namespace {

std::size_t UniformIndex(std::size_t count)
{
    // count must be at least 1; the callers check for empty first.
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(g_CarSystemRandom);
}

}  // namespace

CarSystem::CarSystem() = default;

CarSystem::~CarSystem()
{
    // Collisions point back into the cars: they go first.
    for (const auto& collision : m_Collisions)
        if (collision)
            collision->Release();
    m_Collisions.clear();
    // Paths and the cars on them hold each other; neither would go otherwise. The scene objects may
    // be gone already: nothing here touches them.
    for (const auto& path : m_Paths)
        path->m_Cars.clear();
    // Cars also hold each other through the car ahead.
    for (const auto& car : m_Cars) {
        car->m_pCarAhead.reset();
        car->m_pCrosswalk.reset();
        car->m_pPath.reset();
    }
}

void CarSystem::Init(Scene* scene)
{
    m_pScene = scene;
    // Links and conflicts look pieces up by name, so the pieces must exist first; absent pieces
    // are skipped.
    BuildPaths(scene);
    LinkPaths("Car_path_07", "Car_path_39");
    LinkPaths("Car_path_37", "Car_path_40");
    RegisterIntersectionConflicts();
    for (CarKind& kind : m_Kinds) {
        // Moving cars go to m_Cars, and one parked car per group position goes to the kind's list.
        // Failed clones are dropped.
        for (uint64_t i = 0; i < kind.m_nMovingCount; ++i)
            if (auto car = CreateCar(kind, false))
                m_Cars.push_back(std::move(car));
        for (auto& [key, group] : kind.m_Groups)
            for (std::size_t i = 0; i < group.m_Positions.size(); ++i)
                if (auto car = CreateCar(kind, true))
                    kind.m_ParkedCars.push_back(std::move(car));
    }
    // One scratch list serves both PickIdleCar and PickSpawnPath, so it is sized for the larger
    // need.
    m_Scratch.reserve(std::max(m_Cars.size(), m_Paths.size()));
    m_Candidates.reserve(m_Cars.size());
}

std::shared_ptr<Car> CarSystem::CreateCar(CarKind& kind, bool parked)
{
    const std::string model = kind.m_Models.Next();
    auto car = std::make_shared<Car>();
    if (!car->Clone(m_pScene, model, kind.m_Name, parked))
        return nullptr;
    // Tuning set before Init reaches every car here; RegisterTuning called later reaches only the
    // moving cars.
    if (m_pTuningControl)
        car->RegisterTuning(m_pTuningControl, m_TuningPrefix);
    return car;
}

void CarSystem::InitCrosswalks(lua_Proxy* controllerProxy)
{
    // Needs Init's scene and paths: crosswalks come first, then lights on them, then the crossings
    // on every path.
    if (!m_pScene || !controllerProxy)
        return;
    CreateCrosswalks(m_pScene, controllerProxy);
    CreateTrafficLights(m_pScene);
    for (const auto& path : m_Paths)
        path->AddCrosswalkCrossings(m_Crosswalks);
}

void CarSystem::CreateCrosswalks(Scene* scene, lua_Proxy* controllerProxy)
{
    for (const char* name : {"Crosswalk_01", "Crosswalk_02", "Crosswalk_03", "Crosswalk_04"})
        m_Crosswalks.push_back(std::make_shared<Crosswalk>(scene, controllerProxy, name));
}

void CarSystem::CreateTrafficLights(Scene* scene)
{
    m_pTrafficLight = std::make_unique<TrafficLight>(scene, "Traffic_light", "Pedestrian_light");
    // The light controls at most the first two crosswalks.
    for (std::size_t i = 0; i < 2 && i < m_Crosswalks.size(); ++i)
        m_pTrafficLight->m_Crosswalks.push_back(m_Crosswalks[i]);
}

double CarSystem::NextSpawnDelay()
{
    // The draw, shifted right by 8 and scaled by 1/16777216, gives u. With min 2, max 6 and u
    // 0.25, the delay is 3 s.
    const double u = static_cast<double>(g_CarSystemRandom() >> 8) * (1.0 / 16777216.0);
    return m_fTimeToSpawnACarMin + (m_fTimeToSpawnACarMax - m_fTimeToSpawnACarMin) * u;
}

void CarSystem::RegisterTuning(TuningControl* tuning, const std::string& prefix)
{
    m_pTuningControl = tuning;
    m_TuningPrefix = prefix;
    if (!tuning)
        return;
    const std::string min = prefix + ".TimeToSpawnACarMin";
    const std::string max = prefix + ".TimeToSpawnACarMax";
    tuning->Get(min, m_fTimeToSpawnACarMin);
    tuning->Get(max, m_fTimeToSpawnACarMax);
    m_TuningLinks.emplace_back(tuning->AddParameterLink2(min, max, [this](float low, float high) {
        m_fTimeToSpawnACarMin = low;
        m_fTimeToSpawnACarMax = high;
        // New bounds reschedule the next spawn from now.
        m_fNextSpawnTime = m_fTime + NextSpawnDelay();
    }));
    m_TuningLinks.emplace_back(
        tuning->AddParameterLink(prefix + ".FixedTimeUpdates", [this](float value) { m_bFixedTimeUpdates = value > 0.5f; }));
    // The traffic light exists only after InitCrosswalks; before that it gets no tuning here.
    if (m_pTrafficLight)
        m_pTrafficLight->RegisterTuning(tuning, prefix + ".TrafficLight");
    for (const auto& car : m_Cars)
        car->RegisterTuning(tuning, prefix);
}

std::shared_ptr<Car> CarSystem::PickIdleCar()
{
    m_Scratch.clear();
    // A car is idle when it has no path.
    for (std::size_t i = 0; i < m_Cars.size(); ++i)
        if (!m_Cars[i]->m_pPath)
            m_Scratch.push_back(i);
    if (m_Scratch.empty())
        return nullptr;
    return m_Cars[m_Scratch[UniformIndex(m_Scratch.size())]];
}

std::shared_ptr<CarPath> CarSystem::PickSpawnPath()
{
    auto allFree = [](const std::vector<CarPathSegment*>& segments) {
        return std::all_of(segments.begin(), segments.end(), [](const CarPathSegment* s) { return s->m_bFree; });
    };
    m_Scratch.clear();
    for (std::size_t i = 0; i < m_Paths.size(); ++i) {
        CarPath& path = *m_Paths[i];
        if (path.m_Segments.empty() || path.m_Spline.m_ControlPoints.empty())
            continue;
        const CarPathSegment& first = *path.m_Segments.front();
        const CarPathSegment& last = *path.m_Segments.back();
        // A closed entry is used only unseen: a camera must exist, the size-1 cube at the start
        // point must be out of view, and every linked piece must be free. Without a camera it is
        // never used.
        const bool startOk = first.m_bOpenEnd ||
                             (m_pCamera && !IsCubeVisible(m_pCamera, path.m_vStartPoint, 1.0f) && allFree(first.m_Linked));
        // A closed exit needs no car bound for it, no car on this path and every linked piece
        // free.
        const bool endOk = last.m_bOpenEnd || (last.m_bFree && path.m_Cars.empty() && allFree(last.m_Linked));
        if (startOk && endOk && StartIsClear(first))
            m_Scratch.push_back(i);
    }
    if (m_Scratch.empty())
        return nullptr;
    return m_Paths[m_Scratch[UniformIndex(m_Scratch.size())]];
}

bool CarSystem::StartIsClear(const CarPathSegment& entry) const
{
    // A new car appears with its rear axle at the start: a car that started there before and has
    // not yet left room for it would be overlapped.
    for (const auto& car : m_Cars) {
        const CarPath* path = car->m_pPath.get();
        // Only cars that began on the same entry piece can overlap a new car there.
        if (!path || path->m_Segments.empty() || path->m_Segments.front() != &entry)
            continue;
        if (car->m_fDistance - car->m_fWheelbase - car->m_fOverhang < kSpawnClearance)
            return false;
    }
    return true;
}

void CarSystem::Update(float dt, float step)
{
    // Without fixed updates, the step is the frame time, never below 0.01.
    if (!m_bFixedTimeUpdates)
        step = dt;
    step = std::max(step, 0.01f);
    m_fTime += dt;
    if (m_pTrafficLight)
        m_pTrafficLight->Update(dt);
    for (const auto& crosswalk : m_Crosswalks)
        crosswalk->UpdateLanes();

    if (m_fTime >= m_fNextSpawnTime) {
        std::shared_ptr<Car> car = PickIdleCar();
        std::shared_ptr<CarPath> path = PickSpawnPath();
        // A path with kinds takes only cars of those kinds. When nothing fits, the spawn time
        // stays as it is and the next frame tries again.
        if (car && path && (path->m_Kinds.empty() || path->m_Kinds.count(car->m_KindName))) {
            car->SetPath(path);
            path->AddCar(car);
            car->m_eState = Car::kDriving;
            m_fNextSpawnTime = m_fTime + NextSpawnDelay();
        }
    }

    for (std::size_t i = 0; i < m_Collisions.size();) {
        CarCollision& collision = *m_Collisions[i];
        // Same rule as CheckAndRelease, erasing in place; i advances only past collisions that are
        // kept.
        if (collision.BothDriving() && !collision.Check(m_pCamera)) {
            ++i;
            continue;
        }
        collision.Release();
        m_Collisions.erase(m_Collisions.begin() + static_cast<std::ptrdiff_t>(i));
    }

    m_fStepRemainder += dt;
    int steps = 0;
    // Fixed steps consume the accumulated time and the rest carries over: step 0.02 and a frame of
    // 0.05 give 2 steps and keep 0.01.
    while (m_fStepRemainder >= step) {
        if (steps == kMaxStepsPerFrame) {
            // A long stall: catching up step by step would stall the next frames too.
            if (!m_bStepCapLogged)
                LogPrintf(g_Log, "CarSystem: frame of %.2f s needs more than %d steps; the rest is dropped\n",
                          static_cast<double>(dt), kMaxStepsPerFrame);
            m_bStepCapLogged = true;
            m_fStepRemainder = 0.0;
            break;
        }
        m_fStepRemainder -= step;
        ++steps;
        for (std::size_t i = 0; i < m_Cars.size(); ++i)
            StepCar(m_Cars[i], step);
    }

    for (const auto& car : m_Cars)
        car->UpdateEngineSound();
}

bool CarSystem::IsYielding(const Car* car) const
{
    // The yielding car is the first car of a collision.
    return std::any_of(m_Collisions.begin(), m_Collisions.end(),
                       [car](const auto& collision) { return collision->m_pFirst.get() == car; });
}

bool CarSystem::InCollisionWith(const Car* a, const Car* b) const
{
    (void)a;
    // True when b takes part in any collision, as either car.
    return std::any_of(m_Collisions.begin(), m_Collisions.end(), [b](const auto& collision) {
        return collision->m_pFirst.get() == b || collision->m_pSecond.get() == b;
    });
}

void CarSystem::StepCar(const std::shared_ptr<Car>& carPointer, float step)
{
    Car& car = *carPointer;
    if (!car.m_pPath) {
        // Update returns at once for a car without a path.
        car.Update(step);
        car.SetPath(nullptr);
        return;
    }
    CarPath& path = *car.m_pPath;
    if (car.m_eState == Car::kStoppingAtEnd) {
        const bool going = car.Update(step);
        // Once the car has stopped or reached the path's end, an untracked car leaves the road
        // when a cube as large as its wheelbase at its position is out of view.
        if ((!going || car.m_fSpeed < 1.1920929e-7f) && !car.m_bTracked && m_pCamera &&
            !IsCubeVisible(m_pCamera, path.GetPoint(car.m_fDistance).position, car.m_fWheelbase))
            car.SetPath(nullptr);
        return;
    }
    // Reach is 5% beyond the stopping distance: speed 10 and stop deceleration 5 give 10 and a
    // reach of 10.5.
    const float reach = 1.05f * car.StoppingDistance();
    const bool crosswalkBlocks = car.m_pCrosswalk && car.m_pCrosswalk->GetState() != Crosswalk::kCarsPass;
    // A closed exit within reach makes the car brake to stop by the end, unless a crosswalk
    // already holds it.
    if (!path.m_Segments.empty() && !path.m_Segments.back()->m_bOpenEnd && !crosswalkBlocks &&
        path.GetLength() - car.m_fDistance <= reach) {
        car.BrakeTo(reach);
        car.m_eState = Car::kStoppingAtEnd;
        car.Update(step);
        return;
    }
    // While the bound crosswalk blocks, the car only keeps braking.
    if (crosswalkBlocks) {
        car.Update(step);
        return;
    }
    car.m_pCrosswalk.reset();
    for (const CrosswalkCrossing& crossing : path.m_Crossings) {
        // The stop point is 3 before the crossing: a crossing at 50 seen from 40 gives 7. Only a
        // stop point ahead and within reach, at a crosswalk not letting cars pass, brakes the car.
        const float k = crossing.distance - car.m_fDistance - 3.0f;
        if (k > 0.0f && k < reach && crossing.crosswalk->GetState() != Crosswalk::kCarsPass) {
            car.BrakeTo(k);
            car.SetCrosswalk(crossing.crosswalk);
            break;
        }
    }
    car.m_pCarAhead = FindCarAhead(car);

    m_Candidates.clear();
    for (std::size_t i = 0; i < m_Cars.size(); ++i) {
        const Car* other = m_Cars[i].get();
        // Cars stopping at an end are not collision partners.
        if (other == &car || !other->m_pPath || other->m_eState == Car::kStoppingAtEnd)
            continue;
        // The cheap padded distance filters cars before the 1 s look-ahead runs.
        if (car.DistanceTo(other) <= 20.0f && car.WillCollide(other))
            m_Candidates.push_back(i);
    }
    for (std::size_t index : m_Candidates) {
        const std::shared_ptr<Car>& other = m_Cars[index];
        // The car ahead is handled by following, not by a collision, and a car already in any
        // collision gets no second one.
        if (other == car.m_pCarAhead || InCollisionWith(&car, other.get()))
            continue;
        std::shared_ptr<CarCollision> collision = CarCollision::Create(carPointer, other);
        if (!collision)
            continue;
        // A collision that is over at once is released, so neither car keeps it.
        if (collision->BothDriving() && !collision->Check(m_pCamera))
            m_Collisions.push_back(std::move(collision));
        else
            collision->Release();
    }

    // The car may go again when it is not yielding, has nobody ahead and is standing.
    if (!IsYielding(&car) && !car.m_pCarAhead && (car.m_eState == Car::kStopped || car.m_fSpeed < 0.01f))
        car.m_eState = Car::kDriving;
    // A finished path, or a failed advance, takes the car off the road.
    if (!car.Update(step))
        car.SetPath(nullptr);
}

// Finds the nearest car on any path whose rear, with 1 spare, lies within this car's stopping
// distance ahead, measured along shared pieces. The look-ahead starts 1 in front of the car. s0
// and s1 are the pieces there and one stopping distance further on.
std::shared_ptr<Car> CarSystem::FindCarAhead(const Car& car) const
{
    if (!car.m_pPath)
        return nullptr;
    CarPath& path = *car.m_pPath;
    const float length = path.GetLength();
    const float e = car.StoppingDistance();
    const float a = car.m_fDistance + 1.0f >= length ? length : car.m_fDistance + 1.0f;
    const CarPathSegment* s0 = path.SegmentAt(a);
    const CarPathSegment* s1 = path.SegmentAt(a + e);
    const float o0 = a - path.SegmentStart(s0);
    const float o1 = a - path.SegmentStart(s1);
    // A standing car has stopping distance 0, so it finds only cars with a negative gap.
    float best = e;
    std::shared_ptr<Car> result;
    for (const auto& other : m_Cars) {
        if (other.get() == &car || !other->m_pPath)
            continue;
        const CarPath& h = *other->m_pPath;
        const float r = std::max(other->m_fDistance - other->m_fWheelbase - 1.0f, 0.0f);
        const CarPathSegment* n = h.SegmentAt(std::max(r - e, 0.0f));
        // The other car's piece is s0 when s0 lies within one stopping distance behind its rear;
        // otherwise it is the piece its rear is on.
        const CarPathSegment* o = n == s0 ? s0 : h.SegmentAt(r);
        if (o != s0 && o != s1)
            continue;
        const float b = h.SegmentStart(o);
        const float reach = o == s0 ? o0 : o1;
        if (other->m_fDistance - b > reach) {
            // Gap along the road: a look-ahead of 51 on a piece starting at 40 gives offset 11. If
            // another path has that piece at 100 and the other car at 120 with wheelbase 3, then r
            // is 116 and the gap is 16 − 11 = 5, taken if below the stopping distance.
            const float gap = (r - b) - reach;
            if (gap < best) {
                best = gap;
                result = other;
            }
        }
    }
    return result;
}

// Collisions whose yielding car is untracked end with that car off the road. All collisions are
// then dropped from the list; the skipped ones are released by CarCollision's destructor once
// their last reference goes.
void CarSystem::DissolveCollisions()
{
    for (const auto& collision : m_Collisions) {
        if (!collision->m_pFirst || collision->m_pFirst->m_bTracked)
            continue;
        collision->m_pFirst->SetPath(nullptr);
        collision->CheckAndRelease(m_pCamera);
    }
    m_Collisions.clear();
}
