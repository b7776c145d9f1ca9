// WinMain, RunApp, WindowProc and ReleaseAll through the test host and the
// recording device: the start-up, the observer a caller watches a run
// through, and the end of a run, which leaves nothing alive on the device.
#include "app/app_run.h"
#include "app/settings.h"
#include "app/win_main.h"

#include "platform/recording/recording.h"
#include "platform/win32/test_host.h"
#include "render/alternative_frames.h"
#include "render/device_setup.h"
#include "support/device_globals.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using testing_support::TempFolder;

const std::string kSettingsLoaded = "\xCD\xE0\xF7\xE0\xEB\xFC\xED\xFB\xE5 \xEF\xE0\xF0\xE0\xEC\xE5\xF2\xF0\xFB "
                                    "\xE1\xFB\xEB\xE8 \xF3\xF1\xEF\xE5\xF8\xED\xEE \xE7\xE0\xE3\xF0\xF3\xE6\xE5\xED\xFB.";
const std::string kSettingsApplied = "\xCD\xE0\xF7\xE0\xEB\xFC\xED\xFB\xE5 \xEF\xE0\xF0\xE0\xEC\xE5\xF2\xF0\xFB "
                                     "\xE1\xFB\xEB\xE8 \xF3\xF1\xEF\xE5\xF8\xED\xEE \xF3\xF1\xF2\xE0\xED\xEE\xE2\xEB"
                                     "\xE5\xED\xFB.";
const std::string kDirect3DReady = "\xC8\xED\xE8\xF6\xE8\xE0\xEB\xE8\xE7\xE0\xF6\xE8\xFF Direct3D \xEF\xF0\xEE\xF8"
                                   "\xEB\xE0 \xF3\xF1\xEF\xE5\xF8\xED\xEE.";
const std::string kSceneLoaded = "\xCD\xE0\xF7\xE0\xEB\xFC\xED\xE0\xFF \xE3\xE5\xEE\xEC\xE5\xF2\xF0\xE8\xFF "
                                 "\xE1\xFB\xEB\xE0 \xF3\xF1\xEF\xE5\xF8\xED\xEE \xE7\xE0\xE3\xF0\xF3\xE6\xE5\xED\xE0.";
const std::string kExitLine = "<\xC2\xF0\xE5\xEC\xFF \xE2\xFB\xF5\xEE\xE4\xE0.";

// Notes what it hears, presses the left button ahead of frame 2 and ends the
// run after `frames` frames.
class Watcher final : public AppObserver {
public:
    explicit Watcher(win32::TestHost& host, int frames) : host_(host), frames_(frames) {}
    void OnPhase(AppPhase phase) override { heard.push_back("phase " + std::to_string(int(phase))); }
    void OnFrameDue(int frame) override {
        heard.push_back("due " + std::to_string(frame));
        if (frame == 2) host_.QueueInput(WM_LBUTTONDOWN);
    }
    void OnFrameBegin(int frame) override {
        heard.push_back("begin " + std::to_string(frame) + " button " + std::to_string(int(g_mouseDown)));
    }
    bool OnFrameEnd(int frame) override {
        heard.push_back("end " + std::to_string(frame));
        return frame < frames_;
    }
    std::vector<std::string> heard;

private:
    win32::TestHost& host_;
    int frames_;
};

class Shell : public ::testing::Test {
protected:
    void SetUp() override {
        host.Install();
        host.directory = folder.path();
        g_windowWidth = 640;
        g_windowHeight = 480;
        g_antialias = 0;
        g_settingRezolution[0] = g_settingAAliasing[0] = '\0';
        g_mouseDown = 0;
        testing_support::ReleaseDeviceGlobals();
    }
    void TearDown() override {
        // What the process would reclaim at its end.
        testing_support::ReleaseDeviceGlobals();
        recording::Uninstall();
    }

    // Runs WinMain; `input` is queued at the given poll of the message queue.
    int RunViewer(std::vector<std::pair<int, UINT>> input, const recording::RecordingScript& script = {}) {
        recording::Install(script);
        host.onPoll = [input](win32::TestHost& h, int poll) {
            for (const auto& [at, message] : input) {
                if (at != poll) continue;
                if (message == WM_KEYDOWN) {
                    h.QueueInput(WM_KEYDOWN, VK_ESCAPE);
                } else {
                    h.QueueInput(message);
                }
            }
            // A run that forgets to end is a failure, not a hang.
            if (poll > 10000) h.QueueInput(WM_CLOSE);
        };
        return WinMain(nullptr, nullptr, nullptr, 0);
    }

