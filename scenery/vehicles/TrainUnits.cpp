// The train's track, its units and their construction, coupling and cloning.

#include "scenery/vehicles/Train.h"

#include "Utils/DXUtil.h"

#include "Foundation/Log.h"
#include "Graphics/Material.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"
#include "platform/system/CrtRand.h"
#include "scenery/vehicles/SceneMotion.h"
#include "platform/system/Regex.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

using platform::system::MakeRegex;
using platform::system::RegexMatch;

namespace {

// Tuning shows angles in degrees while arcs and units keep radians; these convert both ways, e.g.
// 90 degrees becomes about 1.5708 radians.
constexpr float kTrackRadiansPerDegree = 0.017453292f;
constexpr float kTrackDegreesPerRadian = 57.295776f;
constexpr float kSmallestDiameter = 1.1920929e-7f;  // 2^-23
constexpr float kRevolutionsPerUnit = 0.31830987f;  // 1 / pi

// Walks the tree depth-first and visits a node before its children; children that are not
// GeomObjects are skipped together with everything below them.
void VisitGeomTree(GeomObject* object, const std::function<void(GeomObject*)>& visit)
{
    visit(object);
    for (Object* child : object->GetChildren())
        if (child->GetType() == Object::kGeomObject)
            VisitGeomTree(static_cast<GeomObject*>(child), visit);
}

D3DXMATRIX RotationZ(float angle)
{
    D3DXMATRIX m;
    D3DXMatrixRotationZ(&m, angle);
    return m;
}

// Width of the local bounding box along x, which the unit constructors take as a wheel's diameter.
float LocalWidth(const GeomObject* object)
{
    return object->GetLocalBoundsMax().x - object->GetLocalBoundsMin().x;
}

}  // namespace

// ---- Track ---------------------------------------------------------------------------------------

float CTrain::ArcPath::GetLength() const
{
    // Arc length is the angle swept times the radius, e.g. angles 0 to pi/2 at radius 100 give
    // about 157.08.
    return std::fabs(endAngle - startAngle) * radius;
}

// Turns a distance along the arc into a fraction of its length and then into an angle. For a span
// of pi/2 at radius 100, distance 78.54 gives p = 0.5 and an angle a quarter-pi past the start (or
// before the end when reversed).
CTrain::TrackPoint CTrain::ArcPath::GetPoint(float distance, bool reverse) const
{
    TrackPoint point;
    const float span = std::fabs(endAngle - startAngle);
    float p = distance / (span * radius);
    // atEnd is set before clamping, so any distance at or past the length reports the end. A zero
    // span or radius makes p infinite (atEnd, clamped to 1), or NaN when the distance is also 0
    // (not atEnd, reset to 0).
    point.atEnd = p >= 1.0f;
    if (std::isnan(p))
        p = 0.0f;
    const float s = span * std::clamp(p, 0.0f, 1.0f);
    const float a = reverse ? endAngle - s : startAngle + s;
    // Angle 0 points along +y from the centre and growing angles turn towards +x; the point always
    // lies in the plane z = centerZ.
    point.position = D3DXVECTOR3(centerX + radius * std::sin(a), centerY + radius * std::cos(a), centerZ);
    const float dx = point.position.x - centerX;
    const float dy = point.position.y - centerY;
    // The tangent is the radial vector turned a quarter turn, so its length equals the radius and
    // it is not normalised; PlaceOnTrack normalises it. Reversing flips it to match the walk from
    // endAngle backwards.
    point.tangent = reverse ? D3DXVECTOR3(-dy, dx, 0.0f) : D3DXVECTOR3(dy, -dx, 0.0f);
    return point;
}

