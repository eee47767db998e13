/*
 * Builds and runs a group of positions and models found by name pattern. Init sorts both lists by
 * name and gives each position a rotation and a translation noise modifier, both owned by the
 * group. It resets each accepted model's local matrix to identity and links the tuning parameters.
 * Reshuffle detaches and hides every model, picks a count between the visible bounds, and links
 * that many selector-chosen models under selector-chosen positions. OnCameraSwitch decides when
 * Reshuffle runs, and the min/max handlers keep the bounds ordered and within the available count.
 */
#include "scenery/vehicles/StaticVehicleGroup.h"

#include "Scene/GeomObject.h"
#include "Scene/ObjectPattern.h"
#include "platform/system/CrtRand.h"
#include "scenery/vehicles/SceneMotion.h"

#include <algorithm>
#include <cmath>

namespace {

bool ByName(const GeomObject* a, const GeomObject* b)
{
    return a->GetName() < b->GetName();
}

std::vector<GeomObject*> Matching(const Scene& scene, const std::string& pattern)
{
    std::vector<GeomObject*> found;
    scene.MatchGeomObjects(pattern, [&](GeomObject* object) { found.push_back(object); });
    // Sorting by name makes the list order follow the names rather than the scene's match order;
    // objects with equal names keep no fixed order.
    std::sort(found.begin(), found.end(), ByName);
    return found;
}

uint64_t Truncated(float value)
{
    // Negative values and NaN give 0, because the comparison is false for both; 2.9 gives 2.
    return value > 0.0f ? static_cast<uint64_t>(value) : 0;
}

}  // namespace

CStaticVehicleGroup::~CStaticVehicleGroup()
{
    // AddPosition pushes one modifier of each kind per position, at the same index as the
    // position.
    for (std::size_t i = 0; i < m_Positions.size(); ++i) {
        if (i < m_RotationModifiers.size())
            RemoveModifier(m_Positions[i], m_RotationModifiers[i].get());
        if (i < m_TranslationModifiers.size())
            RemoveModifier(m_Positions[i], m_TranslationModifiers[i].get());
    }
}

void CStaticVehicleGroup::AddPosition(GeomObject* position, TuningControl* tuning, const std::string& prefix)
{
    auto rotation = std::make_unique<CNoiseRotation>();
    auto translation = std::make_unique<CNoiseTranslation>();
    if (tuning) {
        // Each call links the three keys prefix + key + "x", "y" and "z" to one setter; m_Links
        // holds every link for the group's lifetime.
        auto triple = [&](const std::string& key, std::function<void(float, float, float)> f) {
            m_Links.emplace_back(tuning->AddParameterLink3(prefix + key + "x", prefix + key + "y", prefix + key + "z", std::move(f)));
        };
        // Raw pointers go into the callbacks because the unique_ptrs are moved into the member
        // vectors below; moving a unique_ptr leaves the modifier where it is.
        CNoiseRotation* r = rotation.get();
        CNoiseTranslation* t = translation.get();
        triple(".Noise.Rotation.Strength.", [r](float x, float y, float z) { r->SetStrength(x, y, z); });
        triple(".Noise.Rotation.Frequency.", [r](float x, float y, float z) { r->SetFrequency(x, y, z); });
        triple(".Noise.Translation.Strength.", [t](float x, float y, float z) { t->SetStrength(x, y, z); });
        triple(".Noise.Translation.Frequency.", [t](float x, float y, float z) { t->SetFrequency(x, y, z); });
    }
    // The offset is CrtRand() scaled by 90 / 32767 plus m_NoiseSeed, which grows by 100 per
    // position, so the third position's offsets start from 200.
    const float r1 = static_cast<float>(platform::system::CrtRand()) * 90.0f / 32767.0f + m_NoiseSeed;
    rotation->SetInitialTimeOffsets(r1, r1, r1);
    const float r2 = static_cast<float>(platform::system::CrtRand()) * 90.0f / 32767.0f + m_NoiseSeed;
    translation->SetInitialTimeOffsets(r2, r2, r2);
    m_NoiseSeed += 100.0f;
    // The position keeps plain pointers to the modifiers, and the destructor takes them out again.
    position->AddModifier(rotation.get());
    position->AddModifier(translation.get());
    m_RotationModifiers.push_back(std::move(rotation));
    m_TranslationModifiers.push_back(std::move(translation));
    m_Positions.push_back(position);
    m_PositionSelector.Add(position);
}

void CStaticVehicleGroup::Init(Scene& scene, TuningControl* tuning, const std::string& prefix,
                               const std::string& positionsPattern, const std::string& modelsPattern)
{
    m_pTuning = tuning;
    m_Prefix = prefix;
    for (GeomObject* position : Matching(scene, positionsPattern))
        AddPosition(position, tuning, prefix);
    for (GeomObject* model : Matching(scene, modelsPattern)) {
        // Models that m_ModelFilter rejects are neither reset nor selectable.
        if (m_ModelFilter && !m_ModelFilter(model))
            continue;
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        // SetLocalMatrix also makes the model dynamic, because reshuffles move it between
        // positions.
        SetLocalMatrix(model, identity);
        m_Models.push_back(model);
        m_ModelSelector.Add(model);
    }
    // Each shown model needs its own position: with 5 positions and 3 models, at most 3 show.
    m_Available = std::min<uint64_t>(m_Positions.size(), m_Models.size());
    m_MaxVisible = m_Available;
    if (tuning) {
        tuning->Get(prefix + ".MinVisible", static_cast<float>(m_MinVisible));
        tuning->Get(prefix + ".MaxVisible", static_cast<float>(m_Available));
        // These handlers keep both bounds within 0..m_Available and the minimum at or below the
        // maximum.
        m_Links.emplace_back(tuning->AddParameterLink(prefix + ".MinVisible", [this](float v) { OnMinVisibleChanged(v); }));
        m_Links.emplace_back(tuning->AddParameterLink(prefix + ".MaxVisible", [this](float v) { OnMaxVisibleChanged(v); }));
        tuning->Get(prefix + ".UpdateInterval", 1.0f);
        m_Links.emplace_back(
            tuning->AddParameterLink(prefix + ".UpdateInterval", [this](float v) { m_UpdateInterval = Truncated(v); }));
        tuning->Get(prefix + ".MinVisibleOnStart", 0.0f);
        // A negative value counts as 0.
        m_Links.emplace_back(tuning->AddParameterLink(prefix + ".MinVisibleOnStart", [this](float v) {
            // The value is capped at m_Available: 7.8 with 5 available gives 5.
            m_MinVisibleOnStart = std::min(m_Available, Truncated(v));
        }));
    }
    // Only the next Reshuffle raises its count to m_MinVisibleOnStart.
    m_bFirstReshuffle = true;
}

