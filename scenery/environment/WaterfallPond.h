#pragma once
// The pond's water surface drawn with a D3DX effect file compiled at run time: the defines come
// from the options, the parameters are found by semantic once per compile and get every cached
// value again, so a recompile (after a lost device, or when the light pass is dropped) keeps
// what was tuned meanwhile.
// The depth texture: for each water pixel, how far the view ray runs under the surface before it
// meets an underwater object, drawn with the effect manager's "WaterDepth" before the surface.
// The reflection-depth texture, while reflectionDepthEnabled: the same measure for what stands
// above the water, seen through the mirrored camera (the city leaves it off).

#include "Graphics/Effect.h"
#include "Graphics/EffectManager.h"
#include "Graphics/RenderToTexture.h"
#include "Graphics/Technique.h"
#include "Utils/DeviceObject.h"
#include "Utils/Timer.h"
#include "Utils/TuningControl.h"
#include "platform/d3dx9/D3DX9Effect.h"
#include "scenery/environment/WaterSurfaceObject.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class Camera;
class CGraphicsDevice;
class GeomObject;
class LightSystem;
class Material;

class CWaterfallPond final : public CDeviceObject, public EffectUpdateObserver {
public:
    // Values given to the effect after each compile (FogDensity also gives FogDensity2 = its
    // square; BumpCorrection gives (x, y, 0.5, 0)); colours are r, g, b, a.
    enum Value {
        BumpTexCoordTile, BumpCorrection, RefractExpansionVertex, RefractDisplVertex, RefractIntensityPixel,
        RefractDepth, RefractFogColor, RefractShadeColor, RefractAttenuation, ReflectIntensityVertex,
        ReflectIntensityPixel, ReflectShadeColor, FresnelPow, BumpAttenuationMin, BumpAttenuationMax, FogDensity,
        FogColor, SpecularPower, SpecularLevel, SpecularIntensityPixel, ReflectionContrast, ReflectionBrightness,
        PlanarVsCubemapFactor, kValueCount
    };
    enum Texture {
        TextureDiffuse, TextureBump, TextureBump1, TextureBump2, TextureSpecular, TextureEnvironment,
        TextureReflection, TextureRefraction, TextureDepth, TextureReflectionDepth, kTextureCount
    };

    // timer: the clock of the bump animation (null: the global timer).
    explicit CWaterfallPond(CTimer* timer = nullptr);
    ~CWaterfallPond() override;

    // Options, read by the next compile.
    bool refractionEnabled = true;
    bool reflectionDepthEnabled = false;
    bool specularPlanar = false;
    bool specularLightSource = false;
    bool simpleDiffuse = false;
    bool lowQuality = false;
    std::string effectFileName = "water.fx";
    bool needsPrepare = true;

    Camera* camera = nullptr;
    LightSystem* lightSystem = nullptr;
    WaterSurfaceObject surface;
    // Per bump layer, in texture units per second.
    std::array<D3DXVECTOR2, 3> bumpSpeed{};
    // Set by tuning keys for the depth passes and the editor; the surface's drawing does not read them.
    float depthFactor = 0.01f;
    float clipPlaneShift = 0.0f;
    bool wireframe = false;
    D3DXVECTOR2 diffuseTiling{0, 0};
    D3DXVECTOR2 diffuseSpeed{0, 0};
    float diffuseAlpha = 0.0f;
    struct FrothCamera {
        float width = 0, height = 0, shiftX = 0, shiftY = 0;
    } frothCamera;

    // Froth: with both inputs set, Prepare makes a material that projects the texture and the
    // froth camera keys are linked. Neither is owned.
    IDirect3DBaseTexture9* frothTexture = nullptr;
    CRenderToTexture* frothTarget = nullptr;
    std::shared_ptr<Material> frothMaterial;

    // Depth texture: its size (0: the back buffer's), the objects drawn into it, the water level.
    bool depthEnabled = true;
    uint32_t depthWidth = 0;
    uint32_t depthHeight = 0;
    std::vector<GeomObject*> depthObjects;
    // Drawn into the reflection-depth texture, which has the depth texture's size.
    std::vector<GeomObject*> reflectionDepthObjects;
    D3DXVECTOR3 waterPosition{0, 0, 0};
    // E_FAIL while the depth texture is off; a failure switches it off.
    HRESULT CreateDepthTarget();
    // The same for the reflection-depth texture (made by Prepare while it is on).
    HRESULT CreateReflectionDepthTarget();
    // Copies "WaterDepth" and binds its values; after a reload of that effect too.
    void LoadDepthEffect();
    void OnEffectUpdated(const Effect* updated) override;
    // The plane at the water level, shifted by clipPlaneShift beyond it, that keeps the side the
    // current pass draws: below it for the depth texture, above it for the reflection-depth one.
    void UpdateClipPlane();
    const D3DXPLANE& GetClipPlane() const { return m_ClipPlane; }
    size_t GetDepthBindingCount() const { return m_DepthBindings.size(); }
    CRenderToTexture& GetDepthTarget() { return m_DepthTarget; }
    CRenderToTexture& GetReflectionDepthTarget() { return m_ReflectionDepthTarget; }

    // Links the pond's keys under the prefix (defaults for keys the file lacks); each handler
    // stores its value and gives it to the compiled effect at once. Called again (Prepare does,
    // before every compile) it replaces its links, so handlers never pile up and each runs once
    // with its key's current value.
    void LoadParameters(const std::string& prefix, TuningControl* tuning, bool waterFogParameters);

