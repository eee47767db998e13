/*
 * Picks the camera for each shot in two stages, first a group from one of two group sets and then
 * a camera within that group, and starts that camera's flight. Update begins a new shot only once
 * the shot timer reaches the shot length. The two sets take turns by m_AlternationCounter. Within
 * a set, the exclusion table keyed by the last group, the one-draw start list and a held group
 * steer which group is drawn. m_RunCounter counts the shots in a row that ran one way and, with
 * the tuned limits, sets the direction of reversive cameras.
 */
#include "scenery/CameraControl.h"

#include "Foundation/Log.h"
#include "Scene/Camera.h"
#include "Utils/Noise.h"
#include "scenery/CameraGroupsFile.h"
#include "scenery/TuningNumbers.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Out-of-range indices, negative ones included, count as empty just like a null or cameraless
// group, so callers pass m_nLast or m_HeldGroup - 1 unchecked.
bool IsEmptyGroup(const CameraGroupSet& set, int32_t index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= set.m_Items.size())
        return true;
    const std::shared_ptr<CameraGroup>& group = set.m_Items[static_cast<std::size_t>(index)];
    return !group || group->m_Items.empty();
}

bool HasFilledGroup(const CameraGroupSet& set)
{
    for (std::size_t i = 0; i < set.m_Items.size(); ++i)
        if (!IsEmptyGroup(set, static_cast<int32_t>(i)))
            return true;
    return false;
}

}  // namespace

CameraControl::CameraControl(CTimer* clock) : m_ShotTimer(clock)
{
    m_GroupSets.push_back(std::make_shared<CameraGroupSet>());
    m_GroupSets.push_back(std::make_shared<CameraGroupSet>());
}

CameraControl::~CameraControl() = default;

void CameraControl::ExcludeEmptyGroups(CameraGroupSet& set)
{
    for (std::size_t i = 0; i < set.m_Items.size(); ++i)
        if (IsEmptyGroup(set, static_cast<int32_t>(i)))
            set.m_Excluded.push_back(static_cast<int32_t>(i));
}

// True when a draw can land on a group other than the last pick: with empty groups and the last
// pick added to the exclusions, LeastUsedIndices must still return an index, or else the last pick
// must hold cameras. The exclusion list is copied and restored.
bool CameraControl::HasCandidate(CameraGroupSet& set)
{
    const std::vector<int32_t> excluded = set.m_Excluded;
    ExcludeEmptyGroups(set);
    set.m_Excluded.push_back(set.m_nLast);
    const bool any = !set.LeastUsedIndices(set.m_Usage).empty() || !IsEmptyGroup(set, set.m_nLast);
    set.m_Excluded = excluded;
    return any;
}

std::shared_ptr<CameraGroupSet> CameraControl::GetActiveGroupSet()
{
    for (uint32_t k = 0; k < 2; ++k) {
        // Starts at the counter's parity: with the initial counter 1, set 1 is tried before set 0;
        // after one pick the counter is 2, so set 0 comes first.
        const auto& set = m_GroupSets[(k + static_cast<uint32_t>(m_AlternationCounter)) % 2];
        if (HasFilledGroup(*set) && HasCandidate(*set))
            return set;
    }
    return nullptr;
}

std::shared_ptr<CameraGroup> CameraControl::NextGroup()
{
    std::shared_ptr<CameraGroupSet> set = GetActiveGroupSet();
    if (!set)
        return nullptr;
    // Exclusions are rebuilt for each draw: first the groups barred after the previous group, then
    // every empty one.
    set->m_Excluded.clear();
    if (m_LastGroup >= 0) {
        // m_LastGroup is shared by both sets, so the bar applies by index across them; operator[]
        // adds an empty entry, which bars nothing.
        const std::set<int32_t>& barred = m_ExclusionTable[m_LastGroup];
        set->m_Excluded.assign(barred.begin(), barred.end());
    }
    ExcludeEmptyGroups(*set);

    int32_t g = -1;
    // A held group, numbered from 1, wins whenever it has cameras in this set, and the start list
    // is discarded.
    if (m_HeldGroup > 0 && !IsEmptyGroup(*set, m_HeldGroup - 1)) {
        g = m_HeldGroup - 1;
        ++set->m_Usage[static_cast<std::size_t>(g)];
        m_StartList = CRandomSelector<int32_t>();
    }
    if (g < 0 && !m_StartList.m_Items.empty()) {
        // Start groups without a camera in this set cannot open the film.
        CRandomSelector<int32_t> starts;
        for (int32_t index : m_StartList.m_Items)
            if (!IsEmptyGroup(*set, index))
                starts.Add(index);
        // The start list serves one draw only: it is emptied even when none of its groups had
        // cameras here.
        m_StartList = CRandomSelector<int32_t>();
        if (!starts.m_Items.empty()) {
            g = starts.Next();
            ++set->m_Usage[static_cast<std::size_t>(g)];
        }
    }
    if (g < 0) {
        set->Next();
        g = set->m_nLast;
        if (IsEmptyGroup(*set, g)) {
            // Every filled group was barred and there was no last pick: any filled group will do.
            if (g >= 0 && static_cast<std::size_t>(g) < set->m_Usage.size())
                --set->m_Usage[static_cast<std::size_t>(g)];
            std::vector<int32_t> filled;
            for (std::size_t i = 0; i < set->m_Items.size(); ++i)
                if (!IsEmptyGroup(*set, static_cast<int32_t>(i)))
                    filled.push_back(static_cast<int32_t>(i));
            g = filled[static_cast<std::size_t>(platform::system::CrtRand()) % filled.size()];
            ++set->m_Usage[static_cast<std::size_t>(g)];
            set->m_nLast = g;
        }
    }
    m_LastGroup = g;
    return set->m_Items[static_cast<std::size_t>(g)];
}

