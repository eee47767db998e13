/*
 * Sets up the stage band and restarts it after a camera switch. Init passes each band member's
 * descendants to the caller's visitor, starts its looped dance and puts a head-rotation modifier
 * on the parent of a found view-direction dummy. PrepareBandObject readies one object's skinning
 * and alpha and says whether it needs processor skinning, which SkinOnProcessor adds.
 * RestartAfterSwitch leaves music that is still heard alone; otherwise it rewinds everything and
 * draws a new track and offset. The modifiers this class adds stay owned here, and Clear takes
 * them off their owners.
 */
#include "scenery/StageBand.h"

#include "Graphics/Material.h"
#include "Graphics/Technique.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/ObjectPattern.h"
#include "Scene/SkeletalAnimationModifierSSE.h"
#include "platform/system/CrtRand.h"
#include "scenery/people/HeadRotation.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// The dance loop is 159 frames; one musical period is 160 frames at 30 a second.
constexpr float kDanceFrames = 159000.0f;  // frames x 1000: times the frame duration gives ms
// 160 frames at 30 a second; the dance's start offset is wrapped to this period.
constexpr float kDancePeriodSeconds = 5.3333335f;

void SetAlphaValue(Material* material)
{
    Technique* technique = material ? material->GetTechnique() : nullptr;
    if (!technique)
        return;
    const VariableTable& variables = technique->GetVariables();
    const auto found = variables.find("AlphaValue");
    if (found == variables.end() || !found->second.variable)
        return;
    EffectVariable& alpha = *found->second.variable;
    // Only an unset or vector AlphaValue is written, as (1, 0, 0, 0); a variable of any other kind
    // keeps its value.
    if (alpha.GetKind() == EffectVariable::Unset || alpha.GetKind() == EffectVariable::Vector)
        alpha.SetVector(1, 0, 0, 0);
}

// Whether the mesh's effect has room for the bone palette.
bool TakesBoneMatrices(const Mesh& mesh)
{
    Technique* technique = mesh.GetMaterial() ? mesh.GetMaterial()->GetTechnique() : nullptr;
    if (!technique)
        return false;
    const auto found = technique->GetVariables().find("BoneMatrices");
    // A BoneMatrices variable with capacity 0 counts as having no room.
    return found != technique->GetVariables().end() && found->second.variable &&
           found->second.variable->GetCapacity() > 0;
}

void TakeModifierOff(Object* owner, ObjectModifier* modifier)
{
    // Every occurrence is erased from both the live list and the pending list.
    for (std::vector<ObjectModifier*>* list : {&owner->m_Modifiers, &owner->m_PendingModifiers})
        list->erase(std::remove(list->begin(), list->end(), modifier), list->end());
}

}  // namespace

float BandTempo(size_t trackIndex)
{
    // Track 0 has its own tempo; every other index shares 1.124.
    return trackIndex == 0 ? 1.195f : 1.124f;
}

float BandDanceStartMs(float musicSeconds, float tempo)
{
    // Music time is scaled by the tempo and wrapped to one period: 10 s at 1.195 is 11.95 s, minus
    // two periods (10.67 s) leaves 1.28 s, giving about 1283 ms.
    return std::fmod(musicSeconds * tempo, kDancePeriodSeconds) * 1000.0f;
}

bool PrepareBandObject(Object* object, Object*& viewDirection, const std::function<void(GeomObject*)>& depthShadows)
{
    if (!object || !object->IsGeomObject())
        return false;
    // The dummy is noted even when it has no meshes and the call returns false.
    if (object->GetName().find("viewdirection_dummy") != std::string::npos)
        viewDirection = object;
    auto* geom = static_cast<GeomObject*>(object);
    if (geom->GetNumMeshes() == 0)
        return false;
    geom->EnableAmbient(false, true);
    bool onProcessor = false;
    for (uint32_t i = 0; i < geom->GetNumMeshes(); ++i) {
        Mesh* mesh = geom->GetMesh(i);
        // Meshes with neither bone references nor bone weights are not skinned.
        if (!mesh || (mesh->m_BoneRefs.empty() && mesh->m_BoneWeights.empty()))
            continue;
        // A single mesh without room for bones marks the whole object for processor skinning.
        if (TakesBoneMatrices(*mesh))
            mesh->SetEnableHardwareSkinning(true);  // builds the bone-info buffer once
        else
            onProcessor = true;
    }
    // An empty callback means no depth-shadow set-up.
    if (depthShadows)
        depthShadows(geom);
    for (uint32_t i = 0; i < geom->GetMadePartCount(); ++i) {
        const GeomObjectPart* part = geom->GetMadePart(i);
        const Mesh* mesh = part ? geom->GetMesh(part->m_MeshIndex) : nullptr;
        if (mesh)
            SetAlphaValue(mesh->GetMaterial());
    }
    return onProcessor;
}

CStageBand::CStageBand() = default;

CStageBand::~CStageBand() = default;

