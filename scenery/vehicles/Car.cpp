/*
 * Builds and poses one car cloned from a car model. Clone finds the clone's front axle, rear axle,
 * body, wheels and rear-light halos by name and keeps their rest matrices. The front axle is the
 * root that PoseFrontAxle poses; the other parts lie in its cloned subtree and follow it. SetPath,
 * Park and PlaceAt place the car. Advance then moves the front axle along the path, and
 * UpdateWheels, UpdateSway, UpdateRearLights and UpdateEngineSound derive the wheel turn, body
 * tilt, light size and engine pitch from the state it leaves.
 */
#include "scenery/vehicles/Car.h"

#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"
#include "platform/system/CrtRand.h"
#include "scenery/vehicles/CarCollision.h"
#include "scenery/vehicles/CarPath.h"
#include "scenery/vehicles/SceneMotion.h"
#include "scenery/vehicles/VehicleSound.h"
#include "platform/system/Regex.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdio>

using platform::system::MakeRegex;
using platform::system::RegexMatch;

namespace {

// Ids start at 1 and each constructed car takes the next one, even across threads.
std::atomic<uint64_t> g_NextCarId{1};

// A root object is posed against the identity matrix.
const D3DXMATRIX& ParentWorld(const Object* object)
{
    static const D3DXMATRIX identity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return object->GetParent() ? object->GetParent()->m_WorldMatrix : identity;
}

// The fourth row of a D3DX matrix holds its translation.
D3DXVECTOR3 Translation(const D3DXMATRIX& m) { return {m._41, m._42, m._43}; }

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}

}  // namespace

float HeadingAngle(const D3DXVECTOR3& from, const D3DXVECTOR3& to)
{
    const D3DXVECTOR3 a = Normalized({from.x, from.y, 0.0f});
    const D3DXVECTOR3 b = Normalized({to.x, to.y, 0.0f});
    // The atan2 of the cross product's z and the dot product of the flattened unit vectors gives a
    // result in [-pi, pi]. For example, from (1, 0, 0) to (0, 1, 0), atan2(1, 0) is pi/2.
    return std::atan2(a.x * b.y - a.y * b.x, a.x * b.x + a.y * b.y);
}

Car::Car() : m_nId(g_NextCarId++)
{
    // With the CRT's rand range of 0 to 32767, the limit lies between 5 and 6.
    m_fMaxSpeed = 5.0f + static_cast<float>(platform::system::CrtRand()) / 32767.0f;
    D3DXMatrixIdentity(&m_BodyRestMatrix);
    for (WheelRecord& wheel : m_Wheels)
        D3DXMatrixIdentity(&wheel.restMatrix);
}

Car::~Car()
{
    // Collisions outlive no car they point at: they hold shared references. What stays here are
    // plain back-pointers, which die with the car.
    m_Collisions.clear();
}

bool Car::Clone(Scene* scene, const std::string& modelName, const std::string& kindName, bool parked)
{
    if (!scene || modelName.empty())
        return false;
    m_KindName = kindName;
    // The model's front axle is the clone root; the rear axle, body and wheels are then looked up
    // among the clones by model name plus suffix.
    GeomObject* source = scene->GetGeomObject(modelName + "_FA");
    if (!source)
        return false;
    char suffix[64];
    // The id makes the suffix unique. Id 7, parked, gives "_CarCloneStatic_07"; %02lu only pads,
    // so id 123 gives "_123".
    std::snprintf(suffix, sizeof suffix, "_CarClone%s_%02lu", parked ? "Static" : "",
                  static_cast<unsigned long>(m_nId));
    GeomObject::Clone(source, suffix, scene, nullptr, false, false, true, true);
    m_pFrontAxle = scene->GetGeomObject(modelName + "_FA" + suffix);
    m_pRearAxle = scene->GetGeomObject(modelName + "_RA" + suffix);
    m_pBody = scene->GetGeomObject(modelName + suffix);
    if (!m_pFrontAxle || !m_pRearAxle || !m_pBody)
        return false;
    // The car moves every step: out of the static set once, not per move.
    MakeDynamic(m_pFrontAxle);
    // Base for the sway tilts that UpdateSway multiplies in.
    m_BodyRestMatrix = m_pBody->m_LocalMatrix;
    const D3DXVECTOR3 axles = GetFrontAxlePosition() - GetRearAxlePosition();
    // The wheelbase is the distance between the axles as cloned; Advance and SetPath keep the rear
    // this far behind the front.
    m_fWheelbase = D3DXVec3Length(&axles);
    static const char* const kWheelNames[kWheelCount] = {"_wheel_FL", "_wheel_FR", "_wheel_RL", "_wheel_RR"};
    for (int i = 0; i < kWheelCount; ++i) {
        GeomObject* wheel = scene->GetGeomObject(modelName + kWheelNames[i] + suffix);
        if (!wheel)
            continue;
        m_Wheels[i].object = wheel;
        m_Wheels[i].restMatrix = wheel->m_LocalMatrix;
        // Baseline for the first roll in UpdateWheels.
        m_Wheels[i].lastPosition = Translation(wheel->m_WorldMatrix);
    }
    // Only direct children of the body are searched.
    static const std::regex kHalo = MakeRegex("bb2_.*?_Halo_back.*", std::regex::ECMAScript);
    for (Object* child : m_pBody->GetChildren())
        if (child->GetType() == Object::kGeomObject && RegexMatch(child->GetName(), kHalo)) {
            m_RearLightHalos.push_back(static_cast<GeomObject*>(child));
            HaloRest rest;
            // D3DXMatrixDecompose returns an HRESULT, so 0 means the split succeeded.
            rest.valid = D3DXMatrixDecompose(&rest.scale, &rest.rotation, &rest.translation, &child->m_LocalMatrix) == 0;
            m_HaloRest.push_back(rest);
        }
    return true;
}

