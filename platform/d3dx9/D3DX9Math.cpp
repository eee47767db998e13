/*
 * Implements the D3DX math functions for vectors, matrices, quaternions, planes and colours. It
 * uses row vectors multiplied on the left of row-major matrices, so translation sits in the fourth
 * row and a product a*b applies a first, then b. Each function writes through its out pointer and
 * returns it, and most compute into a local first, so out may be the same object as an input. The
 * type operators go through D3DXMatrixMultiply and D3DXQuaternionMultiply, and the composite
 * builders (Transformation, Project, Unproject, YawPitchRoll) are built from the simpler builders.
 * Degenerate input is mostly absorbed: normalizing a zero length gives zero, while Inverse,
 * Unproject and PlaneIntersectLine return null.
 */
#include "platform/d3dx9/D3DX9Math.h"

#include "platform/d3d9/PixelFormat.h"

#include <algorithm>
#include <cmath>

// ---- Types ---------------------------------------------------------------------------------

D3DXMATRIX::D3DXMATRIX(const float* f)
{
    // Copies 16 floats in row order _11, _12 … _44, so f must point at no fewer than 16.
    std::copy(f, f + 16, &_11);
}

// Arguments are in row order, so f41..f43 carry a translation under this code's row-vector
// convention.
D3DXMATRIX::D3DXMATRIX(float f11, float f12, float f13, float f14, float f21, float f22, float f23, float f24,
                       float f31, float f32, float f33, float f34, float f41, float f42, float f43, float f44)
{
    _11 = f11; _12 = f12; _13 = f13; _14 = f14;
    _21 = f21; _22 = f22; _23 = f23; _24 = f24;
    _31 = f31; _32 = f32; _33 = f33; _34 = f34;
    _41 = f41; _42 = f42; _43 = f43; _44 = f44;
}

// D3DXMatrixMultiply builds its product in a temporary before storing it, so passing this as both
// output and input works. The result is this * other, which applies this first and then other to a
// row vector.
D3DXMATRIX& D3DXMATRIX::operator*=(const D3DXMATRIX& other) { D3DXMatrixMultiply(this, this, &other); return *this; }

D3DXMATRIX& D3DXMATRIX::operator+=(const D3DXMATRIX& other)
{
    // Treats the 16 fields as one float array starting at _11, the same layout the array
    // constructor and Adjugate rely on.
    for (int i = 0; i < 16; ++i)
        (&_11)[i] += (&other._11)[i];
    return *this;
}

D3DXMATRIX& D3DXMATRIX::operator-=(const D3DXMATRIX& other)
{
    for (int i = 0; i < 16; ++i)
        (&_11)[i] -= (&other._11)[i];
    return *this;
}

D3DXMATRIX& D3DXMATRIX::operator*=(float f)
{
    for (int i = 0; i < 16; ++i)
        (&_11)[i] *= f;
    return *this;
}

// Multiplies by the reciprocal rather than dividing each element, so f of 0 yields infinities, or
// NaN where an element is 0.
D3DXMATRIX& D3DXMATRIX::operator/=(float f) { return *this *= 1.0f / f; }

D3DXMATRIX D3DXMATRIX::operator-() const { return *this * -1.0f; }

D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& other) const
{
    D3DXMATRIX r;
    D3DXMatrixMultiply(&r, this, &other);
    return r;
}

D3DXMATRIX D3DXMATRIX::operator+(const D3DXMATRIX& other) const { D3DXMATRIX r = *this; return r += other; }
D3DXMATRIX D3DXMATRIX::operator-(const D3DXMATRIX& other) const { D3DXMATRIX r = *this; return r -= other; }
D3DXMATRIX D3DXMATRIX::operator*(float f) const { D3DXMATRIX r = *this; return r *= f; }
D3DXMATRIX D3DXMATRIX::operator/(float f) const { D3DXMATRIX r = *this; return r /= f; }

// Exact float comparison: an element off by rounding, or any NaN, makes the matrices unequal.
// D3DXMatrixIsIdentity depends on this.
bool D3DXMATRIX::operator==(const D3DXMATRIX& other) const
{
    for (int i = 0; i < 16; ++i)
        if ((&_11)[i] != (&other._11)[i])
            return false;
    return true;
}

// The order follows D3DXQuaternionMultiply, so a *= q gives the rotation of a followed by q.
D3DXQUATERNION& D3DXQUATERNION::operator*=(const D3DXQUATERNION& q) { D3DXQuaternionMultiply(this, this, &q); return *this; }

D3DXQUATERNION D3DXQUATERNION::operator*(const D3DXQUATERNION& q) const
{
    D3DXQUATERNION r;
    D3DXQuaternionMultiply(&r, this, &q);
    return r;
}

// Unpacks an A8R8G8B8 value into 0..1 floats. For 0x80FF0000 this gives a = 128/255 ≈ 0.502, r = 1
// and g = b = 0.
D3DXCOLOR::D3DXCOLOR(DWORD argb)
{
    const float f = 1.0f / 255.0f;
    a = f * static_cast<float>((argb >> 24) & 0xFF);
    r = f * static_cast<float>((argb >> 16) & 0xFF);
    g = f * static_cast<float>((argb >> 8) & 0xFF);
    b = f * static_cast<float>(argb & 0xFF);
}

namespace {
// Clamps a channel to a byte with rounding: 0.5 gives 0.5*255+0.5 = 128, values at or above 1 give
// 255, and values at or below 0 give 0.
DWORD ToByte(float v)
{
    if (v >= 1.0f)
        return 0xFF;
    // Written as !(v > 0) so that NaN takes this branch and becomes 0 instead of reaching the
    // cast.
    if (!(v > 0.0f))
        return 0;
    return static_cast<DWORD>(v * 255.0f + 0.5f);
}
}  // namespace

// Packs the channels back in A R G B order. A byte value survives the round trip because
// 255*(n/255) + 0.5 truncates back to n.
D3DXCOLOR::operator DWORD() const { return (ToByte(a) << 24) | (ToByte(r) << 16) | (ToByte(g) << 8) | ToByte(b); }

// ---- 2D vectors ----------------------------------------------------------------------------

float D3DXVec2Length(const D3DXVECTOR2* v) { return std::sqrt(v->x * v->x + v->y * v->y); }
float D3DXVec2LengthSq(const D3DXVECTOR2* v) { return v->x * v->x + v->y * v->y; }
float D3DXVec2Dot(const D3DXVECTOR2* a, const D3DXVECTOR2* b) { return a->x * b->x + a->y * b->y; }
// Returns the z component of the 3D cross product of (a,0) and (b,0). For a = (1,0) and b = (0,1)
// it gives 1, and swapping them gives -1, so the sign tells which side of a the vector b lies on.
float D3DXVec2CCW(const D3DXVECTOR2* a, const D3DXVECTOR2* b) { return a->x * b->y - a->y * b->x; }

D3DXVECTOR2* D3DXVec2Add(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b) { *out = *a + *b; return out; }
D3DXVECTOR2* D3DXVec2Subtract(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b) { *out = *a - *b; return out; }

D3DXVECTOR2* D3DXVec2Minimize(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b)
{
    *out = {std::min(a->x, b->x), std::min(a->y, b->y)};
    return out;
}

D3DXVECTOR2* D3DXVec2Maximize(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b)
{
    *out = {std::max(a->x, b->x), std::max(a->y, b->y)};
    return out;
}

