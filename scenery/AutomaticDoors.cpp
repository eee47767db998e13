#include "scenery/AutomaticDoors.h"

#include "Scene/GeomObject.h"
#include "Scene/Scene.h"

#include <algorithm>

namespace {

// The time events sit a hair before their frame, so the sample that lands on the frame fires them.
constexpr float kEventLead = 1.1920929e-7f;
constexpr uint32_t kOpenedFrame = 18, kClosedFrame = 38;

}  // namespace

AutomaticDoors::AutomaticDoors(const Scene& scene, const std::string& pattern)
{
    scene.MatchGeomObjects(pattern, [this](GeomObject* part) { m_Parts.push_back(part); });
    if (m_Parts.empty())
        return;
    D3DXVECTOR3 sum(0, 0, 0);
    for (const GeomObject* part : m_Parts)
        sum += *part->GetPosition();
    m_vCentre = sum / static_cast<float>(m_Parts.size());
    m_bHasCentre = true;
}

AutomaticDoors::~AutomaticDoors()
{
    // The parts outlive the door in a scene that runs on: their events must not call into it.
    if (!m_bEventsAdded)
        return;
    std::vector<TimeEvent>& events = m_Parts.front()->m_TimeEvents;
    events.erase(std::remove_if(events.begin(), events.end(), [this](const TimeEvent& e) { return e.userData == this; }),
                 events.end());
}

void AutomaticDoors::Init()
{
    if (m_CloseStartFrame == m_OpenStartFrame && !m_Parts.empty()) {
        GeomObject* first = m_Parts.front();
        const float f = first->m_FrameDuration;
        auto setState = [](int32_t state) {
            return [state](void* door, Object*, float) { static_cast<AutomaticDoors*>(door)->m_State = state; };
        };
        first->AddTimeEvent(f * kOpenedFrame - kEventLead, setState(kOpen), this);
        first->AddTimeEvent(f * kClosedFrame - kEventLead, setState(kClosed), this);
        m_bEventsAdded = true;
        m_OpenStartFrame = 0;
        m_OpenEndFrame = 19;
        m_CloseStartFrame = 19;
        m_CloseEndFrame = 39;
    }
    m_fAnimationSpeed = 1.0f;
}

void AutomaticDoors::RegisterTuning(TuningControl& tuning, const std::string& prefix)
{
    tuning.Get(prefix + ".AnimationSpeed", m_fAnimationSpeed);
    m_TuningLinks.emplace_back(
        tuning.AddParameterLink(prefix + ".AnimationSpeed", [this](float value) { m_fAnimationSpeed = value; }));
    tuning.Get(prefix + ".CheckRadius", m_fCheckRadius);
    m_TuningLinks.emplace_back(
        tuning.AddParameterLink(prefix + ".CheckRadius", [this](float value) { m_fCheckRadius = value; }));
    m_TuningLinks.emplace_back(
        tuning.AddParameterLink(prefix + ".DrawCheckSphere", [this](float value) { m_bDrawCheckSphere = value > 0.1f; }));
}

void AutomaticDoors::Update()
{
    const bool want = ShouldOpen();
    // Only a segment still on its way carries over. Once its state event has fired it is at its
    // end; and an animation that ran past its end reports a phase wrapped round to its start until
    // the hierarchy stops it, which would start the next segment at its end and skip its event.
    float carryOver = 0.0f;
    if ((m_State == kOpening || m_State == kClosing) && !m_Parts.empty() && m_Parts.front()->IsAnimationStarted(true))
        carryOver = 1.0f - m_Parts.front()->GetAnimationPhase();

    if (want && m_State != kOpen && m_State != kOpening) {
        if (m_Parts.empty()) {
            m_State = kOpen;
        } else {
            m_State = kOpening;
            PlaySegment(m_OpenStartFrame, m_OpenEndFrame, carryOver);
        }
    }
    if (!want && m_State != kClosed && m_State != kClosing) {
        if (m_Parts.empty()) {
            m_State = kClosed;
        } else {
            m_State = kClosing;
            PlaySegment(m_CloseStartFrame, m_CloseEndFrame, carryOver);
        }
    }
}

void AutomaticDoors::PlaySegment(uint32_t startFrame, uint32_t endFrame, float carryOver)
{
    // Milliseconds on the key timeline. An interrupted segment leaves the parts part-way; the new
    // one starts from the mirrored position so the panels do not jump.
    const float f = m_Parts.front()->m_FrameDuration;
    const float end = static_cast<float>(endFrame) * 1000.0f * f;
    const float start = (1.0f - carryOver) * (static_cast<float>(startFrame) * 1000.0f * f) + carryOver * end;
    for (GeomObject* part : m_Parts)
        part->StartMatrixAnimation(static_cast<uint32_t>(start), static_cast<uint32_t>(end), 0.0f, m_fAnimationSpeed, 1,
                                   true, false);
}
