/*
 * Runs groups of vehicles that start at random intervals, travel along shared paths, sway with
 * noise and bank into turns. Each CVehicleGroup::Update step first pins any vehicle with a
 * position override, then advances the active ones with StepOnPath, and tries to start an idle
 * vehicle once the group clock passes its start time and a free path exists. A path's m_bFree flag
 * is the claim: TryStart clears it, and reaching the end or shrinking the arc count sets it again.
 * Tuning links set speeds, noise, intervals and arc counts at run time. A warm-up runs many fixed
 * steps before sound is enabled.
 */
#include "scenery/vehicles/VehicleGroup.h"

#include "Scene/GeomObject.h"
#include "platform/system/CrtRand.h"
#include "Utils/Noise.h"
#include "scenery/vehicles/SceneMotion.h"
#include "scenery/vehicles/VehicleSound.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

namespace {

// World up, used both to measure turning in the horizontal plane and to build the banked frame.
const D3DXVECTOR3 kUp(0, 0, 1);

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    D3DXVECTOR3 r;
    D3DXVec3Cross(&r, &a, &b);
    return r;
}

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 r;
    D3DXVec3Normalize(&r, &v);
    return r;
}

// Pre-order collection of mesh-bearing GeomObjects; non-geometry children and everything below
// them are skipped.
void CollectMeshObjects(GeomObject* object, std::vector<GeomObject*>& out)
{
    if (object->GetNumMeshes() > 0)
        out.push_back(object);
    for (Object* child : object->GetChildren())
        if (child->GetType() == Object::kGeomObject)
            CollectMeshObjects(static_cast<GeomObject*>(child), out);
}

}  // namespace

// ---- Vehicle -------------------------------------------------------------------------------------

CVehicle::CVehicle(Object* object)
    : m_pObject(object),
      m_pRotationNoise(std::make_shared<CNoiseRotation>()),
      m_pTranslationNoise(std::make_shared<CNoiseTranslation>())
{
    // Vehicles start hidden until SetActive(true). The noise modifiers attached here are removed
    // again in the destructor.
    Show(false);
    m_pObject->AddModifier(m_pRotationNoise.get());
    m_pObject->AddModifier(m_pTranslationNoise.get());
    // Every axis active from the start: a range of (0, 0) then yields 0 instead of leaving the axis off.
    m_pTranslationNoise->SetStrength(1, 1, 1);
}

CVehicle::~CVehicle()
{
    RemoveModifier(m_pObject, m_pRotationNoise.get());
    RemoveModifier(m_pObject, m_pTranslationNoise.get());
}

void CVehicle::Show(bool visible)
{
    // A GeomObject is shown together with its subtree; any other object type only passes the
    // setting to its direct GeomObject children.
    if (m_pObject->GetType() == Object::kGeomObject) {
        static_cast<GeomObject*>(m_pObject)->SetVisible(visible, true);
        return;
    }
    for (Object* child : m_pObject->GetChildren())
        if (child->GetType() == Object::kGeomObject)
            static_cast<GeomObject*>(child)->SetVisible(visible, true);
}

void CVehicle::RegisterTuning(TuningControl* tuning, const std::string& prefix)
{
    if (!tuning)
        return;
    // Keys look like "<prefix>.<group>.<object name>.Speed", so every vehicle is tuned separately.
    const std::string base = prefix + "." + m_pObject->GetName();
    // The key ends in a dot, so the three parameters become "...x", "...y" and "...z".
    auto triple = [&](const std::string& key, std::function<void(float, float, float)> f) {
        m_Links.emplace_back(tuning->AddParameterLink3(key + "x", key + "y", key + "z", std::move(f)));
    };
    m_Links.emplace_back(tuning->AddParameterLink(base + ".Speed", [this](float v) { m_Speed = v; }));
    m_Links.emplace_back(tuning->AddParameterLink(base + ".RollFactor", [this](float v) { m_RollFactor = v; }));
    triple(base + ".Noise.Rotation.Strength.", [this](float x, float y, float z) { m_pRotationNoise->SetStrength(x, y, z); });
    triple(base + ".Noise.Rotation.Frequency.", [this](float x, float y, float z) { m_pRotationNoise->SetFrequency(x, y, z); });
    // Each callback re-sends both halves of the range (To first, then From), so changing one keeps
    // the last value of the other.
    triple(base + ".Noise.Translation.StrengthFrom.", [this](float x, float y, float z) {
        m_TranslationFrom = D3DXVECTOR3(x, y, z);
        m_pTranslationNoise->SetRange(m_TranslationTo, m_TranslationFrom);
    });
    triple(base + ".Noise.Translation.StrengthTo.", [this](float x, float y, float z) {
        m_TranslationTo = D3DXVECTOR3(x, y, z);
        m_pTranslationNoise->SetRange(m_TranslationTo, m_TranslationFrom);
    });
    triple(base + ".Noise.Translation.Frequency.",
           [this](float x, float y, float z) { m_pTranslationNoise->SetFrequency(x, y, z); });
    // OverridePosition counts as on above 0.5; PathIndex is truncated and negative values become
    // 0, e.g. 2.7 selects path 2.
    m_Links.emplace_back(tuning->AddParameterLink3(base + ".OverridePosition", base + ".RelPos", base + ".PathIndex",
                                                   [this](float on, float relative, float index) {
                                                       m_bOverridePosition = on > 0.5f;
                                                       m_RelativePosition = relative;
                                                       m_PathIndex = index > 0.0f ? static_cast<uint64_t>(index) : 0;
                                                   }));
}

