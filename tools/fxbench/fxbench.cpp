// Times the effect path on this machine, one line per effect file:
//   parse   preprocessing and the effect syntax, first load in the process
//   xlate   glslang + SPIR-V + SPIRV-Cross per entry point, first load and
//           after (the best of five later loads, wall clock)
//   cpu     the CPU time of a later load (best of five), parsing and the
//           translator process included, per entry point
//   link    GL compile and link of the file's programs on a fresh device
//   again   D3DXCreateEffectFromFileA of the same file once more (cached)
//   frame1  the first frame drawn with it; frameN the mean of the next 50
// The first file also carries glslang's start-up. Last, the cost of starting
// a translator process by itself.
#include "effect_helpers.h"
#include "offscreen_device.h"

#include "platform/d3dx9/d3dx9effect.h"
#include "platform/d3dx9/effect/compiler.h"
#include "platform/d3dx9/effect/isolated_translation.h"

#include <algorithm>
#include <functional>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// This process's CPU time and its translator processes' (those ended).
double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    auto ms = [](const timeval& v) { return double(v.tv_sec) * 1e3 + double(v.tv_usec) / 1e3; };
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6 + ms(children.ru_utime) + ms(children.ru_stime);
}

std::size_t EntryPoints(const d3dx::CompiledEffect& e) {
    std::vector<const void*> seen;
    for (const auto& t : e.techniques)
        for (const auto& p : t.passes)
            for (const auto* stages : {&p.vertex, &p.pixel})
                for (const auto& s : *stages) {
                    bool known = false;
                    for (const void* k : seen) known = known || k == s.get();
                    if (s && !known) seen.push_back(s.get());
                }
    return seen.size();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) files.push_back(argv[i]);
    if (files.empty()) {
        for (const char* f : {"fx/SimpleSample.fx", "fx/BasicHLSL.fx", "fx/reflect.fx", "fx/skybox.fx", "fx/AlphaTest.fx",
                              "fx/shadowmap.fx", "fx/PP_ColorMonochrome.fx", "fx/PixelMotionBlur.fx",
                              "effects/lit_textured.fx", "effects/reflection.fx", "effects/normal_map.fx",
                              "effects/two_pass.fx", "effects/post_process.fx", "effects/depth_pass.fx",
                              "effects/authoring_tool.fx"})
            files.push_back(render_test::TestData(f));
    }
    std::printf("%-22s %7s %6s %9s %9s %8s %8s %8s %8s %8s\n", "file", "entries", "parse", "xlate/ep", "again/ep",
                "cpu/ep", "link", "again", "frame1", "frameN");
    for (const std::string& path : files) {
        std::string name = path.substr(path.find_last_of('/') + 1), error;
        d3dx::ClearEffectCache();
        auto first = d3dx::CompileEffectFile(path.c_str(), nullptr, nullptr, &error);
        if (!first) {
            std::printf("%-22s fails: %s\n", name.c_str(), error.c_str());
            continue;
        }
        const std::size_t entries = EntryPoints(*first);
        const double per = entries ? 1.0 / double(entries) : 0.0;
        double later = 1e30, cpu = 1e30;
        for (int run = 0; run < 5; ++run) {
            d3dx::ClearEffectCache();
            const double cpu0 = ProcessCpuMs();
            auto again = d3dx::CompileEffectFile(path.c_str(), nullptr, nullptr, &error);
            cpu = std::min(cpu, ProcessCpuMs() - cpu0);
            if (again) later = std::min(later, again->translateMilliseconds);
        }

        render_test::OffscreenDevice offscreen;
        if (!offscreen.Open(160, 120)) {
            std::printf("no headless GL\n");
            return 1;
        }
        IDirect3DDevice9* device = offscreen.Device();
        ID3DXEffect* effect = nullptr;
        Clock::time_point t0 = Clock::now();
        HRESULT hr = D3DXCreateEffectFromFileA(device, path.c_str(), nullptr, nullptr, 0, nullptr, &effect, nullptr);
        Clock::time_point t1 = Clock::now();
        ID3DXEffect* again = nullptr;
        D3DXCreateEffectFromFileA(device, path.c_str(), nullptr, nullptr, 0, nullptr, &again, nullptr);
        Clock::time_point t2 = Clock::now();
        if (FAILED(hr) || !effect) {
            std::printf("%-22s does not link\n", name.c_str());
            continue;
        }
        render_test::Camera c = render_test::MakeCamera(0, 0, -4, 160.0f / 120.0f);
        effect->SetMatrix("World", &c.world);
        effect->SetMatrix("WorldViewProj", &c.worldViewProjection);
        auto frame = [&] {
            device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
            device->BeginScene();
            effect->SetMatrix("World", &c.world);  // as a program sets its parameters every frame
            render_test::DrawEffect(effect, [&] { render_test::DrawSquare(device); });
            device->EndScene();
            offscreen.ReadBackBuffer();  // waits for the GPU: the frame's whole cost
        };
        Clock::time_point f0 = Clock::now();
        frame();
        Clock::time_point f1 = Clock::now();
        const int frames = 50;
        for (int i = 0; i < frames; ++i) frame();
        Clock::time_point f2 = Clock::now();
        std::printf("%-22s %7zu %6.2f %9.2f %9.2f %8.2f %8.2f %8.3f %8.2f %8.2f\n", name.c_str(), entries,
                    first->parseMilliseconds, first->translateMilliseconds * per, later * per, cpu * per, Ms(t0, t1),
                    Ms(t1, t2), Ms(f0, f1), Ms(f1, f2) / frames);
        if (again) again->Release();
        effect->Release();
    }
    // What the translator process costs by itself, with a device open as in
    // the viewer: starting one (a fork of this process), and one request's
    // round trip to a running one (an empty answer over the socket).
    render_test::OffscreenDevice offscreen;
    if (offscreen.Open(160, 120)) {
        auto timed = [](const char* what, const std::function<void(int)>& step) {
            std::vector<double> runs;
            const double cpu0 = ProcessCpuMs();
            for (int run = 0; run < 21; ++run) {
                Clock::time_point t0 = Clock::now();
                step(run);
                runs.push_back(Ms(t0, Clock::now()));
            }
            const double cpu = (ProcessCpuMs() - cpu0) / double(runs.size());
            std::sort(runs.begin(), runs.end());
            std::printf("translator process, %s: median %.2f ms, best %.2f ms, CPU %.2f ms (of %zu)\n", what,
                        runs[runs.size() / 2], runs[0], cpu, runs.size());
        };
        const d3dx::TranslatorHandler answerOnce[2] = {
            [](const std::string& request, const std::function<bool(const std::string&)>& answer) {
                if (!request.empty()) answer(std::string());
            },
            [](const std::string& request, const std::function<bool(const std::string&)>& answer) {
                if (!request.empty()) answer(std::string(1, 'x'));
            }};
        // Another handler each time: each request starts a new process.
        timed("start and first answer", [&](int run) {
            d3dx::AskTranslator(answerOnce[run % 2], "ask", 1, d3dx::TranslatorSettings());
        });
        timed("answer from a running one", [&](int) {
            d3dx::AskTranslator(answerOnce[0], "ask", 1, d3dx::TranslatorSettings());
        });
    }
    return 0;
}
