// vantrelkor-shot FOLDER [--frames N] [--size WxH] [--keys SCRIPT] [--out PNG]
//                 [--renderer NAME] [--report] [--json] [--frame-ms MS] [--trace-allocs FRAME]
// vantrelkor-shot --help
//
// Runs the viewer's own start-up, scene loading and frames in FOLDER on SDL's
// offscreen video driver (no window, no display), then writes the last frame
// as a PNG and prints what loading and the frames cost. With --report it also
// lists every file the scene asked for, what each resolved to on disk, and
// why a failed one failed, as the loaders said it.
#include "platform/d3dx9/effect/compiler.h"
#include "alloc_count.h"
#include "key_script.h"
#include "load_probe.h"
#include "shot_host.h"

#include "app/app_run.h"
#include "app/scene_loading.h"
#include "globals/device_globals.h"
#include "platform/d3d9/device_statistics.h"
#include "platform/win32/sdl_host.h"
#include "render/alternative_frames.h"
#include "render/camera.h"
#include "scene/static_mesh.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>


#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds as a double, so short loading steps keep their fraction.
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Command-line settings; each default holds when its option is absent.
struct Options {
    std::string folder;
    int frames = 60;
    // --size always sets both values together, each from 1 to 8192.
    int width = 0, height = 0;  // 0: what ini.txt says
    std::string keys;
    std::string out = "shot.png";
    std::string renderer = "main";
    bool report = false;
    bool json = false;
    bool help = false;
    int frameMs = 16;
    // 0 traces no frame, since frames count from 1.
    int traceFrame = 0;
};

const char kUsage[] =
    "usage: vantrelkor-shot FOLDER [--frames N] [--size WxH] [--keys SCRIPT] [--out PNG]\n"
    "                       [--renderer main|shadowmap|shadowphong|phong|postprocess]\n"
    "                       [--report] [--json] [--frame-ms MS] [--trace-allocs FRAME]\n"
    "       vantrelkor-shot --help\n";

const char kHelp[] =
    "\n"
    "Runs the viewer's start-up, scene loading and N frames (60) in the scene folder\n"
    "FOLDER without a window, writes the last frame as a PNG (shot.png) and prints\n"
    "what loading and the frames cost. --report lists every file the scene asked\n"
    "for, what it resolved to on disk and why a failed one failed; --json prints\n"
    "all of it as JSON. The README describes every option.\n"
    "\n"
    "How to write a scene folder (ini.txt, levels\\map_new.txt, effect lists, meshes,\n"
    "textures, the messages and logs): docs/scene-folder.md. What an effect file\n"
    "receives and which effect files run: docs/effects.md. A complete small scene\n"
    "to start from: docs/example/. All three are in the viewer's source tree.\n";

// Each --renderer name maps to the draw function that main hands to the run as AppRun::drawFrame.
struct Renderer {
    const char* name;
    void (*draw)();
};
const Renderer kRenderers[] = {{"main", RenderFrame},
                               {"shadowmap", RenderShadowMapFrame},
                               {"shadowphong", RenderShadowPhongFrame},
                               {"phong", RenderPhongFrame},
                               {"postprocess", RenderPostProcessFrame}};

