/*
 * Row-vector 4x4 matrices: a point is multiplied on the left, so translation sits in row 3, and
 * Multiply(a, b) applies a first and then b. View and Projection build the camera's matrices from
 * normalized basis vectors and fixed lens values. NormalMatrix gives the matrix for transforming
 * normals.
 */
#include "view_math.h"

#include <cmath>

namespace glref {

M4 Identity() {
    M4 r{};
    for (int i = 0; i < 4; ++i) r.m[i][i] = 1.0f;
    return r;
}

M4 Multiply(const M4& a, const M4& b) {
    M4 r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

M4 Translation(const float* p) {
    M4 r = Identity();
    // Row 3 carries the offset because row vectors multiply the matrix from the left.
    r.m[3][0] = p[0], r.m[3][1] = p[1], r.m[3][2] = p[2];
    return r;
}

namespace {

void Normalize(float* v) {
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 0) v[0] /= l, v[1] /= l, v[2] /= l;
}

void Cross(const float* a, const float* b, float* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

}  // namespace

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A left-handed look-along view with the world's up, as the viewer's camera makes it.
M4 View(const float* position, const float* lookDirection) {
    float look[3] = {lookDirection[0], lookDirection[1], lookDirection[2]}, up[3] = {0, 1, 0}, right[3], u[3];
    Normalize(look);
    // If the look direction is parallel to up, the cross product is zero, and Normalize leaves it
    // zero because of its length guard.
    Cross(up, look, right);
    Normalize(right);
    Cross(look, right, u);
    Normalize(u);
    M4 v = Identity();
    for (int i = 0; i < 3; ++i) v.m[i][0] = right[i], v.m[i][1] = u[i], v.m[i][2] = look[i];
    // Minus the position dotted onto each axis moves the camera's position to the origin of view
    // space.
    v.m[3][0] = -Dot(position, right), v.m[3][1] = -Dot(position, u), v.m[3][2] = -Dot(position, look);
    return v;
}

// Left-handed perspective, depth 0..w (pi/4, 4:3, 1 to 15000, as the viewer's).
M4 Projection() {
    // ys = 1/tan(pi/8) ≈ 2.414 and xs = ys/(4/3) ≈ 1.811.
    const float zn = 1.0f, zf = 15000.0f, ys = 1.0f / std::tan(0.7853982f / 2.0f), xs = ys / 1.3333334f;
    M4 p{};
    // With w = z, z at 1 maps to depth 0 and z at 15000 maps to depth 15000, which is w, so
    // depth/w runs from 0 to 1.
    p.m[0][0] = xs, p.m[1][1] = ys, p.m[2][2] = zf / (zf - zn), p.m[2][3] = 1.0f, p.m[3][2] = -zn * zf / (zf - zn);
    return p;
}

// Inverse transpose of the upper 3x3, for normals.
M4 NormalMatrix(const M4& m) {
    const float a = m.m[0][0], b = m.m[0][1], c = m.m[0][2], d = m.m[1][0], e = m.m[1][1], f = m.m[1][2];
    const float g = m.m[2][0], h = m.m[2][1], i = m.m[2][2];
    // These are the cofactors of the upper 3x3; storing them unchanged divided by det gives the
    // inverse transposed.
    const float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    const float D = -(b * i - c * h), E = a * i - c * g, F = -(a * h - b * g);
    const float G = b * f - c * e, H = -(a * f - c * d), I = a * e - b * d;
    const float det = a * A + b * B + c * C;
    M4 r = Identity();
    // A near-singular matrix keeps its cofactors unscaled instead of dividing by about zero.
    const float s = std::fabs(det) > 1e-20f ? 1.0f / det : 1.0f;
    r.m[0][0] = A * s, r.m[0][1] = B * s, r.m[0][2] = C * s;
    r.m[1][0] = D * s, r.m[1][1] = E * s, r.m[1][2] = F * s;
    r.m[2][0] = G * s, r.m[2][1] = H * s, r.m[2][2] = I * s;
    return r;
}

}  // namespace glref
