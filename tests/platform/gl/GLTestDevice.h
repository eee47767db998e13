#pragma once
// The one OpenGL device of the gl_tests program (made by the pixel tests' environment on SDL's
// offscreen driver) and the parameters it was made with; null when no device could be made.

#include "platform/d3d9/D3D9.h"

IDirect3DDevice9* SharedGLDevice();
D3DPRESENT_PARAMETERS SharedGLParameters();

// A transformed, lit vertex with one texture coordinate, which most pixel tests draw with.
struct TLVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u, v;
};
constexpr DWORD kTLFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
