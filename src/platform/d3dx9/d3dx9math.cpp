/*
 * Implements the D3DX vector, matrix, plane and colour functions with row vectors: a point is
 * multiplied as v * M, and translation sits in the fourth row. Lengths, the determinant and the
 * inverse are computed in double and rounded to float once. The inverse and determinant share one
 * set of 2x2 minors. Each function writes its out argument and returns it, reading inputs into
 * locals first so out may alias an input. The inverse and the two projections instead return null
 * on degenerate input and leave out unwritten.
 */
#include "platform/d3dx9/d3dx9math.h"

#include <cmath>

namespace {

// Lengths are summed in double: squares of large floats would overflow a
// float and turn a perfectly normalisable vector into zeros.
double LengthOf(double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); }

// Normalises in place; a zero vector stays zero instead of becoming NaN.
void Normalize3(float& x, float& y, float& z) {
    // The components are promoted before squaring, so for example 1e30 squares to 1e60 instead of
    // float infinity.
    const double len = LengthOf(x, y, z);
    if (len == 0.0) {
        x = y = z = 0.0f;
        return;
    }
    x = static_cast<float>(x / len);
    y = static_cast<float>(y / len);
    z = static_cast<float>(z / len);
}

// Writes all sixteen entries, so the matrix's previous contents do not matter.
void Identity(D3DMATRIX& m) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m.m[i][j] = (i == j) ? 1.0f : 0.0f;
}

// 2x2 minors of the lower and upper row pairs, shared by the determinant and
// the inverse (cofactor expansion along pairs of rows).
struct Minors {
    double s[6];  // rows 0 and 1
    double c[6];  // rows 2 and 3
};

// s[k] and c[k] cover the same column pairs in the order (0,1), (0,2), (0,3), (1,2), (1,3), (2,3);
// c is filled from index 5 down only as written. s[k] pairs with c[5-k], whose columns are its
// complement.
Minors MinorsOf(const D3DMATRIX& a) {
    Minors r;
    const auto& m = a.m;
    r.s[0] = double(m[0][0]) * m[1][1] - double(m[1][0]) * m[0][1];
    r.s[1] = double(m[0][0]) * m[1][2] - double(m[1][0]) * m[0][2];
    r.s[2] = double(m[0][0]) * m[1][3] - double(m[1][0]) * m[0][3];
    r.s[3] = double(m[0][1]) * m[1][2] - double(m[1][1]) * m[0][2];
    r.s[4] = double(m[0][1]) * m[1][3] - double(m[1][1]) * m[0][3];
    r.s[5] = double(m[0][2]) * m[1][3] - double(m[1][2]) * m[0][3];
    r.c[5] = double(m[2][2]) * m[3][3] - double(m[3][2]) * m[2][3];
    r.c[4] = double(m[2][1]) * m[3][3] - double(m[3][1]) * m[2][3];
    r.c[3] = double(m[2][1]) * m[3][2] - double(m[3][1]) * m[2][2];
    r.c[2] = double(m[2][0]) * m[3][3] - double(m[3][0]) * m[2][3];
    r.c[1] = double(m[2][0]) * m[3][2] - double(m[3][0]) * m[2][2];
    r.c[0] = double(m[2][0]) * m[3][1] - double(m[3][0]) * m[2][1];
    return r;
}

// Laplace expansion over the two row pairs. For the identity matrix, only s[0] = 1 and c[5] = 1
// are nonzero, so the result is 1.
double DeterminantOf(const Minors& n) {
    return n.s[0] * n.c[5] - n.s[1] * n.c[4] + n.s[2] * n.c[3] + n.s[3] * n.c[2] -
           n.s[4] * n.c[1] + n.s[5] * n.c[0];
}

}  // namespace

// ---- Vectors ----

D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v) {
    // Copied into locals so out may be the same vector as v.
    float x = v->x, y = v->y, z = v->z;
    Normalize3(x, y, z);
    out->x = x;
    out->y = y;
    out->z = z;
    return out;
}