D3DXVECTOR2* D3DXVec2Scale(D3DXVECTOR2* out, const D3DXVECTOR2* v, float s) { *out = *v * s; return out; }

// s = 0 gives a and s = 1 gives b. An s outside 0..1 extrapolates, since nothing clamps it.
D3DXVECTOR2* D3DXVec2Lerp(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b, float s)
{
    *out = *a + s * (*b - *a);
    return out;
}

// A zero vector has no direction, so it comes back as zero instead of the NaNs a division by 0
// would give. The Vec3 and Vec4 versions do the same.
D3DXVECTOR2* D3DXVec2Normalize(D3DXVECTOR2* out, const D3DXVECTOR2* v)
{
    const float len = D3DXVec2Length(v);
    *out = len == 0.0f ? D3DXVECTOR2(0.0f, 0.0f) : *v / len;
    return out;
}

namespace {
// Cubic Hermite basis: h1 and h3 weight the end points, h2 and h4 the tangents. At s = 0 only h1
// is 1 and at s = 1 only h3 is 1; at s = 0.5 the weights are 0.5, 0.125, 0.5 and -0.125.
struct HermiteWeights {
    float h1, h2, h3, h4;
    explicit HermiteWeights(float s)
    {
        const float s2 = s * s, s3 = s2 * s;
        h1 = 2.0f * s3 - 3.0f * s2 + 1.0f;
        h2 = s3 - 2.0f * s2 + s;
        h3 = -2.0f * s3 + 3.0f * s2;
        h4 = s3 - s2;
    }
};

// Catmull-Rom curve through v1 and v2, with v0 and v3 setting the tangents. s = 0 returns v1, and
// s = 1 collapses to 0.5*(2*v2) = v2. V needs scalar multiplication on both sides, plus vector
// addition and subtraction.
template <class V>
V CatmullRom(const V& v0, const V& v1, const V& v2, const V& v3, float s)
{
    const float s2 = s * s, s3 = s2 * s;
    return 0.5f * (2.0f * v1 + (v2 - v0) * s + (2.0f * v0 - 5.0f * v1 + 4.0f * v2 - v3) * s2 +
                   (-1.0f * v0 + 3.0f * v1 - 3.0f * v2 + v3) * s3);
}
}  // namespace

// Uses the same weights as the 3D version, so both trace the same curve per component.
D3DXVECTOR2* D3DXVec2Hermite(D3DXVECTOR2* out, const D3DXVECTOR2* v1, const D3DXVECTOR2* t1, const D3DXVECTOR2* v2,
                             const D3DXVECTOR2* t2, float s)
{
    const HermiteWeights h(s);
    *out = h.h1 * *v1 + h.h2 * *t1 + h.h3 * *v2 + h.h4 * *t2;
    return out;
}

D3DXVECTOR2* D3DXVec2CatmullRom(D3DXVECTOR2* out, const D3DXVECTOR2* v0, const D3DXVECTOR2* v1,
                                const D3DXVECTOR2* v2, const D3DXVECTOR2* v3, float s)
{
    *out = CatmullRom(*v0, *v1, *v2, *v3, s);
    return out;
}

// f weights the edge toward v2 and g the edge toward v3: (f,g) = (0,0) gives v1, (1,0) gives v2
// and (0,1) gives v3.
D3DXVECTOR2* D3DXVec2BaryCentric(D3DXVECTOR2* out, const D3DXVECTOR2* v1, const D3DXVECTOR2* v2,
                                 const D3DXVECTOR2* v3, float f, float g)
{
    *out = *v1 + f * (*v2 - *v1) + g * (*v3 - *v1);
    return out;
}

// The vector is taken as (x, y, 0, 1): the third row of m never contributes and the fourth row
// adds the translation. w is returned without dividing by it.
D3DXVECTOR4* D3DXVec2Transform(D3DXVECTOR4* out, const D3DXVECTOR2* v, const D3DXMATRIX* m)
{
    const D3DXVECTOR4 r(v->x * m->_11 + v->y * m->_21 + m->_41, v->x * m->_12 + v->y * m->_22 + m->_42,
                        v->x * m->_13 + v->y * m->_23 + m->_43, v->x * m->_14 + v->y * m->_24 + m->_44);
    *out = r;
    return out;
}

// Divides by the w from the transform to get a projective result; a w of 0 gives infinities or
// NaN.
D3DXVECTOR2* D3DXVec2TransformCoord(D3DXVECTOR2* out, const D3DXVECTOR2* v, const D3DXMATRIX* m)
{
    D3DXVECTOR4 r;
    D3DXVec2Transform(&r, v, m);
    *out = {r.x / r.w, r.y / r.w};
    return out;
}

// Uses only the upper-left 2x2 block, so translation and projection are ignored, as a direction
// needs.
D3DXVECTOR2* D3DXVec2TransformNormal(D3DXVECTOR2* out, const D3DXVECTOR2* v, const D3DXMATRIX* m)
{
    *out = {v->x * m->_11 + v->y * m->_21, v->x * m->_12 + v->y * m->_22};
    return out;
}

// ---- 3D vectors ----------------------------------------------------------------------------

float D3DXVec3Length(const D3DXVECTOR3* v) { return std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z); }
float D3DXVec3LengthSq(const D3DXVECTOR3* v) { return v->x * v->x + v->y * v->y + v->z * v->z; }
float D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b) { return a->x * b->x + a->y * b->y + a->z * b->z; }

D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b)
{
    const D3DXVECTOR3 r(a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x);
    *out = r;
    return out;
}

D3DXVECTOR3* D3DXVec3Add(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) { *out = *a + *b; return out; }
D3DXVECTOR3* D3DXVec3Subtract(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) { *out = *a - *b; return out; }

D3DXVECTOR3* D3DXVec3Minimize(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b)
{
    *out = {std::min(a->x, b->x), std::min(a->y, b->y), std::min(a->z, b->z)};
    return out;
}

D3DXVECTOR3* D3DXVec3Maximize(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b)
{
    *out = {std::max(a->x, b->x), std::max(a->y, b->y), std::max(a->z, b->z)};
    return out;
}

D3DXVECTOR3* D3DXVec3Scale(D3DXVECTOR3* out, const D3DXVECTOR3* v, float s) { *out = *v * s; return out; }

D3DXVECTOR3* D3DXVec3Lerp(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b, float s)
{
    *out = *a + s * (*b - *a);
    return out;
}

D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v)
{
    const float len = D3DXVec3Length(v);
    *out = len == 0.0f ? D3DXVECTOR3(0.0f, 0.0f, 0.0f) : *v / len;
    return out;
}

D3DXVECTOR3* D3DXVec3Hermite(D3DXVECTOR3* out, const D3DXVECTOR3* v1, const D3DXVECTOR3* t1, const D3DXVECTOR3* v2,
                             const D3DXVECTOR3* t2, float s)
{
    const HermiteWeights h(s);
    *out = h.h1 * *v1 + h.h2 * *t1 + h.h3 * *v2 + h.h4 * *t2;
    return out;
}

D3DXVECTOR3* D3DXVec3CatmullRom(D3DXVECTOR3* out, const D3DXVECTOR3* v0, const D3DXVECTOR3* v1,
                                const D3DXVECTOR3* v2, const D3DXVECTOR3* v3, float s)
{
    *out = CatmullRom(*v0, *v1, *v2, *v3, s);
    return out;
}