    std::vector<std::string> StartupLogLines() const {
        const std::string text = folder.Read("StartupLog.txt");
        std::vector<std::string> body;
        std::size_t start = 0;
        int line = 0;
        while (start < text.size()) {
            const std::size_t end = text.find("\r\n", start);
            if (end == std::string::npos) break;
            if (line++ >= 3) body.push_back(text.substr(start + 12, end - start - 12));  // after " |9:7:3:45| "
            start = end + 2;
        }
        return body;
    }

    std::size_t Count(const std::string& call) const {
        const auto log = recording::CallLog();
        return static_cast<std::size_t>(std::count(log.begin(), log.end(), call));
    }

    win32::TestHost host;
    TempFolder folder{true};
};

TEST_F(Shell, NormalRunWritesTheStartupLinesAndEndsOnEscape) {
    folder.Write("ini.txt", "[rezolution]=800x600\r\n");
    EXPECT_EQ(RunViewer({{5, WM_KEYDOWN}}), 0);
    EXPECT_EQ(StartupLogLines(),
              (std::vector<std::string>{kSettingsLoaded, kSettingsApplied, kDirect3DReady, kSceneLoaded, kExitLine}));
    ASSERT_FALSE(host.windowEvents.empty());
    EXPECT_EQ(host.windowEvents[0],
              "create 0 0 800 600 visible | Vantrelkor | build : 0.1.3 | \xEC\xE0\xF0\xF2 2008 |");
    // Escape ends the loop without destroying the window: nothing is released.
    EXPECT_EQ(Count("device.Release()"), 0u) << recording::LogText();
    EXPECT_TRUE(IsWindow(g_hwnd));
}

TEST_F(Shell, WithoutSettingsTheWindowIs640By480) {
    EXPECT_EQ(RunViewer({{2, WM_KEYDOWN}}), 0);
    EXPECT_EQ(host.windowEvents[0].rfind("create 0 0 640 480 visible ", 0), 0u) << host.windowEvents[0];
    EXPECT_EQ(StartupLogLines().size(), 5u);
}

// A working folder too long for the 1024-character buffer (possible on
// Linux) still gets both logs, named relatively to the working folder.
TEST_F(Shell, AWorkingFolderLongerThanTheBufferStillGetsTheLogs) {
    host.directory = folder.path() + "/" + std::string(1100, 'd');
    EXPECT_EQ(RunViewer({{2, WM_KEYDOWN}}), 0);
    EXPECT_EQ(StartupLogLines(),
              (std::vector<std::string>{kSettingsLoaded, kSettingsApplied, kDirect3DReady, kSceneLoaded, kExitLine}));
    EXPECT_TRUE(folder.Exists("GraphicLog.txt"));
}

TEST_F(Shell, FailedDeviceStartEndsWithTheExitLineAndAnError) {
    recording::RecordingScript script;
    script.failingCalls = {"Direct3DCreate9"};
    testing::internal::CaptureStderr();
    const int status = RunViewer({}, script);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(status, 0);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(StartupLogLines(), (std::vector<std::string>{kSettingsLoaded, kSettingsApplied, kExitLine}));
    EXPECT_EQ(host.polls, 0);  // the loop never ran
}

TEST_F(Shell, CloseBoxReleasesEverythingOnceBeforeTheLoopEnds) {
    EXPECT_EQ(RunViewer({{3, WM_CLOSE}}), 0);
    EXPECT_EQ(Count("device.Release()"), 1u) << recording::LogText();
    EXPECT_EQ(Count("d3d.Release()"), 1u) << recording::LogText();
    EXPECT_EQ(Count("font1.Release()"), 1u) << recording::LogText();
    EXPECT_FALSE(IsWindow(g_hwnd));
    EXPECT_EQ(StartupLogLines().back(), kExitLine);
    // Nothing touches the device after it was released.
    const auto log = recording::CallLog();
    const auto released = std::find(log.begin(), log.end(), "device.Release()");
    ASSERT_NE(released, log.end());
    for (auto it = released + 1; it != log.end(); ++it) EXPECT_NE(it->rfind("Set", 0), 0u) << *it;
}

