// glref SCENE.bin [--frames N] [--out PNG] [--json] [--check-drawn]
//
// The reference frame: a plain OpenGL 3.3 core program on SDL's offscreen
// driver that draws a benchmark scene (bench.bin from genlevels.py) with the
// work the viewer's frame does, and nothing of the viewer's code: per-vertex
// Direct3D 9 lighting (ambient, diffuse, attenuation, range, spot cone) in a
// compact shader, one draw per object with its own buffers and its own
// texture, a marker sphere per light and four arrow lines per spot light,
// and the overlay's 16 text draws of glyph quads from a font texture. The
// context asks for what the viewer's does (3.3 core, double buffered, depth
// 24, stencil 8, single-sample; with antialiasing its own 4-sample framebuffer).
//
// Frames are measured as vantrelkor-shot measures them: each waits for the
// GL (glFinish), median and 95th percentile over the frames after the first,
// heap allocations per frame after the first, and for the last frame those
// inside the GL driver and those outside it.
#include "frame.h"
#include "scene_dump.h"
#include "tools/shot/alloc_count.h"

#include <SDL.h>
#include <epoxy/gl.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>


#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace glref {
namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    std::string scene;
    int frames = 60;
    std::string out;
    bool json = false;
    bool checkDrawn = false;
};

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}


bool ParseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--frames" && i + 1 < argc) {
            o->frames = std::atoi(argv[++i]);
            if (o->frames < 1) return false;
        } else if (a == "--out" && i + 1 < argc) {
            o->out = argv[++i];
        } else if (a == "--json") {
            o->json = true;
        } else if (a == "--check-drawn") {
            o->checkDrawn = true;
        } else if (!a.empty() && a[0] != '-' && o->scene.empty()) {
            o->scene = a;
        } else {
            return false;
        }
    }
    return !o->scene.empty();
}