D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    // All three components are computed before any is stored, so out may alias a or b.
    const float x = a->y * b->z - a->z * b->y;
    const float y = a->z * b->x - a->x * b->z;
    const float z = a->x * b->y - a->y * b->x;
    out->x = x;
    out->y = y;
    out->z = z;
    return out;
}

float D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    // Summed in float, unlike the double lengths.
    return a->x * b->x + a->y * b->y + a->z * b->z;
}

float D3DXVec3Length(const D3DXVECTOR3* v) { return static_cast<float>(LengthOf(v->x, v->y, v->z)); }

float D3DXVec3LengthSq(const D3DXVECTOR3* v) { return v->x * v->x + v->y * v->y + v->z * v->z; }

D3DXVECTOR3* D3DXVec3Add(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    *out = D3DXVECTOR3(a->x + b->x, a->y + b->y, a->z + b->z);
    return out;
}

D3DXVECTOR3* D3DXVec3Subtract(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    *out = D3DXVECTOR3(a->x - b->x, a->y - b->y, a->z - b->z);
    return out;
}

D3DXVECTOR3* D3DXVec3Scale(D3DXVECTOR3* out, const D3DXVECTOR3* v, float s) {
    *out = D3DXVECTOR3(v->x * s, v->y * s, v->z * s);
    return out;
}

// s = 0 gives a and s = 1 gives b; values outside 0 to 1 extrapolate along the line.
D3DXVECTOR3* D3DXVec3Lerp(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b, float s) {
    *out = D3DXVECTOR3(a->x + s * (b->x - a->x), a->y + s * (b->y - a->y), a->z + s * (b->z - a->z));
    return out;
}

D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    const float x = v->x, y = v->y, z = v->z;
    // Row vector times matrix, with w taken as 1, so row 4 adds the translation.
    float rx = x * m->_11 + y * m->_21 + z * m->_31 + m->_41;
    float ry = x * m->_12 + y * m->_22 + z * m->_32 + m->_42;
    float rz = x * m->_13 + y * m->_23 + z * m->_33 + m->_43;
    const float rw = x * m->_14 + y * m->_24 + z * m->_34 + m->_44;
    // When w is zero the result is left undivided rather than becoming infinite or NaN.
    if (rw != 0.0f) {
        rx /= rw;
        ry /= rw;
        rz /= rw;
    }
    out->x = rx;
    out->y = ry;
    out->z = rz;
    return out;
}

D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    const float x = v->x, y = v->y, z = v->z;
    // Row 4 is skipped, so directions are rotated and scaled but not translated.
    out->x = x * m->_11 + y * m->_21 + z * m->_31;
    out->y = x * m->_12 + y * m->_22 + z * m->_32;
    out->z = x * m->_13 + y * m->_23 + z * m->_33;
    return out;
}

D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    const float x = v->x, y = v->y, z = v->z;
    // Same product as TransformCoord, but w is returned instead of divided out.
    out->x = x * m->_11 + y * m->_21 + z * m->_31 + m->_41;
    out->y = x * m->_12 + y * m->_22 + z * m->_32 + m->_42;
    out->z = x * m->_13 + y * m->_23 + z * m->_33 + m->_43;
    out->w = x * m->_14 + y * m->_24 + z * m->_34 + m->_44;
    return out;
}

D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m) {
    const float x = v->x, y = v->y, z = v->z, w = v->w;
    out->x = x * m->_11 + y * m->_21 + z * m->_31 + w * m->_41;
    out->y = x * m->_12 + y * m->_22 + z * m->_32 + w * m->_42;
    out->z = x * m->_13 + y * m->_23 + z * m->_33 + w * m->_43;
    out->w = x * m->_14 + y * m->_24 + z * m->_34 + w * m->_44;
    return out;
}

float D3DXVec4Dot(const D3DXVECTOR4* a, const D3DXVECTOR4* b) {
    return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}

