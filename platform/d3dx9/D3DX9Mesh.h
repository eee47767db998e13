#pragma once
// Vertex-format helpers of D3DX.

#include "platform/d3d9/D3D9Types.h"

// Bytes of one vertex of a flexible vertex format.
UINT D3DXGetFVFVertexSize(DWORD FVF);
// Bytes of one vertex of stream Stream of a declaration (end marker terminated).
UINT D3DXGetDeclVertexSize(const D3DVERTEXELEMENT9* pDecl, DWORD Stream);
// The declaration equivalent to an FVF, end marker included; D3DERR_INVALIDCALL for a bad FVF.
HRESULT D3DXDeclaratorFromFVF(DWORD FVF, D3DVERTEXELEMENT9 pDeclarator[MAXD3DDECLLENGTH + 1]);

// Vertices in the post-transform cache the ordering below works for. A mesh with no more distinct
// vertices than this transforms each vertex once in any order.
constexpr UINT kD3DXVertexCacheSize = 32;

// Orders triangles for the post-transform vertex cache. pFaceRemap[new face] = old face.
// D3DERR_INVALIDCALL for an index outside cVertices.
HRESULT D3DXOptimizeFaces(const void* pbIndices, UINT cFaces, UINT cVertices, BOOL b32BitIndices, DWORD* pFaceRemap);
// Orders vertices by first use in the index list (unused ones last). pVertexRemap[old vertex] = new position.
HRESULT D3DXOptimizeVertices(const void* pbIndices, UINT cFaces, UINT cVertices, BOOL b32BitIndices,
                             DWORD* pVertexRemap);