    // The defines of the next compile, in their order.
    std::vector<std::string> Defines() const;
    // What the effect is compiled with: those defines, then the ones that drop work the current
    // values make invisible.
    std::vector<std::string> EffectDefines() const;
    HRESULT Prepare();
    // The depth of what lies below the water, from the camera's view, into the depth texture, and
    // (while it is on) of what stands above it, from the mirrored view, into the reflection-depth
    // texture. Called before the frame's main pass, it spares a renderer on the processor a flush in
    // the middle of it; Render draws the textures itself when it was not called this frame.
    void RenderDepth();
    void Render();
    void OnLostDevice() override;

    // Stored, and given to the compiled effect at once.
    void SetValue(Value value, const D3DXVECTOR4& v);
    void SetValue(Value value, float f) { SetValue(value, D3DXVECTOR4(f, 0, 0, 0)); }
    const D3DXVECTOR4& GetValue(Value value) const { return m_Values[value]; }
    void SetTexture(Texture texture, IDirect3DBaseTexture9* t);
    void SetProjectionScale(float x, float y, float z, float w);
    void SetProjectionShift(float x, float y);

    ID3DXEffect* GetEffect() const { return m_Effect; }
    const std::string& GetEffectErrors() const { return m_EffectErrors; }
    const D3DXVECTOR4& GetBumpOffset(int layer) const { return m_BumpOffset[static_cast<size_t>(layer)]; }

private:
    HRESULT CompileEffect();
    void Link(TuningControl::CLinkHandle handle) { m_Links.emplace_back(std::move(handle)); }
    // A value's key group: one key, or three colour keys (R, G, B) giving (r, g, b, 1).
    void LinkValue(const std::string& name, Value value);
    void LinkColor(const std::string& name, Value value);
    void RegisterBumpParameters(const std::string& p);
    void RegisterRefractionParameters(const std::string& p);
    void RegisterReflectionParameters(const std::string& p);
    void RegisterFrothCameraParameters(const std::string& p);
    void CreateFrothMaterial();
    void AcquireParameterHandles();
    void GiveValue(Value value);
    // The depth textures the effect reads, each while it is on and made (made first when missing).
    void GiveDepthTextures();
    void SetFrameParameters();
    void CheckLight();
    bool ReadEffectFile(std::string& text) const;
    void ReleaseEffect();
    void BindDepthVariables();
    void ApplyDepthBindings();
    void RenderDepthTexture();
    void RenderReflectionDepthTexture();
    // One depth pass: objects drawn with the depth technique into the target, clipped to one side.
    void RenderDepthPass(CRenderToTexture& target, const std::vector<GeomObject*>& objects, bool clipBelow);

    CGraphicsDevice* m_GraphicsDevice = nullptr;
    CLocalTimer m_Timer;
    std::string m_TuningPrefix;
    TuningControl* m_Tuning = nullptr;
    bool m_WaterFogParameters = true;
    std::vector<TuningControl::CScopedLink> m_Links;

    // A value of the depth technique, resolved on first use.
    struct DepthBinding {
        std::string name;
        EffectVariablePtr variable;
        bool resolved = false;
        std::function<void(EffectVariable&)> write;
    };
    CRenderToTexture m_DepthTarget;
    bool m_DepthTargetCreated = false;
    Effect m_DepthEffect;
    Technique m_DepthTechnique;
    bool m_HasDepthTechnique = false;
    CRenderToTexture m_ReflectionDepthTarget;
    bool m_ReflectionDepthTargetCreated = false;
    EffectVariablePtr m_WorldMatrixVariable;
    EffectVariablePtr m_DiffuseVariable;
    std::vector<DepthBinding> m_DepthBindings;
    bool m_ClipBelow = true;
    // The reflection-depth pass measures from the eye mirrored in the water, where its view is.
    bool m_MirroredEye = false;
    D3DXPLANE m_ClipPlane{0, 0, -1, 0};
    ID3DXEffect* m_Effect = nullptr;
    std::string m_EffectErrors;
    std::vector<std::string> m_CompiledDefines;  // of m_Effect

    std::array<D3DXVECTOR4, kValueCount> m_Values{};
    std::array<D3DXHANDLE, kValueCount> m_ValueHandles{};
    D3DXHANDLE m_FogDensity2 = nullptr;
    std::array<IDirect3DBaseTexture9*, kTextureCount> m_Textures{};
    std::array<D3DXHANDLE, kTextureCount> m_TextureHandles{};
    std::array<D3DXVECTOR4, 3> m_BumpOffset{};
    std::array<D3DXHANDLE, 3> m_BumpHandles{};
    D3DXVECTOR4 m_ProjectionScale{1, 1, 1, 1};
    D3DXVECTOR4 m_ProjectionShift{0, 0, 0, 0};
    D3DXHANDLE m_ProjectionScaleHandle = nullptr, m_ProjectionShiftHandle = nullptr;
    D3DXHANDLE m_World = nullptr, m_WorldView = nullptr, m_WorldViewProjection = nullptr;
    D3DXHANDLE m_EyePosition = nullptr, m_LightPosition = nullptr, m_LightColor = nullptr;
    D3DXMATRIX m_WorldMatrix, m_WorldViewMatrix, m_ViewProjection;
    bool m_DepthRendered = false;
};
