#pragma once
// The city's road traffic: the road network, the moving cars, the kinds of car with their parked
// cars, the crosswalks, the traffic light and the collisions in force. Set up once, warmed up, then
// updated once a frame; new cars start one at a time at random intervals, drive one whole route and
// leave the road at its end.

#include "Utils/TuningControl.h"
#include "scenery/vehicles/CarPath.h"
#include "scenery/vehicles/RandomSelector.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class Car;
class CarCollision;
class Crosswalk;
class ICameraView;
class Object;
class Scene;
class TrafficLight;
class lua_Proxy;

struct PositionGroup {
    std::vector<Object*> m_Positions;
    uint64_t m_nMinVisible = 0;
    uint64_t m_nMaxVisible = 0;
};

struct CarKind {
    std::string m_Name;
    CRandomSelector<std::string> m_Models;
    uint64_t m_nMovingCount = 0;
    std::map<std::string, PositionGroup> m_Groups;
    std::vector<std::shared_ptr<Car>> m_ParkedCars;
};

// One row of the junction table.
struct CarPathPiece {
    const char* name;
    std::vector<std::string> successors;
    bool entry;
    bool exit;
    bool openEnd;
    std::vector<std::string> kinds;
};

class CarSystem {
public:
    static constexpr int kMaxStepsPerFrame = 1000;
    // Room a new car needs in front of a route's start: its wheelbase, front overhang and a gap.
    static constexpr float kSpawnClearance = 8.0f;

    CarSystem();
    ~CarSystem();
    CarSystem(const CarSystem&) = delete;
    CarSystem& operator=(const CarSystem&) = delete;

    void AddStaticKind(const CarKind& kind);
    // Group key "*" means every group of the kind.
    void SetStaticVisibleRange(const std::string& kind, const std::string& group, uint64_t min, uint64_t max);
    void Init(Scene* scene);
    // Crosswalks, traffic light and crossings; nothing without a scene or a controller's proxy.
    void InitCrosswalks(lua_Proxy* controllerProxy);
    void CreateCrosswalks(Scene* scene, lua_Proxy* controllerProxy);
    void CreateTrafficLights(Scene* scene);
    void RegisterTuning(TuningControl* tuning, const std::string& prefix);
    void Update(float dt, float step);
    void PlaceStaticCars();
    // The scene's camera changed (there was one before): the yielding cars leave unless tracked,
    // and every collision goes.
    void DissolveCollisions();

    std::shared_ptr<Car> CreateCar(CarKind& kind, bool parked);
    std::shared_ptr<Car> PickIdleCar();
    std::shared_ptr<CarPath> PickSpawnPath();
    std::shared_ptr<Car> FindCarAhead(const Car& car) const;
    void StepCar(const std::shared_ptr<Car>& car, float step);

    // Network (CarNetwork.cpp).
    static const std::vector<CarPathPiece>& JunctionTable();
    void BuildPaths(Scene* scene);
    std::vector<std::vector<std::string>> EnumerateRoutes(const std::string& name) const;
    void LinkPaths(const std::string& a, const std::string& b);
    void AddConflict(const std::string& a, const std::string& b);
    void RegisterIntersectionConflicts();

    // A link of the scene's into this system: it goes with the system.
    void KeepTuningLink(TuningControl::CLinkHandle link) { m_TuningLinks.emplace_back(std::move(link)); }

    // The camera the scene films with now; null before the first switch (nothing counts as seen).
    void SetCamera(const ICameraView* camera) { m_pCamera = camera; }
    const ICameraView* GetCamera() const { return m_pCamera; }

    Scene* m_pScene = nullptr;
    std::map<std::string, CarPathSegment> m_Segments;
    std::vector<std::shared_ptr<CarPath>> m_Paths;
    std::vector<std::shared_ptr<Car>> m_Cars;
    std::vector<CarKind> m_Kinds;
    // Seconds in double: a float clock stops advancing after days of running, and no car would start.
    double m_fTime = 0.0;
    double m_fStepRemainder = 0.0;
    double m_fNextSpawnTime = 0.0;
    float m_fTimeToSpawnACarMin = 1.0f;
    float m_fTimeToSpawnACarMax = 3.0f;
    bool m_bFixedTimeUpdates = false;
    std::vector<std::shared_ptr<Crosswalk>> m_Crosswalks;
    std::unique_ptr<TrafficLight> m_pTrafficLight;
    std::vector<std::shared_ptr<CarCollision>> m_Collisions;
    TuningControl* m_pTuningControl = nullptr;
    std::string m_TuningPrefix;

private:
    double NextSpawnDelay();
    bool IsYielding(const Car* car) const;
    bool StartIsClear(const CarPathSegment& entry) const;
    bool InCollisionWith(const Car* a, const Car* b) const;
    bool m_bStepCapLogged = false;
    const ICameraView* m_pCamera = nullptr;
    std::vector<std::size_t> m_Scratch;  // reused by the uniform picks: a frame allocates nothing
    std::vector<std::size_t> m_Candidates;
    std::vector<TuningControl::CScopedLink> m_TuningLinks;
};
