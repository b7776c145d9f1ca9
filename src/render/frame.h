// Whole frames of the scene, built from the camera, the overlay and the two lists.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "render/screen_text.h"

class MAIN_CGObject;

// The clear colours of the frames.
constexpr D3DCOLOR kOpaqueBlack = 0xFF000000;
constexpr D3DCOLOR kLightGrey = 0xFFC8C8C8;

// How far the first light moves along x each time a frame body moves it.
constexpr float kLightDrift = 0.005f;

// The frame body every scene renderer runs: camera basis, light drift, clear,
// a scene bracket with the view, the overlay and each object, the lights'
// markers, present. What differs between the renderers is said here.
struct FrameBody {
    D3DCOLOR clearColour = kOpaqueBlack;
    // The view is set inside the scene bracket, or before the clear.
    enum class View { InScene, BeforeClear } view = View::InScene;
    HudText hud = HudText::Shown;
    // The first light moves once a frame, or once for each object drawn.
    enum class Drift { PerFrame, PerObject } drift = Drift::PerFrame;
    // Draws one object; null draws it as it draws itself, from the camera.
    void (*drawObject)(MAIN_CGObject& object, const void* context) = nullptr;
    const void* context = nullptr;
    // The lights' markers: in the frame's scene bracket, in one of their own
    // that presents before the frame does, or not at all.
    enum class Lights { InScene, OwnScene, None } lights = Lights::InScene;
};
void DrawFrameBody(const FrameBody& body);

// Straightens the camera, nudges the first light, clears and draws the view,
// the overlay, every object and every light, then presents.
void RenderFrame();
// The view and every object, inside a scene bracket the caller opens.
void DrawObjects();
// Every light in a scene bracket of its own, then presents.
void DrawLights();
// View, objects and lights in a scene bracket, then presents; no clear, no overlay.
void DrawScene();