TEST_F(Shell, LeftButtonFlagFollowsTheButtonOverTheWindow) {
    std::vector<unsigned char> seen;
    recording::Install();
    host.onPoll = [&seen](win32::TestHost& h, int poll) {
        seen.push_back(g_mouseDown);
        if (poll == 2) h.QueueInput(WM_LBUTTONDOWN);
        if (poll == 5) h.QueueInput(WM_LBUTTONUP);
        if (poll == 8) h.QueueInput(WM_LBUTTONDOWN);
        if (poll == 10) h.QueueInput(WM_KEYDOWN, VK_ESCAPE);
    };
    EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
    ASSERT_GE(seen.size(), 10u);
    EXPECT_EQ(seen[1], 0);  // before the press
    EXPECT_EQ(seen[3], 1);  // held
    EXPECT_EQ(seen[6], 0);  // released over the window
    EXPECT_EQ(seen[9], 1);  // a press whose release never reaches the window stays
}

TEST_F(Shell, OnlyTheEscapeKeyDownQuits) {
    recording::Install();
    host.onPoll = [](win32::TestHost& h, int poll) {
        if (poll == 2) h.QueueInput(WM_KEYUP, VK_ESCAPE);
        if (poll == 3) h.QueueInput(WM_KEYDOWN, 'W');
        if (poll == 6) h.QueueInput(WM_KEYDOWN, VK_ESCAPE);
    };
    EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
    // The poll after the Escape key finds only the quit request.
    EXPECT_EQ(host.polls, 7);
}

TEST_F(Shell, AnObserverHearsEveryPhaseAndFrameAndEndsTheRunWithoutClosing) {
    recording::Install();
    Watcher watcher(host, 3);
    AppRun run;
    run.width = 320;
    run.height = 200;
    run.observer = &watcher;
    EXPECT_EQ(RunApp(run), 0);
    EXPECT_EQ(watcher.heard, (std::vector<std::string>{"phase 0", "phase 1", "phase 2", "phase 3", "phase 4", "due 1",
                                                       "begin 1 button 0", "end 1", "due 2", "begin 2 button 1",
                                                       "end 2", "due 3", "begin 3 button 1", "end 3", "phase 5"}));
    ASSERT_FALSE(host.windowEvents.empty());
    EXPECT_EQ(host.windowEvents[0].rfind("create 0 0 320 200 visible ", 0), 0u) << host.windowEvents[0];
    // Ending the loop leaves the window and the device to the caller's close.
    EXPECT_TRUE(IsWindow(g_hwnd));
    EXPECT_NE(g_pDevice, nullptr);
    CloseMainWindow();
    EXPECT_FALSE(IsWindow(g_hwnd));
    EXPECT_EQ(g_pDevice, nullptr);
}

// After the window's end nothing the run made is alive on the device, with
// every renderer: the scene and its light markers, the loading bar, the
// renderers' targets, effects and quad (and the surfaces the shadow-map
// frame takes), the font, the device and Direct3D.
TEST_F(Shell, ClosingTheWindowLeavesNoLiveDeviceObject) {
    folder.Write("levels/map_new.txt",
                 "[object]\n[type]=point_light\n[/object]\n[object]\n[name]=a.x\n[/object]\n");
    const struct {
        const char* name;
        void (*draw)();
    } renderers[] = {{"main", RenderFrame},
                     {"shadowmap", RenderShadowMapFrame},
                     {"shadowphong", RenderShadowPhongFrame},
                     {"phong", RenderPhongFrame},
                     {"postprocess", RenderPostProcessFrame}};
    for (const auto& renderer : renderers) {
        SCOPED_TRACE(renderer.name);
        recording::Install();
        Watcher watcher(host, 2);
        AppRun run;
        run.drawFrame = renderer.draw;
        run.observer = &watcher;
        const std::vector<std::string> before = recording::LiveObjects();
        ASSERT_EQ(RunApp(run), 0);
        EXPECT_GE(recording::LiveObjects().size(), before.size() + 10) << "the run made its objects";
        CloseMainWindow();
        EXPECT_EQ(recording::LiveObjects(), before) << recording::LogText();
    }
}

}  // namespace