float D3DXVec2Length(const D3DXVECTOR2* v) {
    return static_cast<float>(std::sqrt(double(v->x) * v->x + double(v->y) * v->y));
}

// ---- Matrices ----

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out) {
    Identity(*out);
    return out;
}

BOOL D3DXMatrixIsIdentity(const D3DXMATRIX* m) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (m->m[i][j] != ((i == j) ? 1.0f : 0.0f)) return FALSE;
    return TRUE;
}

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
    // Built in a temporary so out may alias a or b. With row vectors, v * (a * b) applies a first,
    // then b.
    D3DMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] +
                        a->m[i][2] * b->m[2][j] + a->m[i][3] * b->m[3][j];
    *static_cast<D3DMATRIX*>(out) = r;
    return out;
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m) {
    D3DMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = m->m[j][i];
    *static_cast<D3DMATRIX*>(out) = r;
    return out;
}

float D3DXMatrixDeterminant(const D3DXMATRIX* m) {
    return static_cast<float>(DeterminantOf(MinorsOf(*m)));
}

D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m) {
    // Computed in double and rounded once at the end: the float cofactor sums
    // of D3DX lose several bits on ill-conditioned view matrices.
    const Minors n = MinorsOf(*m);
    const double det = DeterminantOf(n);
    if (determinant) *determinant = static_cast<float>(det);
    // On failure *determinant has already been written, but out is untouched.
    if (det == 0.0 || !std::isfinite(det)) return nullptr;

    const auto& a = m->m;
    const double inv = 1.0 / det;
    double r[4][4];
    // Each entry is a cofactor of the adjugate times 1/det. Example: diag(2,2,2,1) has s[0] = 4
    // and c[5] = 2, so det = 8, and r[0][0] = 2 * 2 / 8 = 0.5.
    r[0][0] = (a[1][1] * n.c[5] - a[1][2] * n.c[4] + a[1][3] * n.c[3]) * inv;
    r[0][1] = (-a[0][1] * n.c[5] + a[0][2] * n.c[4] - a[0][3] * n.c[3]) * inv;
    r[0][2] = (a[3][1] * n.s[5] - a[3][2] * n.s[4] + a[3][3] * n.s[3]) * inv;
    r[0][3] = (-a[2][1] * n.s[5] + a[2][2] * n.s[4] - a[2][3] * n.s[3]) * inv;
    r[1][0] = (-a[1][0] * n.c[5] + a[1][2] * n.c[2] - a[1][3] * n.c[1]) * inv;
    r[1][1] = (a[0][0] * n.c[5] - a[0][2] * n.c[2] + a[0][3] * n.c[1]) * inv;
    r[1][2] = (-a[3][0] * n.s[5] + a[3][2] * n.s[2] - a[3][3] * n.s[1]) * inv;
    r[1][3] = (a[2][0] * n.s[5] - a[2][2] * n.s[2] + a[2][3] * n.s[1]) * inv;
    r[2][0] = (a[1][0] * n.c[4] - a[1][1] * n.c[2] + a[1][3] * n.c[0]) * inv;
    r[2][1] = (-a[0][0] * n.c[4] + a[0][1] * n.c[2] - a[0][3] * n.c[0]) * inv;
    r[2][2] = (a[3][0] * n.s[4] - a[3][1] * n.s[2] + a[3][3] * n.s[0]) * inv;
    r[2][3] = (-a[2][0] * n.s[4] + a[2][1] * n.s[2] - a[2][3] * n.s[0]) * inv;
    r[3][0] = (-a[1][0] * n.c[3] + a[1][1] * n.c[1] - a[1][2] * n.c[0]) * inv;
    r[3][1] = (a[0][0] * n.c[3] - a[0][1] * n.c[1] + a[0][2] * n.c[0]) * inv;
    r[3][2] = (-a[3][0] * n.s[3] + a[3][1] * n.s[1] - a[3][2] * n.s[0]) * inv;
    r[3][3] = (a[2][0] * n.s[3] - a[2][1] * n.s[1] + a[2][2] * n.s[0]) * inv;

    // A determinant so small that the inverse overflows a float is as
    // useless as a zero one.
    D3DMATRIX result;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // out is written only after all sixteen entries pass this check.
            result.m[i][j] = static_cast<float>(r[i][j]);
            if (!std::isfinite(result.m[i][j])) return nullptr;
        }
    *static_cast<D3DMATRIX*>(out) = result;
    return out;
}

