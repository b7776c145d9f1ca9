// Expected values were computed once outside this code (python3: float32
// inputs, exact fractions or double arithmetic, one rounding to float32 at the
// end; the inverse by Gauss-Jordan elimination rather than cofactors) and are
// pasted here. Tolerances are units in the last place of the row's scale.
#include "platform/d3dx9/d3dx9math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using Mat = std::vector<float>;  // 16 entries, row by row
using Vec = std::vector<float>;

// The spacing of floats at |x|.
float UlpOf(float x) {
    x = std::fabs(x);
    // Steps from |x| to the next float toward infinity, so at a power of two it gives the wider
    // spacing above it. For example, UlpOf(1.0f) is 2^-23, about 1.19e-7, and UlpOf(0.0f) is the
    // smallest denormal.
    return std::nextafter(x, std::numeric_limits<float>::infinity()) - x;
}

// |actual - expected| within `ulps` units in the last place of
// max(|expected|, scale). The scale keeps an entry that cancels to (nearly)
// zero in a matrix of unit-sized entries from demanding a denormal's precision.
void ExpectUlps(float actual, float expected, int ulps, float scale, const std::string& what) {
    // A NaN or infinite result fails here before the distance test. An ASSERT inside a helper
    // returns only from the helper, so the caller's loop still checks the other entries.
    ASSERT_TRUE(std::isfinite(actual)) << what << " = " << actual;
    // With ulps 4 and scale 1 and an expected value of 0, tol is 4 * 2^-23. With scale 0 the bound
    // is relative to |expected| alone, and ulps 0 demands exact equality, because 0 times the
    // denormal spacing is 0.
    const float tol = ulps * UlpOf(std::fmax(std::fabs(expected), scale));
    EXPECT_LE(std::fabs(actual - expected), tol)
        << what << ": actual " << actual << ", expected " << expected << " (tolerance " << ulps
        << " ulp of " << std::fmax(std::fabs(expected), scale) << ")";
}

void ExpectMatrix(const D3DXMATRIX& actual, const Mat& expected, int ulps, float scale) {
    // Guards the indexing below against a short or long expectation row.
    ASSERT_EQ(expected.size(), 16u);
    // Walks the 16 entries row by row and labels each failure with the D3DX field name, so i = 6
    // reports as "_23".
    for (int i = 0; i < 16; ++i)
        ExpectUlps(actual.m[i / 4][i % 4], expected[i], ulps, scale,
                   "_" + std::to_string(i / 4 + 1) + std::to_string(i % 4 + 1));
}

// Reads e[0..2] without a size check, so every expectation passed in must have at least three
// entries.
void ExpectVec3(const D3DXVECTOR3& v, const Vec& e, int ulps, float scale) {
    ExpectUlps(v.x, e[0], ulps, scale, "x");
    ExpectUlps(v.y, e[1], ulps, scale, "y");
    ExpectUlps(v.z, e[2], ulps, scale, "z");
}

// Builds from the contiguous floats of a Mat, so the Mat's row-by-row order decides where each
// value lands.
D3DXMATRIX M(const Mat& f) { return D3DXMATRIX(f.data()); }

// A matrix full of NaN, so a builder that forgets an entry is caught.
D3DXMATRIX Poisoned() {
    D3DXMATRIX m;
    // A quiet NaN in every entry makes any entry the call under test leaves unwritten fail the
    // finiteness assertion in ExpectUlps.
    for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = std::numeric_limits<float>::quiet_NaN();
    return m;
}

// A recognisable matrix, to prove that a failing call left its output alone.
D3DXMATRIX Sentinel() {
    D3DXMATRIX m;
    // Fills the entries with 100 to 115, values no matrix routine in these tests would produce, so
    // an untouched output can be told from a written one.
    for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = 100.0f + i;
    return m;
}

