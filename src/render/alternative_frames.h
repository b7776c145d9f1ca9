// Whole frames beside RenderFrame: shadow mapping from the first light, per-pixel
// Phong with and without the shadow map, and a post-process over the screen quad.
// Each clears, brackets and presents by itself, so a caller runs one of them
// instead of RenderFrame. The main loop draws with RenderFrame only.
#pragma once

#include "render/render_resources.h"

// Each draws with the set of CurrentRenderResources(): what the set lacks is
// left out, and the shadow-map frame draws nothing without a set.

// Depth from the light into the depth map, the shadow pass into the shadow map,
// then the shadowed Phong frame into the scene texture and onto the back buffer.
void RenderShadowMapFrame();
// Every static mesh object drawn per pixel through the shadowed Phong effect.
void RenderShadowPhongFrame();
// Every static mesh object drawn per pixel through the Phong effect.
void RenderPhongFrame();
// The objects into the scene texture, then that texture over the back buffer
// through the post-process effect on the screen quad.
void RenderPostProcessFrame();