// Reads argv left to right, and the first error stops parsing with its message in `error`. An
// option's value is simply the next argument, so "--out --json" writes to a file named --json.
// --help returns at once, before the folder check, so "--help" alone succeeds.
bool ParseOptions(int argc, char** argv, Options* o, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) return nullptr;
            return argv[++i];
        };
        const char* v = nullptr;
        if (a == "--frames") {
            // atoi gives 0 for text that is not a number, so "--frames ten" fails the from-1 check
            // just as "--frames 0" does; --frame-ms and --trace-allocs work the same way.
            if (!(v = value()) || (o->frames = std::atoi(v)) < 1) return *error = "--frames takes a count from 1", false;
        } else if (a == "--size") {
            // Both numbers must be read: "640x480" passes, while "640" fails because sscanf
            // returns 1.
            if (!(v = value()) || std::sscanf(v, "%dx%d", &o->width, &o->height) != 2 || o->width < 1 ||
                o->height < 1 || o->width > 8192 || o->height > 8192)
                return *error = "--size takes WIDTHxHEIGHT", false;
        } else if (a == "--keys") {
            if (!(v = value())) return *error = "--keys takes a script or a script file", false;
            o->keys = v;
        } else if (a == "--out") {
            if (!(v = value())) return *error = "--out takes a file name", false;
            o->out = v;
        } else if (a == "--renderer") {
            if (!(v = value())) return *error = "--renderer takes a name", false;
            o->renderer = v;
        } else if (a == "--frame-ms") {
            if (!(v = value()) || (o->frameMs = std::atoi(v)) < 1) return *error = "--frame-ms takes milliseconds from 1", false;
        } else if (a == "--trace-allocs") {
            if (!(v = value()) || (o->traceFrame = std::atoi(v)) < 1) return *error = "--trace-allocs takes a frame", false;
        } else if (a == "--report") {
            o->report = true;
        } else if (a == "--json") {
            o->json = true;
        } else if (a == "--help" || a == "-h") {
            o->help = true;
            return true;
        } else if (!a.empty() && a[0] == '-') {
            return *error = "unknown option " + a, false;
        } else if (o->folder.empty()) {
            o->folder = a;
        } else {
            return *error = "one folder only", false;
        }
    }
    // Every run needs a folder unless --help came first.
    if (o->folder.empty()) return *error = "no folder", false;
    return true;
}

const Renderer* FindRenderer(const std::string& name, std::string* error) {
    for (const Renderer& r : kRenderers)
        if (name == r.name) return &r;
    *error = "unknown renderer '" + name + "' (main, shadowmap, shadowphong, phong or postprocess)";
    return nullptr;
}

// Takes a copy because it sorts. The index lies p of the way from the first value to the last,
// rounded to the nearest. With 10 values, p 0.5 gives 0.5*9+0.5 = 5, the sixth smallest, and p
// 0.95 gives 9.05, the largest. An empty list gives 0.
double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t i = std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5));
    return values[i];
}

// Length of the well-formed UTF-8 sequence at `p` (0 if there is none).
std::size_t Utf8Length(const unsigned char* p, std::size_t left) {
    // The lead byte sets the length and the payload bits: C2..DF starts two bytes, E0..EF three,
    // F0..F4 four. C0, C1, F5 and above, and continuation bytes, start nothing.
    const unsigned char c = p[0];
    std::size_t n;
    std::uint32_t code;
    if (c >= 0xC2 && c <= 0xDF) n = 2, code = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, code = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, code = c & 0x07;
    else return 0;
    // A sequence cut off by the end of the string is not well formed.
    if (left < n) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        code = (code << 6) | (p[i] & 0x3F);
    }
    // Rejects overlong forms by the smallest code point each length may hold, and also values past
    // U+10FFFF and surrogates. C3 A9 gives 0xE9 with length 2, but E0 80 80 decodes to 0, which is
    // below 0x800, so the result is 0.
    const std::uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return n;
}

// A JSON string. Names from old scene folders are often Windows-1251 bytes,
// not UTF-8: a byte that starts no well-formed sequence is written as the
// code point of the same number, so the output always parses.
std::string Json(const std::string& s) {
    std::string out = "\"";
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    // Walks the string byte by byte and copies a whole well-formed sequence in one step; each
    // branch advances i by the bytes it used.
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = p[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
            ++i;
        } else if (c < 0x80) {
            out += char(c);
            ++i;
        } else if (const std::size_t n = Utf8Length(p + i, s.size() - i)) {
            out.append(s, i, n);
            i += n;
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
            ++i;
        }
    }
    return out + "\"";
}

