/*
 * Builds scene-graph nodes from pack properties, links them into a parent/child tree and walks
 * that tree to turn each local matrix into a world matrix as local times the parent's world. A
 * pack object's keys are laid out once by BuildKeyTimeline in a shared block: key matrices, key
 * times and a grid table mapping timeline positions to the key that starts there. StartAnimation
 * sets the cycle that SampleMatrixAnimation later reads through TimelinePosition and BlendMatrices
 * on every animating object's world update. A walk updates a parent's world before its children's,
 * so each child reads a current parent matrix. Billboards are turned toward the global billboard
 * camera after the multiply.
 */
#include "Scene/Object.h"

#include "Foundation/Log.h"
#include "Scene/Camera.h"
#include "Scene/Scene.pb.h"
#include "Utils/FastSqrt.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// A copy, not a call into D3DX: every object of a pack starts with several.
D3DXMATRIX Identity()
{
    static const D3DXMATRIX identity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return identity;
}

// Element by element over all 16 values: keys are sampled close together, so no decomposition.
void BlendMatrices(D3DXMATRIX* out, const D3DXMATRIX& a, const D3DXMATRIX& b, float u)
{
    // Each element reads only its own index of a and b before writing it, so out may alias either
    // input; u 0.25 gives 0.75 of a plus 0.25 of b.
    for (int i = 0; i < 16; ++i)
        (*out)[i] = (1.0f - u) * a[i] + u * b[i];
}

// Values fill row by row from the first; with 12 values the fourth row keeps the identity's 0, 0,
// 0, 1.
D3DXMATRIX MatrixFromPack(const ScenePack::Matrix& matrix)
{
    D3DXMATRIX m = Identity();
    // The pack reader drops matrices of another size; a short one still never reads past its end.
    const int count = std::min(matrix.values_size(), 16);
    for (int i = 0; i < count; ++i)
        m[i] = matrix.values(i);
    return m;
}

}  // namespace

nlohmann::json ParseMetadata(const std::string& text, const std::string& owner)
{
    // With exceptions off, bad text yields a discarded value instead of throwing; the log shows at
    // most the first 80 characters.
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded()) {
        LogPrintf(g_Log, "ERROR: invalid metadata of %s: %s\n", owner.c_str(), text.substr(0, 80).c_str());
        return nullptr;
    }
    return parsed;
}

Object::Object(const std::string& name)
    : m_WorldMatrix(Identity()), m_LocalMatrix(Identity()), m_BlendStartMatrix(Identity()), m_Name(name)
{
}

// Runs the name constructor first, so every matrix starts as identity before the keys are read.
Object::Object(const ScenePack::ObjectProperties& properties) : Object(properties.name())
{
    m_FrameDuration = 0.033333335f;
    m_ParentName = properties.parentname();
    m_bBillboardAroundZ = true;
    // Names beginning with "bb3" become billboards that keep the camera's up direction; a shorter
    // name simply fails the compare.
    if (m_Name.compare(0, 3, "bb3") == 0) {
        m_bBillboard = true;
        m_bBillboardCameraUp = true;
    }
    // These must be set before BuildKeyTimeline, which divides m_AnimTimeEnd to get the grid step.
    m_AnimTimeStart = static_cast<uint32_t>(properties.animtimestart());
    m_AnimTimeEnd = static_cast<uint32_t>(properties.animtimeend());
    BuildKeyTimeline(properties);
    if (properties.has_metadata())
        m_Metadata = ParseMetadata(properties.metadata(), "object " + m_Name);
}

