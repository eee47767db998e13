#pragma once
// One controller runs the green, yellow, red cycle of every traffic light of the scene at once: it
// switches the car and pedestrian lamps and gives the crosswalks it controls their light value.

#include "Utils/TuningControl.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Crosswalk;
class GeomObject;
class Scene;

class TrafficLight {
public:
    enum Phase : int32_t { kNone = 0, kGreen = 1, kRed = 2, kYellow = 3 };

    struct CarLamps {
        GeomObject* red = nullptr;
        GeomObject* yellow = nullptr;
        GeomObject* green = nullptr;
    };
    struct PedestrianLamps {
        GeomObject* green = nullptr;
        GeomObject* red = nullptr;
    };

    // Lamp sets of every object named "<car light>_<digits>" and "<pedestrian light>_<digits>".
    TrafficLight(const Scene* scene, const std::string& carLightName, const std::string& pedestrianLightName);

    // "<prefix>.RedDuration", ".GreenDuration", ".YellowDuration"; a change restarts at green.
    void RegisterTuning(TuningControl* tuning, const std::string& prefix);
    void Update(float dt);

    int32_t m_ePhase = kGreen;
    std::vector<std::shared_ptr<Crosswalk>> m_Crosswalks;
    std::vector<CarLamps> m_CarLamps;
    std::vector<PedestrianLamps> m_PedestrianLamps;
    float m_fTime = 0.0f;
    float m_fGreenDuration = 10.0f;
    float m_fRedDuration = 5.0f;
    float m_fYellowDuration = 1.0f;

private:
    TuningControl::CScopedLink m_TuningLink;
};