void CTrain::ArcPath::RegisterTuning(TuningControl* tuning, const std::string& prefix)
{
    if (!tuning)
        return;
    tuning->Get(prefix + ".Center.x", centerX);
    tuning->Get(prefix + ".Center.y", centerY);
    tuning->Get(prefix + ".Center.z", centerZ);
    tuning->Get(prefix + ".Radius", radius);
    // The angles are passed to Get in degrees, the same unit the link below converts back from.
    tuning->Get(prefix + ".StartAngle", startAngle * kTrackDegreesPerRadian);
    tuning->Get(prefix + ".EndAngle", endAngle * kTrackDegreesPerRadian);
    // Each link feeds three tuning values into one callback that writes straight into this arc's
    // fields.
    links.emplace_back(tuning->AddParameterLink3(prefix + ".Center.x", prefix + ".Center.y", prefix + ".Center.z",
                                                 [this](float x, float y, float z) {
                                                     centerX = x;
                                                     centerY = y;
                                                     centerZ = z;
                                                 }));
    links.emplace_back(tuning->AddParameterLink3(prefix + ".Radius", prefix + ".StartAngle", prefix + ".EndAngle",
                                                 [this](float r, float s, float e) {
                                                     radius = r;
                                                     startAngle = s * kTrackRadiansPerDegree;
                                                     endAngle = e * kTrackRadiansPerDegree;
                                                 }));
}

// ---- Units ---------------------------------------------------------------------------------------

GeomObject* CTrain::FindObject(GeomObject* root, const std::string& name)
{
    // Depth-first search through GeomObject children only; it returns the first object with the
    // exact name, or null for a null root or no match.
    if (!root)
        return nullptr;
    if (root->GetName() == name)
        return root;
    for (Object* child : root->GetChildren())
        if (child->GetType() == Object::kGeomObject)
            if (GeomObject* found = FindObject(static_cast<GeomObject*>(child), name))
                return found;
    return nullptr;
}

CTrain::Unit::Unit(std::string name, GeomObject* root) : m_Name(std::move(name)), m_pRoot(root)
{
    D3DXMatrixIdentity(&m_FrontTruckRest);
    D3DXMatrixIdentity(&m_BackTruckRest);
    // Clones of the hidden carriage template become visible here.
    root->m_bVisible = true;
    for (Object* child : root->GetChildren())
        if (child->GetType() == Object::kGeomObject)
            static_cast<GeomObject*>(child)->SetVisible(true, true);

    // For a root named "Dummy_Loco_01_01" the id is "Loco_01_01" and the suffix is empty. Any text
    // after an optional "_front" becomes the suffix, which is appended to every part name looked
    // up below.
    static const std::regex kUnitName = MakeRegex("Dummy_(.+?_[0-9]+_[0-9]+)(_front)?(.*)?", std::regex::ECMAScript);
    std::smatch match;
    const std::string& rootName = root->GetName();
    if (RegexMatch(rootName, match, kUnitName)) {
        m_Id = match[1].str();
        m_Suffix = match[3].matched ? match[3].str() : std::string();
        // Given that id, the back dummy is looked up as "Dummy_Loco_01_01_back" plus the suffix;
        // Couple hangs the next unit from it.
        m_pBackDummy = FindObject(root, "Dummy_" + m_Id + "_back" + m_Suffix);
    }
    // A root name that does not match leaves the id empty, so no trucks or wheels are found and
    // the wheel diameter keeps its default.
    if (!m_Id.empty()) {
        // The modelled truck poses are saved so that ApplyTruckAngle always rotates from them
        // rather than adding rotations up over repeated calls.
        if ((m_pFrontTruck = FindObject(root, m_Id + "_cart_01" + m_Suffix)))
            m_FrontTruckRest = m_pFrontTruck->m_LocalMatrix;
        if ((m_pBackTruck = FindObject(root, m_Id + "_cart_02" + m_Suffix)))
            m_BackTruckRest = m_pBackTruck->m_LocalMatrix;
        if (GeomObject* wheel = FindObject(root, m_Id + "_wheel_01" + m_Suffix))
            m_WheelDiameter = LocalWidth(wheel);
    }
    // Only objects with at least two animation keys are collected; their animations are started
    // here, and SetSpeed later scales how fast they play.
    VisitGeomTree(root, [this](GeomObject* object) {
        if (object->GetKeyCount() >= 2)
            m_AnimatedObjects.push_back(object);
    });
    for (GeomObject* object : m_AnimatedObjects)
        object->StartMatrixAnimation(object->m_AnimTimeStart, object->m_AnimTimeEnd, 0.0f, 1.0f, -1, true, false);
    // Size is taken from world bounds at construction, before any coupling; the train constructor
    // adds up its x extent as carriage length.
    m_Size = root->GetWorldBoundsMax(true) - root->GetWorldBoundsMin(true);
}