// A JSON number; JSON has none for infinity or NaN (a camera flown or placed
// past the float range), so those are written as null.
std::string JsonNumber(double v, int decimals = -1) {
    // With no decimals asked for, %.9g keeps nine significant digits, which is enough to tell any
    // two floats apart.
    if (!std::isfinite(v)) return "null";
    char buf[64];
    if (decimals < 0)
        std::snprintf(buf, sizeof buf, "%.9g", v);
    else
        std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// The outcome words for both outputs. A loaded file is checked first, then a missing one, and
// "failed" is left only for a file on disk that did not load. Settings is the only kind whose
// absence is marked as harmless.
std::string Outcome(const shot::Request& r) {
    if (r.loaded) return r.caseMatched ? "loaded (found under another letter case)" : "loaded";
    if (!r.exists) return r.kind == shot::Kind::Settings ? "missing (the defaults apply)" : "missing";
    return "failed";
}

// The run's numbers, filled in by ShotObserver and read by the two printers; load times are in
// milliseconds.
struct Figures {
    int width = 0, height = 0, framesDrawn = 0;
    double settings = 0, device = 0, level = 0, meshes = 0, textures = 0, effects = 0, rest = 0, total = 0;
    double medianMs = 0, p95Ms = 0;
    // Allocation figures cover only the frames after the first. The lastFrame* fields are set only
    // when the last frame was traced and is not frame 1.
    std::uint64_t allocsMedian = 0, allocsMax = 0, allocsTotal = 0, mainAllocsTotal = 0;
    std::uint64_t lastFrameInDriver = 0, lastFrameOutside = 0;
    bool lastFrameSplit = false;
    std::uint64_t triangles = 0, drawCalls = 0;
    d3d9::GlCallCounts gl;  // the last frame's GL calls, as the device's state cache made them
    bool pictureWritten = false;
};

// Text output. The summary always comes first. With --report it adds the GL calls, one entry per
// distinct request with its resolved file, outcome and the loader's messages, then the reports
// made outside any call and the message boxes.
void PrintText(const Options& o, const Figures& f, const shot::LoadProbe& probe, const shot::ShotHost& host) {
    std::printf("vantrelkor-shot: %s, %dx%d, renderer %s, %d frames\n", o.folder.c_str(), f.width, f.height,
                o.renderer.c_str(), f.framesDrawn);
    std::printf("load: %.1f ms: settings %.1f, device %.1f, level reading %.1f, meshes %.1f, textures %.1f, "
                "effects %.1f, loading frames and lights %.1f\n",
                f.total, f.settings, f.device, f.level, f.meshes, f.textures, f.effects, f.rest);
    // Frame 1 is left out of the timing and allocation figures, so a one-frame run has none.
    if (f.framesDrawn > 1) {
        std::printf("frame time: median %.2f ms, 95th percentile %.2f ms (%d frames after the first)\n", f.medianMs,
                    f.p95Ms, f.framesDrawn - 1);
        std::printf("heap allocations per frame after the first: %llu (median; most %llu; %llu in all, %llu on "
                    "the main thread)\n",
                    (unsigned long long)f.allocsMedian, (unsigned long long)f.allocsMax,
                    (unsigned long long)f.allocsTotal, (unsigned long long)f.mainAllocsTotal);
        if (f.lastFrameSplit)
            std::printf("  of the last frame's main-thread allocations: %llu inside the GL driver, %llu outside it\n",
                        (unsigned long long)f.lastFrameInDriver, (unsigned long long)f.lastFrameOutside);
    } else {
        std::printf("frame time and allocations: need 2 frames or more\n");
    }
    std::printf("per frame: %llu triangles, %llu draw calls\n", (unsigned long long)f.triangles,
                (unsigned long long)f.drawCalls);
    std::printf("camera at the end: %g %g %g\n", g_camera.position.x, g_camera.position.y, g_camera.position.z);
    if (f.pictureWritten) std::printf("picture: %s\n", o.out.c_str());
    if (!o.report) return;
    std::printf("GL calls of the last frame: %llu binds, %llu buffer uploads, %llu uniform uploads, %llu program "
                "switches, %llu state calls\n",
                f.gl.binds, f.gl.bufferUploads, f.gl.uniformUploads, f.gl.programSwitches, f.gl.stateCalls);
    std::printf("\nscene report: every file the scene asked for\n");
    int failures = 0;
    for (const shot::Request& r : probe.requests) {
        std::printf("  %-11s %s", shot::KindName(r.kind), r.name.c_str());
        if (r.count > 1) std::printf(" (x%d)", r.count);
        if (!r.by.empty()) std::printf(" [material of %s]", r.by.c_str());
        std::printf("\n              -> %s: %s\n", r.exists ? r.resolved.c_str() : "(no such file)", Outcome(r).c_str());
        for (const std::string& why : r.reasons) std::printf("              %s\n", why.c_str());
        if (!r.loaded) std::printf("              see %s\n", shot::GuideSection(r.kind));
        // A missing or failed settings file is listed but not counted among the files that will
        // not show.
        if (!r.loaded && r.kind != shot::Kind::Settings) ++failures;
    }
    for (const std::string& why : probe.otherReports) std::printf("  reported: %s\n", why.c_str());
    for (const auto& box : host.boxes) std::printf("  message box \"%s\": %s\n", box.caption.c_str(), box.text.c_str());
    if (!host.boxes.empty()) std::printf("  (what each message box means: see %s)\n", shot::kMessagesSection);
    // The total counts distinct requests, not how many times each was asked for.
    std::printf("%d of %zu files will not show\n", failures, probe.requests.size());
}

// The same figures as JSON, written with printf. Every string goes through Json and every double
// through JsonNumber, so the output parses whatever the names or values. The report keys appear
// only with --report, and each element's leading comma depends on `first` or on the index.
void PrintJson(const Options& o, const Figures& f, const shot::LoadProbe& probe, const shot::ShotHost& host) {
    std::printf("{\n  \"folder\": %s,\n  \"width\": %d,\n  \"height\": %d,\n  \"renderer\": %s,\n  \"frames\": %d,\n",
                Json(o.folder).c_str(), f.width, f.height, Json(o.renderer).c_str(), f.framesDrawn);
    std::printf("  \"load_ms\": {\"total\": %s, \"settings\": %s, \"device\": %s, \"level_reading\": %s, "
                "\"meshes\": %s, \"textures\": %s, \"effects\": %s, \"loading_frames_and_lights\": %s},\n",
                JsonNumber(f.total, 3).c_str(), JsonNumber(f.settings, 3).c_str(), JsonNumber(f.device, 3).c_str(),
                JsonNumber(f.level, 3).c_str(), JsonNumber(f.meshes, 3).c_str(), JsonNumber(f.textures, 3).c_str(),
                JsonNumber(f.effects, 3).c_str(), JsonNumber(f.rest, 3).c_str());
    std::printf("  \"frame_ms\": {\"median\": %s, \"p95\": %s},\n", JsonNumber(f.medianMs, 3).c_str(),
                JsonNumber(f.p95Ms, 3).c_str());
    std::printf("  \"allocations_per_frame\": {\"median\": %llu, \"max\": %llu, \"total\": %llu, \"main_thread_total\": %llu, "
                "\"last_frame_in_gl_driver\": %llu, \"last_frame_outside_gl_driver\": %llu},\n",
                (unsigned long long)f.allocsMedian, (unsigned long long)f.allocsMax,
                (unsigned long long)f.allocsTotal, (unsigned long long)f.mainAllocsTotal,
                (unsigned long long)f.lastFrameInDriver, (unsigned long long)f.lastFrameOutside);
    std::printf("  \"triangles_per_frame\": %llu,\n  \"draw_calls_per_frame\": %llu,\n",
                (unsigned long long)f.triangles, (unsigned long long)f.drawCalls);
    std::printf("  \"camera\": [%s, %s, %s],\n", JsonNumber(g_camera.position.x).c_str(),
                JsonNumber(g_camera.position.y).c_str(), JsonNumber(g_camera.position.z).c_str());
    // Without a picture the key is still written, with the value null.
    std::printf("  \"picture\": %s", f.pictureWritten ? Json(o.out).c_str() : "null");
    if (o.report) {
        std::printf(",\n  \"gl_calls_last_frame\": {\"binds\": %llu, \"buffer_uploads\": %llu, "
                    "\"uniform_uploads\": %llu, \"program_switches\": %llu, \"state_calls\": %llu}",
                    f.gl.binds, f.gl.bufferUploads, f.gl.uniformUploads, f.gl.programSwitches, f.gl.stateCalls);
        std::printf(",\n  \"files\": [");
        bool first = true;
        for (const shot::Request& r : probe.requests) {
            std::printf("%s\n    {\"kind\": %s, \"name\": %s, \"resolved\": %s, \"outcome\": %s, \"loaded\": %s, "
                        "\"case_matched\": %s, \"count\": %d, \"see\": %s",
                        first ? "" : ",", Json(shot::KindName(r.kind)).c_str(), Json(r.name).c_str(),
                        r.exists ? Json(r.resolved).c_str() : "null", Json(Outcome(r)).c_str(),
                        r.loaded ? "true" : "false", r.caseMatched ? "true" : "false", r.count,
                        Json(shot::GuideSection(r.kind)).c_str());
            if (!r.by.empty()) std::printf(", \"by\": %s", Json(r.by).c_str());
            std::printf(", \"reasons\": [");
            for (std::size_t i = 0; i < r.reasons.size(); ++i)
                std::printf("%s%s", i ? ", " : "", Json(r.reasons[i]).c_str());
            std::printf("]}");
            first = false;
        }
        std::printf("\n  ],\n  \"other_reports\": [");
        for (std::size_t i = 0; i < probe.otherReports.size(); ++i)
            std::printf("%s%s", i ? ", " : "", Json(probe.otherReports[i]).c_str());
        std::printf("],\n  \"message_boxes\": [");
        for (std::size_t i = 0; i < host.boxes.size(); ++i)
            std::printf("%s{\"caption\": %s, \"text\": %s}", i ? ", " : "", Json(host.boxes[i].caption).c_str(),
                        Json(host.boxes[i].text).c_str());
        std::printf("]");
    }
    std::printf("\n}\n");
}

// Delivers this frame's script events in script order. Each event sets the host's key state, with
// 0x80 as the down bit, and queues the matching window message.
void ApplyScript(const std::vector<shot::ScriptEvent>& events, int frame, shot::ShotHost& host) {
    for (const shot::ScriptEvent& e : events) {
        if (e.frame != frame) continue;
        // Button messages carry the cursor in lParam, y in the high 16 bits and x in the low 16: x
        // 10, y 20 gives 0x0014000A. The value is computed per event, so a move earlier in the
        // same frame places a later press.
        const LPARAM at = LPARAM((DWORD(host.cursor.y & 0xFFFF) << 16) | DWORD(host.cursor.x & 0xFFFF));
        switch (e.kind) {
            case shot::ScriptEvent::KeyDown:
                host.keys[e.key] = 0x80;
                host.Queue(WM_KEYDOWN, e.key, 0);
                break;
            case shot::ScriptEvent::KeyUp:
                host.keys[e.key] = 0;
                host.Queue(WM_KEYUP, e.key, 0);
                break;
            case shot::ScriptEvent::Move:
                host.cursor = POINT{e.x, e.y};
                // The move's own coordinates are packed the same way; a negative value keeps only
                // its low 16 bits.
                host.Queue(WM_MOUSEMOVE, 0, LPARAM((DWORD(e.y & 0xFFFF) << 16) | DWORD(e.x & 0xFFFF)));
                break;
            case shot::ScriptEvent::Press:
                host.keys[VK_LBUTTON] = 0x80;
                host.Queue(WM_LBUTTONDOWN, 0, at);
                break;
            case shot::ScriptEvent::Release:
                host.keys[VK_LBUTTON] = 0;
                host.Queue(WM_LBUTTONUP, 0, at);
                break;
        }
    }
}

// Resolves a relative path against the directory at start-up, because main later changes into the
// scene folder. If getcwd fails, the path stays relative and ends up inside the folder.
std::string AbsolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return path;
    return std::string(cwd) + "/" + path;
}