D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z) {
    Identity(*out);
    // Translation goes in row 4, matching the row-vector products above.
    out->_41 = x;
    out->_42 = y;
    out->_43 = z;
    return out;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz) {
    Identity(*out);
    out->_11 = sx;
    out->_22 = sy;
    out->_33 = sz;
    return out;
}

D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    Identity(*out);
    // (0,1,0) maps to (0, cos, sin).
    out->_22 = c;
    out->_23 = s;
    out->_32 = -s;
    out->_33 = c;
    return out;
}

D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    Identity(*out);
    out->_11 = c;
    // (1,0,0) maps to (cos, 0, -sin) and (0,0,1) maps to (sin, 0, cos).
    out->_13 = -s;
    out->_31 = s;
    out->_33 = c;
    return out;
}

D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    Identity(*out);
    out->_11 = c;
    // (1,0,0) maps to (cos, sin, 0).
    out->_12 = s;
    out->_21 = -s;
    out->_22 = c;
    return out;
}

D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, float angle) {
    float x = axis->x, y = axis->y, z = axis->z;
    // Normalising first makes (0,0,5) and (0,0,1) give the same rotation.
    Normalize3(x, y, z);
    // Rotating about no axis at all: no rotation, rather than the uniform
    // scale by cos(angle) the formula would give.
    if (x == 0.0f && y == 0.0f && z == 0.0f) return D3DXMatrixIdentity(out);
    // The axis-angle form with t = 1 - cos. Row 4 and column 4 stay as Identity set them.
    const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    Identity(*out);
    out->_11 = t * x * x + c;
    out->_12 = t * x * y + s * z;
    out->_13 = t * x * z - s * y;
    out->_21 = t * x * y - s * z;
    out->_22 = t * y * y + c;
    out->_23 = t * y * z + s * x;
    out->_31 = t * x * z + s * y;
    out->_32 = t * y * z - s * x;
    out->_33 = t * z * z + c;
    return out;
}

D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up) {
    const D3DXVECTOR3 e = *eye;
    // The view axis points from eye to at. Left-handed axes: x = up x z and y = z x x. y needs no
    // normalising because z and x are unit length and orthogonal. If up is parallel to the view
    // direction, Normalize3 leaves x zero, and so y is zero too.
    D3DXVECTOR3 zaxis = *at - e;
    D3DXVec3Normalize(&zaxis, &zaxis);
    // The basis vectors go into the columns, and the last row holds -dot(axis, eye), so the eye
    // maps to the origin.
    D3DXVECTOR3 xaxis;
    D3DXVec3Cross(&xaxis, up, &zaxis);
    D3DXVec3Normalize(&xaxis, &xaxis);
    D3DXVECTOR3 yaxis;
    D3DXVec3Cross(&yaxis, &zaxis, &xaxis);

    *out = D3DXMATRIX(xaxis.x, yaxis.x, zaxis.x, 0.0f,
                      xaxis.y, yaxis.y, zaxis.y, 0.0f,
                      xaxis.z, yaxis.z, zaxis.z, 0.0f,
                      -D3DXVec3Dot(&xaxis, &e), -D3DXVec3Dot(&yaxis, &e), -D3DXVec3Dot(&zaxis, &e), 1.0f);
    return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovy, float aspect, float zn,
                                       float zf) {
    const float tanHalf = std::tan(fovy / 2.0f);
    // A zero or non-finite tangent, a zero aspect ratio or equal planes would divide by zero
    // below.
    if (tanHalf == 0.0f || !std::isfinite(tanHalf) || aspect == 0.0f || zn == zf) return nullptr;
    const float yScale = 1.0f / tanHalf;
    const float xScale = yScale / aspect;
    // Since _34 = 1 makes w = z, depth becomes q * (z - zn) / z. Example: zn = 1 and zf = 101 give
    // q = 1.01, so z = 1 maps to 0 and z = 101 maps to 1.
    const float q = zf / (zf - zn);
    *out = D3DXMATRIX(xScale, 0.0f, 0.0f, 0.0f,
                      0.0f, yScale, 0.0f, 0.0f,
                      0.0f, 0.0f, q, 1.0f,
                      0.0f, 0.0f, -zn * q, 0.0f);
    return out;
}