D3DXVECTOR3* D3DXVec3BaryCentric(D3DXVECTOR3* out, const D3DXVECTOR3* v1, const D3DXVECTOR3* v2,
                                 const D3DXVECTOR3* v3, float f, float g)
{
    *out = *v1 + f * (*v2 - *v1) + g * (*v3 - *v1);
    return out;
}

// Same as the 2D case, with the point taken as (x, y, z, 1).
D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m)
{
    const D3DXVECTOR4 r(v->x * m->_11 + v->y * m->_21 + v->z * m->_31 + m->_41,
                        v->x * m->_12 + v->y * m->_22 + v->z * m->_32 + m->_42,
                        v->x * m->_13 + v->y * m->_23 + v->z * m->_33 + m->_43,
                        v->x * m->_14 + v->y * m->_24 + v->z * m->_34 + m->_44);
    *out = r;
    return out;
}

D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m)
{
    D3DXVECTOR4 r;
    D3DXVec3Transform(&r, v, m);
    *out = {r.x / r.w, r.y / r.w, r.z / r.w};
    return out;
}

// Uses the upper-left 3x3 only. For a non-uniformly scaled matrix, a surface normal would need the
// inverse transpose passed in.
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m)
{
    const D3DXVECTOR3 r(v->x * m->_11 + v->y * m->_21 + v->z * m->_31, v->x * m->_12 + v->y * m->_22 + v->z * m->_32,
                        v->x * m->_13 + v->y * m->_23 + v->z * m->_33);
    *out = r;
    return out;
}

namespace {
// Builds world * view * projection, treating each null pointer as identity; with only view set,
// the result is the view matrix itself.
D3DXMATRIX WorldViewProjection(const D3DXMATRIX* projection, const D3DXMATRIX* view, const D3DXMATRIX* world)
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    if (world)
        m = *world;
    if (view)
        m *= *view;
    if (projection)
        m *= *projection;
    return m;
}
}  // namespace

// The vertex goes through the combined matrix with a divide by w, giving normalized coordinates.
// When a viewport is given, x maps from -1..1 to X..X+Width, y is flipped so +1 lands on row Y,
// and z maps from 0..1 to MinZ..MaxZ. With Width 800, an x of 0 gives X + 400.
D3DXVECTOR3* D3DXVec3Project(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DVIEWPORT9* vp,
                             const D3DXMATRIX* projection, const D3DXMATRIX* view, const D3DXMATRIX* world)
{
    const D3DXMATRIX m = WorldViewProjection(projection, view, world);
    D3DXVECTOR3 r;
    D3DXVec3TransformCoord(&r, v, &m);
    if (vp) {
        r.x = static_cast<float>(vp->X) + (1.0f + r.x) * static_cast<float>(vp->Width) / 2.0f;
        r.y = static_cast<float>(vp->Y) + (1.0f - r.y) * static_cast<float>(vp->Height) / 2.0f;
        r.z = vp->MinZ + r.z * (vp->MaxZ - vp->MinZ);
    }
    *out = r;
    return out;
}

D3DXVECTOR3* D3DXVec3Unproject(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DVIEWPORT9* vp,
                               const D3DXMATRIX* projection, const D3DXMATRIX* view, const D3DXMATRIX* world)
{
    D3DXMATRIX m = WorldViewProjection(projection, view, world);
    // Inverse fills its own cofactor buffer before writing, so inverting m in place works. A
    // singular combination returns null and leaves out unwritten.
    if (!D3DXMatrixInverse(&m, nullptr, &m))
        return nullptr;
    D3DXVECTOR3 r = *v;
    // Reverses the viewport mapping of D3DXVec3Project, turning screen coordinates back into -1..1
    // for x and y and 0..1 for z. A zero width, height or depth range divides by zero.
    if (vp) {
        r.x = 2.0f * (r.x - static_cast<float>(vp->X)) / static_cast<float>(vp->Width) - 1.0f;
        r.y = 1.0f - 2.0f * (r.y - static_cast<float>(vp->Y)) / static_cast<float>(vp->Height);
        r.z = (r.z - vp->MinZ) / (vp->MaxZ - vp->MinZ);
    }
    // The divide by w inside TransformCoord undoes the perspective divide that Project applied.
    D3DXVec3TransformCoord(out, &r, &m);
    return out;
}

// ---- 4D vectors ----------------------------------------------------------------------------

float D3DXVec4Length(const D3DXVECTOR4* v) { return std::sqrt(D3DXVec4LengthSq(v)); }
float D3DXVec4LengthSq(const D3DXVECTOR4* v) { return v->x * v->x + v->y * v->y + v->z * v->z + v->w * v->w; }
float D3DXVec4Dot(const D3DXVECTOR4* a, const D3DXVECTOR4* b) { return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w; }
D3DXVECTOR4* D3DXVec4Add(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b) { *out = *a + *b; return out; }
D3DXVECTOR4* D3DXVec4Subtract(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b) { *out = *a - *b; return out; }

D3DXVECTOR4* D3DXVec4Minimize(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b)
{
    *out = {std::min(a->x, b->x), std::min(a->y, b->y), std::min(a->z, b->z), std::min(a->w, b->w)};
    return out;
}

D3DXVECTOR4* D3DXVec4Maximize(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b)
{
    *out = {std::max(a->x, b->x), std::max(a->y, b->y), std::max(a->z, b->z), std::max(a->w, b->w)};
    return out;
}

D3DXVECTOR4* D3DXVec4Scale(D3DXVECTOR4* out, const D3DXVECTOR4* v, float s) { *out = *v * s; return out; }

D3DXVECTOR4* D3DXVec4Lerp(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b, float s)
{
    *out = *a + s * (*b - *a);
    return out;
}

// Four-dimensional cross product, orthogonal to v1, v2 and v3. a..f are the six 2x2 minors of v2
// and v3, and each component is a 3x3 determinant expanded along v1 with alternating signs.
D3DXVECTOR4* D3DXVec4Cross(D3DXVECTOR4* out, const D3DXVECTOR4* v1, const D3DXVECTOR4* v2, const D3DXVECTOR4* v3)
{
    const float a = v2->x * v3->y - v2->y * v3->x;
    const float b = v2->x * v3->z - v2->z * v3->x;
    const float c = v2->x * v3->w - v2->w * v3->x;
    const float d = v2->y * v3->z - v2->z * v3->y;
    const float e = v2->y * v3->w - v2->w * v3->y;
    const float f = v2->z * v3->w - v2->w * v3->z;
    const D3DXVECTOR4 r(v1->y * f - v1->z * e + v1->w * d, -(v1->x * f - v1->z * c + v1->w * b),
                        v1->x * e - v1->y * c + v1->w * a, -(v1->x * d - v1->y * b + v1->z * a));
    *out = r;
    return out;
}

D3DXVECTOR4* D3DXVec4Normalize(D3DXVECTOR4* out, const D3DXVECTOR4* v)
{
    const float len = D3DXVec4Length(v);
    *out = len == 0.0f ? D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f) : *v / len;
    return out;
}