int Run(const Options& o) {
    Scene scene;
    std::string error;
    if (!ReadScene(o.scene, &scene, &error)) {
        std::fprintf(stderr, "glref: %s\n", error.c_str());
        return 1;
    }
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "glref: %s\n", SDL_GetError());
        return 1;
    }
    // The viewer's context: 3.3 core, double buffered, depth 24, stencil 8,
    // single-sample; with antialiasing a 4-sample framebuffer of its own,
    // resolved into the window's buffer before the swap, as the viewer's
    // device does.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
    SDL_Window* window = SDL_CreateWindow("glref", 0, 0, int(scene.width), int(scene.height), SDL_WINDOW_OPENGL);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context || SDL_GL_MakeCurrent(window, context) != 0) {
        std::fprintf(stderr, "glref: no GL context: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetSwapInterval(0);
    shot::PinLoadedLibraries();
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);

    Renderer r(scene, w, h);
    r.Init();
    GLuint multisampled = 0, msColour = 0, msDepth = 0;
    if (scene.antialias) {
        glGenRenderbuffers(1, &msColour);
        glBindRenderbuffer(GL_RENDERBUFFER, msColour);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, 4, GL_RGBA8, w, h);
        glGenRenderbuffers(1, &msDepth);
        glBindRenderbuffer(GL_RENDERBUFFER, msDepth);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, 4, GL_DEPTH24_STENCIL8, w, h);
        glGenFramebuffers(1, &multisampled);
        glBindFramebuffer(GL_FRAMEBUFFER, multisampled);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msColour);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, msDepth);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            std::fprintf(stderr, "glref: the multisampled framebuffer is incomplete\n");
            return 1;
        }
    }
    glFinish();

    std::vector<double> frameMs;
    std::vector<std::uint64_t> allocs;
    frameMs.reserve(std::size_t(o.frames));
    allocs.reserve(std::size_t(o.frames));
    std::uint64_t inDriver = 0, outside = 0;
    for (int frame = 1; frame <= o.frames; ++frame) {
        const bool last = frame == o.frames;
        if (last) shot::TraceMainThreadAllocs(true, false);
        const shot::AllocCounts before = shot::CurrentAllocs();
        const Clock::time_point t0 = Clock::now();
        glBindFramebuffer(GL_FRAMEBUFFER, multisampled);
        r.Frame(frame);
        if (multisampled) {
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
        SDL_GL_SwapWindow(window);
        glFinish();
        const Clock::time_point t1 = Clock::now();
        const shot::AllocCounts after = shot::CurrentAllocs();
        if (last) {
            shot::TraceMainThreadAllocs(false, false);
            const shot::TracedAllocs split = shot::TakeTracedAllocs();
            inDriver = split.inDriver;
            outside = split.outside;
        }
        if (frame > 1) {
            frameMs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            allocs.push_back(after.all - before.all);
        }
    }
    std::vector<std::uint64_t> sorted = allocs;
    std::sort(sorted.begin(), sorted.end());
    const std::uint64_t allocsMedian = sorted.empty() ? 0 : sorted[sorted.size() / 2];

    // The last frame: resolved out of the multisampled framebuffer, or copied
    // from the window's.
    GLuint fbo = 0, rb = 0;
    glGenFramebuffers(1, &fbo);
    glGenRenderbuffers(1, &rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, multisampled);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    std::vector<std::uint8_t> rgba(std::size_t(w) * std::size_t(h) * 4), flipped(rgba.size());
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    const std::size_t row = std::size_t(w) * 4;
    for (int y = 0; y < h; ++y) std::memcpy(&flipped[std::size_t(y) * row], &rgba[std::size_t(h - 1 - y) * row], row);
    std::size_t drawn = 0;
    for (std::size_t i = 0; i < flipped.size(); i += 4) drawn += (flipped[i] | flipped[i + 1] | flipped[i + 2]) != 0;
    if (!o.out.empty() && !stbi_write_png(o.out.c_str(), w, h, 4, flipped.data(), int(row)))
        std::fprintf(stderr, "glref: cannot write %s\n", o.out.c_str());

    std::uint64_t triangles = 0;
    for (const Object& obj : scene.objects) triangles += scene.meshes[obj.mesh].indices.size() / 3;
    const double median = Percentile(frameMs, 0.5), p95 = Percentile(frameMs, 0.95);
    if (o.json) {
        std::printf("{\"scene\": \"%s\", \"width\": %d, \"height\": %d, \"frames\": %d, \"frame_ms\": {\"median\": %.3f, "
                    "\"p95\": %.3f}, \"allocations_per_frame\": {\"median\": %llu, \"last_frame_in_gl_driver\": %llu, "
                    "\"last_frame_outside_gl_driver\": %llu}, \"object_triangles\": %llu, \"triangles_per_frame\": %llu, "
                    "\"draw_calls_per_frame\": %llu, \"drawn_pixels\": %zu}\n",
                    o.scene.c_str(), w, h, o.frames, median, p95, (unsigned long long)allocsMedian,
                    (unsigned long long)inDriver, (unsigned long long)outside, (unsigned long long)triangles,
                    (unsigned long long)r.triangles, (unsigned long long)r.draws, drawn);
    } else {
        std::printf("glref: %s, %dx%d, antialias %s, %d frames\n", o.scene.c_str(), w, h, scene.antialias ? "on" : "off",
                    o.frames);
        std::printf("frame time: median %.2f ms, 95th percentile %.2f ms\n", median, p95);
        std::printf("heap allocations per frame after the first: %llu (median); last frame: %llu inside the GL "
                    "driver, %llu outside it\n",
                    (unsigned long long)allocsMedian, (unsigned long long)inDriver, (unsigned long long)outside);
        std::printf("per frame: %llu triangles (%llu of objects), %llu draw calls; pixels not black: %zu\n",
                    (unsigned long long)r.triangles, (unsigned long long)triangles, (unsigned long long)r.draws, drawn);
    }
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    if (o.checkDrawn && drawn < flipped.size() / 4 / 20) {
        std::fprintf(stderr, "glref: the frame is (nearly) black: %zu pixels drawn\n", drawn);
        return 1;
    }
    return 0;
}

}  // namespace
}  // namespace glref

int main(int argc, char** argv) {
    shot::MarkMainThread();
    glref::Options o;
    if (!glref::ParseOptions(argc, argv, &o)) {
        std::fprintf(stderr, "usage: glref SCENE.bin [--frames N] [--out PNG] [--json] [--check-drawn]\n");
        return 2;
    }
    return glref::Run(o);
}
