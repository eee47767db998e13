#pragma once
// The band on the stage: skinned musicians ("Unit_band_<x>_NN_dummy") whose endless 159-frame dance
// is kept in step with the stage music. After a camera switch that cannot hear the music, music and
// dance restart together at a random track and position: the dance runs at the track's tempo from
// the point of its 160-frame period (5.3333335 s) that matches the music's position.

#include "platform/d3dx9/D3DX9Math.h"

#include <functional>
#include <memory>
#include <vector>

class CameraAwareTargetedHeadRotationModifier;
class GeomObject;
class Object;
class Scene;
class SkeletalAnimationModifierSSE;
class TuningControl;

// One track of the stage music as the band uses it.
class IStageTrack {
public:
    virtual ~IStageTrack() = default;
    // Playing, also when it runs on silently out of hearing range.
    virtual bool IsPlaying() = 0;
    virtual void StopAndRewind() = 0;
    virtual float GetLengthSeconds() = 0;
    virtual float GetMaxDistance() = 0;
    virtual void PlayLoopedFrom(float seconds) = 0;
};

// Dance speed for the music of track index: 1.195 for the first track, 1.124 for any other.
float BandTempo(size_t trackIndex);
// Where the dance loop starts (ms) for a music position (s) played at the tempo.
float BandDanceStartMs(float musicSeconds, float tempo);

// The visit of one object of a member. Non-geometry objects are skipped; a name containing
// "viewdirection_dummy" becomes the member's view direction. Objects with meshes lose their ambient
// (with descendants), skin on the graphics card, go to depthShadows (may be empty) and get
// "AlphaValue" (1, 0, 0, 0) where their technique has it unset or as a vector.
// A skinned mesh whose effect takes no bone matrices cannot skin on the graphics card: it stays as
// it is and the result is true (the caller skins the object on the processor).
bool PrepareBandObject(Object* object, Object*& viewDirection, const std::function<void(GeomObject*)>& depthShadows);

class CStageBand {
public:
    using ObjectVisitor = std::function<void(Object* object, Object*& viewDirection)>;

    CStageBand();
    ~CStageBand();
    CStageBand(const CStageBand&) = delete;
    CStageBand& operator=(const CStageBand&) = delete;

    // Finds the members, visits the objects below each (children first, then deeper), starts the
    // endless dance at speed 1 and turns each head found toward the camera ("Units.HeadRotation").
    void Init(const Scene& scene, TuningControl& tuning, const ObjectVisitor& visit);

    enum class Restart { kNothingToPlay, kMusicHeard, kRestarted };
    // kNothingToPlay: no track or no stage, nothing done (the caller keeps its switch pending).
    // kMusicHeard: the music plays and the camera is within the first track's maximum distance.
    // Draws rand() twice: the track, then its position.
    Restart RestartAfterSwitch(const std::vector<IStageTrack*>& tracks, const Object* stage,
                               const D3DXVECTOR3& cameraPosition);

    // Blends the object's skinned meshes on the processor from now on (the engine's own skinning
    // modifier), for effects without bone matrices.
    void SkinOnProcessor(GeomObject* object, Scene* scene);

    // Takes the head rotations and skinning off their objects; the scene must still hold them.
    void Clear();

    const std::vector<Object*>& GetMembers() const { return m_Members; }
    // What the last restart chose.
    size_t m_LastTrack = 0;
    float m_LastOffsetSeconds = 0.0f;
    float m_LastTempo = 1.0f;
    float m_LastStartMs = 0.0f;

private:
    void StartDance(float offsetMs, float speed);

    std::vector<Object*> m_Members;
    struct HeadRotation {
        Object* owner;
        std::unique_ptr<CameraAwareTargetedHeadRotationModifier> modifier;
    };
    std::vector<HeadRotation> m_HeadRotations;
    struct ProcessorSkinning {
        Object* owner;
        std::unique_ptr<SkeletalAnimationModifierSSE> modifier;
    };
    std::vector<ProcessorSkinning> m_ProcessorSkinning;
};
