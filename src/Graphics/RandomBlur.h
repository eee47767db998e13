#pragma once
// Softens a texture by averaging jittered copies of it: each pass draws the source several times
// over a render target, shifted by normally distributed offsets, additively with weight 1/steps;
// further passes blur the previous result, alternating between two targets. Fixed-function stages
// only; up to MaxSimultaneousTextures copies go into one quad.

#include "Engine/RefCounter.h"
#include "Graphics/ManagedTexture.h"
#include "platform/d3d9/D3D9.h"

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

class CRandomBlur {
public:
    CRandomBlur(IDirect3DDevice9* device, IDirect3DTexture9* source, int heightOverride, int widthOverride,
                bool applyModulate);
    ~CRandomBlur() = default;
    CRandomBlur(const CRandomBlur&) = delete;
    CRandomBlur& operator=(const CRandomBlur&) = delete;

    void SetParameters(int iterations, int steps, float dispersion);
    void SetTotalBlur(int level);
    // The blurred texture (no reference added), the source when the blur is off, null after a
    // failure or when the blur is not usable.
    IDirect3DTexture9* Render();

    int GetIterations() const { return m_Iterations; }
    int GetSteps() const { return m_Steps; }
    float GetDispersion() const { return m_Dispersion; }
    bool IsUsable() const { return m_bUsable; }
    IDirect3DTexture9* GetTargetTexture(int index) { return m_Targets[static_cast<size_t>(index)]->GetTexture(); }
    static DWORD GetTextureFVF(int count);
    static const std::vector<std::pair<float, float>>& GetRandomOffsetTable();

    IDirect3DTexture9* source = nullptr;
    float modulateFactor = 1.0f;

private:
    HRESULT RenderPass(IDirect3DTexture9* from, IDirect3DTexture9* to, int pass);
    HRESULT DrawSample(float du, float dv, IDirect3DTexture9* texture, float weight);
    HRESULT DrawSamples(int first, int count, int pass, IDirect3DTexture9* texture, float weight);
    HRESULT RestoreTargets();
    std::pair<float, float> Mean(int pass) const;
    void Fail(unsigned line);

    RECT m_Rect{};
    bool m_bUsable = true;
    int m_Iterations = 1;
    int m_Steps = 1;
    float m_Dispersion = 0.0f;
    IDirect3DDevice9* m_pDevice;
    std::array<RefPtr<CManagedTexture>, 2> m_Targets;
    IDirect3DSurface9* m_pSavedDepth = nullptr;
    IDirect3DSurface9* m_pSavedTarget = nullptr;
    D3DVIEWPORT9 m_SavedViewport{};
    D3DVIEWPORT9 m_Viewport{};
    bool m_bApplyModulate;
    int m_StageCount = 1;
    std::vector<float> m_Vertices;
    UINT m_Width = 0;
    UINT m_Height = 0;
};
