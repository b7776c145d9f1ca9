#pragma once

// Draws and presents one frame of the scene with the overlay.
void RenderFrame();