// Full 4x4 product with the vector as a row, w included.
D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m)
{
    const D3DXVECTOR4 r(v->x * m->_11 + v->y * m->_21 + v->z * m->_31 + v->w * m->_41,
                        v->x * m->_12 + v->y * m->_22 + v->z * m->_32 + v->w * m->_42,
                        v->x * m->_13 + v->y * m->_23 + v->z * m->_33 + v->w * m->_43,
                        v->x * m->_14 + v->y * m->_24 + v->z * m->_34 + v->w * m->_44);
    *out = r;
    return out;
}

// ---- Matrices ------------------------------------------------------------------------------

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out)
{
    *out = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return out;
}

// Uses the exact comparison of operator==, so -0.0 still counts as 0 but any rounding residue
// makes the test fail.
BOOL D3DXMatrixIsIdentity(const D3DXMATRIX* m)
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    return *m == identity;
}

namespace {

// Cofactors of the transposed matrix (the adjugate) and the determinant, in float as D3DX works.
float Adjugate(const float* m, float* inv)
{
    // The sixteen entries of m are _11.._44 in row order. Each inv[k] is a signed 3x3 minor,
    // placed so that inv is already the transpose of the cofactor matrix.
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // Expands the determinant along the first row, reusing the cofactors already in inv[0],
    // inv[4], inv[8] and inv[12]; for the identity this gives 1*1 = 1.
    return m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
}

}  // namespace

// Computes the full adjugate only for the determinant it returns; the cofactors are discarded.
float D3DXMatrixDeterminant(const D3DXMATRIX* m)
{
    float inv[16];
    return Adjugate(&m->_11, inv);
}

// The inverse is the adjugate divided by the determinant. The determinant is stored first, so the
// caller gets it even when the inversion fails.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m)
{
    float inv[16];
    const float det = Adjugate(&m->_11, inv);
    if (determinant)
        *determinant = det;
    // A zero, infinite or NaN determinant returns null and leaves out as it was. A nearly singular
    // matrix still passes and may produce very large values.
    if (det == 0.0f || !std::isfinite(det))
        return nullptr;
    // Takes the reciprocal once and multiplies. out may be m because the cofactors are already
    // held in inv.
    const float scale = 1.0f / det;
    for (int i = 0; i < 16; ++i)
        (&out->_11)[i] = inv[i] * scale;
    return out;
}

// Built in a temporary, because writing straight into out would overwrite elements still to be
// read when out is m.
D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m)
{
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = m->m[j][i];
    *out = r;
    return out;
}

// Row-by-column product out = a * b. Row i of a is cached in locals and the result goes to r, so
// out may be either input. A translation T times a rotation R moves a row vector first and then
// rotates it.
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b)
{
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i) {
        const float a0 = a->m[i][0], a1 = a->m[i][1], a2 = a->m[i][2], a3 = a->m[i][3];
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a0 * b->m[0][j] + a1 * b->m[1][j] + a2 * b->m[2][j] + a3 * b->m[3][j];
    }
    *out = r;
    return out;
}

// Gives (a*b)^T. Multiply has finished reading a and b before Transpose runs, so out may be one of
// them.
D3DXMATRIX* D3DXMatrixMultiplyTranspose(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b)
{
    D3DXMatrixMultiply(out, a, b);
    return D3DXMatrixTranspose(out, out);
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz)
{
    *out = D3DXMATRIX(sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1);
    return out;
}

// The translation sits in the fourth row, which a row vector (x,y,z,1) picks up through its w of
// 1.
D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z)
{
    *out = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1);
    return out;
}

// Angles are in radians. With row vectors, a quarter turn (π/2) sends (0,1,0) to (0,0,1).
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle)
{
    const float s = std::sin(angle), c = std::cos(angle);
    *out = D3DXMATRIX(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
    return out;
}

// A quarter turn sends (0,0,1) to (1,0,0) and (1,0,0) to (0,0,-1).
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle)
{
    const float s = std::sin(angle), c = std::cos(angle);
    *out = D3DXMATRIX(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
    return out;
}

// A quarter turn sends (1,0,0) to (0,1,0).
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle)
{
    const float s = std::sin(angle), c = std::cos(angle);
    *out = D3DXMATRIX(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return out;
}

// Axis-angle matrix written for row vectors. The axis is normalized first, so any nonzero length
// works; a zero axis leaves only cos(angle) on the diagonal.
D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, float angle)
{
    D3DXVECTOR3 n;
    D3DXVec3Normalize(&n, axis);
    const float s = std::sin(angle), c = std::cos(angle), t = 1.0f - c;
    *out = D3DXMATRIX(t * n.x * n.x + c, t * n.x * n.y + s * n.z, t * n.x * n.z - s * n.y, 0,
                      t * n.y * n.x - s * n.z, t * n.y * n.y + c, t * n.y * n.z + s * n.x, 0,
                      t * n.z * n.x + s * n.y, t * n.z * n.y - s * n.x, t * n.z * n.z + c, 0, 0, 0, 0, 1);
    return out;
}

// Expects a unit quaternion; nothing here normalizes q, so a scaled quaternion gives a matrix that
// is no longer a pure rotation.
D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q)
{
    const float x = q->x, y = q->y, z = q->z, w = q->w;
    *out = D3DXMATRIX(1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0,
                      2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0,
                      2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0, 0, 0, 0, 1);
    return out;
}

// Row vectors apply the factors left to right, so roll about Z comes first, then pitch about X,
// then yaw about Y.
D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll)
{
    D3DXMATRIX r, p, y;
    D3DXMatrixRotationZ(&r, roll);
    D3DXMatrixRotationX(&p, pitch);
    D3DXMatrixRotationY(&y, yaw);
    *out = r * p * y;
    return out;
}

// Each null argument drops its factors. The chain is multiplied onto m left to right, so the
// earliest factor acts on the vector first. Scaling happens in a frame moved to scalingCenter and
// turned by scalingRotation, followed by rotation about rotationCenter and then translation.
D3DXMATRIX* D3DXMatrixTransformation(D3DXMATRIX* out, const D3DXVECTOR3* scalingCenter,
                                     const D3DXQUATERNION* scalingRotation, const D3DXVECTOR3* scaling,
                                     const D3DXVECTOR3* rotationCenter, const D3DXQUATERNION* rotation,
                                     const D3DXVECTOR3* translation)
{
    // Msc^-1 * Msr^-1 * Ms * Msr * Msc * Mrc^-1 * Mr * Mrc * Mt
    D3DXMATRIX m, t;
    D3DXMatrixIdentity(&m);
    if (scalingCenter) {
        D3DXMatrixTranslation(&t, -scalingCenter->x, -scalingCenter->y, -scalingCenter->z);
        m *= t;
    }
    D3DXMATRIX sr, srInverse;
    D3DXMatrixIdentity(&sr);
    if (scalingRotation) {
        D3DXMatrixRotationQuaternion(&sr, scalingRotation);
        D3DXMatrixTranspose(&srInverse, &sr);  // a pure rotation's inverse is its transpose
        m *= srInverse;
    }
    if (scaling) {
        D3DXMatrixScaling(&t, scaling->x, scaling->y, scaling->z);
        m *= t;
    }
    // sr holds a rotation only when scalingRotation exists. This step reapplies the rotation
    // undone above, so the scale acts along the turned axes.
    if (scalingRotation)
        m *= sr;
    if (scalingCenter) {
        D3DXMatrixTranslation(&t, scalingCenter->x, scalingCenter->y, scalingCenter->z);
        m *= t;
    }
    if (rotationCenter) {
        D3DXMatrixTranslation(&t, -rotationCenter->x, -rotationCenter->y, -rotationCenter->z);
        m *= t;
    }
    if (rotation) {
        D3DXMatrixRotationQuaternion(&t, rotation);
        m *= t;
    }
    if (rotationCenter) {
        D3DXMatrixTranslation(&t, rotationCenter->x, rotationCenter->y, rotationCenter->z);
        m *= t;
    }
    if (translation) {
        D3DXMatrixTranslation(&t, translation->x, translation->y, translation->z);
        m *= t;
    }
    *out = m;
    return out;
}