void Object::BuildKeyTimeline(const ScenePack::ObjectProperties& properties)
{
    // minDt is the smallest gap between neighbouring pack key times, in ms.
    const int n = properties.matrixframe_size();
    const auto keyTime = [&properties](int j) { return properties.matrixframe(j).time(); };
    int32_t minDt = INT32_MAX;
    for (int j = 0; j + 1 < n; ++j)
        minDt = std::min(minDt, keyTime(j + 1) - keyTime(j));
    // The reader keeps only rising key times; anything else leaves a single key.
    const bool timeline = n >= 2 && minDt > 0;
    // Frames authored at 30 per second sit on the 1/30 s grid.
    const float g = std::abs(minDt - 33) <= 1 ? 33.333332f : static_cast<float>(minDt);
    // One position for the first key plus the rounded number of grid steps in each gap: times 0,
    // 100, 300 give g 100 and 1 + 1 + 2 = 4 positions.
    int32_t positions = 1;
    for (int j = 0; timeline && j + 1 < n; ++j)
        positions = static_cast<int32_t>(static_cast<float>(positions) +
                                         std::round(static_cast<float>(keyTime(j + 1) - keyTime(j)) / g));
    positions = std::max(positions, 1);

    // The three tables in one block, sized before it is made.
    const size_t keyCount = timeline ? size_t(n) : 1;
    // All three are made of 4-byte values: a block of floats holds them aligned.
    static_assert(sizeof(D3DXMATRIX) == 16 * sizeof(float) && alignof(D3DXMATRIX) == alignof(float) &&
                  sizeof(int32_t) == sizeof(float) && alignof(int32_t) == alignof(float));
    // Each key takes 16 floats of matrix and one time, then one int per position: 2 keys and 4
    // positions need 38 words, value-initialised to zero.
    const size_t words = keyCount * 17 + size_t(positions);
    const std::shared_ptr<float[]> block = std::make_shared<float[]>(words);
    const std::span<D3DXMATRIX> keys(reinterpret_cast<D3DXMATRIX*>(block.get()), keyCount);
    const std::span<float> times(reinterpret_cast<float*>(keys.data() + keyCount), keyCount);
    const std::span<int32_t> positionToKey(reinterpret_cast<int32_t*>(times.data() + keyCount), size_t(positions));
    std::fill(keys.begin(), keys.end(), Identity());  // the times are zero already
    std::fill(positionToKey.begin(), positionToKey.end(), 0);
    // With no pack keys the single key stays identity; with non-rising times only the first pack
    // key survives.
    if (n > 0)
        keys[0] = MatrixFromPack(properties.matrixframe(0).matrix());
    m_LocalMatrix = keys[0];
    // The block pointer keeps the memory alive for the spans, and copies share it.
    m_KeyBlock = block;
    m_Keyframes = keys;
    m_KeyTimes = times;
    m_PositionToKey = positionToKey;
    if (!timeline)
        return;

    // A gap of exactly 33 ms uses the 30-per-second grid; otherwise the step spreads m_AnimTimeEnd
    // evenly, so an end of 300 over 4 positions gives 100 ms.
    if (minDt == 33)
        m_TimelineStep = g;
    else if (positions < 2)
        m_TimelineStep = 0.0f;
    else
        m_TimelineStep = static_cast<float>(m_AnimTimeEnd) / static_cast<float>(positions - 1);

    // Position 0 already maps to key 0; p is the next position to fill and f its time in ms.
    size_t p = 1;
    float f = m_TimelineStep;  // accumulated by addition, as the grid times always were
    // Pack times only decide how many grid steps each gap covers; the stored key times come from
    // the accumulated step, so they follow m_AnimTimeEnd rather than the pack times.
    for (int j = 0; j + 1 < n; ++j) {
        const float dt = static_cast<float>(keyTime(j + 1) - keyTime(j));
        const int32_t steps = static_cast<int32_t>(std::round(dt / g));
        // Positions inside a gap keep the earlier key; for times 0, 100, 300 the table ends as 0,
        // 1, 1, 2 and the times as 0, 0.1, 0.3.
        for (int32_t i = 1; i < steps && p < positionToKey.size(); ++i, ++p)
            positionToKey[p] = j, f += m_TimelineStep;
        if (p < positionToKey.size())
            positionToKey[p] = j + 1;
        keys[size_t(j) + 1] = MatrixFromPack(properties.matrixframe(j + 1).matrix());
        times[size_t(j) + 1] = static_cast<float>(static_cast<int32_t>(std::round(f))) * 0.001f;
        ++p;
        f += m_TimelineStep;
    }
}

