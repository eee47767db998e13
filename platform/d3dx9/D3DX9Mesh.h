#pragma once
// Vertex-format helpers of D3DX.

#include "platform/d3d9/D3D9Types.h"

// Bytes of one vertex of a flexible vertex format.
UINT D3DXGetFVFVertexSize(DWORD FVF);
// Bytes of one vertex of stream Stream of a declaration (end marker terminated).
UINT D3DXGetDeclVertexSize(const D3DVERTEXELEMENT9* pDecl, DWORD Stream);
// The declaration equivalent to an FVF, end marker included; D3DERR_INVALIDCALL for a bad FVF.
HRESULT D3DXDeclaratorFromFVF(DWORD FVF, D3DVERTEXELEMENT9 pDeclarator[MAXD3DDECLLENGTH + 1]);