std::shared_ptr<CameraInfo> CameraControl::NextCamera()
{
    std::shared_ptr<CameraGroup> group = NextGroup();
    if (!group)
        return nullptr;
    ++m_AlternationCounter;
    if (group->m_Items.empty())
        return nullptr;
    group->m_Excluded.clear();
    std::shared_ptr<CameraInfo> camera = group->Next();
    if (camera)
        ++camera->timesChosen;
    return camera;
}

void CameraControl::AddCamera(const CameraInfo& info)
{
    if (info.group < 1)
        return;
    if (info.group > kMaxCameraGroup) {
        LogPrintf(g_Log, "Camera group %d is above %d: camera ignored\n", info.group, kMaxCameraGroup);
        return;
    }
    CameraGroupSet& set = *m_GroupSets[info.kind == kCameraStatic ? 0 : 1];
    // Missing groups are created empty: a first camera in group 5 of an empty set makes five
    // groups, indices 0-4, with only index 4 filled.
    while (set.m_Items.size() < static_cast<std::size_t>(info.group))
        set.Add(std::make_shared<CameraGroup>());
    auto camera = std::make_shared<CameraInfo>(info);
    set.m_Items[static_cast<std::size_t>(info.group - 1)]->Add(camera);
    m_AllCameras.push_back(std::move(camera));
}

void CameraControl::AddExclusionList(const std::vector<int32_t>& groups)
{
    std::set<int32_t> numbers;
    for (int32_t n : groups) {
        if (n > kMaxCameraGroup)
            LogPrintf(g_Log, "Camera group %d is above %d: exclusion ignored\n", n, kMaxCameraGroup);
        else
            numbers.insert(n);
    }
    for (int32_t a : numbers)
        for (int32_t b : numbers)
            if (a != b)
                m_ExclusionTable[a - 1].insert(b - 1);
}

void CameraControl::StopCurrentCamera()
{
    if (!m_pCurrentCamera || !m_pCurrentCamera->camera)
        return;
    Camera* camera = m_pCurrentCamera->camera;
    // A near-zero speed rather than a stop leaves the animation started, so StartFlight can resume
    // a cycled camera where it halted.
    if (camera->IsAnimationStarted(true))
        camera->SetAnimationSpeed(0.0001f);
}

void CameraControl::StepRun(bool forwards)
{
    // Positive counts are forward shots in a row and negative counts backward ones; a change of
    // direction restarts the count at 1 or -1.
    if (forwards)
        m_RunCounter = m_RunCounter <= 0 ? 1 : m_RunCounter + 1;
    else
        m_RunCounter = m_RunCounter > 0 ? -1 : m_RunCounter - 1;
}

// Unforced, the camera plays the way its flag points and the flag flips; forced, it plays against
// the flag and the flag stays. For example: flag forwards, run 3, max forwards 3 is forced, so the
// camera plays backwards.
bool CameraControl::ChooseForwards(CameraInfo& info)
{
    const int32_t r = m_RunCounter;
    const bool forced = info.prefersForward ? (r < 0 ? -r < m_MinBackwards : r >= m_MaxForwards)
                                            : (r < 0 ? -r >= m_MaxBackwards : r < m_MinForwards);
    if (forced)
        return !info.prefersForward;
    info.prefersForward = !info.prefersForward;
    return !info.prefersForward;
}

void CameraControl::StartFlight()
{
    CameraInfo& info = *m_pCurrentCamera;
    Camera* camera = info.camera;
    if (!camera)
        return;
    const float speed = m_SpeedFactor * info.rate;
    const uint32_t start = camera->m_AnimTimeStart;
    const uint32_t end = camera->m_AnimTimeEnd;
    // Every shot except a backward reversive one counts as a forward step of the run.
    switch (info.kind) {
    case kCameraCycled:
        StepRun(true);
        if (camera->IsAnimationStarted(true))
            camera->SetAnimationSpeed(speed);  // the flight goes on where the last shot left it
        else
            camera->StartMatrixAnimation(start, end, RandomFloat(static_cast<float>(start), static_cast<float>(end)),
                                         speed, -1, true, false);
        break;
    case kCameraReversive:
        if (ChooseForwards(info)) {
            StepRun(true);
            camera->StartMatrixAnimation(start, end, static_cast<float>(start), speed, 1, true, false);
        } else {
            StepRun(false);
            camera->StartMatrixAnimation(start, end, static_cast<float>(start) - 0.1f, -speed, 1, true, false);
        }
        break;
    default:
        StepRun(true);
        camera->StartMatrixAnimation(start, end, 0.0f, speed, -1, true, false);
        break;
    }
}

