// Everything of D3DX9 the viewer uses.
#pragma once

#include "platform/d3dx9/d3dx9core.h"
#include "platform/d3dx9/d3dx9effect.h"
#include "platform/d3dx9/d3dx9math.h"
#include "platform/d3dx9/d3dx9mesh.h"
#include "platform/d3dx9/d3dx9tex.h"