// Promotes the 2D inputs to 3D with a z scale of 1 and z offsets of 0, and turns both angles into
// quaternions about Z. Every pointer passed on is non-null, so absent 2D inputs become explicit
// identity factors rather than skipped ones, which gives the same matrix.
D3DXMATRIX* D3DXMatrixTransformation2D(D3DXMATRIX* out, const D3DXVECTOR2* scalingCenter, float scalingRotation,
                                       const D3DXVECTOR2* scaling, const D3DXVECTOR2* rotationCenter, float rotation,
                                       const D3DXVECTOR2* translation)
{
    const D3DXVECTOR3 sc = scalingCenter ? D3DXVECTOR3(scalingCenter->x, scalingCenter->y, 0) : D3DXVECTOR3(0, 0, 0);
    const D3DXVECTOR3 s = scaling ? D3DXVECTOR3(scaling->x, scaling->y, 1) : D3DXVECTOR3(1, 1, 1);
    const D3DXVECTOR3 rc = rotationCenter ? D3DXVECTOR3(rotationCenter->x, rotationCenter->y, 0) : D3DXVECTOR3(0, 0, 0);
    const D3DXVECTOR3 t = translation ? D3DXVECTOR3(translation->x, translation->y, 0) : D3DXVECTOR3(0, 0, 0);
    const D3DXVECTOR3 zAxis(0, 0, 1);
    D3DXQUATERNION sr, r;
    D3DXQuaternionRotationAxis(&sr, &zAxis, scalingRotation);
    D3DXQuaternionRotationAxis(&r, &zAxis, rotation);
    return D3DXMatrixTransformation(out, &sc, &sr, &s, &rc, &r, &t);
}

// Uniform scale with no scaling centre or scaling rotation. The remaining pointers keep
// D3DXMatrixTransformation's rule that null means skip.
D3DXMATRIX* D3DXMatrixAffineTransformation(D3DXMATRIX* out, float scaling, const D3DXVECTOR3* rotationCenter,
                                           const D3DXQUATERNION* rotation, const D3DXVECTOR3* translation)
{
    const D3DXVECTOR3 s(scaling, scaling, scaling);
    return D3DXMatrixTransformation(out, nullptr, nullptr, &s, rotationCenter, rotation, translation);
}

namespace {
// Builds the view matrix from an orthonormal basis: z is the view direction, x = up × z and y = z
// × x. The axes go in as columns and the fourth row holds -dot(axis, eye), so eye maps to the
// origin. An up parallel to the view direction makes x zero and the matrix degenerate.
D3DXMATRIX* LookAt(D3DXMATRIX* out, const D3DXVECTOR3& eye, const D3DXVECTOR3& zDirection, const D3DXVECTOR3& up)
{
    D3DXVECTOR3 z, x, y;
    D3DXVec3Normalize(&z, &zDirection);
    D3DXVec3Cross(&x, &up, &z);
    D3DXVec3Normalize(&x, &x);
    D3DXVec3Cross(&y, &z, &x);
    *out = D3DXMATRIX(x.x, y.x, z.x, 0, x.y, y.y, z.y, 0, x.z, y.z, z.z, 0, -D3DXVec3Dot(&x, &eye),
                      -D3DXVec3Dot(&y, &eye), -D3DXVec3Dot(&z, &eye), 1);
    return out;
}
}  // namespace

// Left-handed: the camera looks along +z toward at.
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at, const D3DXVECTOR3* up)
{
    return LookAt(out, *eye, *at - *eye, *up);
}

// Right-handed: z points from at back to the eye, so the camera looks down -z.
D3DXMATRIX* D3DXMatrixLookAtRH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at, const D3DXVECTOR3* up)
{
    return LookAt(out, *eye, *eye - *at, *up);
}

// w and h are the view volume's size at the near plane. Depth becomes z*zf/(zf-zn) + zn*zf/(zn-zf)
// and w becomes z, so after the divide z = zn lands on 0 and z = zf on 1. With zn 1 and zf 100,
// _33 is 100/99 and _43 is -100/99.
D3DXMATRIX* D3DXMatrixPerspectiveLH(D3DXMATRIX* out, float w, float h, float zn, float zf)
{
    *out = D3DXMATRIX(2 * zn / w, 0, 0, 0, 0, 2 * zn / h, 0, 0, 0, 0, zf / (zf - zn), 1, 0, 0, zn * zf / (zn - zf), 0);
    return out;
}

// Right-handed: w becomes -z, so a point at z = -zn maps to depth 0 and one at z = -zf maps to 1.
D3DXMATRIX* D3DXMatrixPerspectiveRH(D3DXMATRIX* out, float w, float h, float zn, float zf)
{
    *out = D3DXMATRIX(2 * zn / w, 0, 0, 0, 0, 2 * zn / h, 0, 0, 0, 0, zf / (zn - zf), -1, 0, 0, zn * zf / (zn - zf), 0);
    return out;
}

// yScale = cot(fovy/2), with fovy in radians. A fovy of π/2 gives 1, and an aspect (width over
// height) of 16/9 then gives xScale 0.5625. The depth terms match D3DXMatrixPerspectiveLH.
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovy, float aspect, float zn, float zf)
{
    const float yScale = 1.0f / std::tan(fovy / 2.0f);
    const float xScale = yScale / aspect;
    *out = D3DXMATRIX(xScale, 0, 0, 0, 0, yScale, 0, 0, 0, 0, zf / (zf - zn), 1, 0, 0, -zn * zf / (zf - zn), 0);
    return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveFovRH(D3DXMATRIX* out, float fovy, float aspect, float zn, float zf)
{
    const float yScale = 1.0f / std::tan(fovy / 2.0f);
    const float xScale = yScale / aspect;
    *out = D3DXMATRIX(xScale, 0, 0, 0, 0, yScale, 0, 0, 0, 0, zf / (zn - zf), -1, 0, 0, zn * zf / (zn - zf), 0);
    return out;
}

// The (l+r)/(l-r) and (t+b)/(b-t) terms sit in the third row, so they scale with z. After the
// divide by w = z, they shift the off-centre window back to -1..1; x at the left edge l*z/zn comes
// out as -1.
D3DXMATRIX* D3DXMatrixPerspectiveOffCenterLH(D3DXMATRIX* out, float l, float r, float b, float t, float zn, float zf)
{
    *out = D3DXMATRIX(2 * zn / (r - l), 0, 0, 0, 0, 2 * zn / (t - b), 0, 0, (l + r) / (l - r), (t + b) / (b - t),
                      zf / (zf - zn), 1, 0, 0, zn * zf / (zn - zf), 0);
    return out;
}

// The offset signs flip relative to LH because w becomes -z.
D3DXMATRIX* D3DXMatrixPerspectiveOffCenterRH(D3DXMATRIX* out, float l, float r, float b, float t, float zn, float zf)
{
    *out = D3DXMATRIX(2 * zn / (r - l), 0, 0, 0, 0, 2 * zn / (t - b), 0, 0, (l + r) / (r - l), (t + b) / (t - b),
                      zf / (zn - zf), -1, 0, 0, zn * zf / (zn - zf), 0);
    return out;
}

// Orthographic, so there is no divide and w stays 1. Depth is (z - zn)/(zf - zn), which is 0 at
// the near plane and 1 at the far one; a w of 800 maps x from -400..400 to -1..1.
D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* out, float w, float h, float zn, float zf)
{
    *out = D3DXMATRIX(2 / w, 0, 0, 0, 0, 2 / h, 0, 0, 0, 0, 1 / (zf - zn), 0, 0, 0, zn / (zn - zf), 1);
    return out;
}

