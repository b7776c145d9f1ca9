// snapshot [--width W] [--height H] [--frames N] <out.png>
// Renders the fixture scene through the real Direct3D device on headless GL
// (SDL offscreen video driver) and writes the last frame as a PNG. With
// --frames N it draws and presents N frames first and prints the mean time per
// frame, a benchmark of the device's draw path.
#include "fixture_scene.h"
#include "offscreen_device.h"
#include "picture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    int width = 640, height = 480, frames = 1;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        auto next = [&](int* value) {
            if (i + 1 < argc) *value = std::atoi(argv[++i]);
        };
        if (!std::strcmp(argv[i], "--width")) next(&width);
        else if (!std::strcmp(argv[i], "--height")) next(&height);
        else if (!std::strcmp(argv[i], "--frames")) next(&frames);
        else out = argv[i];
    }
    if (out.empty() || width <= 0 || height <= 0 || frames <= 0) {
        std::fprintf(stderr, "usage: snapshot [--width W] [--height H] [--frames N] <out.png>\n");
        return 2;
    }
    render_test::OffscreenDevice offscreen;
    if (!offscreen.Open(width, height)) {
        std::fprintf(stderr, "snapshot: no headless device\n");
        return 1;
    }
    snapshot::FixtureScene scene;
    if (!scene.Create(offscreen.Device(), width, height)) {
        std::fprintf(stderr, "snapshot: the fixture scene could not be made\n");
        scene.Release();
        return 1;
    }
    // The first frame compiles the shader variants: timed apart from the rest.
    const auto start = std::chrono::steady_clock::now();
    scene.Draw(0);
    render_test::Picture first = offscreen.ReadBackBuffer();
    const auto afterFirst = std::chrono::steady_clock::now();
    for (int f = 1; f < frames; ++f) {
        offscreen.Device()->Present(nullptr, nullptr, nullptr, nullptr);
        scene.Draw(f);
    }
    render_test::Picture last = frames > 1 ? offscreen.ReadBackBuffer() : first;
    const auto end = std::chrono::steady_clock::now();
    scene.Release();
    if (last.rgba.empty() || !render_test::WritePng(out, last)) {
        std::fprintf(stderr, "snapshot: cannot write %s\n", out.c_str());
        return 1;
    }
    const double firstMs = std::chrono::duration<double, std::milli>(afterFirst - start).count();
    std::printf("%s: %dx%d, first frame %.1f ms", out.c_str(), width, height, firstMs);
    if (frames > 1) {
        const double rest = std::chrono::duration<double, std::milli>(end - afterFirst).count();
        std::printf(", then %.2f ms per frame over %d frames", rest / (frames - 1), frames - 1);
    }
    std::printf("\n");
    return 0;
}