// Watches the viewer's run: the time of each start-up phase, each frame's
// time, allocations, draws and GL calls, and the script's input ahead of
// each frame. It takes no step of the run itself.
class ShotObserver final : public AppObserver {
public:
    // Reserving room for every frame means the pushes in OnFrameEnd never reallocate.
    ShotObserver(const Options& o, const std::vector<shot::ScriptEvent>& script, shot::ShotHost& host,
                 shot::LoadProbe& probe, Figures& f)
        : o_(o), script_(script), host_(host), probe_(probe), f_(f) {
        frameMs_.reserve(std::size_t(o.frames));
        allocs_.reserve(std::size_t(o.frames));
    }

    // Stamps the time each start-up phase begins and keeps the probe's phase in step, so hooked
    // calls are charged to the right span.
    void OnPhase(AppPhase phase) override {
        const Clock::time_point now = Clock::now();
        switch (phase) {
            case AppPhase::Settings:
                start_ = now;
                probe_.SetPhase(shot::Phase::Settings);
                break;
            case AppPhase::Device:
                settingsDone_ = now;
                probe_.SetPhase(shot::Phase::Device);
                break;
            // The GL libraries are pinned, and the device is measured only when StatisticsOf
            // returns statistics for it, which also gives the picture size. With none, every frame
            // callback does nothing and main reports a device that is not the OpenGL one.
            // deviceDone_ is taken after these steps, so they count as device time.
            case AppPhase::Loading:
                shot::PinLoadedLibraries();
                watched_ = g_pDevice;
                device_ = d3d9::StatisticsOf(g_pDevice);
                if (device_) {
                    f_.width = int(device_->BackBufferWidth());
                    f_.height = int(device_->BackBufferHeight());
                }
                deviceDone_ = Clock::now();
                probe_.SetPhase(shot::Phase::Level);
                break;
            case AppPhase::Level:
                // The first loading frame (its glyphs and programs made on first use) is
                // a loading frame, not level reading.
                firstScreen_ = now;
                break;
            case AppPhase::Frames: LoadingDone(); break;
            case AppPhase::Exit: FramesDone(); break;
        }
    }