void CStaticVehicleGroup::StoreQuietly(const std::string& key, float value)
{
    // The value is assigned through the reference that Get returns; without a tuning store the
    // call does nothing.
    if (m_pTuning)
        m_pTuning->Get(key, value) = value;
}

void CStaticVehicleGroup::OnMinVisibleChanged(float value)
{
    const float available = static_cast<float>(m_Available);
    // NaN fails value >= 0, so NaN and out-of-range values are not applied. The store instead gets
    // 0 for NaN or the clamped value (7 with 5 available stores 5), and the bounds and shown
    // models stay as they were.
    if (!(value >= 0.0f) || value > available) {
        StoreQuietly(m_Prefix + ".MinVisible", std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, available));
        return;
    }
    m_MinVisible = Truncated(value);
    // A valid minimum at or below the maximum reshuffles at once. A minimum above the maximum
    // raises the maximum to match and writes it back, without reshuffling.
    if (m_MaxVisible >= m_MinVisible) {
        Reshuffle();
        return;
    }
    m_MaxVisible = m_MinVisible;
    StoreQuietly(m_Prefix + ".MaxVisible", static_cast<float>(m_MaxVisible));
}

void CStaticVehicleGroup::OnMaxVisibleChanged(float value)
{
    const float available = static_cast<float>(m_Available);
    if (!(value >= 0.0f) || value > available) {
        StoreQuietly(m_Prefix + ".MaxVisible", std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, available));
        return;
    }
    m_MaxVisible = Truncated(value);
    // Lowering the maximum below the minimum pulls the minimum down to it, again without a
    // reshuffle.
    if (m_MaxVisible >= m_MinVisible) {
        Reshuffle();
        return;
    }
    m_MinVisible = m_MaxVisible;
    StoreQuietly(m_Prefix + ".MinVisible", static_cast<float>(m_MinVisible));
}

void CStaticVehicleGroup::Reshuffle()
{
    for (GeomObject* model : m_Models) {
        if (Object* parent = model->GetParent()) {
            parent->RemoveChild(model);
            model->m_pParent = nullptr;  // RemoveChild leaves the child's side of the link
            model->m_ParentName.clear();
        }
        // Every model is hidden first, so models not picked below stay hidden.
        model->SetVisible(false, true);
    }
    // spread counts the choices from the minimum to the maximum. With min 2 and max 5, spread is
    // 4, CrtRand() % 4 adds 0 to 3, and count is 2 to 5; equal bounds give spread 1 and count =
    // min.
    const int32_t spread = static_cast<int32_t>(m_MaxVisible) - static_cast<int32_t>(m_MinVisible) + 1;
    int64_t count = static_cast<int64_t>(m_MinVisible) + (spread > 0 ? platform::system::CrtRand() % spread : 0);
    count = std::min<int64_t>({count, static_cast<int64_t>(m_Positions.size()), static_cast<int64_t>(m_Models.size())});
    if (m_bFirstReshuffle) {
        m_bFirstReshuffle = false;
        // This comes after the cap, but m_MinVisibleOnStart is itself capped at m_Available, so
        // the count still fits both lists.
        count = std::max<int64_t>(count, static_cast<int64_t>(m_MinVisibleOnStart));
    }
    m_PositionSelector.ResetUsage();
    m_ModelSelector.ResetUsage();
    for (int64_t i = 0; i < count; ++i) {
        GeomObject* position = m_PositionSelector.Next();
        GeomObject* model = m_ModelSelector.Next();
        // A null from either selector ends the pass early, leaving fewer models shown.
        if (!position || !model)
            break;
        position->Link(model);
        model->SetVisible(true, true);
        // The callback, such as TurnToRandomHeading, runs after the model is linked and visible.
        if (m_ModelShown)
            m_ModelShown(model);
    }
}

void CStaticVehicleGroup::OnCameraSwitch()
{
    if (m_UpdateInterval > 0) {
        // counted is the value before the increment, so an interval of 3 reshuffles on the 1st,
        // 4th, 7th switch and so on.
        const uint64_t counted = m_SwitchCounter++;
        if (counted % m_UpdateInterval == 0)
            Reshuffle();
        return;
    }
    // The counter does not advance on this path. With an interval of 0 from the start, every
    // switch reshuffles; once switches have been counted under a positive interval, none does.
    if (m_SwitchCounter == 0)
        Reshuffle();
}

void TurnToRandomHeading(GeomObject* model)
{
    D3DXMATRIX heading;
    D3DXMatrixRotationZ(&heading, static_cast<float>(platform::system::CrtRand()) * 6.2831855f / 32767.0f);
    // The whole local matrix is replaced, so any earlier translation or rotation of the model is
    // dropped.
    SetLocalMatrix(model, heading);
}
