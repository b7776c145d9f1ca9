// The reference frame's GL programs: lit per vertex with Direct3D 9's
// formulas (textured for objects, plain for light markers), unlit lines,
// and screen-space text.
#pragma once

#include <epoxy/gl.h>

namespace glref {

struct LitProgram {
    GLuint program;
    GLint worldView, projection, normalMatrix, pixelShift, matDiffuse, matAmbient, matEmissive;
    GLint lightCount, lightPosition, lightToLight, lightDiffuse, lightAmbient, lightFactors, lightCone;
};

// Ends the program with a message when a shader does not compile or link.
LitProgram MakeLit(bool textured);
GLuint MakeLineProgram();
GLuint MakeTextProgram();

}  // namespace glref
