/*
 * Declares D3DX's reference-counted byte buffer interface and its factory, together with the D3DX
 * result codes and sentinel values, using the device header's types.
 */
#pragma once
// D3DX's data buffer and the D3DX result codes.

#include "platform/d3d9/D3D9.h"

constexpr unsigned _FACDD = 0x876;
// Sets the severity bit, so every code made here is negative and FAILED holds for it; 2900 gives
// (1 << 31) | (0x876 << 16) | 2900 = 0x88760B54.
constexpr HRESULT MAKE_DDHRESULT(unsigned code) { return MAKE_HRESULT(1, _FACDD, code); }

constexpr HRESULT D3DXERR_CANNOTMODIFYINDEXBUFFER = MAKE_DDHRESULT(2900);
constexpr HRESULT D3DXERR_INVALIDMESH = MAKE_DDHRESULT(2901);
constexpr HRESULT D3DXERR_CANNOTATTRSORT = MAKE_DDHRESULT(2902);
constexpr HRESULT D3DXERR_SKINNINGNOTSUPPORTED = MAKE_DDHRESULT(2903);
constexpr HRESULT D3DXERR_TOOMANYINFLUENCES = MAKE_DDHRESULT(2904);
constexpr HRESULT D3DXERR_INVALIDDATA = MAKE_DDHRESULT(2905);
constexpr HRESULT D3DXERR_LOADEDMESHASNODATA = MAKE_DDHRESULT(2906);
constexpr HRESULT D3DXERR_DUPLICATENAMEDFRAGMENT = MAKE_DDHRESULT(2907);
constexpr HRESULT D3DXERR_CANNOTREMOVELASTITEM = MAKE_DDHRESULT(2908);

// These sentinels are the unsigned wraps of -1, -2 and -3, and D3DFMT_FROM_FILE has the same bit
// pattern as D3DX_FROM_FILE.
constexpr UINT D3DX_DEFAULT = static_cast<UINT>(-1);
constexpr UINT D3DX_DEFAULT_NONPOW2 = static_cast<UINT>(-2);
// The largest finite float.
constexpr float D3DX_DEFAULT_FLOAT = 3.402823466e+38f;
constexpr UINT D3DX_FROM_FILE = static_cast<UINT>(-3);
constexpr D3DFORMAT D3DFMT_FROM_FILE = static_cast<D3DFORMAT>(static_cast<DWORD>(-3));

// A block of bytes owned by D3DX (compiled shaders, messages, saved files).
struct ID3DXBuffer : IUnknown {
    virtual void* GetBufferPointer() = 0;
    virtual DWORD GetBufferSize() = 0;
};
typedef ID3DXBuffer* LPD3DXBUFFER;

HRESULT D3DXCreateBuffer(DWORD NumBytes, ID3DXBuffer** ppBuffer);