Camera* CameraControl::Update()
{
    Camera* current = m_pCurrentCamera ? m_pCurrentCamera->camera : nullptr;
    // m_ShotLength starts at 0, so the first call begins a shot at once.
    if (m_ShotTimer.GetTime() < m_ShotLength)
        return current;
    std::shared_ptr<CameraInfo> next = NextCamera();
    // Without a camera the timer is not reset, so every later frame tries again.
    if (!next) {
        if (!m_bNoCameraLogged)
            LogPrintf(g_Log, "Camera control: no grouped camera to film with\n");
        m_bNoCameraLogged = true;
        return current;
    }
    StopCurrentCamera();
    ++m_SwitchCount;
    m_ShotTimer.SetTime(0.0f);
    m_pCurrentCamera = std::move(next);
    // The speed factor shortens the shot: a duration of 10 with a factor of 2 or -2 lasts 5.
    m_ShotLength = m_pCurrentCamera->duration / std::fabs(m_SpeedFactor);
    StartFlight();
    return m_pCurrentCamera->camera;
}

Camera* CameraControl::RunThroughStep(bool withSpeedFactor)
{
    if (m_ShotTimer.GetTime() < m_ShotLength || m_AllCameras.empty())
        return m_pCurrentCamera ? m_pCurrentCamera->camera : nullptr;
    StopCurrentCamera();
    // m_SwitchCount is shared with Update, so the walk continues from however many switches Update
    // made.
    m_pCurrentCamera = m_AllCameras[static_cast<uint32_t>(m_SwitchCount) % m_AllCameras.size()];
    ++m_SwitchCount;
    ++m_pCurrentCamera->timesChosen;
    m_ShotTimer.SetTime(0.0f);
    const float factor = withSpeedFactor ? m_SpeedFactor : 1.0f;
    m_ShotLength = m_pCurrentCamera->duration / std::fabs(factor);
    if (Camera* camera = m_pCurrentCamera->camera)
        camera->StartMatrixAnimation(camera->m_AnimTimeStart, camera->m_AnimTimeEnd, 0.0f,
                                     factor * m_pCurrentCamera->rate, 1, true, false);
    return m_pCurrentCamera->camera;
}

Camera* CameraControl::UpdateRunThrough()
{
    return RunThroughStep(true);
}

float CameraControl::FadeCurve()
{
    const float d = m_BlackTime;
    if (!(d >= 1.0f / 8388608.0f))  // 2^-23; NaN too
        return 1.0f;
    const float t = static_cast<float>(m_ShotTimer.GetTime());
    const float length = m_ShotLength;
    float v = 1.0f;
    // v rises from 0 to 1 over the first black time and falls over the last, and the half sine
    // eases it. For example, black time 1 and t 0.5 give v 0.5 and factor 0.5, and t 0 gives 0;
    // past the shot's end the clamp holds 0.
    if (t <= d)
        v = t / d;
    else if (t > length - d)
        v = (length - t) / d;
    v = std::clamp(v, 0.0f, 1.0f);
    return (std::sin(std::numbers::pi_v<float> * v - std::numbers::pi_v<float> / 2.0f) + 1.0f) / 2.0f;
}

float CameraControl::GetFadeFactor()
{
    return FadeCurve();
}

void CameraControl::RegisterTuning(TuningControl& tuning)
{
    const int32_t initial = TruncateTuned(tuning.Get("CameraSelector.InitialCameraGroup", 0.0f));
    // The initial group counts only if set 1 already has that many groups, so moving cameras must
    // be added first; it is stored as an index.
    if (initial >= 1 && static_cast<std::size_t>(initial) <= m_GroupSets[1]->m_Items.size()) {
        m_StartList = CRandomSelector<int32_t>();
        m_StartList.Add(initial - 1);
    }
    tuning.Get("CameraSelector.MaxConsecutiveForwards", 3.0f);
    tuning.Get("CameraSelector.MaxConsecutiveBackwards", 2.0f);
    m_RunLimitsLink = tuning.AddParameterLink4(
        "CameraSelector.MinConsecutiveForwards", "CameraSelector.MaxConsecutiveForwards",
        "CameraSelector.MinConsecutiveBackwards", "CameraSelector.MaxConsecutiveBackwards",
        [this](float minForwards, float maxForwards, float minBackwards, float maxBackwards) {
            // Minimums are at least 0 and each maximum at least its minimum: min 4 with max 3
            // gives max 4.
            m_MinForwards = std::max(0, TruncateTuned(minForwards));
            m_MaxForwards = std::max(TruncateTuned(maxForwards), m_MinForwards);
            m_MinBackwards = std::max(0, TruncateTuned(minBackwards));
            m_MaxBackwards = std::max(TruncateTuned(maxBackwards), m_MinBackwards);
        });
}
