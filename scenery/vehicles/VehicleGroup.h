#pragma once
// The liner, the yachts, the motorboat and the plane: vehicles that now and then make a run along
// one of their group's paths and are hidden between runs. A group starts an idle vehicle after a
// random pause on a free path whose start is out of view, moves the active ones each frame, and
// ends a run at the path's end (on a loop: once past the end and out of view).
//
// The group clock and start times are kept in double: a float sum of frame steps stops advancing
// after about six days, and then no run would ever start again.

#include "Utils/Timer.h"
#include "Utils/TuningControl.h"
#include "platform/d3dx9/D3DX9Math.h"
#include "scenery/vehicles/NoiseModifiers.h"
#include "scenery/vehicles/VehiclePaths.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class GeomObject;
class ICameraView;
class IVehicleSound;
class Object;
class Scene;
class CVehicleGroup;

class CVehicle {
public:
    explicit CVehicle(Object* object);
    // Takes its noise modifiers out of the object's lists: groups go before the scene's objects.
    ~CVehicle();
    CVehicle(const CVehicle&) = delete;
    CVehicle& operator=(const CVehicle&) = delete;

    // Keys under prefix + "." + the object's name.
    void RegisterTuning(TuningControl* tuning, const std::string& prefix);
    void SetPath(std::shared_ptr<CVehiclePath> path) { m_pPath = std::move(path); }
    void SetActive(bool active);
    // Places the object at the position, +X along the travel, banked by the smoothed turn rate.
    void Orient(float distance, const D3DXVECTOR3& position, const D3DXVECTOR3& direction);
    void StepOnPath(CVehicleGroup& group, const ICameraView* camera);

    Object* m_pObject;
    float m_Speed = 0.0f;
    float m_Distance = 0.0f;
    bool m_bActive = false;
    double m_StartTime = 0.0;
    D3DXVECTOR3 m_PrevDirection{0, 0, 0};
    float m_PrevSampleTime = 0.0f;
    float m_TurnRate = 0.0f;
    float m_RollFactor = 0.0f;
    CLocalTimer m_Timer;
    std::shared_ptr<CNoiseRotation> m_pRotationNoise;
    std::shared_ptr<CNoiseTranslation> m_pTranslationNoise;
    std::shared_ptr<CVehiclePath> m_pPath;
    bool m_bSoundEnabled = false;
    bool m_bSoundLooped = true;
    IVehicleSound* m_pSound = nullptr;  // not owned
    bool m_bOverridePosition = false;
    float m_RelativePosition = 0.0f;
    uint64_t m_PathIndex = 0;

private:
    void Show(bool visible);
    void StartLoopedSound();

    D3DXVECTOR3 m_TranslationTo{0, 0, 0};
    D3DXVECTOR3 m_TranslationFrom{0, 0, 0};
    std::vector<TuningControl::CScopedLink> m_Links;
};

class CVehicleGroup {
public:
    explicit CVehicleGroup(std::string name) : m_Name(std::move(name)) {}
    CVehicleGroup(const CVehicleGroup&) = delete;
    CVehicleGroup& operator=(const CVehicleGroup&) = delete;

    // Before every other call.
    void RegisterTuning(TuningControl* tuning, const std::string& prefix);
    CVehicle& AddVehicle(Object* object);
    // Links prefix.name.name + ".PathCount" to the number of arcs of the family about the centre.
    void CreateArcPaths(const std::string& name, Object* centre);
    void AddSplinePath(const std::string& name, const Scene& scene, const std::string& pattern, bool looped);
    void AddPath(std::shared_ptr<CVehiclePath> path);
    // Once a frame. Without a camera no start or path end counts as seen.
    void Update(const ICameraView* camera, float timeStep);
    // Every geometry object with a mesh of every vehicle, depth first.
    std::vector<GeomObject*> CollectGeomObjects() const;

    // The start time after a pause: clock + min + u x (max - min), u uniform in [0, 1).
    double DrawStartTime() const;

    std::string m_Name;
    std::vector<std::shared_ptr<CVehicle>> m_Vehicles;
    std::vector<std::shared_ptr<CVehiclePath>> m_Paths;
    float m_IntervalMin = 1.0f;
    float m_IntervalMax = 1.0f;
    double m_Clock = 0.0;
    float m_TimeStep = 0.0f;
    TuningControl* m_pTuning = nullptr;
    std::string m_TuningPrefix;

private:
    void OnArcCount(const std::string& name, Object* centre, float value);
    void ApplyOverride(CVehicle& vehicle);
    void TryStart(CVehicle& vehicle, const ICameraView* camera);

    std::vector<TuningControl::CScopedLink> m_Links;
};

// The first group of that exact name; empty when none.
std::shared_ptr<CVehicleGroup> FindVehicleGroup(const std::vector<std::shared_ptr<CVehicleGroup>>& groups,
                                                const std::string& name);

// The warm-up before the first frame: rand() % 1501 + 500 updates of every group with a step of
// 1 s, then every vehicle's sound is enabled (none can start during the warm-up). Returns the count.
int WarmUpVehicleGroups(const std::vector<std::shared_ptr<CVehicleGroup>>& groups, const ICameraView* camera);
// The warm-up of a given number of updates, without enabling sounds.
void RunVehicleGroupUpdates(const std::vector<std::shared_ptr<CVehicleGroup>>& groups, const ICameraView* camera,
                            int count);
