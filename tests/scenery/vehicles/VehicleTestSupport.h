#pragma once
// Vehicle tests: a fixed-step global timer and seeded random sources, a recording sound, cameras
// that see a chosen point or nothing, and plain scene objects made in code.

#include "Engine/CameraView.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Utils/Noise.h"
#include "Utils/Timer.h"
#include "platform/system/CrtRand.h"
#include "scenery/vehicles/VehicleSound.h"
#include "support/RecordingDeviceHolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vehicle_test {

inline const D3DXMATRIX& Identity()
{
    static const D3DXMATRIX identity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return identity;
}

// Every test starts at scene time 0 with the given frame step and fixed seeds.
class FixedStepTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(0.04f); }
    void TearDown() override { SetTimerMode(0); }
    static void Reset(float step)
    {
        SetTimerMode(1);
        GetGlobalTimer()->SetSpeed(step);
        GetGlobalTimer()->SetTime(0.0f);
        platform::system::CrtSrand(7);
        g_VehicleGroupsRandom.seed(11);
    }
    static void Tick() { GetGlobalTimer()->Update(); }
};

class FakeSound : public IVehicleSound {
public:
    bool HasBuffer() const override { return hasBuffer; }
    bool IsPlaying() override { return playing; }
    void Play(bool looped) override
    {
        if (!hasBuffer)
            return;
        (looped ? loopedPlays : oncePlays)++;
        playing = looped;
    }
    void Stop() override
    {
        ++stops;
        playing = false;
    }
    uint32_t GetBaseFrequency() const override { return baseFrequency; }
    void SetFrequency(uint32_t hz) override { frequency = hz; }
    float GetMinDistance() const override { return minDistance; }
    float GetMaxDistance() const override { return maxDistance; }
    void SetDistances(float low, float high) override
    {
        minDistance = low;
        maxDistance = high;
    }

    bool hasBuffer = true;
    bool playing = false;
    int loopedPlays = 0;
    int oncePlays = 0;
    int stops = 0;
    uint32_t baseFrequency = 44100;
    uint32_t frequency = 0;
    float minDistance = 10.0f;
    float maxDistance = 70.0f;
};

// Looks from high above straight down at a point with a narrow view.
class StubCamera : public ICameraView {
public:
    explicit StubCamera(const D3DXVECTOR3& target, float height = 50.0f) { LookAt(target, height); }
    void LookAt(const D3DXVECTOR3& target, float height = 50.0f)
    {
        eye = target + D3DXVECTOR3(0, 0, height);
        const D3DXVECTOR3 up(0, 1, 0);
        D3DXMatrixLookAtLH(&view, &eye, &target, &up);
        D3DXMatrixPerspectiveFovLH(&projection, 0.2f, 1.0f, 1.0f, 10000.0f);
    }
    D3DXVECTOR3 GetEyePosition() const override { return eye; }
    const D3DXMATRIX& GetViewMatrix() const override { return view; }
    const D3DXMATRIX& GetProjectionMatrix() const override { return projection; }

    D3DXVECTOR3 eye;
    D3DXMATRIX view;
    D3DXMATRIX projection;
};

// A scene on a recording device whose objects are made in code.
struct CodeScene {
    GeomObject* Add(const std::string& name, float x = 0, float y = 0, float z = 0, Object* parent = nullptr)
    {
        auto* object = new GeomObject(name);
        D3DXMatrixTranslation(&object->m_LocalMatrix, x, y, z);
        if (!scene->AddObject(object)) {
            delete object;
            return nullptr;
        }
        if (parent)
            parent->Link(object);
        object->UpdateWorldMatrix(parent ? &parent->m_WorldMatrix : &Identity());
        return object;
    }

    RecordingDeviceHolder holder{16, 16};
    std::unique_ptr<Scene> scene = std::make_unique<Scene>(holder.device);
};

}  // namespace vehicle_test
