#pragma once
// The steam train: a locomotive, an optional tender and three carriages cloned from a template,
// coupled by linking each unit under the previous unit's back dummy, on one circular arc of track.
// It waits at the end of the arc, runs, brakes so that the middle of its carriages stops at the
// station, stands, sets off again, and at the other end waits and comes back. Wheels turn and
// carriages sway with its speed; the steam and wheel sounds follow the speed, an idle hiss fades
// with it, and a horn sounds before the station and before departure.

#include "Utils/Timer.h"
#include "Utils/TuningControl.h"
#include "platform/d3dx9/D3DX9Math.h"
#include "scenery/environment/ParticleSystem.h"
#include "scenery/vehicles/NoiseModifiers.h"
#include "scenery/vehicles/RandomSelector.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class GeomObject;
class IVehicleSound;
class Object;
class Scene;

class CTrain {
public:
    struct TrackPoint {
        D3DXVECTOR3 position{0, 0, 0};
        D3DXVECTOR3 tangent{0, 0, 0};  // horizontal, of the radius's length, along the travel
        bool atEnd = false;
    };

    // Angle 0 points +y from the centre; angles grow toward +x (clockwise seen from above).
    struct ArcPath {
        float centerX = -165.225f;
        float centerY = 88.4183f;
        float centerZ = 12.5401f;
        float radius = 140.035f;
        float startAngle = 4.18879f;
        float endAngle = 6.80678f;

        float GetLength() const;
        TrackPoint GetPoint(float distance, bool reverse) const;
        void RegisterTuning(TuningControl* tuning, const std::string& prefix);

        std::vector<TuningControl::CScopedLink> links;
    };

    class Unit {
    public:
        Unit(std::string name, GeomObject* root);
        virtual ~Unit() = default;
        Unit(const Unit&) = delete;
        Unit& operator=(const Unit&) = delete;

        // The root's local matrix := rotation about +z by the angle (negated when reversed).
        void ApplyBaseRotation();
        virtual void ApplyTruckAngle();
        virtual void RegisterTuning(TuningControl* tuning, const std::string& prefix);
        // Wheel animations turn at the rolling speed (one revolution a second of animation time).
        virtual void SetSpeed(float speed);
        // Depth first from the root: every geometry object with a mesh.
        std::vector<GeomObject*> CollectObjects() const;

        std::string m_Name;
        std::string m_Id;
        std::string m_Suffix;
        GeomObject* m_pRoot;
        GeomObject* m_pBackDummy = nullptr;
        std::vector<GeomObject*> m_AnimatedObjects;
        GeomObject* m_pFrontTruck = nullptr;
        GeomObject* m_pBackTruck = nullptr;
        D3DXMATRIX m_FrontTruckRest;
        D3DXMATRIX m_BackTruckRest;
        float m_Angle = 0.0f;
        float m_TruckAngle = 0.0f;
        float m_WheelDiameter = 0.0f;
        D3DXVECTOR3 m_Size{0, 0, 0};
        bool m_bReversed = false;

    protected:
        std::vector<TuningControl::CScopedLink> m_Links;
    };

    class Locomotive : public Unit {
    public:
        explicit Locomotive(GeomObject* root);
        void RegisterTuning(TuningControl* tuning, const std::string& prefix) override;
        void SetSpeed(float speed) override;
        void PlaceOnTrack(const TrackPoint& point);

        float m_BigWheelDiameter = 0.0f;
        std::set<GeomObject*> m_SmallWheels;
        std::vector<GeomObject*> m_SmokeDummies;  // in number order
        TrackPoint m_LastTrackPoint;
    };

    class Tender : public Unit {
    public:
        explicit Tender(GeomObject* root) : Unit("Tender", root) {}
    };

    class Carriage : public Unit {
    public:
        explicit Carriage(GeomObject* root);
        // Takes the sway out of the body's modifiers: the train goes before the scene's objects.
        ~Carriage() override;
        void RegisterTuning(TuningControl* tuning, const std::string& prefix) override;
        void SetSpeed(float speed) override;

        GeomObject* m_pBody = nullptr;
        CNoiseRotation m_Sway;
        D3DXVECTOR3 m_NoiseStrength{0, 0, 0};
        D3DXVECTOR3 m_NoiseFrequency{0, 0, 0};
        float m_LastSpeed = 0.0f;
    };

    enum State : int32_t { kRunning = 0, kBraking = 1, kStanding = 2, kWaitingAtEnd = 3 };

    // The tender root may be null and the template list empty; the locomotive root is required.
    CTrain(GeomObject* locomotiveRoot, GeomObject* tenderRoot, std::vector<GeomObject*> carriageTemplates,
           Scene* scene);
    ~CTrain();
    CTrain(const CTrain&) = delete;
    CTrain& operator=(const CTrain&) = delete;