void CTrain::Unit::ApplyBaseRotation()
{
    // A reversed unit turns the opposite way by the same amount.
    SetLocalMatrix(m_pRoot, RotationZ(m_bReversed ? -m_Angle : m_Angle));
}

void CTrain::Unit::ApplyTruckAngle()
{
    // The front and back trucks turn in opposite directions, as a bogie pair does on a curve. With
    // row vectors, the rotation acts in each truck's own frame before its rest matrix.
    const float a = m_bReversed ? -m_TruckAngle : m_TruckAngle;
    if (m_pFrontTruck)
        SetLocalMatrix(m_pFrontTruck, RotationZ(a) * m_FrontTruckRest);
    if (m_pBackTruck)
        SetLocalMatrix(m_pBackTruck, RotationZ(-a) * m_BackTruckRest);
}

void CTrain::Unit::RegisterTuning(TuningControl* tuning, const std::string& prefix)
{
    if (!tuning)
        return;
    // Keys look like "<prefix>.Locomotive.Angle"; each callback converts degrees and re-applies
    // the pose at once.
    const std::string base = prefix + "." + m_Name;
    m_Links.emplace_back(tuning->AddParameterLink(base + ".Angle", [this](float v) {
        m_Angle = v * kTrackRadiansPerDegree;
        ApplyBaseRotation();
    }));
    m_Links.emplace_back(tuning->AddParameterLink(base + ".TruckAngle", [this](float v) {
        m_TruckAngle = v * kTrackRadiansPerDegree;
        ApplyTruckAngle();
    }));
    // The measured diameter is handed to tuning first, then the link lets tuning overwrite it.
    tuning->Get(base + ".WheelDiameter", m_WheelDiameter);
    m_Links.emplace_back(tuning->AddParameterLink(base + ".WheelDiameter", [this](float v) { m_WheelDiameter = v; }));
}

void CTrain::Unit::SetSpeed(float speed)
{
    // Written as a negated >= so that a NaN diameter is rejected as well as zero or tiny ones,
    // which would blow up the division below.
    if (!(m_WheelDiameter >= kSmallestDiameter))
        return;
    // Dividing speed by the circumference pi times diameter gives revolutions per unit time, e.g.
    // speed 10 with diameter 1 gives about 3.18.
    const float k = speed * kRevolutionsPerUnit / m_WheelDiameter;
    for (GeomObject* object : m_AnimatedObjects)
        object->SetAnimationSpeed(k);
}

std::vector<GeomObject*> CTrain::Unit::CollectObjects() const
{
    std::vector<GeomObject*> out;
    VisitGeomTree(m_pRoot, [&out](GeomObject* object) {
        if (object->GetNumMeshes() > 0)
            out.push_back(object);
    });
    return out;
}