    // Runs ahead of each frame: first the script's input for it, then the allocation and draw
    // counts the frame will be measured against.
    void OnFrameDue(int frame) override {
        if (!device_) return;
        ApplyScript(script_, frame, host_);
        // The last frame's allocations are told apart (driver or ours); --trace-allocs shows a frame's stacks.
        traced_ = frame == o_.traceFrame || frame == o_.frames;
        if (traced_) shot::TraceMainThreadAllocs(true, frame == o_.traceFrame);
        before_ = shot::CurrentAllocs();
        drawsBefore_ = device_->Counts();
    }

    void OnFrameBegin(int) override {
        // The host's clock advances by exactly --frame-ms per frame, however long the frame really
        // took.
        host_.clock += DWORD(o_.frameMs);
        t0_ = Clock::now();
    }

    // Returning false ends the frames, and true asks for the next one.
    bool OnFrameEnd(int frame) override {
        // Not the OpenGL device: nothing to measure or to read back.
        if (!device_) return false;
        // Finish runs before the end time is taken, so the frame's time includes it.
        device_->Finish();
        f_.gl = device_->LastFrameGlCounts();
        const Clock::time_point t1 = Clock::now();
        const shot::AllocCounts after = shot::CurrentAllocs();
        if (traced_) {
            shot::TraceMainThreadAllocs(false, false);
            const shot::TracedAllocs split = shot::TakeTracedAllocs();
            if (frame == o_.traceFrame)
                std::fprintf(stderr, "frame %d: %llu allocations on the main thread, %llu inside the GL driver\n",
                             frame, (unsigned long long)(after.mainThread - before_.mainThread),
                             (unsigned long long)split.inDriver);
            // The split is kept only for the last frame, and not when that is frame 1, to match
            // the figures that leave frame 1 out.
            if (frame == o_.frames && frame > 1) {
                f_.lastFrameInDriver = split.inDriver;
                f_.lastFrameOutside = split.outside;
                f_.lastFrameSplit = true;
            }
        }
        ++f_.framesDrawn;
        // Triangles and draw calls count this frame only; each frame overwrites them, so the last
        // frame's values remain.
        f_.triangles = device_->Counts().triangles - drawsBefore_.triangles;
        f_.drawCalls = device_->Counts().drawCalls - drawsBefore_.drawCalls;
        // Frame times run from OnFrameBegin to just after Finish.
        if (frame > 1) {
            frameMs_.push_back(Ms(t1 - t0_));
            allocs_.push_back(after.all - before_.all);
            mainAllocs_ += after.mainThread - before_.mainThread;
        }
        // With --frames 60 the run stops after frame 60.
        return frame < o_.frames;
    }

