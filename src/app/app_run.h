// The viewer's run from start-up to the end of its main loop, and its end.
// The viewer runs it as it is; the shot tool runs the same code and watches
// it through an observer (timings, allocations, the picture), never by
// taking a step over.
#pragma once

#include "render/frame.h"

// Where a run stands when the observer hears of it.
enum class AppPhase {
    Settings,  // the logs are open; ini.txt is read next
    Device,    // the settings are applied; the window and the device come next
    Loading,   // the device is up; the first loading screen comes next
    Level,     // the first loading screen is shown; the level and its objects load next
    Frames,    // the scene is loaded and its last loading screen shown; the main loop comes next
    Exit,      // the main loop has ended (the window may already be gone)
};

// What a caller watches a run through. Every call has an empty default, so an
// observer says only what it watches; the run takes no step differently for it.
class AppObserver {
public:
    virtual void OnPhase(AppPhase) {}
    // Before the loop looks for the messages that come ahead of frame `frame`
    // (from 1): input queued now is handled before that frame.
    virtual void OnFrameDue(int) {}
    // The messages are handled; the frame's clock reading, camera moves and
    // drawing follow.
    virtual void OnFrameBegin(int) {}
    // The frame is drawn and presented. False ends the loop as a quit would,
    // leaving the window and the device as they are.
    virtual bool OnFrameEnd(int) { return true; }

protected:
    ~AppObserver() = default;
};

struct AppRun {
    int width = 0;  // with height: the window's size instead of what ini.txt says; 0 keeps it
    int height = 0;
    void (*drawFrame)() = RenderFrame;  // what the main loop draws each frame
    AppObserver* observer = nullptr;
};

// Start-up, scene loading and the main loop in the working folder, as WinMain
// runs them. Returns 0 after a normal run and 1 when the graphics device could
// not be started.
int RunApp(const AppRun& run);
// Destroys the main window if it is still there: what closing it does, which
// releases the scene and the device (WindowProc's WM_DESTROY).
void CloseMainWindow();
