// Row-vector 4x4 matrices as Direct3D writes them, and the camera's view
// and projection as the viewer makes them.
#pragma once

namespace glref {

struct M4 {
    float m[4][4];
};

M4 Identity();
M4 Multiply(const M4& a, const M4& b);
M4 Translation(const float* position);
float Dot(const float* a, const float* b);
// A left-handed look-along view with the world's up.
M4 View(const float* position, const float* lookDirection);
// Left-handed perspective, depth 0..w: pi/4, 4:3, 1 to 15000.
M4 Projection();
// Inverse transpose of the upper 3x3, for normals.
M4 NormalMatrix(const M4& m);

}  // namespace glref