    bool SawDevice() const { return device_ != nullptr; }

private:
    // Splits loading, from the Settings phase to the first drawn frame, into spans. The time
    // inside hooked mesh, texture and effect calls is taken out of the span it fell in and
    // reported by kind instead. For example, 5 ms from the device to the first screen, 20 ms of
    // level reading holding 3 ms of effects, and 40 ms after that holding 30 ms of meshes and
    // textures give level 17 and rest 5 + 40 - 30 = 15.
    void LoadingDone() {
        if (device_) device_->Finish();
        const Clock::time_point loaded = Clock::now();
        probe_.SetPhase(shot::Phase::Frames);
        f_.settings = Ms(settingsDone_ - start_);
        f_.device = Ms(deviceDone_ - settingsDone_) - probe_.hookedSeconds[int(shot::Phase::Device)] * 1000.0;
        // If no mesh or sphere was ever made, level reading is taken to last until loading ends.
        const Clock::time_point levelRead = probe_.levelReadSeen ? probe_.levelRead : loaded;
        f_.level = Ms(levelRead - firstScreen_) - probe_.hookedSeconds[int(shot::Phase::Level)] * 1000.0;
        f_.rest = Ms(firstScreen_ - deviceDone_) + Ms(loaded - levelRead) -
                  probe_.hookedSeconds[int(shot::Phase::Models)] * 1000.0;
        f_.meshes = probe_.meshSeconds * 1000.0;
        f_.textures = probe_.textureSeconds * 1000.0;
        f_.effects = probe_.effectSeconds * 1000.0;
        f_.total = Ms(loaded - start_);
    }

