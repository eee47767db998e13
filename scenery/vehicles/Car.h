#pragma once
// One car of the road traffic: a clone of a car model moved along a CarPath, or parked out of sight
// while it has none. Car.cpp makes and poses it; CarMotion.cpp drives it (states, speed, braking,
// the car ahead, the look-ahead for collisions).

#include "Utils/TuningControl.h"
#include "platform/d3dx9/D3DX9Math.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CarCollision;
class CarPath;
struct CarPathSegment;
class Crosswalk;
class GeomObject;
class IVehicleSound;
class Scene;

// A body tilt that follows its goal at a limited rate, then through a low-pass filter.
struct BodySwaySmoother {
    float value = 0.0f;
    float state = 0.0f;
    void Step(float goal, float dt)
    {
        state += state > goal ? -0.1f * dt : 0.1f * dt;
        value = 0.9f * value + 0.1f * state;
    }
};

class Car {
public:
    enum State : int32_t { kStopped = 0, kDriving = 1, kStopping = 2, kStoppingAtEnd = 3 };
    enum Wheel { kFrontLeft, kFrontRight, kRearLeft, kRearRight, kWheelCount };

    struct WheelRecord {
        D3DXMATRIX restMatrix;
        D3DXVECTOR3 lastPosition{0, 0, 0};
        GeomObject* object = nullptr;
        float rollAngle = 0.0f;
    };

    // Draws the speed limit with one rand() and takes the next serial number.
    Car();
    Car(const Car&) = delete;
    Car& operator=(const Car&) = delete;
    ~Car();

    // Clones "<model>_FA" with its subtree under the suffix "_CarClone[Static]_NN"; false when the
    // model or one of the axles or the body is missing.
    bool Clone(Scene* scene, const std::string& modelName, const std::string& kindName, bool parked);
    // "<prefix>.Cars.RearLights.Scale" and ".ScaleStopped".
    void RegisterTuning(TuningControl* tuning, const std::string& prefix);
    // Parks the car, then puts it with its rear axle at the path's start; an empty path leaves it
    // parked and untracked.
    void SetPath(std::shared_ptr<CarPath> path);
    // Off its path's car set and hidden 1000 units below the scene; the path reference stays.
    void Park();
    // Shown at the place's world matrix (a parked car of its kind).
    void PlaceAt(const D3DXMATRIX& world);

    // Moves the front axle on by the speed and poses the car; false once the path's end is reached.
    bool Advance(float step);
    void UpdateWheels(float steeringAngle);
    void UpdateSway(float dt);
    void UpdateRearLights();
    // Once a frame: the engine's pitch follows the speed.
    void UpdateEngineSound();

    // Motion (CarMotion.cpp).
    bool Update(float step);
    void UpdateCurveFactor();
    void UpdateSpeed(float step);
    void BrakeTo(float distance);
    float StoppingDistance() const;
    float DistanceTo(const Car* other) const;
    bool WillCollide(const Car* other, float* moved = nullptr) const;
    // The path's segments before, at and after the car's distance (clamped); count 0 without path.
    std::size_t GetNearbySegments(std::array<CarPathSegment*, 3>& out) const;
    bool IsMoving() const;

    void AddCollision(CarCollision* collision) { m_Collisions.push_back(collision); }
    void RemoveCollision(const CarCollision* collision);
    void SetCrosswalk(std::shared_ptr<Crosswalk> crosswalk) { m_pCrosswalk = std::move(crosswalk); }
    D3DXVECTOR3 GetFrontAxlePosition() const;
    D3DXVECTOR3 GetRearAxlePosition() const;

    uint64_t m_nId = 0;
    GeomObject* m_pFrontAxle = nullptr;
    GeomObject* m_pRearAxle = nullptr;
    GeomObject* m_pBody = nullptr;
    std::vector<GeomObject*> m_RearLightHalos;
    // Each halo's local matrix as cloned, split into scale, rotation and translation: a halo scaled
    // to 0 cannot be split again, so the lights rebuild from these.
    struct HaloRest {
        D3DXVECTOR3 scale{1, 1, 1};
        D3DXQUATERNION rotation{0, 0, 0, 1};
        D3DXVECTOR3 translation{0, 0, 0};
        bool valid = false;
    };
    std::vector<HaloRest> m_HaloRest;
    D3DXMATRIX m_BodyRestMatrix;
    BodySwaySmoother m_AccelerationSway;
    BodySwaySmoother m_CurveSway;
    float m_fSteeringAngle = 0.0f;
    std::array<WheelRecord, kWheelCount> m_Wheels;
    std::shared_ptr<CarPath> m_pPath;
    float m_fWheelbase = 0.0f;
    float m_fSpeed = 0.0f;
    float m_fMaxSpeed = 5.0f;
    float m_fTargetSpeed = 0.0f;
    float m_fAcceleration = 2.0f;
    float m_fDeceleration = 3.0f;
    float m_fStopDeceleration = 5.0f;
    float m_fBrakeDeceleration = 3.0f;  // what would stop the car exactly at the braking distance
    float m_fDistance = 0.0f;
    float m_fRearLightScale = 1.0f;
    float m_fRearLightScaleStopped = 1.5f;
    int32_t m_eState = kStopped;
    float m_fCurveFactor = 1.0f;
    float m_fCurrentAcceleration = 0.0f;
    float m_fHalfWidth = 0.85f;
    float m_fOverhang = 0.5f;
    std::shared_ptr<Car> m_pCarAhead;
    std::shared_ptr<Crosswalk> m_pCrosswalk;
    std::vector<CarCollision*> m_Collisions;
    IVehicleSound* m_pEngineSound = nullptr;
    float m_fEngineFrequencyBase = 10000.0f;
    float m_fEngineFrequencyRange = 10000.0f;
    std::function<void()> m_BeepHook;
    std::string m_KindName;
    bool m_bTracked = false;

private:
    void PoseFrontAxle(const D3DXMATRIX& local);
    TuningControl::CScopedLink m_TuningLink;
};

// The signed angle about the up axis (0, 0, 1) from a to b, both seen from above.
float HeadingAngle(const D3DXVECTOR3& from, const D3DXVECTOR3& to);