void Car::RegisterTuning(TuningControl* tuning, const std::string& prefix)
{
    if (!tuning)
        return;
    const std::string scale = prefix + ".Cars.RearLights.Scale";
    const std::string stopped = prefix + ".Cars.RearLights.ScaleStopped";
    // The current tuning values are read first; afterwards the link rewrites both fields whenever
    // either parameter changes.
    tuning->Get(scale, m_fRearLightScale);
    tuning->Get(stopped, m_fRearLightScaleStopped);
    m_TuningLink = tuning->AddParameterLink2(scale, stopped, [this](float driving, float standing) {
        m_fRearLightScale = driving;
        m_fRearLightScaleStopped = standing;
    });
}

D3DXVECTOR3 Car::GetFrontAxlePosition() const
{
    return m_pFrontAxle ? Translation(m_pFrontAxle->m_WorldMatrix) : D3DXVECTOR3(0, 0, 0);
}

D3DXVECTOR3 Car::GetRearAxlePosition() const
{
    return m_pRearAxle ? Translation(m_pRearAxle->m_WorldMatrix) : D3DXVECTOR3(0, 0, 0);
}

// Needs m_pFrontAxle; each caller in this file checks it first.
void Car::PoseFrontAxle(const D3DXMATRIX& local)
{
    m_pFrontAxle->m_LocalMatrix = local;
    m_pFrontAxle->UpdateWorldMatrix(&ParentWorld(m_pFrontAxle));
    m_pFrontAxle->Update();
}

void Car::Park()
{
    if (m_pPath)
        m_pPath->RemoveCar(this);
    m_pCarAhead.reset();
    if (!m_pFrontAxle)
        return;
    m_pFrontAxle->SetVisible(false, true);
    D3DXMATRIX away;
    // 1000 units below the scene, out of sight.
    D3DXMatrixTranslation(&away, 0.0f, 0.0f, -1000.0f);
    PoseFrontAxle(away);
}

void Car::SetPath(std::shared_ptr<CarPath> path)
{
    Park();
    m_pPath = std::move(path);
    if (!m_pPath) {
        m_bTracked = false;
        return;
    }
    if (!m_pFrontAxle)
        return;
    m_pFrontAxle->SetVisible(true, true);
    const float length = m_pPath->GetLength();
    // Puts the front axle one wheelbase in, so the rear is sampled at distance 0, the path's
    // start. For example, a wheelbase of 2.6 on a 50-long path puts the front at 2.6; a 1.5-long
    // path puts it at 1.5.
    m_fDistance = std::min(m_fWheelbase, length);
    m_fSpeed = 0.0f;
    m_fTargetSpeed = 0.0f;
    m_eState = kStopped;
    const D3DXVECTOR3 front = m_pPath->GetPoint(m_fDistance).position;
    const D3DXVECTOR3 rear = m_pPath->GetPoint(m_fDistance - m_fWheelbase).position;
    D3DXMATRIX rotation, translation;
    // Turns the model's local +X onto the direction from the rear point to the front point.
    D3DXMatrixRotationZ(&rotation, HeadingAngle({1, 0, 0}, front - rear));
    D3DXMatrixTranslation(&translation, front.x, front.y, front.z);
    // With D3DX row vectors, this rotates first and then translates.
    PoseFrontAxle(rotation * translation);
    // The wheels start rolling from here, not from where the car was parked.
    for (WheelRecord& wheel : m_Wheels)
        if (wheel.object)
            wheel.lastPosition = Translation(wheel.object->m_WorldMatrix);
}

