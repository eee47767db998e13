#pragma once
// Routes of the travelling vehicles: families of concentric horizontal arcs (liner, yachts) and
// Catmull-Rom splines through marker objects (the boat's open path, the plane's loop). A path tells
// its length and where a vehicle is, and heads, after a distance; it also carries the state its
// group shares between vehicles (free, direction of the current run).

#include "Utils/Spline.h"
#include "Utils/TuningControl.h"
#include "platform/d3dx9/D3DX9Math.h"

#include <cstdint>
#include <string>
#include <vector>

class Object;
class Scene;

struct VehiclePathPoint {
    D3DXVECTOR3 position{0, 0, 0};
    D3DXVECTOR3 direction{1, 0, 0};  // along the run, not necessarily of unit length
    bool finished = false;           // the distance lies beyond the end
};

class CVehiclePath {
public:
    CVehiclePath(std::string name, bool looped) : m_Name(std::move(name)), m_bLooped(looped) {}
    virtual ~CVehiclePath() = default;
    CVehiclePath(const CVehiclePath&) = delete;
    CVehiclePath& operator=(const CVehiclePath&) = delete;

    // reversed := a coin toss of the C runtime's rand().
    virtual void PickDirection();
    virtual void RegisterTuning(TuningControl* tuning, const std::string& prefix) {}
    virtual float GetLength() = 0;
    virtual VehiclePathPoint GetPoint(float distance) = 0;

    std::string m_Name;
    bool m_bLooped = false;
    bool m_bFree = true;
    bool m_bReversed = false;
};

// An arc about the centre object (plus the displacement); radius = minimum + step x index.
class CArcVehiclePath : public CVehiclePath {
public:
    CArcVehiclePath(std::string name, Object* centre, uint64_t index);

    // Keys under prefix + "." + name, shared by every arc of the family.
    void RegisterTuning(TuningControl* tuning, const std::string& prefix) override;
    float GetLength() override;
    VehiclePathPoint GetPoint(float distance) override;

    float GetRadius() const { return m_MinRadius + m_RadiusStep * static_cast<float>(m_Index); }

    Object* m_pCentre = nullptr;
    float m_StartAngle = 0.0f;             // radians, from +X toward +Y
    float m_EndAngle = 6.2831855f;
    D3DXVECTOR3 m_Displacement{0, 0, 0};
    float m_MinRadius = 0.0f;
    float m_RadiusStep = 0.0f;
    uint64_t m_Index = 0;

private:
    std::vector<TuningControl::CScopedLink> m_Links;
};

// A spline through the geometry objects whose whole names match the pattern, in byte-wise name
// order. A looped path closes through its first and second markers.
class CSplineVehiclePath : public CVehiclePath {
public:
    CSplineVehiclePath(std::string name, const Scene& scene, const std::string& pattern, bool looped);
    // The same through given points (marker positions in path order).
    CSplineVehiclePath(std::string name, const std::vector<D3DXVECTOR3>& points, bool looped);

    float GetLength() override { return m_Length; }
    // A path without a segment (fewer than two markers, or of length 0) is finished at any positive
    // distance; its point is its first marker (else the origin), heading +X.
    VehiclePathPoint GetPoint(float distance) override;

    CSpline m_Spline;
    float m_Length = 0.0f;

private:
    void Build(const std::vector<D3DXVECTOR3>& points);

    D3DXVECTOR3 m_FirstPoint{0, 0, 0};
};