D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* out, float w, float h, float zn, float zf) {
    // Depth maps as (z - zn) / (zf - zn), so zn goes to 0 and zf to 1. x from -w/2 to w/2 maps to
    // -1 to 1.
    if (w == 0.0f || h == 0.0f || zn == zf) return nullptr;
    *out = D3DXMATRIX(2.0f / w, 0.0f, 0.0f, 0.0f,
                      0.0f, 2.0f / h, 0.0f, 0.0f,
                      0.0f, 0.0f, 1.0f / (zf - zn), 0.0f,
                      0.0f, 0.0f, zn / (zn - zf), 1.0f);
    return out;
}

// ---- Planes ----

float D3DXPlaneDotCoord(const D3DXPLANE* p, const D3DXVECTOR3* v) {
    // The sign tells which side of the plane v is on. For a normalised plane, the value is the
    // signed distance.
    return p->a * v->x + p->b * v->y + p->c * v->z + p->d;
}

D3DXPLANE* D3DXPlaneNormalize(D3DXPLANE* out, const D3DXPLANE* p) {
    // d is divided by the same length, so the plane stays the same set of points.
    const double len = LengthOf(p->a, p->b, p->c);
    if (len == 0.0) {
        *out = D3DXPLANE(0.0f, 0.0f, 0.0f, 0.0f);
        return out;
    }
    *out = D3DXPLANE(static_cast<float>(p->a / len), static_cast<float>(p->b / len),
                     static_cast<float>(p->c / len), static_cast<float>(p->d / len));
    return out;
}

D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* out, const D3DXVECTOR3* point,
                                    const D3DXVECTOR3* normal) {
    // d = -dot(point, normal), so the given point evaluates to 0 on the plane.
    const float d = -D3DXVec3Dot(point, normal);
    *out = D3DXPLANE(normal->x, normal->y, normal->z, d);
    return out;
}

// ---- Colour ----

D3DXCOLOR::D3DXCOLOR(DWORD argb)
    : r(static_cast<float>((argb >> 16) & 0xFF) * (1.0f / 255.0f)),
      g(static_cast<float>((argb >> 8) & 0xFF) * (1.0f / 255.0f)),
      b(static_cast<float>(argb & 0xFF) * (1.0f / 255.0f)),
      a(static_cast<float>((argb >> 24) & 0xFF) * (1.0f / 255.0f)) {}

namespace {
// Channels are clamped to 0 to 1 and rounded. Example: 0.5 gives 0.5 * 255 + 0.5 = 128.
DWORD PackChannel(float v) {
    // Written so that NaN fails both comparisons and packs as 0: converting
    // NaN to an integer is undefined.
    const float clamped = v >= 1.0f ? 1.0f : (v > 0.0f ? v : 0.0f);
    return static_cast<DWORD>(clamped * 255.0f + 0.5f);
}
}  // namespace

D3DXCOLOR::operator DWORD() const {
    // Byte order A, R, G, B matches what the DWORD constructor unpacks, so 0x80 becomes 128/255
    // and packs back to 0x80.
    return (PackChannel(a) << 24) | (PackChannel(r) << 16) | (PackChannel(g) << 8) | PackChannel(b);
}