// Depth is (z + zn)/(zn - zf), so z = -zn gives 0 and z = -zf gives 1.
D3DXMATRIX* D3DXMatrixOrthoRH(D3DXMATRIX* out, float w, float h, float zn, float zf)
{
    *out = D3DXMATRIX(2 / w, 0, 0, 0, 0, 2 / h, 0, 0, 0, 0, 1 / (zn - zf), 0, 0, 0, zn / (zn - zf), 1);
    return out;
}

// x' = (2x - l - r)/(r - l), so x = l gives -1 and x = r gives 1; y works the same way with b and
// t.
D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* out, float l, float r, float b, float t, float zn, float zf)
{
    *out = D3DXMATRIX(2 / (r - l), 0, 0, 0, 0, 2 / (t - b), 0, 0, 0, 0, 1 / (zf - zn), 0, (l + r) / (l - r),
                      (t + b) / (b - t), zn / (zn - zf), 1);
    return out;
}

// Only the depth row differs from the LH version, mapping z = -zn to 0 and z = -zf to 1.
D3DXMATRIX* D3DXMatrixOrthoOffCenterRH(D3DXMATRIX* out, float l, float r, float b, float t, float zn, float zf)
{
    *out = D3DXMATRIX(2 / (r - l), 0, 0, 0, 0, 2 / (t - b), 0, 0, 0, 0, 1 / (zn - zf), 0, (l + r) / (l - r),
                      (t + b) / (b - t), zn / (zn - zf), 1);
    return out;
}

D3DXMATRIX* D3DXMatrixShadow(D3DXMATRIX* out, const D3DXVECTOR4* light, const D3DXPLANE* plane)
{
    // v' = (P.L) v - (v.P) L keeps every point on the plane, on the line from the light.
    D3DXPLANE p;
    // The light is homogeneous: a w of 0 casts parallel shadows along (x,y,z), and a w of 1 casts
    // from the point (x,y,z).
    D3DXPlaneNormalize(&p, plane);
    const float pl[4] = {p.a, p.b, p.c, p.d};
    const float l[4] = {light->x, light->y, light->z, light->w};
    const float dot = p.a * l[0] + p.b * l[1] + p.c * l[2] + p.d * l[3];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out->m[i][j] = (i == j ? dot : 0.0f) - pl[i] * l[j];
    return out;
}

// Mirrors across the normalized plane, v' = v - 2(v·n + d)n. For the plane y = 0, given as
// (0,1,0,0), the matrix only negates y.
D3DXMATRIX* D3DXMatrixReflect(D3DXMATRIX* out, const D3DXPLANE* plane)
{
    D3DXPLANE p;
    D3DXPlaneNormalize(&p, plane);
    const float a = p.a, b = p.b, c = p.c, d = p.d;
    *out = D3DXMATRIX(1 - 2 * a * a, -2 * b * a, -2 * c * a, 0, -2 * a * b, 1 - 2 * b * b, -2 * c * b, 0,
                      -2 * a * c, -2 * b * c, 1 - 2 * c * c, 0, -2 * a * d, -2 * b * d, -2 * c * d, 1);
    return out;
}

HRESULT D3DXMatrixDecompose(D3DXVECTOR3* outScale, D3DXQUATERNION* outRotation, D3DXVECTOR3* outTranslation,
                            const D3DXMATRIX* m)
{
    // The row lengths of the upper 3x3 are the scale factors and the fourth row is the
    // translation. For S*R with S scaling x by 2, row 1 has length 2.
    const D3DXVECTOR3 row1(m->_11, m->_12, m->_13), row2(m->_21, m->_22, m->_23), row3(m->_31, m->_32, m->_33);
    const D3DXVECTOR3 scale(D3DXVec3Length(&row1), D3DXVec3Length(&row2), D3DXVec3Length(&row3));
    if (outTranslation)
        *outTranslation = {m->_41, m->_42, m->_43};
    if (outScale)
        *outScale = scale;
    // Scale and translation are already written when a zero-length row makes the rotation
    // impossible to recover; outRotation is then left untouched.
    if (scale.x == 0.0f || scale.y == 0.0f || scale.z == 0.0f)
        return D3DERR_INVALIDCALL;
    // Dividing each row by its length leaves the pure rotation that D3DXQuaternionRotationMatrix
    // converts.
    D3DXMATRIX rotation(row1.x / scale.x, row1.y / scale.x, row1.z / scale.x, 0, row2.x / scale.y, row2.y / scale.y,
                        row2.z / scale.y, 0, row3.x / scale.z, row3.y / scale.z, row3.z / scale.z, 0, 0, 0, 0, 1);
    if (outRotation)
        D3DXQuaternionRotationMatrix(outRotation, &rotation);
    return D3D_OK;
}

// ---- Quaternions ---------------------------------------------------------------------------

float D3DXQuaternionLength(const D3DXQUATERNION* q) { return std::sqrt(D3DXQuaternionLengthSq(q)); }
float D3DXQuaternionLengthSq(const D3DXQUATERNION* q) { return q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w; }
float D3DXQuaternionDot(const D3DXQUATERNION* a, const D3DXQUATERNION* b)
{
    return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}

D3DXQUATERNION* D3DXQuaternionIdentity(D3DXQUATERNION* out)
{
    *out = {0, 0, 0, 1};
    return out;
}

BOOL D3DXQuaternionIsIdentity(const D3DXQUATERNION* q) { return q->x == 0 && q->y == 0 && q->z == 0 && q->w == 1; }

D3DXQUATERNION* D3DXQuaternionConjugate(D3DXQUATERNION* out, const D3DXQUATERNION* q)
{
    *out = {-q->x, -q->y, -q->z, q->w};
    return out;
}

// The axis is the raw vector part, not normalized; for a unit quaternion its length is
// sin(angle/2). w is clamped so that rounding just past ±1 still gives acos a valid argument
// instead of NaN.
void D3DXQuaternionToAxisAngle(const D3DXQUATERNION* q, D3DXVECTOR3* axis, float* angle)
{
    if (axis)
        *axis = {q->x, q->y, q->z};
    if (angle)
        *angle = 2.0f * std::acos(std::clamp(q->w, -1.0f, 1.0f));
}

