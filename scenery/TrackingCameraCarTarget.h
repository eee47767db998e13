#pragma once
// The tracking camera's view of a car of the road traffic: where it is, where it heads, and whether
// it stays on its route, away from the route's ends, for a whole shot.

#include "scenery/TrackingCamera.h"

#include <memory>

class Car;

class CTrackingCameraCarTarget : public CTrackingCamera::PathTarget {
public:
    explicit CTrackingCameraCarTarget(std::shared_ptr<Car> car, CTimer* clock = GetGlobalTimer());
    D3DXVECTOR3 GetPosition() override;
    // The car is marked tracked while the shot lasts: the traffic never takes it off the road then.
    void SetActive(bool active) override;
    bool CanStart() override;
    D3DXVECTOR3 GetDirection() override;

    std::shared_ptr<Car> m_pCar;
};