    // The figures of the frames, and the last frame's picture while the device still holds it.
    void FramesDone() {
        if (traced_) shot::TraceMainThreadAllocs(false, false);
        f_.medianMs = Percentile(frameMs_, 0.5);
        f_.p95Ms = Percentile(frameMs_, 0.95);
        // For an even count this median is the upper middle value: four values give index 2.
        if (!allocs_.empty()) {
            std::vector<std::uint64_t> sorted = allocs_;
            std::sort(sorted.begin(), sorted.end());
            f_.allocsMedian = sorted[sorted.size() / 2];
            f_.allocsMax = sorted.back();
            for (std::uint64_t a : allocs_) f_.allocsTotal += a;
        }
        f_.mainAllocsTotal = mainAllocs_;
        // The last frame stays in the offscreen driver's single-buffered surface after its present;
        // a window closed by the script took the device with it.
        if (!device_ || g_pDevice != watched_ || f_.framesDrawn == 0) return;
        // Four bytes per pixel at the back buffer's size, in rows of width*4 bytes, as
        // stbi_write_png is told.
        std::vector<unsigned char> rgba(std::size_t(f_.width) * std::size_t(f_.height) * 4);
        if (!device_->ReadBackBuffer(rgba.data())) return;
        f_.pictureWritten = stbi_write_png(o_.out.c_str(), f_.width, f_.height, 4, rgba.data(), f_.width * 4) != 0;
        if (!f_.pictureWritten) std::fprintf(stderr, "vantrelkor-shot: cannot write %s\n", o_.out.c_str());
    }

