#pragma once
// D3DX's effect framework, the subset the water surface uses: an effect file compiled at run time
// with defines, parameters found by semantic or name, values and textures set by handle, and one
// technique (the first that compiles) drawn pass by pass.
// Begin (flags 0) saves every state the passes set (render states, the shaders, the textures and
// sampler states of the stages its samplers use) and End puts them back, so a state cache kept
// beside the device stays true.
// Not implemented: include handlers and effect pools (refused), #include, parameter arrays,
// structures and annotations as data (annotations are skipped), int/bool parameters, technique
// selection, state blocks, shared parameters. The language is described in EffectParser.h.

#include "platform/d3dx9/D3DX9Math.h"
#include "platform/d3dx9/D3DX9Shader.h"

// Begin's flags.
constexpr DWORD D3DXFX_DONOTSAVESTATE = 1u << 0;
constexpr DWORD D3DXFX_DONOTSAVESHADERSTATE = 1u << 1;
constexpr DWORD D3DXFX_DONOTSAVESAMPLERSTATE = 1u << 2;

struct ID3DXEffectPool : IUnknown {};
typedef ID3DXEffectPool* LPD3DXEFFECTPOOL;

// A handle is what the lookups return or, as D3DX also accepts, a parameter's name.
struct ID3DXEffect : IUnknown {
    virtual HRESULT GetDevice(IDirect3DDevice9** ppDevice) = 0;
    // Parent handles must be null: parameters here are top-level only. Null when absent.
    virtual D3DXHANDLE GetParameterByName(D3DXHANDLE hParent, LPCSTR pName) = 0;
    // The semantic matches without regard to letter case.
    virtual D3DXHANDLE GetParameterBySemantic(D3DXHANDLE hParent, LPCSTR pSemantic) = 0;
    virtual D3DXHANDLE GetCurrentTechnique() = 0;

    // A float parameter takes as many values as it has (SetFloat its first, SetVector up to four);
    // SetMatrix needs a matrix parameter and keeps its rows x columns part.
    virtual HRESULT SetFloat(D3DXHANDLE hParameter, FLOAT f) = 0;
    virtual HRESULT GetFloat(D3DXHANDLE hParameter, FLOAT* pf) = 0;
    virtual HRESULT SetVector(D3DXHANDLE hParameter, const D3DXVECTOR4* pVector) = 0;
    virtual HRESULT GetVector(D3DXHANDLE hParameter, D3DXVECTOR4* pVector) = 0;
    virtual HRESULT SetMatrix(D3DXHANDLE hParameter, const D3DXMATRIX* pMatrix) = 0;
    virtual HRESULT GetMatrix(D3DXHANDLE hParameter, D3DXMATRIX* pMatrix) = 0;
    // 2D or cube textures; the effect holds a reference while it keeps one.
    virtual HRESULT SetTexture(D3DXHANDLE hParameter, IDirect3DBaseTexture9* pTexture) = 0;
    virtual HRESULT GetTexture(D3DXHANDLE hParameter, IDirect3DBaseTexture9** ppTexture) = 0;

    virtual HRESULT Begin(UINT* pPasses, DWORD Flags) = 0;
    virtual HRESULT BeginPass(UINT Pass) = 0;
    // Values set since BeginPass reach the device.
    virtual HRESULT CommitChanges() = 0;
    virtual HRESULT EndPass() = 0;
    virtual HRESULT End() = 0;

    virtual HRESULT OnLostDevice() = 0;
    virtual HRESULT OnResetDevice() = 0;
};
typedef ID3DXEffect* LPD3DXEFFECT;

// Compiles an effect text. Defines end with a null name. A failure returns E_FAIL (D3DERR_INVALIDCALL
// for bad arguments, an include handler or a pool) and, when asked, the messages
// "file(line,col): error X....: text" in a NUL-terminated buffer; the file is called "memory".
HRESULT D3DXCreateEffect(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines,
                         LPD3DXINCLUDE pInclude, DWORD Flags, LPD3DXEFFECTPOOL pPool, LPD3DXEFFECT* ppEffect,
                         LPD3DXBUFFER* ppCompilationErrors);