    void Init(TuningControl* tuning, const std::string& prefix);
    void Update();
    void UpdateSounds();
    std::vector<GeomObject*> CollectObjects() const;
    GeomObject* CloneCarriage(Scene* scene);
    void AddGlassObject(GeomObject* object);
    static GeomObject* FindObject(GeomObject* root, const std::string& name);

    // ---- Smoke (TrainSmoke.cpp) ----
    // One system per smoke outlet of the locomotive, with an option record for the open air and
    // one for the inside of the smoke region (a tunnel), blended by where the outlet is.
    struct SmokeEntry {
        std::shared_ptr<CSmokeParticleSystem> system;
        TParticleOptions inside;
        TParticleOptions outside;
        std::vector<TuningControl::CScopedLink> links;
    };
    // A system per smoke dummy, sorted by dummy name; nothing without a locomotive, and nothing
    // (one log line) without the smoke texture.
    void CreateSmokeSystems();
    // The tuning of every entry whose dummy is named "Dummy_train_smoke_<n>_<m>": the system and
    // outside record under prefix + ".Smoke<m>", the inside record under prefix + ".Smoke<m>_Inside".
    void RegisterSmokeTuning(TuningControl& tuning, const std::string& prefix);
    // The tuning prefix of a smoke dummy, or none when its name does not follow the pattern.
    static std::optional<std::string> SmokeTuningPrefix(const std::string& trainPrefix, const std::string& dummy);
    // The frame's options of an entry whose outlet is at position: inside and outside blended by
    // the distance to the region, lifetimes and fade-out shortened while slow, and the wind
    // blowing back along the track while slow.
    TParticleOptions BlendSmokeOptions(const SmokeEntry& entry, const D3DXVECTOR3& position) const;
    // Per frame, after the scene's transparent objects: steps and draws every system.
    void RenderSmoke(const Object* camera);

    // Where the locomotive stops in the current direction: the stop position (from the start angle,
    // forward) plus the coupling length and half the carriages' length.
    float GetStopTarget() const;

    int32_t m_State = kWaitingAtEnd;
    ArcPath m_Track;
    std::shared_ptr<Locomotive> m_pLocomotive;
    std::shared_ptr<Tender> m_pTender;
    std::vector<std::shared_ptr<Carriage>> m_Carriages;
    GeomObject* m_pLocomotiveRoot = nullptr;
    GeomObject* m_pTenderRoot = nullptr;
    std::vector<GeomObject*> m_CarriageTemplates;
    CLocalTimer m_Clock;
    float m_Position = 0.0f;
    float m_CruisingSpeed = 5.0f;
    float m_Speed = 0.0f;
    float m_Acceleration = 0.1f;
    float m_Deceleration = 0.1f;
    bool m_bReversed = false;
    bool m_bOverridePosition = false;
    float m_RelativePosition = 0.5f;
    float m_CarriagesLength = 0.0f;
    float m_CouplingLength = 0.0f;
    float m_StopPosition = 0.0f;
    bool m_bStopPending = true;
    float m_StopDuration = 10.0f;
    float m_Interval = 60.0f;
    D3DXVECTOR3 m_SmokeCenter{0, 0, 0};
    float m_SmokeInnerRadius = 0.0f;
    float m_SmokeOuterRadius = 0.0f;
    bool m_bDrawSmokeInnerArea = false;
    D3DXVECTOR3 m_SmokeGravitation{0, 0, 0};
    IDirect3DTexture9* m_pSmokeTexture = nullptr;  // owned: SmokeParticle.tga
    std::vector<std::unique_ptr<SmokeEntry>> m_SmokeEntries;
    uint32_t m_CloneCounter = 0;
    IVehicleSound* m_pSteamSound = nullptr;   // not owned
    IVehicleSound* m_pWheelsSound = nullptr;  // not owned
    IVehicleSound* m_pIdleSound = nullptr;    // not owned
    CRandomSelector<IVehicleSound*> m_HornSelector;
    float m_SteamSoundFactor = 0.2f;
    float m_WheelsSoundFactor = 0.3f;
    float m_SignalDistance = 50.0f;
    float m_HornToStartInterval = 1.0f;
    bool m_bHornPending = false;

private:
    void Couple(Unit& unit, const Unit& parent);
    void Reverse();
    void SoundHorn();

    Scene* m_pScene;  // where the shared glass materials are looked up

    std::vector<TuningControl::CScopedLink> m_Links;
};

// The scene's train: the locomotive "Dummy_Loco_01_01", the tender "Dummy_Tender_01_01_front" when
// present and the carriage template "Dummy_Passcarriage_01_01_front" (hidden first) when present.
// Null, with a log line, when the scene has no locomotive.
std::shared_ptr<CTrain> BuildSceneTrain(Scene& scene);