    const Options& o_;
    const std::vector<shot::ScriptEvent>& script_;
    shot::ShotHost& host_;
    shot::LoadProbe& probe_;
    Figures& f_;
    d3d9::DeviceStatistics* device_ = nullptr;
    IDirect3DDevice9* watched_ = nullptr;  // the device device_ reads
    Clock::time_point start_, settingsDone_, deviceDone_, firstScreen_, t0_;
    std::vector<double> frameMs_;
    std::vector<std::uint64_t> allocs_;
    std::uint64_t mainAllocs_ = 0;
    bool traced_ = false;
    shot::AllocCounts before_{};
    d3d9::DrawCounts drawsBefore_{};
};

}  // namespace

int main(int argc, char** argv) {
    // Marked before anything else, so every later allocation on this thread counts as the main
    // thread's.
    shot::MarkMainThread();
    Options o;
    std::string error;
    if (!ParseOptions(argc, argv, &o, &error)) {
        std::fprintf(stderr, "vantrelkor-shot: %s\n%s", error.c_str(), kUsage);
        // Exit status is 2 for a bad command line and 1 for a failed run; it is 0 only when the
        // picture was written.
        return 2;
    }
    if (o.help) {
        std::printf("%s%s", kUsage, kHelp);
        return 0;
    }
    d3dx::StartEffectTranslator();  // as the viewer does, before any window or device
    const Renderer* renderer = FindRenderer(o.renderer, &error);
    if (!renderer) {
        std::fprintf(stderr, "vantrelkor-shot: %s\n", error.c_str());
        return 2;
    }
    std::vector<shot::ScriptEvent> script;
    if (!o.keys.empty()) {
        // --keys is read as a file name when a file by that name opens; otherwise the argument
        // itself is the script.
        std::string text = o.keys;
        std::ifstream file(o.keys);
        if (file) {
            std::ostringstream all;
            all << file.rdbuf();
            text = all.str();
        }
        if (!shot::ParseKeyScript(text, &script, &error)) {
            std::fprintf(stderr, "vantrelkor-shot: --keys: %s\n", error.c_str());
            return 2;
        }
    }
    // Made absolute before changing into the folder, which would otherwise move where a relative
    // --out lands.
    o.out = AbsolutePath(o.out);
    if (chdir(o.folder.c_str()) != 0) {
        std::fprintf(stderr, "vantrelkor-shot: cannot enter %s: %s\n", o.folder.c_str(), std::strerror(errno));
        return 1;
    }

    // Headless whatever the environment says: no window, no display.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    shot::ShotHost host(win32::SdlHost());
    host.clock = 100000;  // as if the machine had been up for 100 s: the same overlay every run
    win32::SetHost(&host);
    shot::LoadProbe probe(kLevelPath, kBlankMesh);
    probe.Install();
    Figures f;

    // The viewer's own run, watched.
    ShotObserver observer(o, script, host, probe, f);
    AppRun run;
    run.width = o.width;
    run.height = o.height;
    run.drawFrame = renderer->draw;
    run.observer = &observer;
    const int status = RunApp(run);
    // The hooks come off as soon as the run returns, before anything is printed.
    probe.Uninstall();
    if (status != 0) {
        win32::SetHost(nullptr);
        return 1;
    }
    // A run that never saw the OpenGL device has no figures to print.
    if (!observer.SawDevice()) {
        std::fprintf(stderr, "vantrelkor-shot: the device is not the OpenGL one\n");
        CloseMainWindow();
        win32::SetHost(nullptr);
        return 1;
    }

    if (o.json)
        PrintJson(o, f, probe, host);
    else
        PrintText(o, f, probe, host);
    std::fflush(stdout);

    // The window's end, as closing it ends the viewer: everything ReleaseAll frees.
    CloseMainWindow();
    win32::SetHost(nullptr);
    // Even after the figures are printed, a picture that was not written makes the run fail.
    return f.pictureWritten ? 0 : 1;
}
