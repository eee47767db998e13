/*
 * Inline helpers that turn Direct3D 9 state, sampler, declaration and primitive values into GL
 * enums, plus the small matrix and colour maths the OpenGL device needs. Each function is pure and
 * stands alone, so any can be called in any order. The one contract shared with other code is
 * AttributeLocation, whose numbers must match the input locations the generated fixed-function
 * stage and the translated shaders declare. An unknown Direct3D value maps to a fixed fallback
 * (GL_ONE, GL_KEEP, GL_REPEAT, GL_TRIANGLES, GL_ALWAYS), or to -1, false or 0 where the caller
 * must decide.
 */
#pragma once
// Conversions between Direct3D's state values and GL's, and the small maths the OpenGL device
// shares between its files (internal to platform/d3d9).

#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/GLFixedFunction.h"
#include "platform/d3d9/GLFunctions.h"

#include <cmath>
#include <cstring>

namespace platform::d3d9::glconv {

// Reads a DWORD render-state value as the float whose bits it carries, as Direct3D passes float
// states; memcpy keeps this well defined, e.g. 0x3F800000 gives 1.0f.
inline float BitsFloat(DWORD bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Moves a counted reference into a slot: the same pointer does nothing, and null is allowed on
// either side; the new object is referenced before the old one is released.
template <class T>
inline void Replace(T*& slot, T* value)
{
    if (slot == value)
        return;
    if (value)
        value->AddRef();
    if (slot)
        slot->Release();
    slot = value;
}

inline D3DMATRIX Identity()
{
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.f;
    return m;
}

// Row-vector product a * b as Direct3D composes transforms.
inline D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b)
{
    // Entry (i, j) is row i of a times column j of b, so a row vector v times the result is v
    // transformed by a first, then by b.
    D3DMATRIX r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

// Inverse transpose of the upper 3x3 (the normal transform); identity when singular.
inline D3DMATRIX NormalMatrix(const D3DMATRIX& m)
{
    // a..i are the rows of the upper 3x3; A, B, C are the cofactors of the first row, and det is
    // the expansion along that row.
    const float a = m._11, b = m._12, c = m._13, d = m._21, e = m._22, f_ = m._23, g = m._31, h = m._32, i = m._33;
    const float A = e * i - f_ * h, B = -(d * i - f_ * g), C = d * h - e * g;
    const float det = a * A + b * B + c * C;
    D3DMATRIX r = Identity();
    // A determinant near zero (e.g. a scale of zero on one axis) gives identity instead of
    // dividing by nearly nothing; the fourth row and column always stay identity.
    if (std::fabs(det) < 1e-30f)
        return r;
    const float s = 1.f / det;
    // The cofactor matrix divided by the determinant is the inverse transposed.
    r._11 = A * s;
    r._12 = B * s;
    r._13 = C * s;
    r._21 = -(b * i - c * h) * s;
    r._22 = (a * i - c * g) * s;
    r._23 = -(a * h - b * g) * s;
    r._31 = (b * f_ - c * e) * s;
    r._32 = -(a * f_ - c * d) * s;
    r._33 = (a * e - b * d) * s;
    return r;
}

// D3DCOLOR is 0xAARRGGBB; out is R, G, B, A in 0..1, e.g. 0x80FF0000 gives (1, 0, 0, 0.502).
inline void ColorFloats(D3DCOLOR c, float out[4])
{
    out[0] = ((c >> 16) & 0xFF) / 255.f;
    out[1] = ((c >> 8) & 0xFF) / 255.f;
    out[2] = (c & 0xFF) / 255.f;
    out[3] = ((c >> 24) & 0xFF) / 255.f;
}

inline GLenum CompareFunc(DWORD d3d)
{
    // D3DCMP_NEVER..D3DCMP_ALWAYS run in the same order as GL_NEVER..GL_ALWAYS, so an offset maps
    // them: D3DCMP_LESSEQUAL (4) gives GL_NEVER + 3, which is GL_LEQUAL. Values outside that range
    // give GL_ALWAYS.
    return (d3d >= D3DCMP_NEVER && d3d <= D3DCMP_ALWAYS) ? GL_NEVER + (d3d - D3DCMP_NEVER) : GL_ALWAYS;
}

// alpha picks between GL's separate constant-colour and constant-alpha factors for the blend
// factor states; the caller passes true for the alpha half of the blend function. Any other value
// gives GL_ONE.
inline GLenum BlendFactor(DWORD d3d, bool alpha)
{
    switch (d3d) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    case D3DBLEND_BLENDFACTOR: return alpha ? GL_CONSTANT_ALPHA : GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR: return alpha ? GL_ONE_MINUS_CONSTANT_ALPHA : GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
    }
}

inline GLenum BlendOp(DWORD d3d)
{
    switch (d3d) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

// Direct3D's INCRSAT and DECRSAT clamp, which GL calls INCR and DECR; Direct3D's INCR and DECR
// wrap, which is GL's INCR_WRAP and DECR_WRAP.
inline GLenum StencilOp(DWORD d3d)
{
    switch (d3d) {
    case D3DSTENCILOP_ZERO: return GL_ZERO;
    case D3DSTENCILOP_REPLACE: return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT: return GL_INCR;
    case D3DSTENCILOP_DECRSAT: return GL_DECR;
    case D3DSTENCILOP_INVERT: return GL_INVERT;
    case D3DSTENCILOP_INCR: return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
    }
}

// WRAP and any unknown mode give GL_REPEAT.
inline GLenum AddressMode(DWORD d3d)
{
    switch (d3d) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE: return GL_MIRROR_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
    }
}

// Attribute location of a declaration usage; the generated vertex stage and translated shaders
// share this table.
inline int AttributeLocation(BYTE usage, BYTE index)
{
    // -1 means the element feeds no vertex input. Blend weight, blend indices, tangent and
    // binormal take the fixed locations 12 to 15, and only usage index 0 of each; texture
    // coordinates 0..7 follow kAttrTexCoord0.
    switch (usage) {
    case D3DDECLUSAGE_POSITION:
    case D3DDECLUSAGE_POSITIONT: return index == 0 ? int{kAttrPosition} : -1;
    case D3DDECLUSAGE_NORMAL: return index == 0 ? int{kAttrNormal} : -1;
    case D3DDECLUSAGE_COLOR: return index == 0 ? int{kAttrDiffuse} : index == 1 ? int{kAttrSpecular} : -1;
    case D3DDECLUSAGE_TEXCOORD: return index < 8 ? kAttrTexCoord0 + index : -1;
    case D3DDECLUSAGE_PSIZE: return index == 0 ? int{kAttrPointSize} : -1;
    case D3DDECLUSAGE_BLENDWEIGHT: return index == 0 ? 13 : -1;
    case D3DDECLUSAGE_BLENDINDICES: return index == 0 ? 14 : -1;
    case D3DDECLUSAGE_TANGENT: return index == 0 ? 15 : -1;
    case D3DDECLUSAGE_BINORMAL: return index == 0 ? 12 : -1;
    default: return -1;
    }
}

// Size, Type and Normalized are the arguments of a GL attribute pointer; Bytes is the element's
// size within a vertex.
struct AttribFormat {
    GLint Size;
    GLenum Type;
    GLboolean Normalized;
    UINT Bytes;
};

// False for a declaration type with no mapping here, such as D3DDECLTYPE_UDEC3.
inline bool GetAttribFormat(BYTE type, AttribFormat& out)
{
    switch (type) {
    case D3DDECLTYPE_FLOAT1: out = {1, GL_FLOAT, GL_FALSE, 4}; return true;
    case D3DDECLTYPE_FLOAT2: out = {2, GL_FLOAT, GL_FALSE, 8}; return true;
    case D3DDECLTYPE_FLOAT3: out = {3, GL_FLOAT, GL_FALSE, 12}; return true;
    case D3DDECLTYPE_FLOAT4: out = {4, GL_FLOAT, GL_FALSE, 16}; return true;
    // GL_BGRA as the size, with normalized unsigned bytes, reads the bytes in memory order B, G,
    // R, A and hands the shader RGBA, which matches D3DCOLOR's little-endian layout.
    case D3DDECLTYPE_D3DCOLOR: out = {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4}; return true;
    // Not normalized: the shader sees the integers 0..255 as floats.
    case D3DDECLTYPE_UBYTE4: out = {4, GL_UNSIGNED_BYTE, GL_FALSE, 4}; return true;
    case D3DDECLTYPE_SHORT2: out = {2, GL_SHORT, GL_FALSE, 4}; return true;
    case D3DDECLTYPE_SHORT4: out = {4, GL_SHORT, GL_FALSE, 8}; return true;
    case D3DDECLTYPE_UBYTE4N: out = {4, GL_UNSIGNED_BYTE, GL_TRUE, 4}; return true;
    case D3DDECLTYPE_SHORT2N: out = {2, GL_SHORT, GL_TRUE, 4}; return true;
    case D3DDECLTYPE_SHORT4N: out = {4, GL_SHORT, GL_TRUE, 8}; return true;
    case D3DDECLTYPE_USHORT2N: out = {2, GL_UNSIGNED_SHORT, GL_TRUE, 4}; return true;
    case D3DDECLTYPE_USHORT4N: out = {4, GL_UNSIGNED_SHORT, GL_TRUE, 8}; return true;
    case D3DDECLTYPE_FLOAT16_2: out = {2, GL_HALF_FLOAT, GL_FALSE, 4}; return true;
    case D3DDECLTYPE_FLOAT16_4: out = {4, GL_HALF_FLOAT, GL_FALSE, 8}; return true;
    default: return false;
    }
}

// Vertices a draw of the given primitive count consumes, e.g. 10 triangles: 30 as a list, 12 as a
// strip or fan. An unknown type gives 0.
inline UINT VertexCount(D3DPRIMITIVETYPE type, UINT primitives)
{
    switch (type) {
    case D3DPT_POINTLIST: return primitives;
    case D3DPT_LINELIST: return primitives * 2;
    case D3DPT_LINESTRIP: return primitives + 1;
    case D3DPT_TRIANGLELIST: return primitives * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return primitives + 2;
    default: return 0;
    }
}

// The triangle list, like any unknown type, takes the default GL_TRIANGLES.
inline GLenum PrimitiveMode(D3DPRIMITIVETYPE type)
{
    switch (type) {
    case D3DPT_POINTLIST: return GL_POINTS;
    case D3DPT_LINELIST: return GL_LINES;
    case D3DPT_LINESTRIP: return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
    }
}

}  // namespace platform::d3d9::glconv