// Pending modifiers are copied as pointers; m_pParent is left null until Link below sets it.
Object::Object(const Object& source, const std::string& name)
    : m_bAnimating(source.m_bAnimating), m_bExternallyControlled(source.m_bExternallyControlled),
      m_bBillboard(source.m_bBillboard), m_bHasChildren(source.m_bHasChildren), m_bDebugDraw(source.m_bDebugDraw),
      m_bAimedAfterWalk(source.m_bAimedAfterWalk), m_bPreUpdateWork(source.m_bPreUpdateWork),
      m_WorldMatrix(source.m_WorldMatrix), m_LocalMatrix(source.m_LocalMatrix),
      m_PendingModifiers(source.m_PendingModifiers), m_BlendStartMatrix(source.m_BlendStartMatrix),
      m_LoopCount(source.m_LoopCount), m_AnimDuration(source.m_AnimDuration), m_AnimStart(source.m_AnimStart),
      m_bResetAtEnd(source.m_bResetAtEnd), m_LastTimerTime(source.m_LastTimerTime), m_AnimTimer(source.m_AnimTimer),
      m_bFollowParentAnimation(source.m_bFollowParentAnimation), m_bBlending(source.m_bBlending),
      m_BlendDuration(source.m_BlendDuration), m_Name(name), m_ParentName(source.m_ParentName),
      m_AnimTimeStart(source.m_AnimTimeStart), m_AnimTimeEnd(source.m_AnimTimeEnd), m_KeyBlock(source.m_KeyBlock), m_Keyframes(source.m_Keyframes),
      m_KeyTimes(source.m_KeyTimes), m_TimelineStep(source.m_TimelineStep), m_PositionToKey(source.m_PositionToKey),
      m_bBillboardAroundZ(source.m_bBillboardAroundZ), m_bBillboardCameraUp(source.m_bBillboardCameraUp),
      m_FrameDuration(source.m_FrameDuration), m_LastSampleTime(source.m_LastSampleTime),
      m_TimeEvents(source.m_TimeEvents), m_Metadata(source.m_Metadata)
{
    // A copy of an unlinked object stays unlinked.
    if (source.m_pParent)
        source.m_pParent->Link(this);
}

const D3DXVECTOR3* Object::GetPosition() const
{
    // Points into the world matrix's fourth row, so it tracks later updates for as long as the
    // object lives.
    return reinterpret_cast<const D3DXVECTOR3*>(&m_WorldMatrix._41);
}

const D3DXVECTOR3* Object::GetLocalPosition() const
{
    return reinterpret_cast<const D3DXVECTOR3*>(&m_LocalMatrix._41);
}

void Object::ReleaseExternalControl()
{
    // Recursive over every descendant, whatever their own flags.
    m_bExternallyControlled = false;
    for (Object* child : m_Children)
        child->ReleaseExternalControl();
}

bool Object::SetDebugDraw(bool on)
{
    m_bDebugDraw = on;
    return true;
}

// Walks up from object through its parents; an object counts as its own ancestor.
bool Object::IsAncestorOf(const Object* object) const
{
    for (const Object* o = object; o; o = o->m_pParent)
        if (o == this)
            return true;
    return false;
}

bool Object::Link(Object* child)
{
    if (!child)
        return false;
    // Also refuses linking an object under itself, since IsAncestorOf includes the object itself.
    if (child->IsAncestorOf(this)) {
        LogPrintf(g_Log, "ERROR: linking %s under %s would make a loop; not linked\n", child->m_Name.c_str(),
                  m_Name.c_str());
        return false;
    }
    // Relinking a child under its current parent removes and re-appends it, moving it to the end
    // of the list.
    if (child->m_pParent)
        child->m_pParent->RemoveChild(child);
    m_bHasChildren = true;
    child->m_pParent = this;
    child->m_ParentName = m_Name;
    m_Children.push_back(child);
    return true;
}

void Object::RemoveChild(Object* child)
{
    // Only the first matching entry is removed; the child's m_pParent and m_ParentName are left as
    // they were.
    auto it = std::find(m_Children.begin(), m_Children.end(), child);
    if (it == m_Children.end())
        return;
    m_Children.erase(it);
    m_bHasChildren = !m_Children.empty();
}

void Object::ForEachDescendant(const std::function<void(Object*)>& f)
{
    for (Object* child : m_Children)
        f(child);
    for (Object* child : m_Children)
        child->ForEachDescendant(f);
}

void Object::Update()
{
    // Null collection: nothing is gathered for a second pass.
    UpdateTree(nullptr);
}

void Object::UpdateFrame(std::vector<Object*>& secondPass)
{
    UpdateTree(&secondPass);
}

