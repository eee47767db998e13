/*
 * Decides which of two cars about to touch must yield, and keeps that pairing until it resolves.
 * Create reads each car's previous, current and next road pieces to pick the yielding car. That
 * car becomes the first car and the constructor brakes it to a stop; both cars record the
 * collision. Check runs again each frame and may swap the roles. Release takes the collision off
 * both cars and clears the pointers, and the destructor calls it too.
 */
#include "scenery/vehicles/CarCollision.h"

#include "scenery/vehicles/Car.h"
#include "scenery/vehicles/CarPath.h"
#include "scenery/vehicles/SceneMotion.h"

#include <algorithm>
#include <array>

namespace {

bool Lists(const CarPathSegment* segment, const CarPathSegment* other)
{
    return std::find(segment->m_Conflicts.begin(), segment->m_Conflicts.end(), other) != segment->m_Conflicts.end();
}

bool AnyConflict(const std::array<CarPathSegment*, 3>& a, const std::array<CarPathSegment*, 3>& b)
{
    // Index 0 is the piece behind the car, so only the current and next pieces, 1 and 2, are
    // compared. The first argument yields when any of its two pieces lists any of the other's two.
    return Lists(a[1], b[1]) || Lists(a[1], b[2]) || Lists(a[2], b[1]) || Lists(a[2], b[2]);
}

}  // namespace

std::shared_ptr<CarCollision> CarCollision::Create(const std::shared_ptr<Car>& a, const std::shared_ptr<Car>& b)
{
    if (!a || !b)
        return nullptr;
    std::array<CarPathSegment*, 3> nearA{}, nearB{};
    // A car without a path reports 0 segments, so no conflict can be read; then a simply yields,
    // on an intersection collision.
    if (a->GetNearbySegments(nearA) != 3 || b->GetNearbySegments(nearB) != 3)
        return std::make_shared<CarCollisionOnIntersection>(a, b);
    if (AnyConflict(nearA, nearB))
        return std::make_shared<CarCollisionOnIntersection>(a, b);
    if (AnyConflict(nearB, nearA))
        return std::make_shared<CarCollisionOnIntersection>(b, a);
    // No listed crossing either way gives a plain collision in which a yields.
    return std::make_shared<CarCollision>(a, b);
}

CarCollision::CarCollision(std::shared_ptr<Car> first, std::shared_ptr<Car> second)
    : m_pFirst(std::move(first)), m_pSecond(std::move(second))
{
    m_ReleaseTimer.SetTime(0.0f);
    m_AgeTimer.SetTime(0.0f);
    if (m_pFirst) {
        m_pFirst->AddCollision(this);
        // Only the yielding car is braked; the other keeps its way.
        m_pFirst->BrakeTo(0.0f);
    }
    if (m_pSecond)
        m_pSecond->AddCollision(this);
}

CarCollision::~CarCollision() { Release(); }

void CarCollision::Release()
{
    if (m_pFirst) {
        m_pFirst->RemoveCollision(this);
        m_pFirst.reset();
    }
    if (m_pSecond) {
        m_pSecond->RemoveCollision(this);
        m_pSecond.reset();
    }
}

bool CarCollision::BothDriving() const { return m_pFirst && m_pFirst->m_pPath && m_pSecond && m_pSecond->m_pPath; }

bool CarCollision::Check(const ICameraView* camera)
{
    if (!BothDriving())
        return true;
    // An untracked yielding car leaves the road when a 5-unit cube at its position is out of view,
    // and that ends the collision.
    if (!m_pFirst->m_bTracked && camera &&
        !IsCubeVisible(camera, m_pFirst->m_pPath->GetPoint(m_pFirst->m_fDistance).position, 5.0f)) {
        m_pFirst->SetPath(nullptr);
        return true;
    }
    // After 3 s, each car that stands or nearly stands runs its horn hook, on every check.
    if (m_AgeTimer.GetTime() > 3.0)
        for (Car* car : {m_pFirst.get(), m_pSecond.get()})
            if ((car->m_eState == Car::kStopped || car->m_fSpeed < 0.01f) && car->m_BeepHook)
                car->m_BeepHook();
    if (m_pFirst->WillCollide(m_pSecond.get())) {
        m_ReleaseTimer.SetTime(0.0f);
        return false;
    }
    // The second car would now run into the first, so the roles swap, the new yielding car is
    // braked and the wait restarts.
    if (m_pSecond->WillCollide(m_pFirst.get())) {
        m_pSecond->BrakeTo(0.0f);
        std::swap(m_pFirst, m_pSecond);
        m_ReleaseTimer.SetTime(0.0f);
        return false;
    }
    if (m_pFirst->IsMoving())
        m_ReleaseTimer.SetTime(0.0f);
    // The collision ends once neither car would touch the other and the yielding car has stood for
    // more than 1 s on the release timer.
    return m_ReleaseTimer.GetTime() > 1.0;
}

bool CarCollision::CheckAndRelease(const ICameraView* camera)
{
    // Returns false only while both cars drive and the collision goes on; otherwise it releases.
    if (BothDriving() && !Check(camera))
        return false;
    Release();
    return true;
}
