/*
 * Checks the math helpers against geometric facts rather than against stored tables. It covers
 * matrix inverses and determinants, the row-vector, left-handed rotation convention in which the
 * first factor of a product is applied first, and quaternions agreeing with the matrices built
 * from the same rotation. It also covers decomposition, projections into Direct3D clip space (x
 * and y from -1 to 1, z from 0 to 1), planes, vector helpers and colour conversion. The Near
 * overloads compare element by element within a tolerance and name the first difference, and
 * Transform runs points through TransformCoord, so results are divided by w.
 */
#include "platform/d3dx9/D3DX9Math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Tolerance for scalar results near 1, such as quaternion dot products.
constexpr float kEps = 1e-5f;

::testing::AssertionResult Near(const D3DXMATRIX& a, const D3DXMATRIX& b, float eps = 1e-4f)
{
    // Returns at the first element outside eps, so the message names one position and both values.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (std::fabs(a.m[i][j] - b.m[i][j]) > eps)
                return ::testing::AssertionFailure() << "differ at [" << i << "][" << j << "]: " << a.m[i][j]
                                                     << " vs " << b.m[i][j];
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Near(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float eps = 1e-4f)
{
    if (std::fabs(a.x - b.x) > eps || std::fabs(a.y - b.y) > eps || std::fabs(a.z - b.z) > eps)
        return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                             << b.y << ", " << b.z << ")";
    return ::testing::AssertionSuccess();
}

D3DXMATRIX Identity()
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// TransformCoord treats v as a point with w = 1 and divides the result by the resulting w, which
// the projection checks depend on.
D3DXVECTOR3 Transform(const D3DXVECTOR3& v, const D3DXMATRIX& m)
{
    D3DXVECTOR3 r;
    D3DXVec3TransformCoord(&r, &v, &m);
    return r;
}

TEST(D3DXMatrix, InverseTimesMatrixIsIdentity)
{
    D3DXMATRIX s, r, t, p, l;
    D3DXMatrixScaling(&s, 2, 3, 4);
    D3DXMatrixRotationYawPitchRoll(&r, 0.3f, -1.1f, 2.0f);
    D3DXMatrixTranslation(&t, 5, -6, 7);
    D3DXMatrixPerspectiveFovLH(&p, D3DX_PI / 3, 1.5f, 0.5f, 900.f);
    const D3DXVECTOR3 eye(3, 4, -5), at(0, 1, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&l, &eye, &at, &up);
    // The last matrix has no special structure, so the inverse is checked beyond scale, rotation
    // and translation.
    const D3DXMATRIX cases[] = {s, r, t, s * r * t, l * p, D3DXMATRIX(1, 2, 3, 4, 0, 1, 5, 6, 7, 0, 1, 8, 2, 3, 0, 1)};
    for (const D3DXMATRIX& m : cases) {
        D3DXMATRIX inv;
        float det = 0;
        ASSERT_NE(D3DXMatrixInverse(&inv, &det, &m), nullptr);
        // The tolerance scales with the determinant, since it can be far from 1 for the projection
        // cases.
        EXPECT_NEAR(det, D3DXMatrixDeterminant(&m), std::fabs(det) * 1e-5f);
        EXPECT_TRUE(Near(inv * m, Identity()));
        EXPECT_TRUE(Near(m * inv, Identity()));
    }
    float det = 0;
    // Output and input are the same matrix; the determinant returned is still the input's, 2 * 3 *
    // 4 = 24.
    D3DXMatrixInverse(&s, &det, &s);
    EXPECT_NEAR(det, 24.0f, 1e-4f) << "the determinant given is the input's";

    // A singular matrix has no inverse and leaves the output alone.
    D3DXMATRIX flat, out = Identity();
    D3DXMatrixScaling(&flat, 1, 0, 1);
    // A zero y scale makes the matrix singular: null is returned, det reads 0 and the identity
    // already in 'out' stays as it was.
    EXPECT_EQ(D3DXMatrixInverse(&out, &det, &flat), nullptr);
    EXPECT_EQ(det, 0.0f);
    EXPECT_TRUE(D3DXMatrixIsIdentity(&out));
}

TEST(D3DXMatrix, RotationsFollowRowVectorsLeftHanded)
{
    struct Case {
        const char* Name;
        D3DXMATRIX M;
        D3DXVECTOR3 In, Out;
    };
    D3DXMATRIX rx, ry, rz, axis, ypr;
    // A quarter turn about X sends +Y to +Z, as the first case checks.
    D3DXMatrixRotationX(&rx, D3DX_PI / 2);
    D3DXMatrixRotationY(&ry, D3DX_PI / 2);
    D3DXMatrixRotationZ(&rz, D3DX_PI / 2);
    const D3DXVECTOR3 diagonal(1, 1, 1);
    D3DXMatrixRotationAxis(&axis, &diagonal, 2 * D3DX_PI / 3);
    D3DXMatrixRotationYawPitchRoll(&ypr, D3DX_PI / 2, 0, 0);
    const Case cases[] = {
        {"X", rx, {0, 1, 0}, {0, 0, 1}},
        {"Y", ry, {0, 0, 1}, {1, 0, 0}},
        {"Z", rz, {1, 0, 0}, {0, 1, 0}},
        {"axis (1,1,1) by 120 degrees cycles the axes", axis, {1, 0, 0}, {0, 1, 0}},
        {"yaw is about Y", ypr, {0, 0, 1}, {1, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(Near(Transform(c.In, c.M), c.Out)) << c.Name;

    // Roll, then pitch, then yaw.
    D3DXMATRIX r, p, y, all;
    D3DXMatrixRotationZ(&r, 0.4f);
    D3DXMatrixRotationX(&p, -0.7f);
    D3DXMatrixRotationY(&y, 1.3f);
    D3DXMatrixRotationYawPitchRoll(&all, 1.3f, -0.7f, 0.4f);
    // Roll about Z, then pitch about X, then yaw about Y, as row vectors multiply from the left.
    EXPECT_TRUE(Near(all, r * p * y));

    // The multiply applies its first matrix first.
    D3DXMATRIX t, rt;
    D3DXMatrixTranslation(&t, 10, 0, 0);
    // rt = rz * t, so (1,0,0) first turns to (0,1,0) and then moves by 10 in x, giving (10,1,0).
    D3DXMatrixMultiply(&rt, &rz, &t);
    EXPECT_TRUE(Near(Transform({1, 0, 0}, rt), {10, 1, 0}));
}

TEST(D3DXQuaternion, AgreesWithMatrices)
{
    const D3DXVECTOR3 axis(0.3f, -0.5f, 0.8f);
    D3DXQUATERNION q;
    D3DXQuaternionRotationAxis(&q, &axis, 1.2f);
    D3DXMATRIX fromQ, fromAxis;
    D3DXMatrixRotationQuaternion(&fromQ, &q);
    D3DXMatrixRotationAxis(&fromAxis, &axis, 1.2f);
    EXPECT_TRUE(Near(fromQ, fromAxis));

    D3DXQUATERNION back;
    D3DXQuaternionRotationMatrix(&back, &fromQ);
    // q and -q are the same rotation, so only the dot product's magnitude is checked.
    EXPECT_NEAR(std::fabs(D3DXQuaternionDot(&back, &q)), 1.0f, kEps);

    // Multiply(q1, q2) is the rotation of q1 followed by q2, as M1 * M2 is.
    D3DXQUATERNION q2, product;
    D3DXQuaternionRotationYawPitchRoll(&q2, 0.5f, 0.2f, -0.9f);
    D3DXQuaternionMultiply(&product, &q, &q2);
    D3DXMATRIX m2, mp;
    D3DXMatrixRotationQuaternion(&m2, &q2);
    D3DXMatrixRotationQuaternion(&mp, &product);
    // The product's matrix must equal fromQ * m2, so quaternion products compose in the same order
    // as matrix products.
    EXPECT_TRUE(Near(mp, fromQ * m2));
    D3DXMATRIX ypr;
    D3DXMatrixRotationYawPitchRoll(&ypr, 0.5f, 0.2f, -0.9f);
    EXPECT_TRUE(Near(m2, ypr));

    // Slerp halfway from identity to 90 degrees about Z is 45 degrees, also when q2 is negated.
    const D3DXVECTOR3 z(0, 0, 1);
    D3DXQUATERNION identity, quarter, negated, half, expected;
    D3DXQuaternionIdentity(&identity);
    D3DXQuaternionRotationAxis(&quarter, &z, D3DX_PI / 2);
    D3DXQuaternionRotationAxis(&expected, &z, D3DX_PI / 4);
    negated = -quarter;
    for (const D3DXQUATERNION* end : {&quarter, &negated}) {
        D3DXQuaternionSlerp(&half, &identity, end, 0.5f);
        // The dot is compared with +1, not its magnitude, so halfway to the negated end must still
        // land on +expected rather than the long way round.
        EXPECT_NEAR(D3DXQuaternionDot(&half, &expected), 1.0f, kEps);
    }
}

TEST(D3DXMatrix, TransformationDecomposesBack)
{
    const D3DXVECTOR3 scale(2, 0.5f, 3), translation(-4, 5, 6), yAxis(0, 1, 0);
    D3DXQUATERNION rotation;
    D3DXQuaternionRotationYawPitchRoll(&rotation, 0.8f, -0.3f, 1.9f);
    D3DXMATRIX m;
    // The scaling centre, scaling rotation and rotation centre are null, leaving plain scale, then
    // rotation, then translation.
    D3DXMatrixTransformation(&m, nullptr, nullptr, &scale, nullptr, &rotation, &translation);
    D3DXVECTOR3 s, t;
    D3DXQUATERNION r;
    ASSERT_EQ(D3DXMatrixDecompose(&s, &r, &t, &m), D3D_OK);
    EXPECT_TRUE(Near(s, scale));
    EXPECT_TRUE(Near(t, translation));
    // Decompose may return either sign of the quaternion, so only the dot's magnitude is checked.
    EXPECT_NEAR(std::fabs(D3DXQuaternionDot(&r, &rotation)), 1.0f, kEps);
    D3DXMATRIX again;
    D3DXMatrixTransformation(&again, nullptr, nullptr, &s, nullptr, &r, &t);
    EXPECT_TRUE(Near(again, m));

    // A rotation about a centre keeps the centre in place.
    const D3DXVECTOR3 centre(1, 2, 3);
    D3DXQuaternionRotationAxis(&rotation, &yAxis, 1.0f);
    // Only a rotation about the centre, with no scale or translation, so the centre must map to
    // itself.
    D3DXMatrixTransformation(&m, nullptr, nullptr, nullptr, &centre, &rotation, nullptr);
    EXPECT_TRUE(Near(Transform(centre, m), centre));

    D3DXMATRIX flat;
    D3DXMatrixScaling(&flat, 1, 0, 1);
    // A zero scale on one axis cannot be decomposed and is refused.
    EXPECT_EQ(D3DXMatrixDecompose(&s, &r, &t, &flat), D3DERR_INVALIDCALL);
}

TEST(D3DXMatrix, ProjectionsMapTheirVolumeToDirect3DClipSpace)
{
    D3DXMATRIX p;
    // A 90-degree field of view has tan 45 = 1, so at depth 1 the view spans y of -1 to 1 and, at
    // aspect 2, x of -2 to 2.
    D3DXMatrixPerspectiveFovLH(&p, D3DX_PI / 2, 2.0f, 1.0f, 100.0f);
    EXPECT_TRUE(Near(Transform({0, 0, 1}, p), {0, 0, 0}));
    EXPECT_TRUE(Near(Transform({0, 0, 100}, p), {0, 0, 1}));
    EXPECT_TRUE(Near(Transform({2, 1, 1}, p), {1, 1, 0})) << "edge of a 90-degree, 2:1 frustum";

    // Width 20 and height 10 map x / 10 and y / 5 into -1..1, and depth 1..11 maps into 0..1.
    D3DXMatrixOrthoLH(&p, 20, 10, 1, 11);
    EXPECT_TRUE(Near(Transform({10, -5, 1}, p), {1, -1, 0}));
    EXPECT_TRUE(Near(Transform({0, 0, 11}, p), {0, 0, 1}));
    // Bottom 480 and top 0 flip y, so screen pixel (0,0) lands at clip (-1,1).
    D3DXMatrixOrthoOffCenterLH(&p, 0, 640, 480, 0, 0, 1);
    EXPECT_TRUE(Near(Transform({0, 0, 0}, p), {-1, 1, 0})) << "top-left of a screen-space projection";
    EXPECT_TRUE(Near(Transform({640, 480, 1}, p), {1, -1, 1}));
    D3DXMatrixPerspectiveOffCenterLH(&p, -1, 3, -2, 2, 1, 10);
    EXPECT_TRUE(Near(Transform({3, 2, 1}, p), {1, 1, 0}));
    // Right-handed projections look down -Z, so the far plane is at z = -3.
    D3DXMatrixOrthoRH(&p, 2, 2, 1, 3);
    EXPECT_TRUE(Near(Transform({0, 0, -3}, p), {0, 0, 1})) << "right-handed looks down -Z";

    const D3DXVECTOR3 eye(1, 2, 3), at(1, 2, 10), up(0, 1, 0);
    D3DXMATRIX view;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    EXPECT_TRUE(Near(Transform(eye, view), {0, 0, 0}));
    // Looking along +Z from z = 3, the target at z = 10 is 7 units ahead.
    EXPECT_TRUE(Near(Transform(at, view), {0, 0, 7}));
    EXPECT_TRUE(Near(Transform({2, 2, 3}, view), {1, 0, 0}));

    // Project and unproject are inverses through a viewport.
    const D3DVIEWPORT9 vp = {10, 20, 640, 480, 0, 1};
    D3DXMatrixPerspectiveFovLH(&p, D3DX_PI / 3, 4.0f / 3, 1, 50);
    const D3DXVECTOR3 point(1.5f, -2, 9);
    D3DXVECTOR3 screen, world;
    D3DXVec3Project(&screen, &point, &vp, &p, &view, nullptr);
    ASSERT_NE(D3DXVec3Unproject(&world, &screen, &vp, &p, &view, nullptr), nullptr);
    EXPECT_TRUE(Near(world, point, 1e-3f));
}

TEST(D3DXPlane, DistancesReflectionAndTransform)
{
    const D3DXVECTOR3 a(0, 2, 0), b(0, 2, 1), c(1, 2, 0);
    D3DXPLANE plane;
    // (b - a) = (0,0,1) and (c - a) = (1,0,0) cross to (0,1,0), giving the plane y - 2 = 0, so a
    // point at y = 7 lies 5 above it.
    D3DXPlaneFromPoints(&plane, &a, &b, &c);
    const D3DXVECTOR3 above(5, 7, -3);
    EXPECT_NEAR(D3DXPlaneDotCoord(&plane, &above), 5.0f, kEps) << "(b-a) x (c-a) points up: +Y";
    const D3DXVECTOR3 normal(0, 3, 4), point(0, 0, 5);
    // The normal (0,3,4) has length 5 and normalizes to (0,0.6,0.8); through (0,0,5) this gives d
    // = -0.8 * 5 = -4, the origin's value.
    D3DXPlaneFromPointNormal(&plane, &point, &normal);
    D3DXPlaneNormalize(&plane, &plane);
    const D3DXVECTOR3 origin(0, 0, 0);
    EXPECT_NEAR(D3DXPlaneDotCoord(&plane, &origin), -4.0f, kEps);

    D3DXPLANE floor(0, 1, 0, -1);  // y = 1
    D3DXMATRIX mirror;
    D3DXMatrixReflect(&mirror, &floor);
    // Reflecting in y = 1 sends y to 2 - y, so 3 becomes -1.
    EXPECT_TRUE(Near(Transform({1, 3, 2}, mirror), {1, -1, 2}));

    // Moving the plane y = 1 up by 4: transform with the inverse transpose.
    D3DXMATRIX move, inverse;
    D3DXMatrixTranslation(&move, 0, 4, 0);
    D3DXMatrixInverse(&inverse, nullptr, &move);
    // Planes transform by the inverse transpose of the point transform; the moved plane is y = 5,
    // which (3,5,-2) lies on.
    D3DXMatrixTranspose(&inverse, &inverse);
    D3DXPLANE moved;
    D3DXPlaneTransform(&moved, &floor, &inverse);
    const D3DXVECTOR3 onMoved(3, 5, -2);
    EXPECT_NEAR(D3DXPlaneDotCoord(&moved, &onMoved), 0.0f, kEps);

    D3DXVECTOR3 hit;
    const D3DXVECTOR3 from(0, 0, 0), to(2, 2, 0), along(1, 0, 0);
    // The line through the origin and (2,2,0) meets y = 1 at (1,1,0); the line along x is parallel
    // to the plane and gives null.
    ASSERT_NE(D3DXPlaneIntersectLine(&hit, &floor, &from, &to), nullptr);
    EXPECT_TRUE(Near(hit, {1, 1, 0}));
    EXPECT_EQ(D3DXPlaneIntersectLine(&hit, &floor, &from, &along), nullptr);

    // A shadow matrix puts points on the plane.
    const D3DXVECTOR4 light(2, 10, 1, 1);
    D3DXMATRIX shadow;
    D3DXMatrixShadow(&shadow, &light, &floor);
    // The shadow matrix projects points onto the floor, so after the divide by w the point must
    // sit at y = 1.
    const D3DXVECTOR3 shadowed = Transform({0.5f, 4, -1}, shadow);
    EXPECT_NEAR(shadowed.y, 1.0f, 1e-4f);
}

TEST(D3DXVector, NormalizeTransformAndSplines)
{
    const D3DXVECTOR3 zero(0, 0, 0), v(3, 0, 4);
    D3DXVECTOR3 n;
    // A zero vector normalizes to zero rather than to NaN.
    D3DXVec3Normalize(&n, &zero);
    EXPECT_EQ(n, zero);
    D3DXVec3Normalize(&n, &v);
    EXPECT_TRUE(Near(n, {0.6f, 0, 0.8f}));

    D3DXMATRIX t;
    D3DXMatrixTranslation(&t, 1, 2, 3);
    D3DXVec3TransformNormal(&n, &v, &t);
    EXPECT_EQ(n, v) << "directions ignore translation";
    D3DXMATRIX w = Identity();
    w._44 = 2;
    // With w = 2 the point (3,0,4) comes out halved.
    EXPECT_TRUE(Near(Transform(v, w), {1.5f, 0, 2})) << "TransformCoord divides by w";

    const D3DXVECTOR3 p0(0, 0, 0), p1(1, 1, 0), p2(2, 0, 0), p3(3, 1, 0);
    D3DXVECTOR3 out;
    D3DXVec3CatmullRom(&out, &p0, &p1, &p2, &p3, 0);
    EXPECT_TRUE(Near(out, p1));
    D3DXVec3CatmullRom(&out, &p0, &p1, &p2, &p3, 1);
    EXPECT_TRUE(Near(out, p2));
    D3DXVec3CatmullRom(&out, &p0, &p1, &p2, &p3, 0.5f);
    // At 0.5 the second term is 0.125 * ((1,1,0) + (2,0,0) - (3,1,0)) = 0, leaving the midpoint of
    // p1 and p2.
    EXPECT_TRUE(Near(out, {1.5f, 0.5f, 0})) << "0.5 * (p1 + p2) + 0.125 * (p1 - p0 + p2 - p3)";
    D3DXVec3Lerp(&out, &p1, &p3, 0.25f);
    // p1 + 0.25 * (p3 - p1) = (1,1,0) + 0.25 * (2,0,0) = (1.5,1,0).
    EXPECT_TRUE(Near(out, {1.5f, 1, 0}));
    const D3DXVECTOR3 tangent(1, 0, 0);
    D3DXVec3Hermite(&out, &p0, &tangent, &p2, &tangent, 1);
    EXPECT_TRUE(Near(out, p2));
    D3DXVec3Cross(&out, &tangent, &p1);
    // (1,0,0) x (1,1,0) = (0,0,1).
    EXPECT_TRUE(Near(out, {0, 0, 1}));
}

TEST(D3DXColor, ConvertsAndAdjusts)
{
    // The DWORD is read as ARGB, so red is 0x80 = 128 and blue 0x20 = 32.
    const D3DXCOLOR c(0xFF804020);
    EXPECT_NEAR(c.r, 128 / 255.0f, kEps);
    EXPECT_NEAR(c.b, 32 / 255.0f, kEps);
    EXPECT_EQ(static_cast<DWORD>(c), 0xFF804020u);
    // Components are clamped to 0..1 before conversion: 1.5 becomes 0xFF, -0.5 becomes 0, and 0.5
    // * 255 = 127.5 rounds to 0x80.
    EXPECT_EQ(static_cast<DWORD>(D3DXCOLOR(1.5f, -0.5f, 0.5f, 1.0f)), 0xFFFF0080u) << "clamped and rounded";
    D3DXCOLOR grey, lerp;
    // A saturation of 0 leaves a grey, with all three channels equal.
    D3DXColorAdjustSaturation(&grey, &c, 0);
    EXPECT_NEAR(grey.r, grey.g, kEps);
    EXPECT_NEAR(grey.g, grey.b, kEps);
    const D3DXCOLOR black(0, 0, 0, 0), white(1, 1, 1, 1);
    D3DXColorLerp(&lerp, &black, &white, 0.25f);
    EXPECT_EQ(lerp.a, 0.25f);
}

}  // namespace