bool Object::NeedsSecondPass() const
{
    // Pending modifiers are taken on after the others have run: their first Apply is the second pass.
    if (m_bBillboard || m_bAimedAfterWalk || m_bDebugDraw || !m_PendingModifiers.empty())
        return true;
    // Any single modifier that cannot be applied twice makes the object need the second pass.
    for (const ObjectModifier* modifier : m_Modifiers)
        if (!modifier->IsRepeatable())
            return true;
    return false;
}

// The object's own world matrix is not recomputed here, only its children's, so the caller keeps
// the root's world matrix current.
void Object::UpdateTree(std::vector<Object*>* secondPass)
{
    if (m_bDebugDraw)
        DrawDebug();
    // Modifiers run before any child's world matrix is made, so children inherit what the
    // modifiers left.
    for (ObjectModifier* modifier : m_Modifiers)
        modifier->Apply(this);
    if (!m_PendingModifiers.empty()) {
        // Moved only after this walk's Apply loop, so a newly added modifier first runs on the
        // next pass.
        m_Modifiers.insert(m_Modifiers.end(), m_PendingModifiers.begin(), m_PendingModifiers.end());
        m_PendingModifiers.clear();
    }
    if (!m_bHasChildren)
        return;
    // Siblings lie apart in memory and a leaf updates in far less time than a cache miss takes:
    // the leading members (see the header) of the ones a few places on are asked for early.
    constexpr size_t kAhead = 3;
    // Touches the first four 64-byte lines of the child three places ahead; indices past the end
    // are ignored.
    auto prefetch = [this](size_t i) {
        if (i < m_Children.size()) {
            const auto* next = reinterpret_cast<const char*>(m_Children[i]);
            for (size_t line = 0; line < 4; ++line)
                __builtin_prefetch(next + 64 * line);
        }
    };
    for (size_t i = 0; i < kAhead; ++i)
        prefetch(i);
    for (size_t i = 0; i < m_Children.size(); ++i) {
        prefetch(i + kAhead);
        Object* child = m_Children[i];
        // A subtree passed again as a whole collects nothing inside.
        std::vector<Object*>* collect = secondPass;
        if (secondPass && child->NeedsSecondPass()) {
            secondPass->push_back(child);
            collect = nullptr;
        }
        // PreUpdate runs before the world matrix so the matrix sees its results.
        if (child->m_bPreUpdateWork)
            child->PreUpdate();
        child->UpdateWorldMatrix(&m_WorldMatrix);
        child->UpdateTree(collect);
    }
}

void Object::UpdateWorldMatrix(const D3DXMATRIX* parentWorld)
{
    // An externally controlled object keeps whatever world matrix was written into it; neither
    // animation nor parent is applied.
    if (m_bExternallyControlled)
        return;
    if (m_bAnimating)  // most objects stand still: no call for them
        SampleMatrixAnimation();
    D3DXMatrixMultiply(&m_WorldMatrix, &m_LocalMatrix, parentWorld);
    // Billboarding rewrites the finished world matrix, so children then inherit the turned matrix.
    if (m_bBillboard && g_pBillboardCamera)
        ApplyBillboard();
}

