#pragma once
// Renders, once a frame, a blend of two scrolling textures into a render-target texture with one
// screen quad and fixed-function stages. The combination is chosen on the first render after a
// mode change by asking the device which set-up it can draw.

#include "Utils/Timer.h"
#include "platform/d3d9/D3D9.h"
#include "platform/d3dx9/D3DX9Math.h"

#include <cstdint>
#include <vector>

class TextureMixer {
public:
    struct MixerVertex {
        float x, y, z, rhw;
        uint32_t diffuse, specular;
        float tu1, tv1, tu2, tv2;
    };
    static constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2;

    TextureMixer(IDirect3DTexture9* first, IDirect3DTexture9* second, IDirect3DTexture9* target);

    void SetTexture(IDirect3DTexture9* target);
    void SetMixMode(uint32_t mode);
    // A tuning value: negative values come through int64 before they become unsigned.
    void SetMixModeFromTuning(float value) { SetMixMode(static_cast<uint32_t>(static_cast<int64_t>(value))); }
    void SetMoveSpeed1(const D3DXVECTOR2& speed) { m_Speed1 = speed; }
    void SetMoveSpeed2(const D3DXVECTOR2& speed) { m_Speed2 = speed; }
    HRESULT Render(IDirect3DDevice9* device);

    uint32_t GetTechnique() const { return m_Technique; }
    bool IsSelectionPending() const { return m_bSelectionPending; }
    const std::vector<MixerVertex>& GetVertices() const { return m_Vertices; }

private:
    void BuildQuad();
    bool ValidateTechnique1(IDirect3DDevice9* device);
    bool ValidateTechnique2(IDirect3DDevice9* device);
    bool ValidateTechnique4(IDirect3DDevice9* device);
    bool ValidateTechnique5(IDirect3DDevice9* device);
    void SetUpTechnique1(IDirect3DDevice9* device);
    void SetUpPass1(IDirect3DDevice9* device);
    void SetUpPass2(IDirect3DDevice9* device, bool inverse);
    void DrawTechnique1(IDirect3DDevice9* device);
    void DrawTechnique2(IDirect3DDevice9* device, bool inverse);
    void Draw(IDirect3DDevice9* device);
    bool Validate(IDirect3DDevice9* device, const char* message);

    CLocalTimer m_Timer;
    IDirect3DTexture9* m_pFirst;
    IDirect3DTexture9* m_pSecond;
    IDirect3DTexture9* m_pTarget;
    D3DVIEWPORT9 m_Viewport{0, 0, 0, 0, 0.0f, 1.0f};
    std::vector<MixerVertex> m_Vertices;
    std::vector<uint16_t> m_Indices{0, 1, 2, 2, 3, 0};
    D3DXVECTOR2 m_Speed1{0, 0};
    D3DXVECTOR2 m_Speed2{0, 0};
    float m_Extent1 = 1.0f;
    float m_Extent2 = 1.0f;
    uint8_t m_MixFactor = 128;
    bool m_bSelectionPending = true;
    uint32_t m_Technique = 0;
    uint32_t m_MixMode = 0;
};