// Picks the branch with the largest square root: positive trace, or else the biggest diagonal
// element. This keeps s from becoming small for a rotation matrix. The identity takes the first
// branch with s = 4 and yields (0,0,0,1).
D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* out, const D3DXMATRIX* m)
{
    const float trace = m->_11 + m->_22 + m->_33;
    D3DXQUATERNION q;
    if (trace > 0.0f) {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        q = {(m->_23 - m->_32) / s, (m->_31 - m->_13) / s, (m->_12 - m->_21) / s, 0.25f * s};
    } else if (m->_11 > m->_22 && m->_11 > m->_33) {
        const float s = std::sqrt(1.0f + m->_11 - m->_22 - m->_33) * 2.0f;
        q = {0.25f * s, (m->_12 + m->_21) / s, (m->_13 + m->_31) / s, (m->_23 - m->_32) / s};
    } else if (m->_22 > m->_33) {
        const float s = std::sqrt(1.0f + m->_22 - m->_11 - m->_33) * 2.0f;
        q = {(m->_12 + m->_21) / s, 0.25f * s, (m->_23 + m->_32) / s, (m->_31 - m->_13) / s};
    } else {
        const float s = std::sqrt(1.0f + m->_33 - m->_11 - m->_22) * 2.0f;
        q = {(m->_13 + m->_31) / s, (m->_23 + m->_32) / s, 0.25f * s, (m->_12 - m->_21) / s};
    }
    *out = q;
    return out;
}

// The axis is normalized, so its length does not matter. A unit quaternion holds (sin(θ/2)·axis,
// cos(θ/2)); a zero axis yields (0,0,0,cos(angle/2)).
D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* out, const D3DXVECTOR3* axis, float angle)
{
    D3DXVECTOR3 n;
    D3DXVec3Normalize(&n, axis);
    const float s = std::sin(angle / 2.0f);
    *out = {n.x * s, n.y * s, n.z * s, std::cos(angle / 2.0f)};
    return out;
}

// Multiply applies its first argument's rotation first, so this gives roll, then pitch, then yaw,
// matching D3DXMatrixRotationYawPitchRoll.
D3DXQUATERNION* D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* out, float yaw, float pitch, float roll)
{
    const D3DXVECTOR3 xAxis(1, 0, 0), yAxis(0, 1, 0), zAxis(0, 0, 1);
    D3DXQUATERNION qr, qp, qy;
    D3DXQuaternionRotationAxis(&qr, &zAxis, roll);
    D3DXQuaternionRotationAxis(&qp, &xAxis, pitch);
    D3DXQuaternionRotationAxis(&qy, &yAxis, yaw);
    *out = qr * qp * qy;
    return out;
}

// With q1 on the right, the result rotates by q1 and then by q2, the same order as
// D3DXMatrixMultiply(a, b). r is built before the store, so out may be q1 or q2.
D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* out, const D3DXQUATERNION* q1, const D3DXQUATERNION* q2)
{
    // Hamilton product q2 * q1.
    const D3DXQUATERNION& p = *q2;
    const D3DXQUATERNION& q = *q1;
    const D3DXQUATERNION r(p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y, p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,
                           p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w, p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z);
    *out = r;
    return out;
}

// A zero quaternion stays zero instead of being divided by 0.
D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* out, const D3DXQUATERNION* q)
{
    const float len = D3DXQuaternionLength(q);
    *out = len == 0.0f ? D3DXQUATERNION(0, 0, 0, 0) : *q / len;
    return out;
}

// Conjugate divided by the squared length; for a unit quaternion this is just the conjugate. A
// zero length gives the zero quaternion.
D3DXQUATERNION* D3DXQuaternionInverse(D3DXQUATERNION* out, const D3DXQUATERNION* q)
{
    const float norm = D3DXQuaternionLengthSq(q);
    D3DXQUATERNION c;
    D3DXQuaternionConjugate(&c, q);
    *out = norm == 0.0f ? D3DXQUATERNION(0, 0, 0, 0) : c / norm;
    return out;
}

// For a unit quaternion (sin θ·axis, cos θ), returns (θ·axis, 0), where k = θ/sin θ rescales the
// vector part. When sin θ is under 1e-6, k is 1 and the vector part is kept as it is.
D3DXQUATERNION* D3DXQuaternionLn(D3DXQUATERNION* out, const D3DXQUATERNION* q)
{
    const float w = std::clamp(q->w, -1.0f, 1.0f);
    const float theta = std::acos(w);
    const float s = std::sin(theta);
    const float k = s > 1e-6f ? theta / s : 1.0f;
    *out = {q->x * k, q->y * k, q->z * k, 0.0f};
    return out;
}

// Inverse of Ln: θ is the vector part's length and the result is (sin θ/θ · v, cos θ). Near zero
// length the ratio is taken as 1, and the input's w is ignored.
D3DXQUATERNION* D3DXQuaternionExp(D3DXQUATERNION* out, const D3DXQUATERNION* q)
{
    const float theta = std::sqrt(q->x * q->x + q->y * q->y + q->z * q->z);
    const float k = theta > 1e-6f ? std::sin(theta) / theta : 1.0f;
    *out = {q->x * k, q->y * k, q->z * k, std::cos(theta)};
    return out;
}

// Interpolates along the shorter arc. A negative dot means q2 and -q2 give the same rotation, and
// flipping q2 avoids turning the long way round.
D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* q1, const D3DXQUATERNION* q2, float t)
{
    D3DXQUATERNION end = *q2;
    float dot = D3DXQuaternionDot(q1, q2);
    if (dot < 0.0f) {
        end = -end;
        dot = -dot;
    }
    float k0 = 1.0f - t, k1 = t;
    // When the two are nearly equal, sin θ is near zero, so the linear weights 1-t and t are kept
    // and the result is not renormalized. For orthogonal inputs (dot 0), θ = π/2 and t = 0.5 gives
    // both weights sin(π/4) ≈ 0.707.
    if (1.0f - dot > 1e-6f) {
        const float theta = std::acos(std::min(dot, 1.0f));
        const float s = std::sin(theta);
        k0 = std::sin((1.0f - t) * theta) / s;
        k1 = std::sin(t * theta) / s;
    }
    *out = k0 * *q1 + k1 * end;
    return out;
}

// Interpolates q1→c and a→b, then blends the two by 2t(1-t). That blend is 0 at both ends, so t =
// 0 returns q1 and t = 1 returns c.
D3DXQUATERNION* D3DXQuaternionSquad(D3DXQUATERNION* out, const D3DXQUATERNION* q1, const D3DXQUATERNION* a,
                                    const D3DXQUATERNION* b, const D3DXQUATERNION* c, float t)
{
    D3DXQUATERNION x, y;
    D3DXQuaternionSlerp(&x, q1, c, t);
    D3DXQuaternionSlerp(&y, a, b, t);
    return D3DXQuaternionSlerp(out, &x, &y, 2.0f * t * (1.0f - t));
}

// Moves f+g along q1→q2 and along q1→q3, then g/(f+g) between the two results. (1,0) gives q2 and
// (0,1) gives q3, possibly negated, which is the same rotation.
D3DXQUATERNION* D3DXQuaternionBaryCentric(D3DXQUATERNION* out, const D3DXQUATERNION* q1, const D3DXQUATERNION* q2,
                                          const D3DXQUATERNION* q3, float f, float g)
{
    // A zero sum would divide by zero in g/(f+g); with both weights at zero the answer is q1
    // anyway.
    if (f + g == 0.0f) {
        *out = *q1;
        return out;
    }
    D3DXQUATERNION x, y;
    D3DXQuaternionSlerp(&x, q1, q2, f + g);
    D3DXQuaternionSlerp(&y, q1, q3, f + g);
    return D3DXQuaternionSlerp(out, &x, &y, g / (f + g));
}