void Car::PlaceAt(const D3DXMATRIX& world)
{
    if (!m_pFrontAxle)
        return;
    m_pFrontAxle->SetVisible(true, true);
    PoseFrontAxle(world);
    m_eState = kStoppingAtEnd;
}

bool Car::Advance(float step)
{
    // A stopped or nearly still car does not move and counts as still on its path.
    if (m_eState == kStopped || m_fSpeed < 0.001f)
        return true;
    if (!m_pPath || !m_pFrontAxle || !m_pRearAxle)
        return false;
    const float length = m_pPath->GetLength();
    m_fDistance += m_fSpeed * step;
    // Clamps at the end, so the last step poses the car exactly at the path's end.
    const bool ended = m_fDistance >= length;
    if (ended)
        m_fDistance = length;
    const CarPathPoint front = m_pPath->GetPoint(m_fDistance);
    const float behindHeight = m_pPath->GetPoint(m_fDistance - m_fWheelbase).position.z;
    const D3DXVECTOR3& F = front.position;

    // The rear axle trails the front one: it is pulled towards F along the body's old direction.
    const D3DXVECTOR3 A = GetFrontAxlePosition();
    const D3DXVECTOR3 B = GetRearAxlePosition();
    const D3DXVECTOR3 D = Normalized(A - B);
    const D3DXVECTOR3 u = Normalized(F - B);
    // w lies along u, with length |F - B| minus the wheelbase. Whenever F is more than a wheelbase
    // from B, H therefore comes out as u, the direction from the old rear axle to the new front
    // point. For example, with wheelbase 2, B (0, 0), D (1, 0) and F (2.5, 0): u = (1, 0), w =
    // (0.5, 0), c = 1 and H = (1, 0).
    const D3DXVECTOR3 w = F - (B + u * m_fWheelbase);
    const D3DXVECTOR3 wn = Normalized(w);
    const float c = D3DXVec3Dot(&wn, &D);
    const D3DXVECTOR3 H = Normalized(F - (B + w * c));

    const float heading = HeadingAngle({1, 0, 0}, H);
    // The slope between the front point and the path point one wheelbase behind it. A D3DX Y
    // rotation by a positive angle tilts +X down, hence the minus sign: a rise of 0.26 over a 2.6
    // wheelbase gives a pitch of -asin(0.1), about -0.1, nose up.
    const float pitch =
        m_fWheelbase > 0.0f ? -std::asin(std::clamp((F.z - behindHeight) / m_fWheelbase, -1.0f, 1.0f)) : 0.0f;
    D3DXMATRIX pitchRotation, headingRotation, translation;
    D3DXMatrixRotationY(&pitchRotation, pitch);
    D3DXMatrixRotationZ(&headingRotation, heading);
    D3DXMatrixTranslation(&translation, F.x, F.y, F.z);
    // Pitch is applied in the car's frame, then heading, then position.
    PoseFrontAxle(pitchRotation * headingRotation * translation);

    // The steering angle is the turn from the body's heading to the path's tangent at the front
    // axle.
    m_fSteeringAngle = HeadingAngle(H, front.tangent);
    UpdateWheels(m_fSteeringAngle);
    return !ended;
}