void CVehicle::StartLoopedSound()
{
    // The looped sound only starts if it is not already playing, so activating a vehicle again
    // does not restart it.
    if (m_bSoundEnabled && m_bSoundLooped && m_pSound && !m_pSound->IsPlaying())
        m_pSound->Play(true);
}

void CVehicle::SetActive(bool active)
{
    m_bActive = active;
    Show(active);
    // Resetting the sample time and turn rate stops an old turn from carrying its roll into a new
    // run.
    m_PrevSampleTime = 0.0f;
    m_TurnRate = 0.0f;
    if (active) {
        StartLoopedSound();
        return;
    }
    // Deactivating drops the path but does not mark it free; StepOnPath and OnArcCount do that
    // themselves.
    m_pPath.reset();
    if (m_pSound)
        m_pSound->Stop();
}

void CVehicle::Orient(float distance, const D3DXVECTOR3& position, const D3DXVECTOR3& direction)
{
    m_Distance = distance;
    const D3DXVECTOR3 f = Normalized(direction);
    const float t = static_cast<float>(m_Timer.GetTime());
    const float elapsed = std::fabs(t - m_PrevSampleTime);
    // Turns are sampled only when more than 0.01 time units have passed, and a gap of 1 or more
    // counts as no turning. Example: 0.02 radians over 0.1 gives a rate of 0.2, and the 0.99/0.01
    // average moves m_TurnRate from 0 to 0.002.
    if (elapsed > 0.01f) {
        float rate = 0.0f;
        if (elapsed < 1.0f) {
            const D3DXVECTOR3 a = Normalized(Cross(direction, kUp));
            const D3DXVECTOR3 b = Normalized(Cross(m_PrevDirection, kUp));
            const D3DXVECTOR3 turn = Cross(a, b);
            // atan2 of the up-component and the dot product gives the signed angle between the
            // horizontal perpendiculars of the old and new directions.
            rate = std::atan2(D3DXVec3Dot(&turn, &kUp), D3DXVec3Dot(&a, &b)) / elapsed;
        }
        m_TurnRate = m_TurnRate * 0.99f + rate * 0.01f;
        m_PrevDirection = direction;
        m_PrevSampleTime = t;
    }
    // Roll grows with the smoothed turn rate and tilts the up vector about the forward axis; the
    // placement rows are forward, side, the third axis and position.
    const float roll = m_RollFactor * m_TurnRate;
    D3DXMATRIX bank;
    D3DXMatrixRotationAxis(&bank, &f, roll);
    D3DXVECTOR3 up;
    D3DXVec3TransformNormal(&up, &kUp, &bank);
    const D3DXVECTOR3 s = Cross(up, f);
    const D3DXVECTOR3 n = Cross(f, s);
    const D3DXMATRIX placement(f.x, f.y, f.z, 0, s.x, s.y, s.z, 0, n.x, n.y, n.z, 0, position.x, position.y, position.z, 1);
    SetLocalMatrix(m_pObject, placement);
}

void CVehicle::StepOnPath(CVehicleGroup& group, const ICameraView* camera)
{
    if (!m_pPath) {
        SetActive(false);
        return;
    }
    const float before = m_Distance;
    // The distance advances by speed times the group step, e.g. speed 3 with step 1 moves 3 units
    // per update.
    const float d = before + m_Speed * group.m_TimeStep;
    const VehiclePathPoint point = m_pPath->GetPoint(d);
    // On a looped path, reaching the end only finishes the vehicle once the end point is
    // off-screen; until then it keeps stepping.
    const bool ended = m_pPath->m_bLooped ? point.finished && !IsCubeVisible(camera, point.position, 1.0f)
                                          : point.finished;
    if (ended) {
        m_StartTime = group.DrawStartTime();
        // The local copy still holds the path after SetActive(false) resets m_pPath, so it can be
        // marked free.
        std::shared_ptr<CVehiclePath> path = m_pPath;
        SetActive(false);
        path->m_bFree = true;
        return;
    }
    Orient(d, point.position, point.direction);
    const float half = m_pPath->GetLength() * 0.5f;
    // A one-shot sound plays once, on the step that crosses half the path length.
    if (before < half && d >= half && m_bSoundEnabled && !m_bSoundLooped && m_pSound)
        m_pSound->Play(false);
}