CTrain::Locomotive::Locomotive(GeomObject* root) : Unit("Locomotive", root)
{
    if (!m_Id.empty())
        if (GeomObject* bigWheel = FindObject(root, m_Id + "_bigwheel_01" + m_Suffix))
            m_BigWheelDiameter = LocalWidth(bigWheel);
    // Animated objects with "_wheel" in their name count as small wheels; Locomotive::SetSpeed
    // leaves them at the small-wheel rate.
    for (GeomObject* object : m_AnimatedObjects)
        if (object->GetName().size() > 5 && object->GetName().find("_wheel") != std::string::npos)
            m_SmallWheels.insert(object);
    // Smoke dummies are numbered from 01 with no gaps: the loop stops at the first missing number,
    // so 01, 02 and 04 yield only 01 and 02.
    for (int i = 1;; ++i) {
        char name[48];
        std::snprintf(name, sizeof name, "Dummy_train_smoke_01_%02i", i);
        GeomObject* dummy = FindObject(root, name);
        if (!dummy)
            break;
        m_SmokeDummies.push_back(dummy);
    }
}

void CTrain::Locomotive::RegisterTuning(TuningControl* tuning, const std::string& prefix)
{
    Unit::RegisterTuning(tuning, prefix);
    if (!tuning)
        return;
    const std::string key = prefix + "." + m_Name + ".BigWheelDiameter";
    tuning->Get(key, m_BigWheelDiameter);
    m_Links.emplace_back(tuning->AddParameterLink(key, [this](float v) { m_BigWheelDiameter = v; }));
}

// The base call first sets every animated object to the small-wheel rate, then every object that
// is not a small wheel is overwritten with the big-wheel rate. With no valid big diameter, all of
// them keep the small-wheel rate.
void CTrain::Locomotive::SetSpeed(float speed)
{
    Unit::SetSpeed(speed);
    if (!(m_BigWheelDiameter >= kSmallestDiameter))
        return;
    const float k = speed * kRevolutionsPerUnit / m_BigWheelDiameter;
    for (GeomObject* object : m_AnimatedObjects)
        if (!m_SmallWheels.count(object))
            object->SetAnimationSpeed(k);
}

void CTrain::Locomotive::PlaceOnTrack(const TrackPoint& point)
{
    // The track point is stored even when there is no root, because the smoke reads its tangent to
    // set the wind direction.
    m_LastTrackPoint = point;
    if (!m_pRoot)
        return;
    // The matrix rows are the forward axis (the tangent turned by the unit angle), the side axis
    // up × forward, the third axis forward × side, and the position.
    D3DXVECTOR3 forward;
    D3DXVec3Normalize(&forward, &point.tangent);
    const D3DXMATRIX turn = RotationZ(m_bReversed ? -m_Angle : m_Angle);
    D3DXVECTOR3 x;
    D3DXVec3TransformNormal(&x, &forward, &turn);
    const D3DXVECTOR3 up(0, 0, 1);
    D3DXVECTOR3 y, z;
    D3DXVec3Cross(&y, &up, &x);
    D3DXVec3Cross(&z, &x, &y);
    const D3DXVECTOR3& p = point.position;
    SetLocalMatrix(m_pRoot, D3DXMATRIX(x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, p.x, p.y, p.z, 1));
}

CTrain::Carriage::Carriage(GeomObject* root) : Unit("Carriage", root)
{
    // Offsets uniform in [-100, 100], drawn z, y, x, so the carriages sway differently.
    const float z = static_cast<float>(platform::system::CrtRand()) * 0.006103702f - 100.0f;
    const float y = static_cast<float>(platform::system::CrtRand()) * 0.006103702f - 100.0f;
    const float x = static_cast<float>(platform::system::CrtRand()) * 0.006103702f - 100.0f;
    m_Sway.SetInitialTimeOffsets(x, y, z);
    // The body is named from id and suffix without the "Dummy_" prefix, and only a found body is
    // given the sway modifier.
    if (!m_Id.empty())
        m_pBody = FindObject(root, m_Id + m_Suffix);
    if (m_pBody)
        m_pBody->AddModifier(&m_Sway);
}

CTrain::Carriage::~Carriage()
{
    RemoveModifier(m_pBody, &m_Sway);
}