void Car::UpdateWheels(float steeringAngle)
{
    for (int i = 0; i < kWheelCount; ++i) {
        WheelRecord& wheel = m_Wheels[i];
        GeomObject* object = wheel.object;
        if (!object)
            continue;
        // The wheel is reset to rest first, so its world position reflects only the axle's new
        // pose; the distance moved then measures the car's travel, not the previous roll or steer.
        object->m_LocalMatrix = wheel.restMatrix;
        object->UpdateWorldMatrix(&ParentWorld(object));
        D3DXMATRIX posed = wheel.restMatrix;
        // Steering about Y applies only to the front wheels, before their rest matrix.
        if (i == kFrontLeft || i == kFrontRight) {
            D3DXMATRIX steer;
            D3DXMatrixRotationY(&steer, steeringAngle);
            posed = steer * wheel.restMatrix;
        }
        const D3DXVECTOR3 position = Translation(object->m_WorldMatrix);
        const D3DXVECTOR3 moved = position - wheel.lastPosition;
        wheel.lastPosition = position;
        const Mesh* mesh = object->GetMesh(0);
        const float diameter = mesh ? mesh->m_BoundsMax.x - mesh->m_BoundsMin.x : 0.0f;
        if (diameter >= FLT_EPSILON) {
            const D3DXVECTOR3 forward(object->m_WorldMatrix._11, object->m_WorldMatrix._12, object->m_WorldMatrix._13);
            const float along = D3DXVec3Dot(&moved, &forward);
            // Arc length over radius: moving 0.3 on a wheel 0.6 across rolls 1 radian. The sign
            // follows whether the move runs along or against the wheel's world X axis.
            const float roll = D3DXVec3Length(&moved) * 2.0f / diameter;
            wheel.rollAngle -= along < 0.0f ? -roll : roll;
        }
        D3DXMATRIX rollRotation;
        D3DXMatrixRotationZ(&rollRotation, wheel.rollAngle);
        // The roll about Z comes first, under the steer and the rest pose.
        object->m_LocalMatrix = rollRotation * posed;
        object->UpdateWorldMatrix(&ParentWorld(object));
    }
}

void Car::UpdateSway(float dt)
{
    // The smoothers step even without a body, so their state keeps following the goals.
    m_AccelerationSway.Step(m_fCurrentAcceleration * 0.01f, dt);
    m_CurveSway.Step(m_fSpeed * m_fSteeringAngle * 0.1f, dt);
    if (!m_pBody)
        return;
    D3DXMATRIX curve, acceleration;
    D3DXMatrixRotationY(&curve, m_CurveSway.value);
    D3DXMatrixRotationX(&acceleration, m_AccelerationSway.value);
    // The curve tilt is about Y and the acceleration tilt about X, both applied before the body's
    // rest matrix.
    m_pBody->m_LocalMatrix = curve * acceleration * m_BodyRestMatrix;
}

void Car::UpdateRearLights()
{
    // Stopped and Stopping use the stopped scale.
    const float scale =
        (m_eState == kDriving || m_eState == kStoppingAtEnd) ? m_fRearLightScale : m_fRearLightScaleStopped;
    for (std::size_t i = 0; i < m_RearLightHalos.size() && i < m_HaloRest.size(); ++i) {
        const HaloRest& rest = m_HaloRest[i];
        if (!rest.valid)
            continue;
        D3DXMATRIX s, r, t;
        // The tuned scale sets x and z; y keeps the cloned scale.
        D3DXMatrixScaling(&s, scale, rest.scale.y, scale);
        D3DXMatrixRotationQuaternion(&r, &rest.rotation);
        D3DXMatrixTranslation(&t, rest.translation.x, rest.translation.y, rest.translation.z);
        m_RearLightHalos[i]->m_LocalMatrix = s * r * t;
    }
}

void Car::UpdateEngineSound()
{
    if (!m_pEngineSound)
        return;
    if (!m_pPath) {
        m_pEngineSound->Stop();
        return;
    }
    if (m_pEngineSound->HasBuffer()) {
        // The engine's share of its speed limit, clamped to 0..1.
        const float share = m_fMaxSpeed > 0.0f ? std::clamp(m_fSpeed / m_fMaxSpeed, 0.0f, 1.0f) : 0.0f;
        const float hz = std::max(0.0f, m_fEngineFrequencyBase + share * m_fEngineFrequencyRange);
        const double wanted = std::trunc(static_cast<double>(hz));
        // Truncated, then clamped to the sound's range. For example, base 10000, range 10000,
        // speed 2.5 and limit 5 give 15000.
        const uint32_t frequency = static_cast<uint32_t>(std::clamp(
            wanted, static_cast<double>(kVehicleSoundMinFrequency), static_cast<double>(kVehicleSoundMaxFrequency)));
        m_pEngineSound->SetFrequency(frequency);
    }
    // The sound is started only when it is not already playing, so each frame does not restart it.
    if (!m_pEngineSound->IsPlaying())
        m_pEngineSound->Play(true);
}

void Car::RemoveCollision(const CarCollision* collision)
{
    // Removes only the first matching entry; an absent collision changes nothing.
    auto it = std::find(m_Collisions.begin(), m_Collisions.end(), collision);
    if (it != m_Collisions.end())
        m_Collisions.erase(it);
}