// Compares raw bytes rather than using operator==, so the check does not depend on the matrix
// type's own comparison.
bool SameBytes(const D3DXMATRIX& a, const D3DXMATRIX& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// kA's last column is (0, 0, 0, 1), making it affine with the translation (7, -3, 5). Every entry
// is a small dyadic fraction, which keeps products of kA and kB exact in float.
const Mat kA = {1.5f, -2.0f, 0.25f, 0.0f, 3.0f, 0.5f, -1.0f, 0.0f,
                0.125f, 4.0f, 2.0f, 0.0f, 7.0f, -3.0f, 5.0f, 1.0f};
// kB's last column is not (0, 0, 0, 1), so transforms through it give w other than 1 and exercise
// the divide by w.
const Mat kB = {0.5f, 1.0f, -1.0f, 2.0f, 2.0f, -0.75f, 0.5f, 0.0f,
                1.0f, 1.0f, 1.0f, 1.0f, -4.0f, 2.5f, 0.0f, 3.0f};
// A view matrix as a camera produces it: rotation with a far translation.
const Mat kView = {0.98f, 0.02f, -0.19f, 0.0f, 0.0f, 0.99f, 0.1f, 0.0f,
                   0.2f, -0.1f, 0.97f, 0.0f, -3.7f, -8.1f, -23.9f, 1.0f};
// Entries are int literals converted to float in the initializer list; every one of them is
// exactly representable.
const Mat kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// ---------------------------------------------------------------------------

TEST(D3DXMatrixMultiply, ProductsIncludingAliasedOutput) {
    // Chooses which argument the output pointer shares with, so the multiply must read its inputs
    // before overwriting any of them.
    enum Alias { kNone, kOutIsA, kOutIsB, kAllSame };
    struct Row {
        const char* name;
        Mat a, b, expected;
        Alias alias;
    };
    // A*B's first entry is row 1 of kA times column 1 of kB: 1.5*0.5 + -2*2 + 0.25*1 + 0*-4 =
    // -3.0.
    const Row rows[] = {
        {"A*B", kA, kB,
         {-3.0f, 3.25f, -2.25f, 3.25f, 1.5f, 1.625f, -3.75f, 5.0f, 10.0625f, -0.875f, 3.875f, 2.25f,
          -1.5f, 16.75f, -3.5f, 22.0f},
         kNone},
        {"B*A (order matters)", kB, kA,
         {17.625f, -10.5f, 7.125f, 2.0f, 0.8125f, -2.375f, 2.25f, 0.0f, 11.625f, -0.5f, 6.25f, 1.0f,
          22.5f, 0.25f, 11.5f, 3.0f},
         kNone},
        {"identity*A", kIdentity, kA, kA, kNone},
        {"out aliases a", kA, kB,
         {-3.0f, 3.25f, -2.25f, 3.25f, 1.5f, 1.625f, -3.75f, 5.0f, 10.0625f, -0.875f, 3.875f, 2.25f,
          -1.5f, 16.75f, -3.5f, 22.0f},
         kOutIsA},
        {"out aliases b", kB, kA,
         {17.625f, -10.5f, 7.125f, 2.0f, 0.8125f, -2.375f, 2.25f, 0.0f, 11.625f, -0.5f, 6.25f, 1.0f,
          22.5f, 0.25f, 11.5f, 3.0f},
         kOutIsB},
        {"A*A in place", kA, kA,
         {-3.71875f, -3.0f, 2.875f, 0.0f, 5.875f, -9.75f, -1.75f, 0.0f, 12.4375f, 9.75f, 0.03125f,
          0.0f, 9.125f, 1.5f, 19.75f, 1.0f},
         kAllSame},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The output starts poisoned, so a product that skips an entry fails. In the aliased cases
        // the poisoned value is replaced by the copy taken after the call.
        D3DXMATRIX a = M(row.a), b = M(row.b), out = Poisoned();
        D3DXMATRIX* result = nullptr;
        switch (row.alias) {
            case kNone: result = D3DXMatrixMultiply(&out, &a, &b); break;
            // The product has been written into a, so a is copied to out for the shared check
            // below.
            case kOutIsA: result = D3DXMatrixMultiply(&a, &a, &b); out = a; break;
            case kOutIsB: result = D3DXMatrixMultiply(&b, &a, &b); out = b; break;
            case kAllSame: result = D3DXMatrixMultiply(&a, &a, &a); out = a; break;
        }
        // Only a non-null result is required here; which pointer is returned is not checked for
        // the multiply.
        ASSERT_NE(result, nullptr);
        // All inputs are small dyadic fractions: the products are exact.
        ExpectMatrix(out, row.expected, 0, 1.0f);
    }
    // The operator form is the same product.
    ExpectMatrix(M(kA) * M(kB), rows[0].expected, 0, 1.0f);
}

// Checks the inverse and its determinant for separate and aliased outputs.
TEST(D3DXMatrixInverse, InvertibleMatrices) {
    struct Row {
        const char* name;
        Mat m, inverse;
        float determinant;
        bool inPlace;
    };
    // The tolerance is 4 ulp rather than exact, because the inverse divides by the determinant:
    // kB's determinant is -12.5, and quotients such as 0.2 are not exact in float.
    const Row rows[] = {
        {"affine with translation", kA,
         {0.21993127465248108f, 0.21993127465248108f, 0.0824742242693901f, 0.0f,
          -0.26941579580307007f, 0.13058419525623322f, 0.09896907210350037f, 0.0f,
          0.5250859260559082f, -0.27491408586502075f, 0.2969072163105011f, 0.0f,
          -4.973196029663086f, 0.22680412232875824f, -1.7649484872817993f, 1.0f},
         22.734375f, false},
        {"full projective", kB,
         {0.2f, -0.12f, 0.26f, -0.22f, 0.2f, -1.32f, 0.86f, -0.42f, -0.5f, 0.5f, 0.25f, 0.25f, 0.1f,
          0.94f, -0.37f, 0.39f},
         -12.5f, false},
        {"view matrix", kView,
         {0.9811773300170898f, -0.00040448419167660177f, 0.19223105907440186f, 0.0f,
          0.020224204286932945f, 0.9996824860572815f, -0.09909860789775848f, 0.0f,
          -0.20021963119506836f, 0.10314344614744186f, 0.981076180934906f, 0.0f,
          -0.9910768866539001f, 10.561059951782227f, 23.356277465820312f, 1.0f},
         0.9889140725135803f, false},
        {"identity", kIdentity, kIdentity, 1.0f, false},
        {"out aliases in", kB,
         {0.2f, -0.12f, 0.26f, -0.22f, 0.2f, -1.32f, 0.86f, -0.42f, -0.5f, 0.5f, 0.25f, 0.25f, 0.1f,
          0.94f, -0.37f, 0.39f},
         -12.5f, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The output is poisoned, so the inverse must write all 16 entries.
        D3DXMATRIX in = M(row.m), out = Poisoned();
        float det = 0.0f;
        // In the in-place row the output is the input itself, so the inverse must finish reading
        // the input before it writes.
        D3DXMATRIX* target = row.inPlace ? &in : &out;
        // Requires the returned pointer to be the output pointer, not merely non-null.
        ASSERT_EQ(D3DXMatrixInverse(target, &det, &in), target);
        ExpectMatrix(*target, row.inverse, 4, 1.0f);
        ExpectUlps(det, row.determinant, 4, 1.0f, "determinant");
    }
}

// Covers inputs for which the inverse must return nullptr and leave the output matrix untouched.
TEST(D3DXMatrixInverse, SingularMatricesFailAndLeaveOutputAlone) {
    struct Row {
        const char* name;
        Mat m;
        float determinant;  // what is still reported
    };
    // Every row has determinant 0 except the last. There the determinant is 1e-39, a denormal, and
    // its reciprocal exceeds the float range, so that call must fail too.
    const Row rows[] = {
        {"second row twice the first", {1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 1, 5, 6, 7, 8}, 0.0f},
        {"zero matrix", Mat(16, 0.0f), 0.0f},
        {"flattening scale", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 3, 4, 5, 1}, 0.0f},
        // Invertible in exact arithmetic, but its inverse (1e39) is beyond float range.
        {"inverse overflows float", {1e-39f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 1e-39f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const D3DXMATRIX in = M(row.m);
        D3DXMATRIX out = Sentinel();
        // Starts at -1 so the test can see whether the determinant was written. The expectations
        // require it to be reported even when the call fails; the last row reports 1e-39.
        float det = -1.0f;
        EXPECT_EQ(D3DXMatrixInverse(&out, &det, &in), nullptr);
        EXPECT_TRUE(SameBytes(out, Sentinel()));
        EXPECT_EQ(det, row.determinant);
        // The determinant pointer may be null.
        EXPECT_EQ(D3DXMatrixInverse(&out, nullptr, &in), nullptr);
        EXPECT_TRUE(SameBytes(out, Sentinel()));
    }
    {
        SCOPED_TRACE("singular, out aliases in");
        // Uses the first singular row, whose second row is twice the first.
        D3DXMATRIX m = M(rows[0].m);
        const D3DXMATRIX before = m;
        // A failing in-place inverse must not modify its input either, because that input is also
        // the output.
        EXPECT_EQ(D3DXMatrixInverse(&m, nullptr, &m), nullptr);
        EXPECT_TRUE(SameBytes(m, before));
    }
}

// Checks the transpose with a separate output and with the output shared with the input.
TEST(D3DXMatrixTranspose, SwapsRowsAndColumnsAlsoInPlace) {
    // kA transposed: the translation (7, -3, 5) moves from the fourth row into the fourth column.
    const Mat expected = {1.5f, 3.0f, 0.125f, 7.0f, -2.0f, 0.5f, 4.0f, -3.0f,
                          0.25f, -1.0f, 2.0f, 5.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    {
        SCOPED_TRACE("separate output");
        D3DXMATRIX in = M(kA), out = Poisoned();
        ASSERT_EQ(D3DXMatrixTranspose(&out, &in), &out);
        ExpectMatrix(out, expected, 0, 1.0f);
    }
    {
        SCOPED_TRACE("out aliases in");
        D3DXMATRIX m = M(kA);
        // In place, the transpose must swap each off-diagonal pair rather than copy one half over
        // the other.
        ASSERT_EQ(D3DXMatrixTranspose(&m, &m), &m);
        ExpectMatrix(m, expected, 0, 1.0f);
    }
}

// Every builder writes all sixteen entries (the output starts as NaN).
TEST(D3DXMatrixBuilders, PublishedFormulas) {
    // The eye plus the direction (-0.1, -0.1, 0.5) gives the target. The same direction is
    // normalised in the D3DXVec3Normalize test.
    const D3DXVECTOR3 camEye(5.0f, 6.0f, 25.0f);
    const D3DXVECTOR3 camAt = camEye + D3DXVECTOR3(-0.1f, -0.1f, 0.5f);
    const D3DXVECTOR3 yUp(0.0f, 1.0f, 0.0f);
    // Float pi/2 lies about 4.37e-8 above the true value. Its cosine is therefore about -4.37e-8,
    // not 0, which is why the pi/2 rotation rows expect that value.
    const float halfPi = D3DX_PI / 2.0f;
    struct Row {
        const char* name;
        // Each builder is wrapped to take only the output pointer, so one loop can drive builders
        // with different parameter lists.
        std::function<D3DXMATRIX*(D3DXMATRIX*)> build;
        Mat expected;
        int ulps;
    };
    const Row rows[] = {
        {"Identity", [](D3DXMATRIX* o) { return D3DXMatrixIdentity(o); }, kIdentity, 0},
        {"Translation", [](D3DXMATRIX* o) { return D3DXMatrixTranslation(o, 3.5f, -2.0f, 0.25f); },
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3.5f, -2.0f, 0.25f, 1}, 0},
        {"Scaling", [](D3DXMATRIX* o) { return D3DXMatrixScaling(o, 2.0f, -0.5f, 3.0f); },
         {2, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1}, 0},
        {"RotationX 0.5", [](D3DXMATRIX* o) { return D3DXMatrixRotationX(o, 0.5f); },
         {1, 0, 0, 0, 0, 0.8775825500488281f, 0.4794255495071411f, 0, 0, -0.4794255495071411f,
          0.8775825500488281f, 0, 0, 0, 0, 1}, 1},
        {"RotationX pi/2", [=](D3DXMATRIX* o) { return D3DXMatrixRotationX(o, halfPi); },
         {1, 0, 0, 0, 0, -4.371138828673793e-08f, 1, 0, 0, -1, -4.371138828673793e-08f, 0, 0, 0, 0, 1}, 1},
        {"RotationY 0.5", [](D3DXMATRIX* o) { return D3DXMatrixRotationY(o, 0.5f); },
         {0.8775825500488281f, 0, -0.4794255495071411f, 0, 0, 1, 0, 0, 0.4794255495071411f, 0,
          0.8775825500488281f, 0, 0, 0, 0, 1}, 1},
        // (1, 0, 0) turns to (0, 0, -1): clockwise seen from +y, as left-handed D3D does.
        {"RotationY pi/2", [=](D3DXMATRIX* o) { return D3DXMatrixRotationY(o, halfPi); },
         {-4.371138828673793e-08f, 0, -1, 0, 0, 1, 0, 0, 1, 0, -4.371138828673793e-08f, 0, 0, 0, 0, 1}, 1},
        {"RotationZ 0.5", [](D3DXMATRIX* o) { return D3DXMatrixRotationZ(o, 0.5f); },
         {0.8775825500488281f, 0.4794255495071411f, 0, 0, -0.4794255495071411f, 0.8775825500488281f,
          0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 1},
        {"RotationZ pi/2", [=](D3DXMATRIX* o) { return D3DXMatrixRotationZ(o, halfPi); },
         {-4.371138828673793e-08f, 1, 0, 0, -1, -4.371138828673793e-08f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 1},
        {"RotationAxis (1,2,3) unnormalised, 0.7",
         [](D3DXMATRIX* o) {
             // The axis has length sqrt(14). The expected values are those of a rotation about the
             // normalised axis, so an unnormalised axis must not scale the result.
             const D3DXVECTOR3 axis(1.0f, 2.0f, 3.0f);
             return D3DXMatrixRotationAxis(o, &axis, 0.7f);
         },
         {0.7816391587257385f, 0.5501171946525574f, -0.2939578890800476f, 0, -0.4829292893409729f,
          0.8320301175117493f, 0.27295634150505066f, 0, 0.3947397768497467f, -0.0713924989104271f,
          0.916015088558197f, 0, 0, 0, 0, 1}, 4},
        {"RotationAxis -y, 1.2",
         [](D3DXMATRIX* o) {
             // A rotation of 1.2 about -y equals RotationY(-1.2). Its _13 entry is therefore
             // +sin(1.2), about 0.932, where RotationY(0.5) has -sin(0.5).
             const D3DXVECTOR3 axis(0.0f, -2.0f, 0.0f);
             return D3DXMatrixRotationAxis(o, &axis, 1.2f);
         },
         {0.3623577058315277f, 0, 0.9320390820503235f, 0, 0, 1, 0, 0, -0.9320390820503235f, 0,
          0.3623577058315277f, 0, 0, 0, 0, 1}, 2},
        {"RotationAxis zero axis is no rotation",
         [](D3DXMATRIX* o) {
             // A zero axis cannot be normalised. This row requires exactly the identity, with 0
             // ulp, rather than NaN.
             const D3DXVECTOR3 axis(0.0f, 0.0f, 0.0f);
             return D3DXMatrixRotationAxis(o, &axis, 1.0f);
         },
         kIdentity, 0},
        {"LookAtLH the viewer's start camera",
         [&](D3DXMATRIX* o) { return D3DXMatrixLookAtLH(o, &camEye, &camAt, &yUp); },
         {0.9805806875228882f, -0.0377424992620945f, -0.1924499124288559f, 0, 0, 0.981306791305542f,
          -0.1924499124288559f, 0, 0.19611594080924988f, 0.1887126863002777f, 0.9622505307197571f, 0,
          -9.805802345275879f, -10.416945457458496f, -21.939313888549805f, 1}, 8},
        {"LookAtLH down +z",
         [&](D3DXMATRIX* o) {
             // Looking down +z from z = -10 gives no rotation, and the translation z is
             // -dot((0,0,1), eye) = 10.
             const D3DXVECTOR3 eye(0, 0, -10), at(0, 0, 0);
             return D3DXMatrixLookAtLH(o, &eye, &at, &yUp);
         },
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1}, 0},
        {"LookAtLH sideways",
         [&](D3DXMATRIX* o) {
             // The forward axis is (3, 0, -4)/5 = (0.6, 0, -0.8). Right is up cross forward =
             // (-0.8, 0, -0.6), which fills the first column. The x translation is -dot(right,
             // eye) = -(-0.8 - 1.8) = 2.6.
             const D3DXVECTOR3 eye(1, 2, 3), at(4, 2, -1);
             return D3DXMatrixLookAtLH(o, &eye, &at, &yUp);
         },
         {-0.8f, 0, 0.6f, 0, 0, 1, 0, 0, -0.6f, 0, -0.8f, 0, 2.6f, -2.0f, 1.8f, 1}, 4},
        {"PerspectiveFovLH pi/4, 4:3, 1..1000",
         [](D3DXMATRIX* o) { return D3DXMatrixPerspectiveFovLH(o, D3DX_PI / 4, 800.0f / 600.0f, 1.0f, 1000.0f); },
         {1.8106600046157837f, 0, 0, 0, 0, 2.4142134189605713f, 0, 0, 0, 0, 1.001001000404358f, 1, 0,
          0, -1.001001000404358f, 0}, 4},
        {"PerspectiveFovLH 1.2, 1.6, 0.5..50",
         [](D3DXMATRIX* o) { return D3DXMatrixPerspectiveFovLH(o, 1.2f, 1.6f, 0.5f, 50.0f); },
         {0.9135599136352539f, 0, 0, 0, 0, 1.461695909500122f, 0, 0, 0, 0, 1.0101009607315063f, 1, 0,
          0, -0.5050504803657532f, 0}, 4},
        {"OrthoLH 800x600, 0.1..100",
         [](D3DXMATRIX* o) { return D3DXMatrixOrthoLH(o, 800.0f, 600.0f, 0.1f, 100.0f); },
         {0.0024999999441206455f, 0, 0, 0, 0, 0.0033333334140479565f, 0, 0, 0, 0, 0.01001000963151455f,
          0, 0, 0, -0.0010010009864345193f, 1}, 2},
        {"OrthoLH negative height, reversed depth",
         [](D3DXMATRIX* o) { return D3DXMatrixOrthoLH(o, 2.0f, -4.0f, 5.0f, -5.0f); },
         {1, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, -0.1f, 0, 0, 0, 0.5f, 1}, 1},
    };
    // Each row's own ulps sets the tolerance: 0 for exact builders, up to 8 for the look-at with a
    // far eye, measured at scale 1.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        D3DXMATRIX out = Poisoned();
        ASSERT_EQ(row.build(&out), &out);
        ExpectMatrix(out, row.expected, row.ulps, 1.0f);
    }
}

// Checks that projection builders return nullptr and leave the output untouched when given a zero
// size, a zero field of view, or equal near and far planes.
TEST(D3DXMatrixBuilders, DegenerateProjectionsFailAndLeaveOutputAlone) {
    struct Row {
        const char* name;
        std::function<D3DXMATRIX*(D3DXMATRIX*)> build;
    };
    // Each row is a case that would otherwise divide by zero: a zero aspect, a zero tangent of the
    // half angle, zf - zn = 0, or a zero width or height.
    const Row rows[] = {
        {"perspective zero aspect", [](D3DXMATRIX* o) { return D3DXMatrixPerspectiveFovLH(o, 1.0f, 0.0f, 1.0f, 10.0f); }},
        {"perspective zero field of view", [](D3DXMATRIX* o) { return D3DXMatrixPerspectiveFovLH(o, 0.0f, 1.0f, 1.0f, 10.0f); }},
        {"perspective zn == zf", [](D3DXMATRIX* o) { return D3DXMatrixPerspectiveFovLH(o, 1.0f, 1.0f, 5.0f, 5.0f); }},
        {"ortho zero width", [](D3DXMATRIX* o) { return D3DXMatrixOrthoLH(o, 0.0f, 1.0f, 1.0f, 10.0f); }},
        {"ortho zero height", [](D3DXMATRIX* o) { return D3DXMatrixOrthoLH(o, 1.0f, 0.0f, 1.0f, 10.0f); }},
        {"ortho zn == zf", [](D3DXMATRIX* o) { return D3DXMatrixOrthoLH(o, 1.0f, 1.0f, 2.0f, 2.0f); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        D3DXMATRIX out = Sentinel();
        EXPECT_EQ(row.build(&out), nullptr);
        // The sentinel comparison fails if the builder wrote even part of the matrix before
        // detecting the bad input.
        EXPECT_TRUE(SameBytes(out, Sentinel()));
    }
}

// Covers eye/at/up combinations whose axes cannot be normalised. The call must still succeed and
// produce a finite matrix, though no particular values are required.
TEST(D3DXMatrixBuilders, DegenerateLookAtGivesFiniteMatrix) {
    struct Row {
        const char* name;
        D3DXVECTOR3 eye, at, up;
    };
    // The rows give, in turn, a zero forward vector, a forward vector parallel to up, and a zero
    // up vector.
    const Row rows[] = {
        {"eye == at", {1, 2, 3}, {1, 2, 3}, {0, 1, 0}},
        {"looking straight up", {0, 0, 0}, {0, 5, 0}, {0, 1, 0}},
        {"zero up vector", {0, 0, 0}, {0, 0, 1}, {0, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        D3DXMATRIX out = Poisoned();
        ASSERT_EQ(D3DXMatrixLookAtLH(&out, &row.eye, &row.at, &row.up), &out);
        for (int i = 0; i < 16; ++i) EXPECT_TRUE(std::isfinite(out.m[i / 4][i % 4])) << "entry " << i;
        // The corner entry must stay exactly 1, as in any look-at matrix.
        EXPECT_EQ(out._44, 1.0f);
    }
}

// ---------------------------------------------------------------------------

TEST(D3DXVec3Normalize, UnitLengthAndZeroVector) {
    // inPlace makes the output pointer the input, so the length must be taken before any component
    // is overwritten.
    struct Row {
        const char* name;
        D3DXVECTOR3 in;
        Vec expected;
        bool inPlace;
    };
    // For 3-4-12 the length is 13, so the result is (3, 4, 12)/13. The huge and tiny rows require
    // a computation whose squares neither overflow nor underflow.
    const Row rows[] = {
        {"3-4-12 triangle", {3, 4, 12}, {0.23076923191547394f, 0.3076923191547394f, 0.9230769276618958f}, false},
        {"the viewer's start look", {-0.1f, -0.1f, 0.5f},
         {-0.19245009124279022f, -0.19245009124279022f, 0.9622504711151123f}, false},
        // Squares of these overflow a float; the direction must survive.
        {"huge components", {1e30f, -2e30f, 2e30f}, {0.3333333432674408f, -0.6666666865348816f, 0.6666666865348816f}, false},
        // Squares of these underflow to zero in float.
        {"tiny component", {1e-30f, 0, 0}, {1, 0, 0}, false},
        {"zero vector stays zero", {0, 0, 0}, {0, 0, 0}, false},
        {"negative zero vector", {-0.0f, 0, -0.0f}, {0, 0, 0}, false},
        {"out aliases in", {3, 4, 12}, {0.23076923191547394f, 0.3076923191547394f, 0.9230769276618958f}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The NaN start makes any component the call leaves unwritten fail the finiteness check.
        D3DXVECTOR3 in = row.in, out(NAN, NAN, NAN);
        D3DXVECTOR3* target = row.inPlace ? &in : &out;
        ASSERT_EQ(D3DXVec3Normalize(target, &in), target);
        // With scale 1, the zero-vector rows allow 1 ulp of 1.0 around 0. The sign of a zero
        // result is not checked, because only |actual - expected| is compared.
        ExpectVec3(*target, row.expected, 1, 1.0f);
    }
}

TEST(D3DXVec3, DotCrossLength) {
    struct CrossRow {
        const char* name;
        D3DXVECTOR3 a, b;
        Vec expected;
        // Uses the same scheme as the matrix alias enum: the cross product must read both inputs
        // before writing, even when the output is one of them.
        int alias;  // 0 none, 1 out == a, 2 out == b
    };
    const CrossRow crossRows[] = {
        {"integers", {1, 2, 3}, {-4, 0.5f, 2}, {2.5f, -14.0f, 8.5f}, 0},
        {"fractions", {0.1f, -0.2f, 0.3f}, {0.3f, 0.2f, 0.1f},
         {-0.08000000566244125f, 0.08000000566244125f, 0.08000000566244125f}, 0},
        // Left-handed basis: x cross y = z (the cross product itself has no handedness).
        {"x cross y", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0},
        {"parallel vectors", {1, 2, 3}, {-2, -4, -6}, {0, 0, 0}, 0},
        {"out aliases a", {1, 2, 3}, {-4, 0.5f, 2}, {2.5f, -14.0f, 8.5f}, 1},
        {"out aliases b", {1, 2, 3}, {-4, 0.5f, 2}, {2.5f, -14.0f, 8.5f}, 2},
    };
    // Runs each cross-product row with the output placed separately, on a, or on b, as the row's
    // alias value selects.
    for (const CrossRow& row : crossRows) {
        SCOPED_TRACE(row.name);
        D3DXVECTOR3 a = row.a, b = row.b, out(NAN, NAN, NAN);
        D3DXVECTOR3* target = row.alias == 1 ? &a : row.alias == 2 ? &b : &out;
        ASSERT_EQ(D3DXVec3Cross(target, &a, &b), target);
        // The scale of 0.1 measures the results of about 0.08, and the exact zeros of the parallel
        // row, against the ulp of 0.1, not the ulp of the tiny values themselves.
        ExpectVec3(*target, row.expected, 2, 0.1f);
    }

    struct ScalarRow {
        const char* name;
        float actual, expected;
        int ulps;
    };
    // a·b = 1.5*3 + -2*0.5 + 0.25*-8 = 4.5 - 1 - 2 = 1.5, exact in float.
    const D3DXVECTOR3 a(1.5f, -2, 0.25f), b(3, 0.5f, -8), c(0.1f, 0.2f, 0.3f), d(0.4f, 0.5f, 0.6f);
    // Each component of huge squares to 1e60, beyond the float range, yet the length must come out
    // near sqrt(3) * 1e30.
    const D3DXVECTOR3 t(3, 4, 12), huge(1e30f, 1e30f, 1e30f), zero(0, 0, 0);
    const ScalarRow scalarRows[] = {
        {"dot exact", D3DXVec3Dot(&a, &b), 1.5f, 0},
        {"dot fractions", D3DXVec3Dot(&c, &d), 0.320000022649765f, 2},
        {"dot perpendicular", D3DXVec3Dot(&t, &zero), 0.0f, 0},
        {"length 3-4-12", D3DXVec3Length(&t), 13.0f, 0},
        {"length fractions", D3DXVec3Length(&c), 0.37416574358940125f, 1},
        {"length does not overflow", D3DXVec3Length(&huge), 1.7320508402367244e+30f, 1},
        {"length of zero", D3DXVec3Length(&zero), 0.0f, 0},
        {"length squared", D3DXVec3LengthSq(&t), 169.0f, 0},
    };
    for (const ScalarRow& row : scalarRows) {
        SCOPED_TRACE(row.name);
        // Scale 0 makes every tolerance relative to the expected value. The rows with 0 ulp and an
        // expected 0 must be exactly 0.
        ExpectUlps(row.actual, row.expected, row.ulps, 0.0f, "value");
    }
}

TEST(D3DXVec3Transform, CoordNormalAndVec4) {
    const D3DXMATRIX a = M(kA), b = M(kB);
    D3DXMATRIX proj;
    // Uses the same parameters as the builder row "PerspectiveFovLH pi/4, 4:3, 1..1000", so _34 =
    // 1 and the w of a point equals its input z.
    ASSERT_NE(D3DXMatrixPerspectiveFovLH(&proj, D3DX_PI / 4, 800.0f / 600.0f, 1.0f, 1000.0f), nullptr);
    enum Kind { kCoord, kNormal };
    struct Row {
        const char* name;
        Kind kind;
        const D3DXMATRIX* m;
        D3DXVECTOR3 in;
        Vec expected;
        int ulps;
        bool inPlace;
    };
    // For the affine row, x = 1*1.5 + 2*3 + 3*0.125 + 7 = 14.875. For kB, (1, 2, 3, 1) maps to
    // (3.5, 5, 3, 8), and dividing by 8 gives the second row.
    const Row rows[] = {
        {"coord, affine (w stays 1)", kCoord, &a, {1, 2, 3}, {14.875f, 8.0f, 9.25f}, 0, false},
        {"coord, divided by w = 8", kCoord, &b, {1, 2, 3}, {0.4375f, 0.625f, 0.375f}, 0, false},
        {"coord through a projection", kCoord, &proj, {2, -1, 10},
         {0.3621320128440857f, -0.24142134189605713f, 0.9009009003639221f}, 4, false},
        // w = 0: the point lies at infinity; the undivided xyz keep it finite.
        {"coord with w = 0", kCoord, &proj, {1, 2, 0}, {1.8106600046157837f, 4.828426837921143f, -1.001001000404358f}, 4, false},
        {"coord, out aliases in", kCoord, &b, {1, 2, 3}, {0.4375f, 0.625f, 0.375f}, 0, true},
        {"normal ignores translation", kNormal, &a, {1, 2, 3}, {7.875f, 11.0f, 4.25f}, 0, false},
        {"normal ignores the w column", kNormal, &b, {1, 2, 3}, {7.5f, 2.5f, 3.0f}, 0, false},
        {"normal, out aliases in", kNormal, &a, {1, 2, 3}, {7.875f, 11.0f, 4.25f}, 0, true},
    };
    // Each row feeds the point through TransformCoord or TransformNormal as its kind selects, with
    // the output either separate or shared with the input.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        D3DXVECTOR3 in = row.in, out(NAN, NAN, NAN);
        D3DXVECTOR3* target = row.inPlace ? &in : &out;
        // Coord treats the point as (x, y, z, 1) and divides by the resulting w. Normal uses only
        // the upper 3x3, so kA's translation and kB's fourth column drop out.
        D3DXVECTOR3* result = row.kind == kCoord ? D3DXVec3TransformCoord(target, &in, row.m)
                                                 : D3DXVec3TransformNormal(target, &in, row.m);
        ASSERT_EQ(result, target);
        ExpectVec3(*target, row.expected, row.ulps, 1.0f);
    }

    {
        SCOPED_TRACE("Vec4Transform, out aliases in");
        // Through kB, (1, 2, 3, 0.5) gives x = 0.5 + 4 + 3 - 2 = 5.5, and w = 2 + 3 + 1.5 = 6.5.
        // All values are dyadic, so exact equality holds.
        D3DXVECTOR4 v(1, 2, 3, 0.5f);
        ASSERT_EQ(D3DXVec4Transform(&v, &v, &b), &v);
        EXPECT_EQ(v, D3DXVECTOR4(5.5f, 3.75f, 3.0f, 6.5f));
    }
    {
        SCOPED_TRACE("Vec3Transform keeps w");
        // The result is the same product as the kB coord row before its divide: w = 8 stays in the
        // fourth component.
        const D3DXVECTOR3 v(1, 2, 3);
        D3DXVECTOR4 out;
        ASSERT_EQ(D3DXVec3Transform(&out, &v, &b), &out);
        EXPECT_EQ(out, D3DXVECTOR4(3.5f, 5.0f, 3.0f, 8.0f));
    }
}

// ---------------------------------------------------------------------------

TEST(D3DXCOLOR, PacksWithClampAndRounding) {
    // Names the packed value for each colour as 0xAARRGGBB.
    struct Row {
        const char* name;
        D3DXCOLOR color;
        DWORD argb;
    };
    // Each channel is scaled by 255 and rounded: 0.1 gives 25.5, which rounds to 26 (0x1A), and
    // 0.5 gives 127.5, which rounds to 128 (0x80). The constructor takes r, g, b, a, while the
    // packed order is a, r, g, b.
    const Row rows[] = {
        {"overlay labels", {0.1f, 0.1f, 0.1f, 1.0f}, 0xFF1A1A1A},
        {"overlay numbers", {0.3f, 0.3f, 0.0f, 1.0f}, 0xFF4D4D00},
        {"loading caption", {0.4f, 0.4f, 0.4f, 1.0f}, 0xFF666666},
        {"loading left text", {0.6f, 0.6f, 0.6f, 1.0f}, 0xFF999999},
        {"half rounds up", {0.5f, 0.5f, 0.5f, 0.5f}, 0x80808080},
        {"channel order a r g b", {1.0f, 0.0f, 0.2f, 0.4f}, 0x66FF0033},
        {"below 0 and above 1 clamp", {-0.5f, 2.0f, 1.0000001f, -1e30f}, 0x0000FFFF},
        {"infinities clamp", {INFINITY, -INFINITY, 0.0f, INFINITY}, 0xFFFF0000},
        {"NaN packs as 0", {NAN, 1.0f, NAN, 1.0f}, 0xFF00FF00},
    };
    // Each row packs its colour through the DWORD conversion and compares all four bytes at once.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Out-of-range inputs clamp before scaling: -0.5 and -1e30 give 0x00, and 2.0 and
        // 1.0000001 give 0xFF. A NaN channel must pack as 0.
        EXPECT_EQ(static_cast<DWORD>(row.color), row.argb);
    }
}

// Checks that unpacking a DWORD gives byte/255 in each channel and that packing again restores the
// same DWORD.
TEST(D3DXCOLOR, UnpacksArgbAndConverts) {
    struct Row {
        const char* name;
        DWORD argb;
        float r, g, b, a;
    };
    // Each channel is byte / 255: 0x1A is 26/255, about 0.10196, and 0x4D is 77/255.
    const Row rows[] = {
        {"grey", 0xFF1A1A1A, 0.10196078568696976f, 0.10196078568696976f, 0.10196078568696976f, 1.0f},
        {"channel order", 0x80FF4D00, 1.0f, 0.3019607961177826f, 0.0f, 0.501960813999176f},
        {"zero", 0x00000000, 0.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const D3DXCOLOR c(row.argb);
        // Scale 0 keeps the tolerance relative to the expected value, so the zero colour must
        // unpack to exact zeros.
        ExpectUlps(c.r, row.r, 1, 0.0f, "r");
        ExpectUlps(c.g, row.g, 1, 0.0f, "g");
        ExpectUlps(c.b, row.b, 1, 0.0f, "b");
        ExpectUlps(c.a, row.a, 1, 0.0f, "a");
        // Every byte survives the round trip.
        EXPECT_EQ(static_cast<DWORD>(c), row.argb);
        // Binds a D3DCOLORVALUE reference to the colour and requires the same r and a, so the two
        // types must share those members' values.
        const D3DCOLORVALUE& v = c;
        EXPECT_EQ(v.r, c.r);
        EXPECT_EQ(v.a, c.a);
    }
}

// ---------------------------------------------------------------------------

TEST(D3DXPLANE, FromPointNormalNormalizeDot) {
    // The plane through point with normal (0, 2, 0) has d = -dot(point, normal) = -4.
    const D3DXVECTOR3 point(1, 2, 3), normal(0, 2, 0);
    D3DXPLANE p;
    ASSERT_EQ(D3DXPlaneFromPointNormal(&p, &point, &normal), &p);
    EXPECT_EQ(p, D3DXPLANE(0, 2, 0, -4));
    // Normalising in place divides all four coefficients by the normal's length 2, giving (0, 1,
    // 0, -2).
    ASSERT_EQ(D3DXPlaneNormalize(&p, &p), &p);
    EXPECT_EQ(p, D3DXPLANE(0, 1, 0, -2));
    const D3DXVECTOR3 above(7, 5, -1);
    // The signed distance of (7, 5, -1) is 0*7 + 1*5 + 0*(-1) - 2 = 3, and it is exact.
    EXPECT_EQ(D3DXPlaneDotCoord(&p, &above), 3.0f);

    SCOPED_TRACE("zero normal");
    // The normal has zero length, so the normalise cannot divide by it. The expected result zeroes
    // d as well, so 5 becomes 0.
    const D3DXPLANE flat(0, 0, 0, 5);
    D3DXPLANE out(NAN, NAN, NAN, NAN);
    // The return value is ignored here; only the written plane is checked, and it must replace
    // every NaN.
    D3DXPlaneNormalize(&out, &flat);
    EXPECT_EQ(out, D3DXPLANE(0, 0, 0, 0));
}

}  // namespace
