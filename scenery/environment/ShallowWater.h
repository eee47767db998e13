#pragma once
// The harbour's planar water. Every frame it draws, from the scene camera, a mirrored view of what
// stands above the water into a reflection texture and an unmirrored view of what lies below it into
// a refraction texture, optionally blurs the reflection, and has the embedded pond renderer draw the
// surface with both. The scene is Z up; the surface is the plane z = the water object's height.
//
// With the water off (quality Off, or its targets could not be made) the plain water object stays in
// the scene and its diffuse texture scrolls: two moving copies are mixed into a texture of its own
// every frame.

#include "Graphics/ManagedTexture.h"
#include "Graphics/RandomBlur.h"
#include "Graphics/RenderToTexture.h"
#include "Graphics/TextureMixer.h"
#include "Scene/RenderQueue.h"
#include "Utils/TuningControl.h"
#include "platform/d3d9/D3D9.h"
#include "platform/d3dx9/D3DX9Math.h"
#include "scenery/environment/WaterfallPond.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

class Camera;
class CGraphicsDevice;
class DiffuseMap;
class GeomObject;
class Material;

// One object taking part in a water pass: per mesh part the material it carries outside the passes
// and, where that material reads maps that make no sense in a mirrored or underwater view, a plain
// copy drawn in its place. Both arrays stay empty when no part needed a copy.
struct WaterObjectEntry {
    GeomObject* object = nullptr;
    std::vector<std::unique_ptr<Material>> clones;

    bool HasClones() const { return !clones.empty(); }
    Material* Clone(size_t part) const { return part < clones.size() ? clones[part].get() : nullptr; }
};

class ShallowWater {
public:
    enum WaterQuality { Off = 0, Low = 1, Hi = 2 };

    ShallowWater();
    ~ShallowWater();
    ShallowWater(const ShallowWater&) = delete;
    ShallowWater& operator=(const ShallowWater&) = delete;

    // Once, after the references below are set. A failure leaves the quality Off.
    void Init(TuningControl* tuning, const std::string& prefix);
    // Before the main pass: the reflection and refraction textures (unless Off), then the mixer.
    int RenderTextures(Camera* camera);
    // At the water's place in the frame: blur, hand the textures over, draw the surface.
    int Render();

    // An object already reflected is not added again: its parts would be drawn twice.
    void AddReflectedObject(GeomObject* object, bool keepMaterials);
    void AddUnderwaterObject(GeomObject* object);
    WaterObjectEntry MakeObjectEntry(GeomObject* object, bool keepMaterials);
    void UpdateClipPlanes();
    void SetClipPlaneShift(float shift);
    void SetTextureSpaceOptimization(bool on);

    // The texture-space transform of the current frame (scale x, y; offset x, y).
    const D3DXVECTOR4& GetProjectionScale() const { return m_ProjectionScale; }
    const D3DXVECTOR2& GetProjectionOffset() const { return m_ProjectionOffset; }
    TextureMixer* GetMixer() const { return mixer.get(); }
    // How many times the render targets were asked for at Init.
    int GetCreationAttempts() const { return m_CreationAttempts; }

    WaterQuality quality = Hi;
    IDirect3DDevice9* device = nullptr;
    IDirect3DCubeTexture9* environmentTexture = nullptr;  // not owned
    IDirect3DTexture9* bumpTexture = nullptr;             // not owned
    CWaterfallPond pond;
    GeomObject* waterObject = nullptr;
    GeomObject* simpleWaterObject = nullptr;
    std::vector<WaterObjectEntry> reflectedEntries;
    RenderQueue reflectionList;
    std::vector<std::function<void()>> reflectionCallbacks;
    std::unique_ptr<CRandomBlur> reflectionBlur;
    IDirect3DTexture9* reflectionResult = nullptr;
    int reflectionWidth = 0;
    int reflectionHeight = 0;
    std::array<float, 4> reflectionFogColor{0, 0, 0, 1};
    float reflectionFogDensity = 0.0f;
    bool reflectionFogEnabled = false;
    CRenderToTexture reflectionTarget;
    CRenderToTexture refractionTarget;
    int refractionWidth = 0;
    int refractionHeight = 0;
    int depthWidth = 0;
    int depthHeight = 0;
    DiffuseMap* diffuseMap = nullptr;
    RefPtr<CManagedTexture> mixedTexture;
    std::unique_ptr<TextureMixer> mixer;
    std::vector<WaterObjectEntry> underwaterEntries;
    bool refractionEnabled = true;
    D3DXPLANE waterPlane{0, 0, 1, 0};
    D3DXPLANE reflectionClipPlane{0, 0, 1, 0};
    D3DXPLANE refractionClipPlane{0, 0, -1, 0};
    float clipPlaneShift = 0.0f;
    bool textureSpaceOptimization = true;
    bool mirrorReflectedToPond = false;

private:
    void ReadTextureSizes();
    HRESULT CreateDeviceResources();
    void SetUpReflectionBlur();
    void SetupTextureMixer(const std::string& prefix);
    void RenderReflection(Camera* camera);
    void RenderRefraction(Camera* camera);
    // P x Translation(x, y, 0) x Scaling(scale) with the frame's texture-space transform.
    D3DXMATRIX ScaledProjection(const D3DXMATRIX& projection, float offsetY) const;
    std::string Key(const std::string& rest) const { return m_Prefix + "." + rest; }
    void Link(TuningControl::CLinkHandle handle) { m_Links.emplace_back(std::move(handle)); }

    CGraphicsDevice* m_Graphics = nullptr;
    TuningControl* m_Tuning = nullptr;
    std::string m_Prefix = "Water";
    std::vector<TuningControl::CScopedLink> m_Links;
    D3DXVECTOR4 m_ProjectionScale{1, 1, 1, 1};
    D3DXVECTOR2 m_ProjectionOffset{0, 0};
    int m_CreationAttempts = 0;
    IDirect3DTexture9* m_OriginalDiffuse = nullptr;  // the water material's own, given back at the end
    IDirect3DTexture9* m_MixerTarget = nullptr;      // the mixed texture the mixer and the map were given
    std::unordered_set<const GeomObject*> m_Reflected;
    bool m_InView = false;  // the surface was in the view at the last RenderTextures
};

// The diffuse texture of an object's first mesh material (its diffuse map, else its diffuse-alpha
// map) and the map that holds it; null when the object has no mesh, material or texture.
IDirect3DTexture9* FindWaterDiffuseTexture(GeomObject* object, DiffuseMap** map);