// ---- Planes --------------------------------------------------------------------------------

float D3DXPlaneDot(const D3DXPLANE* p, const D3DXVECTOR4* v) { return p->a * v->x + p->b * v->y + p->c * v->z + p->d * v->w; }
// The point is taken with w = 1, so for a normalized plane this is the signed distance from the
// plane.
float D3DXPlaneDotCoord(const D3DXPLANE* p, const D3DXVECTOR3* v) { return p->a * v->x + p->b * v->y + p->c * v->z + p->d; }
// Taken with w = 0, so d is left out, as for a direction.
float D3DXPlaneDotNormal(const D3DXPLANE* p, const D3DXVECTOR3* v) { return p->a * v->x + p->b * v->y + p->c * v->z; }

D3DXPLANE* D3DXPlaneScale(D3DXPLANE* out, const D3DXPLANE* p, float s)
{
    *out = *p * s;
    return out;
}

// Divides all four components by the normal's length, so d scales too and DotCoord becomes a true
// distance. A zero normal returns the zero plane.
D3DXPLANE* D3DXPlaneNormalize(D3DXPLANE* out, const D3DXPLANE* p)
{
    const float len = std::sqrt(p->a * p->a + p->b * p->b + p->c * p->c);
    *out = len == 0.0f ? D3DXPLANE(0, 0, 0, 0) : *p / len;
    return out;
}

// Finds the t where v1 + t(v2 - v1) meets the plane. t is not limited to 0..1, so the hit may lie
// beyond either end. For plane (0,1,0,0), v1 (0,2,0) and v2 (0,-2,0): dot is -4, t = -2/-4 = 0.5,
// and the hit is (0,0,0).
D3DXVECTOR3* D3DXPlaneIntersectLine(D3DXVECTOR3* out, const D3DXPLANE* p, const D3DXVECTOR3* v1, const D3DXVECTOR3* v2)
{
    const D3DXVECTOR3 direction = *v2 - *v1;
    const float dot = D3DXPlaneDotNormal(p, &direction);
    // A line parallel to the plane returns null and leaves out unwritten, even when the line lies
    // in the plane.
    if (dot == 0.0f)
        return nullptr;
    const float t = -D3DXPlaneDotCoord(p, v1) / dot;
    *out = *v1 + t * direction;
    return out;
}

// The normal is used as given, not normalized; d is chosen so that DotCoord of point is 0.
D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* out, const D3DXVECTOR3* point, const D3DXVECTOR3* normal)
{
    *out = {normal->x, normal->y, normal->z, -D3DXVec3Dot(point, normal)};
    return out;
}

// The normal comes from (v2-v1) × (v3-v1) and is normalized, so the winding sets which side is
// positive. Collinear points give a zero normal and the plane (0,0,0,0).
D3DXPLANE* D3DXPlaneFromPoints(D3DXPLANE* out, const D3DXVECTOR3* v1, const D3DXVECTOR3* v2, const D3DXVECTOR3* v3)
{
    const D3DXVECTOR3 e1 = *v2 - *v1, e2 = *v3 - *v1;
    D3DXVECTOR3 n;
    D3DXVec3Cross(&n, &e1, &e2);
    D3DXVec3Normalize(&n, &n);
    return D3DXPlaneFromPointNormal(out, v1, &n);
}

// Treats the plane as a row vector times m. For the plane to follow points moved by a matrix M, m
// must be the inverse transpose of M.
D3DXPLANE* D3DXPlaneTransform(D3DXPLANE* out, const D3DXPLANE* p, const D3DXMATRIX* m)
{
    const D3DXPLANE r(p->a * m->_11 + p->b * m->_21 + p->c * m->_31 + p->d * m->_41,
                      p->a * m->_12 + p->b * m->_22 + p->c * m->_32 + p->d * m->_42,
                      p->a * m->_13 + p->b * m->_23 + p->c * m->_33 + p->d * m->_43,
                      p->a * m->_14 + p->b * m->_24 + p->c * m->_34 + p->d * m->_44);
    *out = r;
    return out;
}

// ---- Colours -------------------------------------------------------------------------------

D3DXCOLOR* D3DXColorNegative(D3DXCOLOR* out, const D3DXCOLOR* c)
{
    *out = {1.0f - c->r, 1.0f - c->g, 1.0f - c->b, c->a};
    return out;
}

// Works component by component, alpha included, with no clamping, so values can leave 0..1.
D3DXCOLOR* D3DXColorAdd(D3DXCOLOR* out, const D3DXCOLOR* a, const D3DXCOLOR* b) { *out = *a + *b; return out; }
D3DXCOLOR* D3DXColorSubtract(D3DXCOLOR* out, const D3DXCOLOR* a, const D3DXCOLOR* b) { *out = *a - *b; return out; }
D3DXCOLOR* D3DXColorScale(D3DXCOLOR* out, const D3DXCOLOR* c, float s) { *out = *c * s; return out; }

// Channel-by-channel product, alpha included.
D3DXCOLOR* D3DXColorModulate(D3DXCOLOR* out, const D3DXCOLOR* a, const D3DXCOLOR* b)
{
    *out = {a->r * b->r, a->g * b->g, a->b * b->b, a->a * b->a};
    return out;
}

// s = 0 gives a and s = 1 gives b; alpha is interpolated too.
D3DXCOLOR* D3DXColorLerp(D3DXCOLOR* out, const D3DXCOLOR* a, const D3DXCOLOR* b, float s)
{
    *out = *a + s * (*b - *a);
    return out;
}

// grey is the luminance, with weights 0.2125, 0.7154 and 0.0721. s = 0 gives that grey, 1 leaves
// the colour, and above 1 oversaturates with no clamping; alpha is kept.
D3DXCOLOR* D3DXColorAdjustSaturation(D3DXCOLOR* out, const D3DXCOLOR* c, float s)
{
    const float grey = c->r * 0.2125f + c->g * 0.7154f + c->b * 0.0721f;
    *out = {grey + s * (c->r - grey), grey + s * (c->g - grey), grey + s * (c->b - grey), c->a};
    return out;
}

// Scales each channel's distance from 0.5: k = 0 gives mid-grey, k = 1 leaves the colour, and
// alpha is kept.
D3DXCOLOR* D3DXColorAdjustContrast(D3DXCOLOR* out, const D3DXCOLOR* c, float k)
{
    *out = {0.5f + k * (c->r - 0.5f), 0.5f + k * (c->g - 0.5f), 0.5f + k * (c->b - 0.5f), c->a};
    return out;
}

// Converts n floats to half precision one at a time through the d3d9 pixel-format helper; n = 0
// writes nothing.
D3DXFLOAT16* D3DXFloat32To16Array(D3DXFLOAT16* out, const float* in, UINT n)
{
    for (UINT i = 0; i < n; ++i)
        out[i].value = platform::d3d9::FloatToHalf(in[i]);
    return out;
}

// Converts in the other direction, using the matching helper of the same pair.
float* D3DXFloat16To32Array(float* out, const D3DXFLOAT16* in, UINT n)
{
    for (UINT i = 0; i < n; ++i)
        out[i] = platform::d3d9::HalfToFloat(in[i].value);
    return out;
}
