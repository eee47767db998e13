#pragma once
// Real-time shadows from one orthographic shadow camera: every frame the depth of the listed
// casters, seen from that camera, goes into a single-channel 16-bit float texture, and receiver
// materials switched to "ProjectionDepthShadows*" effects compare against it in their shaders.
// The frame draws its depth after the scene has read the last one, so per-frame textures take
// turns: a renderer on the processor would otherwise wait for the scene before drawing the depth.
// Three take turns and the receivers read the one drawn the frame before last: a renderer on the
// processor may still hold the newest in its queue when the next frame's receivers bind it, and
// then splits its work at every receiver that binds it, waiting each time.
// Casters that never move are drawn once into a static texture merged into the per-frame one with
// a minimum blend. A merge source (another instance over the same shadow camera) adds its
// shadows of the same frame: its moving casters are drawn here too and its static texture merged.
//
// Failures do not turn the shadows off for good: the texture size is kept within memory (see
// ChooseDepthShadowSize), a target that cannot be made is retried smaller, a failed static pass is
// retried on the next frames, and a device reset redraws the static texture and re-points the
// receivers at the new textures.

#include "Graphics/RenderToTexture.h"
#include "Utils/DeviceObject.h"
#include "Utils/TuningControl.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class Camera;
class EffectVariable;
class GeomObject;
class GeomObjectPart;
class Material;
class RenderQueueObjectPart;
class Scene;

struct DepthShadowSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

// The depth textures' size from the tuning values: a side not finite, not positive or below 16
// takes the default (1024 x 512); without high quality both sides are halved; the request is
// clamped to the largest texture side and then halved until the seven targets (two bytes a texel
// each, and the shared four-byte depth buffer) fit 48 MiB. Logs once when it had to shrink.
DepthShadowSize ChooseDepthShadowSize(float width, float height, bool highQuality, uint32_t maxTextureSide);

// The shadow camera's orthographic size and projection; a size not finite or not positive is
// refused (logged) and the camera keeps its size: false then.
bool SetShadowOrthoSize(Camera& camera, float width, float height);

// The receiver variables of one material's technique, looked up once per technique.
struct ShadowVariableBinding {
    enum Variable { kMatrix, kColor, kColorAlt, kDistanceBias, kThreshold, kBlurStrength, kBlurSettings,
                    kProjectionSize, kTextureSize, kCount };
    static const std::array<const char*, kCount> kNames;

    uint64_t techniqueId = 0;
    bool hasTechnique = false;
    std::array<std::shared_ptr<EffectVariable>, kCount> variables{};
};

class ProjectionDepthShadows : public CDeviceObject {
public:
    using StaticDepthCallback = std::function<void(Material* depth, Material* depthSkin)>;
    static constexpr uint32_t kDefaultWidth = 1024;
    static constexpr uint32_t kDefaultHeight = 512;
    static constexpr uint32_t kSmallestWidth = 256;
    static constexpr uint32_t kSmallestHeight = 128;
    // A failed static pass is tried again on this many following frames.
    static constexpr int kStaticRetries = 3;

    ProjectionDepthShadows();
    ~ProjectionDepthShadows() override;

    // The per-frame targets (R16F, own depth, cleared to white; three drawn in turn) and the two
    // depth materials. A target that cannot be made is tried at half size down to 256 x 128; false
    // (logged) when none could be. With fewer than three the receivers read the one drawn last;
    // with one each frame draws into it.
    bool LoadDepthMaterials(IDirect3DDevice9* device, uint32_t width, uint32_t height);
    // Links "<prefix>.ShadowColor.r/g/b", ".ShadowColorAlt.r/g/b", ".DistanceBias", ".ShadowThreshold",
    // ".BlurStrength", ".BlurStartDepth/.MinBlurStrength/.BlurDistFactor", ".BlurDistFactorPower"
    // and one key per custom threshold and depth bias ("<prefix>.CustomDepthBias.<material>").
    void RegisterTuning(TuningControl& tuning, const std::string& prefix);
    // Every mesh material of the object becomes a receiver.
    void SetupReceiver(GeomObject* object);
    // One material of an object group becomes a receiver.
    void SetupGroupReceiver(Material* material);
    // Each mesh gets its own copy "<material>_DepthShadows" (kept in the scene's table), unless its
    // material is such a copy already; per-material overrides then touch that object alone.
    void CloneObjectMaterials(GeomObject* object, Scene* scene);
    // The frame's depth: the static pass when due, the dynamic pass with its merges, then the
    // receivers' variables. Nothing while not enabled.
    void RenderDepth(IDirect3DDevice9* device, Camera* viewCamera);
    // The shadow camera, and whether the instance draws: only with a target and a camera.
    void SetShadowCamera(Camera* camera);
    // (width / ortho width / 1024, height / ortho height / 1024, 0, 0) for the camera and target.
    static std::array<float, 4> ProjectionSize(uint32_t width, uint32_t height, float orthoWidth, float orthoHeight);
    static void BindShadowVariables(ShadowVariableBinding& binding, Material* material);