void CTrain::Carriage::RegisterTuning(TuningControl* tuning, const std::string& prefix)
{
    Unit::RegisterTuning(tuning, prefix);
    if (!tuning)
        return;
    const std::string base = prefix + "." + m_Name;
    // Both noise callbacks keep the raw value and apply it scaled by the last speed, so a tuning
    // change takes effect before the next SetSpeed.
    m_Links.emplace_back(tuning->AddParameterLink3(base + ".Noise.Strength.x", base + ".Noise.Strength.y",
                                                   base + ".Noise.Strength.z", [this](float x, float y, float z) {
                                                       m_NoiseStrength = D3DXVECTOR3(x, y, z);
                                                       m_Sway.SetStrength(x * m_LastSpeed, y * m_LastSpeed, z * m_LastSpeed);
                                                   }));
    m_Links.emplace_back(tuning->AddParameterLink3(base + ".Noise.Frequency.x", base + ".Noise.Frequency.y",
                                                   base + ".Noise.Frequency.z", [this](float x, float y, float z) {
                                                       m_NoiseFrequency = D3DXVECTOR3(x, y, z);
                                                       m_Sway.SetFrequency(x * m_LastSpeed, y * m_LastSpeed, z * m_LastSpeed);
                                                   }));
}

void CTrain::Carriage::SetSpeed(float speed)
{
    Unit::SetSpeed(speed);
    m_LastSpeed = speed;
    // Sway scales with speed, e.g. strength (0.1, 0, 0.2) at speed 5 becomes (0.5, 0, 1); at speed
    // 0 the carriages do not sway.
    const D3DXVECTOR3 s = m_NoiseStrength * speed;
    const D3DXVECTOR3 f = m_NoiseFrequency * speed;
    m_Sway.SetStrength(s.x, s.y, s.z);
    m_Sway.SetFrequency(f.x, f.y, f.z);
}

// ---- Building the train --------------------------------------------------------------------------

CTrain::CTrain(GeomObject* locomotiveRoot, GeomObject* tenderRoot, std::vector<GeomObject*> carriageTemplates,
               Scene* scene)
    : m_pLocomotiveRoot(locomotiveRoot),
      m_pTenderRoot(tenderRoot),
      m_CarriageTemplates(std::move(carriageTemplates)),
      m_pScene(scene)
{
    m_pSmokeTexture = DXUtil::LoadTexture("SmokeParticle.tga");
    m_pLocomotive = std::make_shared<Locomotive>(locomotiveRoot);
    // last is the unit that the first carriage will hang from: the tender when there is one,
    // otherwise the locomotive.
    const Unit* last = m_pLocomotive.get();
    if (tenderRoot) {
        m_pTender = std::make_shared<Tender>(tenderRoot);
        Couple(*m_pTender, *m_pLocomotive);
        last = m_pTender.get();
    }
    // Coupling length is the horizontal distance from the locomotive root to the last unit's back
    // dummy; height is ignored.
    if (last->m_pBackDummy) {
        const D3DXVECTOR3 a = *locomotiveRoot->GetPosition();
        const D3DXVECTOR3 b = *last->m_pBackDummy->GetPosition();
        m_CouplingLength = std::hypot(a.x - b.x, a.y - b.y);
    } else {
        LogPrintf(g_Log, "Train: unit %s has no back dummy; coupling length 0\n", last->m_pRoot->GetName().c_str());
    }
    if (m_CarriageTemplates.empty())
        return;
    // Three clones are tried, and a failed clone is only logged, so the train can end up with
    // fewer carriages. The first carriage couples to the tender or locomotive, each later one to
    // the carriage before it.
    for (int i = 0; i < 3; ++i) {
        GeomObject* clone = CloneCarriage(scene);
        if (!clone) {
            LogPrintf(g_Log, "Train: carriage %d could not be cloned\n", i + 1);
            continue;
        }
        auto carriage = std::make_shared<Carriage>(clone);
        if (m_Carriages.empty()) {
            Couple(*carriage, *last);
            carriage->m_Name = "FirstCarriage";
        } else {
            Couple(*carriage, *m_Carriages.back());
        }
        // Carriage length adds up the x extents of the carriages actually built.
        m_CarriagesLength += carriage->m_Size.x;
        m_Carriages.push_back(std::move(carriage));
    }
}