void Object::ApplyBillboard()
{
    Camera* camera = g_pBillboardCamera;
    D3DXMATRIX inverseWorld;
    // Camera-up mode: the camera's up direction, taken from the view matrix's second column, is
    // carried into object space and the object is turned about its local z to line up with it.
    if (m_bBillboardCameraUp) {
        const D3DXVECTOR3 p = *camera->GetPosition();
        const D3DXVECTOR3 up(camera->m_View._12, camera->m_View._22, camera->m_View._32);
        const D3DXVECTOR3 q = p + up * D3DXVec3Length(&p);
        // A singular world matrix cannot be inverted; the object is then left unturned for this
        // frame.
        if (!D3DXMatrixInverse(&inverseWorld, nullptr, &m_WorldMatrix))
            return;
        D3DXVECTOR3 pl, ql, d;
        D3DXVec3TransformCoord(&pl, &p, &inverseWorld);
        D3DXVec3TransformCoord(&ql, &q, &inverseWorld);
        D3DXVECTOR3 diff = ql - pl;
        D3DXVec3Normalize(&d, &diff);
        D3DXVECTOR3 a(-d.y, d.x, 0), b;
        D3DXVec3Normalize(&a, &a);
        b = D3DXVECTOR3(-a.y, a.x, 0);
        D3DXVec3Normalize(&b, &b);
        D3DXMATRIX r = Identity();
        r._11 = a.x, r._12 = a.y, r._21 = b.x, r._22 = b.y;
        D3DXMatrixMultiply(&m_WorldMatrix, &r, &m_WorldMatrix);
    } else if (m_bBillboardAroundZ) {
        if (!D3DXMatrixInverse(&inverseWorld, nullptr, &m_WorldMatrix))
            return;
        D3DXMATRIX c;
        D3DXMatrixMultiply(&c, &camera->m_WorldMatrix, &inverseWorld);
        D3DXVECTOR3 v(c._41, c._42, 0), r(c._42, -c._41, 0);
        D3DXVec3Normalize(&v, &v);
        D3DXVec3Normalize(&r, &r);
        D3DXMATRIX m = Identity();
        m._11 = r.x, m._12 = r.y, m._13 = r.z;
        m._21 = v.x, m._22 = v.y, m._23 = v.z;
        D3DXMatrixMultiply(&m_WorldMatrix, &m, &m_WorldMatrix);
    } else {
        // Full facing: local y points at the camera, x and z are built by cross products with the
        // camera's up, the old rotation is dropped while column lengths and position are kept.
        const D3DXVECTOR3 position(m_WorldMatrix._41, m_WorldMatrix._42, m_WorldMatrix._43);
        D3DXVECTOR3 f = *camera->GetPosition() - position;
        D3DXVec3Normalize(&f, &f);
        // m_Up is read next, so the camera's view is refreshed first.
        camera->UpdateView();
        D3DXVECTOR3 r, u;
        D3DXVec3Cross(&r, &f, &camera->m_Up);
        D3DXVec3Normalize(&r, &r);
        D3DXVec3Cross(&u, &r, &f);
        D3DXVec3Normalize(&u, &u);
        D3DXMATRIX rotation = Identity();
        rotation._11 = r.x, rotation._12 = r.y, rotation._13 = r.z;
        rotation._21 = f.x, rotation._22 = f.y, rotation._23 = f.z;
        rotation._31 = u.x, rotation._32 = u.y, rotation._33 = u.z;
        auto columnLength = [&](int c) {
            return std::sqrt(m_WorldMatrix(0, c) * m_WorldMatrix(0, c) + m_WorldMatrix(1, c) * m_WorldMatrix(1, c) +
                             m_WorldMatrix(2, c) * m_WorldMatrix(2, c));
        };
        D3DXMATRIX s, t;
        D3DXMatrixScaling(&s, columnLength(0), columnLength(1), columnLength(2));
        D3DXMatrixTranslation(&t, position.x, position.y, position.z);
        D3DXMatrixMultiply(&m_WorldMatrix, &rotation, &s);
        D3DXMatrixMultiply(&m_WorldMatrix, &m_WorldMatrix, &t);
    }
}

size_t Object::TimelinePosition(float tk) const
{
    // tk is seconds and the step milliseconds: tk 0.25 with step 100 gives 2.5, truncated to
    // position 2.
    const double pos = m_TimelineStep > 0.0f ? static_cast<double>(tk) / m_TimelineStep * 1000.0 : 0.0;
    const size_t last = m_PositionToKey.size() - 1;
    // Zero, negative and NaN positions all map to 0; the table must be non-empty.
    if (!(pos > 0.0))
        return 0;
    return pos >= static_cast<double>(last) ? last : static_cast<size_t>(static_cast<int32_t>(pos));
}

void Object::FireTimeEvents(float tk)
{
    const float p = m_LastSampleTime;
    for (TimeEvent& event : m_TimeEvents) {
        const float e = event.time;
        // Events outside the playing window from m_AnimStart to m_AnimStart + m_AnimDuration never
        // fire.
        if (e < m_AnimStart || e > m_AnimStart + m_AnimDuration)
            continue;
        // Moving forward fires events in (p, tk]; moving backward fires those above p or at most
        // tk: after p 0.9 and tk 0.1, events at 0.95 and 0.05 fire but 0.5 does not.
        const bool passed = (tk > p && p < e && e <= tk) || (tk < p && (e > p || e <= tk)) || e == tk;
        if (passed && event.callback)
            event.callback(event.userData, this, tk);
    }
    m_LastSampleTime = tk;
}

