#pragma once
// A tracking-camera target riding a vehicle of the "Boat" group: followed only while under way and
// far enough from both ends of its path for the whole shot.

#include "scenery/TrackingCamera.h"

#include <memory>

class CVehicle;

class CTrackingCameraVehicleTarget : public CTrackingCamera::PathTarget {
public:
    explicit CTrackingCameraVehicleTarget(std::shared_ptr<CVehicle> vehicle, CTimer* clock = GetGlobalTimer());

    // The vehicle object's world position; (0, 0, 0) without one.
    D3DXVECTOR3 GetPosition() override;
    bool CanStart() override;
    // The vehicle object's X axis in world space, normalised; (1, 0, 0) without one.
    D3DXVECTOR3 GetDirection() override;

    std::shared_ptr<CVehicle> m_pVehicle;
};
