// Whole frames of the scene, built from the camera, the overlay and the two lists.
#pragma once

// Straightens the camera, nudges the first light, clears and draws the view,
// the overlay, every object and every light, then presents.
void RenderFrame();
// The view and every object, inside a scene bracket the caller opens.
void DrawObjects();
// Every light in a scene bracket of its own, then presents.
void DrawLights();
// View, objects and lights in a scene bracket, then presents; no clear, no overlay.
void DrawScene();