// ---- Group ---------------------------------------------------------------------------------------

void CVehicleGroup::RegisterTuning(TuningControl* tuning, const std::string& prefix)
{
    // Tuning and prefix are stored even when null, because AddVehicle and AddPath pass them on to
    // what they create.
    m_pTuning = tuning;
    m_TuningPrefix = prefix + "." + m_Name;
    if (!tuning)
        return;
    tuning->Get(m_TuningPrefix + ".Interval.min", m_IntervalMin);
    tuning->Get(m_TuningPrefix + ".Interval.max", m_IntervalMax);
    m_Links.emplace_back(tuning->AddParameterLink2(m_TuningPrefix + ".Interval.min", m_TuningPrefix + ".Interval.max",
                                                   [this](float low, float high) {
                                                       m_IntervalMin = low;
                                                       m_IntervalMax = high;
                                                   }));
}

double CVehicleGroup::DrawStartTime() const
{
    // The generator's upper bits are scaled by 1/2^24 and spread across the interval, e.g. min 10,
    // max 30 and u 0.5 give the clock plus 20.
    const double u = static_cast<double>(g_VehicleGroupsRandom() >> 8) * (1.0 / 16777216.0);
    return m_Clock + m_IntervalMin + u * (static_cast<double>(m_IntervalMax) - m_IntervalMin);
}

CVehicle& CVehicleGroup::AddVehicle(Object* object)
{
    // The returned reference stays valid while m_Vehicles holds the shared pointer.
    auto vehicle = std::make_shared<CVehicle>(object);
    vehicle->RegisterTuning(m_pTuning, m_TuningPrefix);
    vehicle->m_StartTime = DrawStartTime();
    m_Vehicles.push_back(vehicle);
    return *vehicle;
}

void CVehicleGroup::CreateArcPaths(const std::string& name, Object* centre)
{
    if (!m_pTuning)
        return;
    // No arcs are made here: they are created or removed only when the PathCount tuning value
    // arrives, and without tuning never.
    m_Links.emplace_back(m_pTuning->AddParameterLink(m_TuningPrefix + "." + name + ".PathCount",
                                                     [this, name, centre](float value) { OnArcCount(name, centre, value); }));
}

void CVehicleGroup::AddSplinePath(const std::string& name, const Scene& scene, const std::string& pattern, bool looped)
{
    AddPath(std::make_shared<CSplineVehiclePath>(name, scene, pattern, looped));
}

void CVehicleGroup::AddPath(std::shared_ptr<CVehiclePath> path)
{
    path->RegisterTuning(m_pTuning, m_TuningPrefix);
    m_Paths.push_back(std::move(path));
}

void CVehicleGroup::OnArcCount(const std::string& name, Object* centre, float value)
{
    // Example: arcs 0 to 4 named "A" with a count of 3 keep 0, 1 and 2, erase 3 and 4 after
    // deactivating their vehicles, and add none; a count of 6 adds index 5. Paths with other names
    // are left alone.
    const uint64_t count = value > 0.0f ? static_cast<uint64_t>(value) : 0;
    uint64_t kept = 0;
    for (auto it = m_Paths.begin(); it != m_Paths.end();) {
        auto* arc = dynamic_cast<CArcVehiclePath*>(it->get());
        if (!arc || arc->m_Name != name) {
            ++it;
            continue;
        }
        if (arc->m_Index < count) {
            ++kept;
            ++it;
            continue;
        }
        if (!arc->m_bFree) {
            // The vehicle keeps its old start time, so it may start again on the next frame.
            for (const auto& vehicle : m_Vehicles)
                if (vehicle->m_pPath.get() == arc)
                    vehicle->SetActive(false);
            arc->m_bFree = true;
        }
        it = m_Paths.erase(it);
    }
    for (uint64_t i = kept; i < count; ++i)
        AddPath(std::make_shared<CArcVehiclePath>(name, centre, i));
}

