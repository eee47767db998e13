#pragma once
// Moored yachts, balloons and the helicopter: between camera shots a group shows a changing number
// of its models at changing positions. A reshuffle hides every model, then links a random number of
// distinct models under distinct positions. Positions carry noise modifiers, so a shown model rocks
// or drifts with its position.

#include "Utils/TuningControl.h"
#include "scenery/vehicles/NoiseModifiers.h"
#include "scenery/vehicles/RandomSelector.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class GeomObject;
class Scene;

class CStaticVehicleGroup {
public:
    using ModelFilter = std::function<bool(GeomObject*)>;
    using ModelShown = std::function<void(GeomObject*)>;

    CStaticVehicleGroup() = default;
    // Takes the noise modifiers out of the positions' lists: the positions may outlive the group.
    ~CStaticVehicleGroup();
    CStaticVehicleGroup(const CStaticVehicleGroup&) = delete;
    CStaticVehicleGroup& operator=(const CStaticVehicleGroup&) = delete;

    void Init(Scene& scene, TuningControl* tuning, const std::string& prefix, const std::string& positionsPattern,
              const std::string& modelsPattern);
    void Reshuffle();
    void OnCameraSwitch();
    void OnMinVisibleChanged(float value);
    void OnMaxVisibleChanged(float value);

    uint64_t GetAvailable() const { return m_Available; }

    ModelFilter m_ModelFilter;
    ModelShown m_ModelShown;
    float m_NoiseSeed = 0.0f;
    std::vector<std::unique_ptr<CNoiseRotation>> m_RotationModifiers;
    std::vector<std::unique_ptr<CNoiseTranslation>> m_TranslationModifiers;
    std::vector<GeomObject*> m_Models;
    std::vector<GeomObject*> m_Positions;
    CRandomSelector<GeomObject*> m_PositionSelector;
    CRandomSelector<GeomObject*> m_ModelSelector;
    uint64_t m_MinVisible = 0;
    uint64_t m_MaxVisible = 0;
    uint64_t m_SwitchCounter = 0;
    uint64_t m_UpdateInterval = 1;
    uint64_t m_MinVisibleOnStart = 0;
    bool m_bFirstReshuffle = true;

private:
    void AddPosition(GeomObject* position, TuningControl* tuning, const std::string& prefix);
    // Writes a value into the store without calling its links.
    void StoreQuietly(const std::string& key, float value);

    uint64_t m_Available = 0;
    TuningControl* m_pTuning = nullptr;
    std::string m_Prefix;
    std::vector<TuningControl::CScopedLink> m_Links;
};

// The helicopter's model-shown step: a random heading, rand() x 2 pi / 32767 about +Z, at every showing.
void TurnToRandomHeading(GeomObject* model);