void CStageBand::Init(const Scene& scene, TuningControl& tuning, const ObjectVisitor& visit)
{
    scene.MatchGeomObjects("Unit_band_.*[0-9]+_dummy", [&](GeomObject* member) {
        Object* viewDirection = nullptr;
        // Direct children first, then everything deeper; the member itself is not visited.
        const std::vector<Object*> children = member->GetChildren();
        // One viewDirection slot is shared by all visits of a member, so the last dummy found
        // wins.
        for (Object* child : children)
            visit(child, viewDirection);
        for (Object* child : children)
            child->ForEachDescendant([&](Object* o) { visit(o, viewDirection); });
        // Loop length in ms is the frame duration times 159000: a frame duration of 1/30 s gives
        // 5300 ms.
        member->StartMatrixAnimation(0, static_cast<uint32_t>(member->m_FrameDuration * kDanceFrames), 0.0f, 1.0f, -1,
                                     true, false);
        m_Members.push_back(member);
        // The head rotation goes on the dummy's parent. Ownership stays here with the owner
        // recorded, so Clear can take it off.
        if (viewDirection && viewDirection->GetParent()) {
            auto modifier = std::make_unique<CameraAwareTargetedHeadRotationModifier>(viewDirection);
            viewDirection->GetParent()->AddModifier(modifier.get());
            modifier->RegisterTuning(tuning, "Units.HeadRotation");
            m_HeadRotations.push_back({viewDirection->GetParent(), std::move(modifier)});
        }
    });
}

CStageBand::Restart CStageBand::RestartAfterSwitch(const std::vector<IStageTrack*>& tracks, const Object* stage,
                                                   const D3DXVECTOR3& cameraPosition)
{
    if (tracks.empty() || !stage)
        return Restart::kNothingToPlay;
    const bool playing = std::any_of(tracks.begin(), tracks.end(), [](IStageTrack* t) { return t->IsPlaying(); });
    const D3DXVECTOR3 offset = *stage->GetPosition() - cameraPosition;
    // Only the first track's maximum distance is used: any playing track within it counts as
    // heard, and nothing restarts.
    if (playing && D3DXVec3Length(&offset) <= tracks.front()->GetMaxDistance())
        return Restart::kMusicHeard;

    // Otherwise every track stops and rewinds and every member returns to its first frame before
    // the new draw.
    for (IStageTrack* track : tracks)
        track->StopAndRewind();
    for (Object* member : m_Members)
        member->ResetToFirstFrame();
    // The draw order is part of the behaviour: the track first, then its position.
    m_LastTrack = static_cast<size_t>(platform::system::CrtRand()) % tracks.size();
    const float draw = static_cast<float>(platform::system::CrtRand());
    IStageTrack* track = tracks[m_LastTrack];
    // The second draw scales the track length: a draw of half kCrtRandMax on a 100 s track starts
    // near 50 s.
    m_LastOffsetSeconds = draw * track->GetLengthSeconds() / static_cast<float>(platform::system::kCrtRandMax);
    track->PlayLoopedFrom(m_LastOffsetSeconds);
    m_LastTempo = BandTempo(m_LastTrack);
    // The dance start comes from the same offset and tempo, so the dance phase follows where the
    // music begins.
    m_LastStartMs = BandDanceStartMs(m_LastOffsetSeconds, m_LastTempo);
    StartDance(m_LastStartMs, m_LastTempo);
    return Restart::kRestarted;
}

void CStageBand::StartDance(float offsetMs, float speed)
{
    for (Object* member : m_Members)
        member->StartMatrixAnimation(0, static_cast<uint32_t>(member->m_FrameDuration * kDanceFrames), offsetMs, speed,
                                     -1, true, false);
}

void CStageBand::SkinOnProcessor(GeomObject* object, Scene* scene)
{
    auto modifier = std::make_unique<SkeletalAnimationModifierSSE>(scene);
    object->AddModifier(modifier.get());
    // The modifier records the rest pose on the object at identity, as authored.
    const D3DXMATRIX world = object->m_WorldMatrix;
    D3DXMatrixIdentity(&object->m_LocalMatrix);
    if (object->m_bExternallyControlled)
        object->ReleaseExternalControl();
    object->Update();
    object->m_WorldMatrix = world;
    for (uint32_t i = 0; i < object->GetNumMeshes(); ++i)
        object->GetMesh(i)->m_bCullTest = false;  // the blended vertices leave the rest-pose box
    // The object only points at the modifier; this class owns it until Clear.
    m_ProcessorSkinning.push_back({object, std::move(modifier)});
}

void CStageBand::Clear()
{
    // Modifiers come off their owners before the owning pointers free them, so no object keeps a
    // pointer to a freed modifier.
    for (HeadRotation& head : m_HeadRotations)
        TakeModifierOff(head.owner, head.modifier.get());
    m_HeadRotations.clear();
    for (ProcessorSkinning& skinning : m_ProcessorSkinning)
        TakeModifierOff(skinning.owner, skinning.modifier.get());
    m_ProcessorSkinning.clear();
    // Members are only forgotten here; their running animations are left as they are.
    m_Members.clear();
}