void CTrain::Couple(Unit& unit, const Unit& parent)
{
    // Without a back dummy on the parent, the unit stays where it is and keeps its pose.
    if (!parent.m_pBackDummy)
        return;
    // The root is detached from any old parent before being linked under the back dummy, so it has
    // only one parent.
    if (Object* old = unit.m_pRoot->GetParent())
        old->RemoveChild(unit.m_pRoot);
    parent.m_pBackDummy->Link(unit.m_pRoot);
    unit.ApplyBaseRotation();
    unit.ApplyTruckAngle();
}

GeomObject* CTrain::CloneCarriage(Scene* scene)
{
    // The template is drawn at random for each clone. The counter is raised first, so the suffixes
    // run "_01", "_02" and so on. The constructor only calls this when templates exist, so the
    // modulo never divides by zero.
    GeomObject* source = m_CarriageTemplates[static_cast<std::size_t>(platform::system::CrtRand()) % m_CarriageTemplates.size()];
    ++m_CloneCounter;
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "_%02u", m_CloneCounter);
    GeomObject* clone = GeomObject::Clone(source, suffix, scene, nullptr, false, false, true, true);
    AddGlassObject(clone);
    return clone;
}

// Meshes whose material is named like "Train_glass_2" or "Train_glass_2_05" get the scene's
// "Train_glass_2" material, so clones share their glass. When the scene has no such material, the
// mesh keeps its own.
void CTrain::AddGlassObject(GeomObject* object)
{
    if (!object)
        return;
    static const std::regex kGlass = MakeRegex("(Train_glass_\\d+)(_\\d+)?", std::regex::ECMAScript);
    for (Mesh* mesh : object->m_Meshes) {
        Material* material = mesh ? mesh->GetMaterial() : nullptr;
        if (!material)
            continue;
        std::smatch match;
        const std::string name = material->GetName();
        if (!RegexMatch(name, match, kGlass))
            continue;
        if (m_pScene)
            if (Material* shared = m_pScene->GetMaterial(match[1].str()))
                mesh->SetMaterial(shared);
    }
    for (Object* child : object->GetChildren())
        if (child->GetType() == Object::kGeomObject)
            AddGlassObject(static_cast<GeomObject*>(child));
}

std::vector<GeomObject*> CTrain::CollectObjects() const
{
    // Order of the result: locomotive, then tender, then carriages in coupling order.
    std::vector<GeomObject*> out = m_pLocomotive->CollectObjects();
    auto append = [&out](const Unit& unit) {
        const std::vector<GeomObject*> objects = unit.CollectObjects();
        out.insert(out.end(), objects.begin(), objects.end());
    };
    if (m_pTender)
        append(*m_pTender);
    for (const auto& carriage : m_Carriages)
        append(*carriage);
    return out;
}

std::shared_ptr<CTrain> BuildSceneTrain(Scene& scene)
{
    GeomObject* locomotive = scene.GetGeomObject("Dummy_Loco_01_01");
    if (!locomotive) {
        LogPrintf(g_Log, "Train: the scene has no Dummy_Loco_01_01, so no train\n");
        return nullptr;
    }
    std::vector<GeomObject*> templates;
    if (GeomObject* carriage = scene.GetGeomObject("Dummy_Passcarriage_01_01_front")) {
        // The template is hidden here; each clone is made visible again in the Unit constructor.
        carriage->SetVisible(false, true);
        templates.push_back(carriage);
    }
    return std::make_shared<CTrain>(locomotive, scene.GetGeomObject("Dummy_Tender_01_01_front"), std::move(templates),
                                    &scene);
}