void Object::SampleMatrixAnimation()
{
    if (!m_bAnimating)
        return;
    float t = static_cast<float>(m_AnimTimer.GetTime());
    // A timer that moved 0.00001 s or less since the last sample leaves matrix and events
    // untouched.
    if (std::fabs(m_LastTimerTime - t) <= 0.00001f)
        return;
    m_LastTimerTime = t;

    // When the blend ends the timer moves back by the blend time, so with blend 0.5 a timer of
    // 0.52 restarts the cycle at 0.02.
    if (m_bBlending && t > m_BlendDuration) {
        m_AnimTimer.SetTime(t - m_BlendDuration);
        m_bBlending = false;
        m_BlendDuration = 0.0f;
        m_BlendStartMatrix = Identity();
        t = static_cast<float>(m_AnimTimer.GetTime());
        m_LastTimerTime = t;
    }

    float phase = 0.0f;
    if (!m_bBlending) {
        phase = std::fmod(t, m_AnimDuration);
        if (phase < 0.0f)
            phase += m_AnimDuration;
        // Stops once the completed cycles reach the loop count: duration 2, loops 1, timer 2.1
        // stops at the end phase, or at 0 with reset.
        if (m_LoopCount != -1 && std::floor(t / m_AnimDuration) >= static_cast<float>(m_LoopCount)) {
            m_bAnimating = false;
            phase = m_bResetAtEnd ? 0.0f : m_AnimDuration;
        }
    }
    const float tk = m_AnimStart + phase;
    FireTimeEvents(tk);

    const std::span<const D3DXMATRIX> keys = m_Keyframes;
    // Times at or past the animation end show the last key.
    if (tk >= static_cast<float>(m_AnimTimeEnd) * 0.001f) {
        m_LocalMatrix = keys.back();
        return;
    }
    const size_t k = static_cast<size_t>(m_PositionToKey[TimelinePosition(tk)]);
    if (k + 1 >= keys.size()) {
        m_LocalMatrix = keys.back();
        return;
    }
    if (!m_bBlending) {
        const std::span<const float> times = m_KeyTimes;
        const float span = times[k + 1] - times[k];
        // A zero-length span jumps straight to the later key.
        const float u = span > 0.0f ? std::clamp((tk - times[k]) / span, 0.0f, 1.0f) : 1.0f;
        BlendMatrices(&m_LocalMatrix, keys[k], keys[k + 1], u);
    } else {
        // During a blend the phase stays 0, and the start matrix is blended toward the key after
        // the one at m_AnimStart.
        const double b = std::clamp(static_cast<double>(t) / m_BlendDuration, 0.0, 1.0);
        BlendMatrices(&m_LocalMatrix, m_BlendStartMatrix, keys[k + 1], static_cast<float>(b));
    }
}

void Object::StartAnimation(uint32_t startMs, uint32_t endMs, float offsetMs, float speed, int32_t loops,
                            bool resetAtEnd)
{
    m_LoopCount = loops;
    m_AnimStart = static_cast<float>(startMs) * 0.001f;
    // When startMs is not below endMs the length is the last key time minus the gap: last key 3 s,
    // start 2000, end 500 gives 1.5 s.
    m_AnimDuration = startMs < endMs ? static_cast<float>(endMs - startMs) * 0.001f
                                     : m_KeyTimes.back() - static_cast<float>(startMs - endMs) * 0.001f;
    m_AnimTimer.SetSpeed(speed);
    m_bAnimating = m_AnimDuration > 0.0f;
    if (!m_bAnimating)  // a wrapped cycle longer than the keys: nothing to play, and no division by 0
        LogPrintf(g_Log, "ERROR: animation of %s from %u to %u ms has no length\n", m_Name.c_str(), startMs, endMs);
    m_AnimTimer.SetTime(offsetMs * 0.001f);
    // Resetting the last sample time makes events from the start onward fire on the first sample.
    m_LastSampleTime = m_AnimStart;
    m_bResetAtEnd = resetAtEnd;
    m_bBlending = false;
}

void Object::StartMatrixAnimation(uint32_t startMs, uint32_t endMs, float offsetMs, float speed, int32_t loops,
                                  bool forChildren, bool resetAtEnd)
{
    // Objects with fewer than two keys, or an empty range, keep their state, but children and
    // external control are still handled.
    if (GetKeyCount() >= 2 && startMs != endMs)
        StartAnimation(startMs, endMs, offsetMs, speed, loops, resetAtEnd);
    if (forChildren)
        for (Object* child : m_Children)
            if (child->m_bFollowParentAnimation)
                child->StartMatrixAnimation(startMs, endMs, offsetMs, speed, loops, true, resetAtEnd);
    if (m_bExternallyControlled)
        ReleaseExternalControl();
}