    void OnLostDevice() override;

    bool m_bEnabled = false;
    bool m_bStaticDone = false;
    // The target drawn last.
    CRenderToTexture& DepthTarget() { return m_DepthTargets[m_Current]; }
    // The target the receivers read: the one drawn before the last once two are drawn (since the
    // start or the last reset) and a third target exists, else the one drawn last.
    CRenderToTexture& ReceiverTarget();
    std::array<CRenderToTexture, 3> m_DepthTargets;
    uint32_t m_Current = 0;
    std::unique_ptr<CRenderToTexture> m_pStaticDepthTarget;
    std::vector<RenderQueueObjectPart*> m_DynamicCasters;
    std::vector<RenderQueueObjectPart*> m_StaticCasters;
    std::unique_ptr<Material> m_pDepthMaterial;
    std::unique_ptr<Material> m_pDepthSkinMaterial;
    Camera* m_pShadowCamera = nullptr;
    std::array<float, 4> m_ShadowColor{0, 0, 0, 1};
    std::array<float, 4> m_ShadowColorAlt{0, 0, 0, 1};
    float m_ShadowThreshold = 0.0f;
    float m_BlurStrength = 0.0f;
    float m_BlurDistFactorPower = 0.0f;
    float m_DistanceBias = 1.0f;
    std::array<float, 4> m_BlurSettings{0, 0, 0, 0};  // start depth, minimum strength, distance factor, 0
    std::map<Material*, float> m_CustomThresholds;
    std::map<Material*, float> m_CustomDepthBiases;
    std::vector<StaticDepthCallback> m_StaticDepthCallbacks;
    std::array<float, 4> m_ProjectionSize{0, 0, 0, 0};
    std::map<Material*, ShadowVariableBinding> m_Bindings;
    ProjectionDepthShadows* m_pMergeSource = nullptr;

private:
    bool CreateTarget(CRenderToTexture& target, IDirect3DDevice9* device, uint32_t width, uint32_t height);
    void MakeReceiver(Material* material, const std::string& effectTemplate);
    // Each receiver's projection map shows the depth texture there is now.
    void PointReceiversAtTexture();
    bool RenderStaticDepth(IDirect3DDevice9* device, Camera* viewCamera);
    void RenderDynamicDepth(IDirect3DDevice9* device, Camera* viewCamera);
    // This instance's moving casters and, once each, the merge source's.
    const std::vector<RenderQueueObjectPart*>& CastersWithMergeSource();
    bool CanReachTexture(const GeomObjectPart& part) const;
    void DrawCasters(const std::vector<RenderQueueObjectPart*>& casters);
    void CompositeDepth(IDirect3DDevice9* device, CRenderToTexture& source);
    void WriteVariables(ShadowVariableBinding& binding, Material* material, const float* matrix);

    uint32_t TargetCount() const;

    int m_StaticFailures = 0;
    uint32_t m_PassesDrawn = 0;  // since the targets were made or reset, counted up to two
    IDirect3DTexture9* m_pReceiversTexture = nullptr;  // what the receivers' projection maps show
    bool m_bTextureLost = false;
    std::vector<TuningControl::CScopedLink> m_Links;
    std::vector<RenderQueueObjectPart*> m_MergedCasters;
};

// The matcher's selection for a list line "pattern [options]": white space (a carriage return too)
// separates the words; an empty line gives an empty pattern.
struct ShadowListLine {
    std::string pattern;
    std::string options;
};
std::vector<ShadowListLine> ParseShadowList(const std::string& text);
