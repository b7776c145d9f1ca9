// The demo's pictures, drawn from noise and simple patterns. Every function
// is a pure function of its arguments, so the files come out the same each run.
#pragma once

#include "images.h"

#include <vector>

namespace demogen {

Picture StonesTexture(std::uint32_t size);   // rounded stones in dark mortar
Picture BricksTexture(std::uint32_t size);   // running-bond brick wall
Picture CheckerTexture(std::uint32_t size);  // two-tone worn checker
Picture WoodTexture(std::uint32_t size);     // planks with grain
Picture MarbleTexture(std::uint32_t size);   // white marble with dark veins
Picture GroundTexture(std::uint32_t size);   // grass and dirt
Picture TilesTexture(std::uint32_t size);    // terracotta floor tiles
Picture PlasterTexture(std::uint32_t size);  // calm, light wall plaster
Picture GlassTexture(std::uint32_t size);    // window: opaque frame, translucent panes (alpha premultiplied)
Picture BlankTexture(std::uint32_t size);    // the stand-in for a missing texture
// Sky, distant hills and ground seen from the scene, one face per Direct3D
// cube face (+X, -X, +Y, -Y, +Z, -Z).
std::vector<Picture> SkyCubeFaces(std::uint32_t size);

}  // namespace demogen