void Object::StartBlendedMatrixAnimation(uint32_t startMs, uint32_t endMs, float offsetMs, float speed,
                                         float blendSeconds, int32_t loops, bool forChildren, bool resetAtEnd)
{
    // Blends shorter than 5 ms are played as a plain start.
    if (blendSeconds < 0.005f) {
        StartMatrixAnimation(startMs, endMs, offsetMs, speed, loops, forChildren, resetAtEnd);
        return;
    }
    if (GetKeyCount() >= 2 && startMs != endMs) {
        StartAnimation(startMs, endMs, offsetMs, speed, loops, resetAtEnd);
        // Set after StartAnimation, which clears m_bBlending; the local matrix is still the
        // current pose at this point.
        m_BlendStartMatrix = m_LocalMatrix;
        m_bBlending = true;
        m_BlendDuration = blendSeconds;
    }
    if (forChildren)
        for (Object* child : m_Children)
            if (child->m_bFollowParentAnimation)
                child->StartBlendedMatrixAnimation(startMs, endMs, offsetMs, speed, blendSeconds, loops, true,
                                                   resetAtEnd);
    if (m_bExternallyControlled)
        ReleaseExternalControl();
}

void Object::ResetToFirstFrame()
{
    // Objects without a timeline are left as they are, but the reset still reaches every child.
    if (GetKeyCount() >= 2) {
        m_LocalMatrix = GetKeyframe(0)->matrix;
        if (m_bExternallyControlled)
            ReleaseExternalControl();
        m_bAnimating = false;
    }
    for (Object* child : m_Children)
        child->ResetToFirstFrame();
}

void Object::SetAnimationSpeed(float speed)
{
    m_AnimTimer.SetSpeed(speed);
    // Reaches every descendant, whether or not it follows the parent's animation.
    ForEachDescendant([speed](Object* o) { o->m_AnimTimer.SetSpeed(speed); });
}

void Object::SetStartAnimationFromParent(bool follow, bool recursive)
{
    m_bFollowParentAnimation = follow;
    if (recursive)
        ForEachDescendant([follow](Object* o) { o->m_bFollowParentAnimation = follow; });
}

bool Object::IsAnimationStarted(bool recursive) const
{
    if (m_bAnimating || !recursive)
        return m_bAnimating;
    for (const Object* child : m_Children)
        if (child->IsAnimationStarted(true))
            return true;
    return false;
}

float Object::GetAnimationPhase()
{
    if (!(m_AnimDuration > 0.0f))
        return 0.0f;
    // Fraction of the cycle from 0 to 1: start 1, duration 2 and timer 5 give 0.5; a stopped
    // animation gives 0.
    const float x =
        m_bAnimating ? m_AnimStart + std::fmod(static_cast<float>(m_AnimTimer.GetTime()), m_AnimDuration) : 0.0f;
    float phase = (x - m_AnimStart) / m_AnimDuration;
    phase = std::min(phase, 1.0f);
    return std::max(phase, 0.0f);
}

const KeyframeRecord* Object::GetKeyframe(uint32_t index) const
{
    // Shared by every object and every call, so the returned pointer's contents change with the
    // next call.
    static KeyframeRecord record;
    if (index < GetKeyCount()) {
        record.time = m_KeyTimes[index];
        record.matrix = m_Keyframes[index];
    } else {
        record.time = 0.0f;
        record.matrix = Identity();
    }
    return &record;
}

void Object::AddTimeEvent(float timeSeconds, TimeEventCallback callback, void* userData)
{
    // Times are key-timeline seconds, as compared in FireTimeEvents; duplicate times each fire.
    m_TimeEvents.push_back(TimeEvent{timeSeconds, std::move(callback), userData});
}

float Object::GetDistanceTo(float x, float y, float z) const
{
    const float dx = m_WorldMatrix._41 - x, dy = m_WorldMatrix._42 - y, dz = m_WorldMatrix._43 - z;
    const float s = dx * dx + dy * dy + dz * dz;
    // A zero square returns exactly 0 without calling FastSqrt.
    return s == 0.0f ? 0.0f : FastSqrt(s);
}