void CVehicleGroup::ApplyOverride(CVehicle& vehicle)
{
    // With no path there is nowhere to hold the vehicle: no override.
    if (m_Paths.empty())
        return;
    // An index past the end selects the last path, e.g. 7 with three paths selects path 2.
    const std::size_t index = static_cast<std::size_t>(std::min<uint64_t>(vehicle.m_PathIndex, m_Paths.size() - 1));
    const std::shared_ptr<CVehiclePath>& path = m_Paths[index];
    vehicle.SetPath(path);
    vehicle.SetActive(true);
    const float relative = vehicle.m_RelativePosition;
    // A negative position, or NaN, runs the path reversed; the distance is the length times the
    // absolute value, e.g. -0.25 on length 200 gives 50 reversed.
    path->m_bReversed = !(relative >= 0.0f);
    const float d = path->GetLength() * std::fabs(relative);
    const VehiclePathPoint point = path->GetPoint(d);
    vehicle.Orient(d, point.position, point.direction);
}

void CVehicleGroup::TryStart(CVehicle& vehicle, const ICameraView* camera)
{
    // TryStart is only reached when some path is free, so m_Paths is not empty and size() - 1 does
    // not wrap.
    std::uniform_int_distribution<std::size_t> pick(0, m_Paths.size() - 1);
    std::shared_ptr<CVehiclePath> chosen;
    // At most three random draws. A drawn path must be free, and after its direction is picked its
    // start point must be off-screen; otherwise the vehicle waits for a later update.
    for (int draw = 0; draw < 3 && !chosen; ++draw) {
        const std::shared_ptr<CVehiclePath>& path = m_Paths[pick(g_VehicleGroupsRandom)];
        if (!path->m_bFree)
            continue;
        path->PickDirection();
        if (!IsCubeVisible(camera, path->GetPoint(0.0f).position, 1.0f))
            chosen = path;
    }
    if (!chosen)
        return;
    vehicle.SetPath(chosen);
    // Orienting at the origin facing +x resets the distance to 0 and seeds the previous direction
    // before the first real step.
    vehicle.Orient(0.0f, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0));
    chosen->m_bFree = false;
    vehicle.SetActive(true);
    // The first step runs immediately, so the vehicle is placed on its path in the same update.
    vehicle.StepOnPath(*this, camera);
}

void CVehicleGroup::Update(const ICameraView* camera, float timeStep)
{
    // The step is stored for StepOnPath, and the clock moves before any vehicle is checked against
    // its start time.
    m_TimeStep = timeStep;
    m_Clock += timeStep;
    for (const auto& vehicle : m_Vehicles) {
        if (vehicle->m_bOverridePosition)
            ApplyOverride(*vehicle);
        if (vehicle->m_bActive) {
            vehicle->StepOnPath(*this, camera);
            continue;
        }
        // Free paths are checked again for each vehicle, because a start earlier in this loop may
        // have claimed the last one.
        const bool anyFree = std::any_of(m_Paths.begin(), m_Paths.end(), [](const auto& p) { return p->m_bFree; });
        if (m_Clock > vehicle->m_StartTime && anyFree)
            TryStart(*vehicle, camera);
    }
}

std::vector<GeomObject*> CVehicleGroup::CollectGeomObjects() const
{
    std::vector<GeomObject*> out;
    for (const auto& vehicle : m_Vehicles) {
        Object* object = vehicle->m_pObject;
        if (object->GetType() == Object::kGeomObject)
            CollectMeshObjects(static_cast<GeomObject*>(object), out);
    }
    return out;
}

std::shared_ptr<CVehicleGroup> FindVehicleGroup(const std::vector<std::shared_ptr<CVehicleGroup>>& groups,
                                                const std::string& name)
{
    // Returns the first group with the name, skipping null entries; an empty pointer means no
    // match.
    for (const auto& group : groups)
        if (group && group->m_Name == name)
            return group;
    return {};
}

void RunVehicleGroupUpdates(const std::vector<std::shared_ptr<CVehicleGroup>>& groups, const ICameraView* camera,
                            int count)
{
    // Each round advances every group by a fixed step of 1.0, in list order.
    for (int i = 0; i < count; ++i)
        for (const auto& group : groups)
            group->Update(camera, 1.0f);
}

int WarmUpVehicleGroups(const std::vector<std::shared_ptr<CVehicleGroup>>& groups, const ICameraView* camera)
{
    // For a non-negative draw this gives 500 to 2000 steps. Sound is enabled only afterwards, so
    // the warm-up stays silent.
    const int count = platform::system::CrtRand() % 1501 + 500;
    RunVehicleGroupUpdates(groups, camera, count);
    for (const auto& group : groups)
        for (const auto& vehicle : group->m_Vehicles)
            vehicle->m_bSoundEnabled = true;
    return count;
}
