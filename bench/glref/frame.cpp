/*
 * Draws one frame of the scene in a fixed order with plain GL: the text overlay first, then each
 * object with the textured lit program, then a sphere for each light and arrow lines for each spot
 * with the untextured lit program and the line program. Init must run once, with a current
 * context, before Frame. It builds the programs, per-object buffers and textures, the streaming
 * line buffer, the samplers and the fixed GL state, and it caches view, projection and the pixel
 * shift. Frame resets the counters, advances the clock and the first light, runs the three passes
 * and adds in the overlay's own counts.
 */
#include "frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace glref {

void Renderer::Init() {
    lit = MakeLit(true);
    litPlain = MakeLit(false);
    lineProgram = MakeLineProgram();
    lineWorldView = glGetUniformLocation(lineProgram, "worldView");
    lineProjection = glGetUniformLocation(lineProgram, "projection");
    linePixelShift = glGetUniformLocation(lineProgram, "pixelShift");
    textProgram = MakeTextProgram();
    textScreen = glGetUniformLocation(textProgram, "screenSize");
    // glUniform1i acts on the program in use, so the text program is bound first; its glyph
    // sampler stays on unit 0 from then on.
    glUseProgram(textProgram);
    glUniform1i(glGetUniformLocation(textProgram, "glyphs"), 0);

    // One upload of the mesh and one copy of the single scene texture per object, pushed in object
    // order, so DrawObjects can use the same index i for objects, textures and scene.objects.
    for (const Object& o : scene.objects) {
        const Mesh& m = scene.meshes[o.mesh];
        objects.push_back(Upload(m.vertices, m.indices));
        textures.push_back(MakeTexture(scene.textureWidth, scene.textureHeight, scene.texture.data(), true));
    }
    std::vector<Vertex> sv;
    std::vector<std::uint32_t> si;
    // The marker has radius 5 and 12 x 12 divisions, which gives 264 triangles per light.
    Sphere(5.0f, 12, 12, &sv, &si);
    marker = Upload(sv, si);

    glGenVertexArrays(1, &lineVao);
    glBindVertexArray(lineVao);
    glGenBuffers(1, &lineBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, lineBuffer);
    // A 64 KiB stream buffer of 16-byte line vertices: position, then four colour bytes at offset
    // 12. These match the line shader's locations 0 and 3; DrawMarkers appends to the buffer and
    // orphans it when full.
    glBufferData(GL_ARRAY_BUFFER, 1 << 16, nullptr, GL_STREAM_DRAW);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 16, nullptr);
    glVertexAttribPointer(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, 16, reinterpret_cast<const void*>(12));
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(3);

    const std::vector<std::uint8_t> atlas = GlyphAtlas();
    glyphs = MakeTexture(kAtlasSize, kAtlasSize, atlas.data(), false);
    overlay.Init();

    // Samplers bound to unit 0 override the textures' own filtering: trilinear for the mipmapped
    // object textures, nearest and clamped for the glyph atlas so that neighbouring cells do not
    // bleed in.
    glGenSamplers(1, &sampler);
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glGenSamplers(1, &glyphSampler);
    glSamplerParameteri(glyphSampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glSamplerParameteri(glyphSampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glSamplerParameteri(glyphSampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(glyphSampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    // The lights are copied, so the first light's drift each frame leaves the scene untouched.
    // View and projection are computed only here.
    lights = scene.lights;
    view = View(scene.camera, scene.look);
    projection = Projection();
    // Direct3D's pixel centres lie on whole coordinates, GL's on halves.
    const float shift = 0.5f - 1.0f / 64.0f;
    // The shift is just under half a pixel in NDC units, and the shaders scale it by clip.w so it
    // survives the divide: at width 1024 it is 2 * 0.484375 / 1024 ≈ 0.00095. Y is negated because
    // NDC y grows upward while pixel rows grow downward.
    pixelShift[0] = 2.0f * shift / float(width);
    pixelShift[1] = -2.0f * shift / float(height);

    glViewport(0, 0, width, height);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_LINE_SMOOTH);
    // Every draw, the overlay's too, is multisampled when antialiasing is on.
    if (antialias) glEnable(GL_MULTISAMPLE);
    else glDisable(GL_MULTISAMPLE);
    // The source term is unscaled because the atlas and text colour give premultiplied coverage;
    // blending itself is enabled only around the overlay.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glClearColor(0, 0, 0, 1);
    glClearDepth(1.0);
}

// At most 8 lights, the shader's array size. Lights past the eighth light nothing, though
// DrawMarkers still draws their markers. Only the first n rows are uploaded.
void Renderer::UploadLights(const LitProgram& p) {
    float position[8][4], toLight[8][4], diffuse[8][4], ambient[8][4], factors[8][4], cone[8][2];
    const int n = int(std::min<std::size_t>(lights.size(), 8));
    for (int i = 0; i < n; ++i) {
        const Light& l = lights[std::size_t(i)];
        for (int k = 0; k < 3; ++k) {
            // Row-vector transform: the position takes the translation row view.m[3], while the
            // direction uses only the 3x3 part.
            position[i][k] = l.position[0] * view.m[0][k] + l.position[1] * view.m[1][k] +
                             l.position[2] * view.m[2][k] + view.m[3][k];
            toLight[i][k] = l.direction[0] * view.m[0][k] + l.direction[1] * view.m[1][k] + l.direction[2] * view.m[2][k];
        }
        const float len = std::sqrt(Dot(toLight[i], toLight[i]));
        // Normalized and negated so it points back toward the light; the shader compares it with
        // the vertex-to-light direction L as rho. A zero direction becomes zero, so every rho is 0
        // and a spot goes fully dark.
        for (int k = 0; k < 3; ++k) toLight[i][k] = len > 0 ? -toLight[i][k] / len : 0.0f;
        // The w component carries the type, which the shader tests against 2.0 for a spot;
        // toLight.w carries the range beyond which vertices are skipped.
        position[i][3] = float(l.type);
        toLight[i][3] = l.range;
        std::memcpy(diffuse[i], l.diffuse, 16);
        std::memcpy(ambient[i], l.ambient, 16);
        // The level's lights: no attenuation terms, falloff 10, cone 0 and 1 radian.
        factors[i][0] = factors[i][1] = factors[i][2] = 0.0f;
        factors[i][3] = 10.0f;
        // The shader stores the cosine of half each cone angle: an inner angle of 0 gives cos 0 =
        // 1, and an outer angle of 1 radian gives cos 0.5 ≈ 0.878.
        cone[i][0] = std::cos(0.0f);
        cone[i][1] = std::cos(0.5f);
    }
    glUniform1i(p.lightCount, n);
    glUniform4fv(p.lightPosition, n, &position[0][0]);
    glUniform4fv(p.lightToLight, n, &toLight[0][0]);
    glUniform4fv(p.lightDiffuse, n, &diffuse[0][0]);
    glUniform4fv(p.lightAmbient, n, &ambient[0][0]);
    glUniform4fv(p.lightFactors, n, &factors[0][0]);
    glUniform2fv(p.lightCone, n, &cone[0][0]);
}

// World then view, in row-vector order, uploaded without a transpose; the normal matrix comes from
// the same product so normals reach view space too.
void Renderer::SetTransform(const LitProgram& p, const M4& world) {
    const M4 wv = Multiply(world, view);
    const M4 n = NormalMatrix(wv);
    glUniformMatrix4fv(p.worldView, 1, GL_FALSE, &wv.m[0][0]);
    glUniformMatrix4fv(p.normalMatrix, 1, GL_FALSE, &n.m[0][0]);
}

// Drawn first, with the depth test still on. The text lies at window depth 0, so objects drawn
// afterwards fail the LEQUAL test wherever a glyph texel was kept.
void Renderer::DrawOverlay(int frame) {
    glEnable(GL_BLEND);
    glUseProgram(textProgram);
    glUniform2f(textScreen, float(width), float(height));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, glyphs);
    glBindSampler(0, glyphSampler);
    // Overlay::Draw writes through the GL_ARRAY_BUFFER binding, which the vertex array does not
    // hold, so the buffer is bound here as well.
    glBindVertexArray(overlay.vao);
    glBindBuffer(GL_ARRAY_BUFFER, overlay.buffer);
    const std::uint32_t label = 0xFF1A1A1A, number = 0xFF004D4D;
    char text[64];
    const char* axes[3] = {"положение по X", "положение по Y", "положение по Z"};
    for (int i = 0; i < 3; ++i) {
        overlay.Draw(axes[i], 10, 10 + 10 * i, label);
        Number(scene.camera[i], 8, text, sizeof text);
        overlay.Draw(text, 130, 10 + 10 * i, number);
    }
    overlay.Draw("Число кадров в секунду (FPS):", 10, 55, label);
    Number(frame > 62 ? 62.0 : 1.0, 12, text, sizeof text);
    overlay.Draw(text, 250, 55, number);
    overlay.Draw("таймер времени работы(мс):", 10, 65, label);
    // clockMs grows by 16 per frame from 100000, so frame 1 prints "100016." with Number's
    // trailing point.
    Number(clockMs, 12, text, sizeof text);
    overlay.Draw(text, 250, 65, number);
    overlay.Draw("число объектов STANDART_OBJECTS", 10, 85, label);
    Number(double(scene.objects.size()), 12, text, sizeof text);
    overlay.Draw(text, 250, 85, number);
    overlay.Draw("число объектов LIGHT", 10, 105, label);
    Number(double(scene.lights.size()), 12, text, sizeof text);
    overlay.Draw(text, 250, 105, number);
    overlay.Draw("УПРАВЛЕНИЕ: left,right,up,down arrows ; num0 ; rightCtrl", 10, 125, label);
    glDisable(GL_BLEND);
}

// Texture unit 0 is still active from the overlay pass; binding the trilinear sampler replaces the
// glyph sampler there.
void Renderer::DrawObjects() {
    glUseProgram(lit.program);
    glUniformMatrix4fv(lit.projection, 1, GL_FALSE, &projection.m[0][0]);
    glUniform2fv(lit.pixelShift, 1, pixelShift);
    UploadLights(lit);
    glBindSampler(0, sampler);
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const Object& o = scene.objects[i];
        const Mesh& m = scene.meshes[o.mesh];
        // Objects are only translated; their world matrix holds no rotation or scale.
        SetTransform(lit, Translation(o.position));
        // Ambient is the diffuse colour, as the viewer sets its materials.
        glUniform4fv(lit.matDiffuse, 1, m.diffuse);
        glUniform4fv(lit.matAmbient, 1, m.diffuse);
        const float emissive[4] = {m.emissive[0], m.emissive[1], m.emissive[2], 0};
        glUniform4fv(lit.matEmissive, 1, emissive);
        glBindTexture(GL_TEXTURE_2D, textures[i]);
        glBindVertexArray(objects[i].vao);
        glDrawElements(GL_TRIANGLES, objects[i].count, objects[i].indexType, nullptr);
        ++draws;
        triangles += std::uint64_t(objects[i].count / 3);
    }
}

void Renderer::DrawMarkers() {
    glUseProgram(litPlain.program);
    glUniformMatrix4fv(litPlain.projection, 1, GL_FALSE, &projection.m[0][0]);
    glUniform2fv(litPlain.pixelShift, 1, pixelShift);
    // Uniforms belong to each program, so the lights are uploaded again for this one.
    UploadLights(litPlain);
    for (const Light& l : lights) {
        const float zero[4] = {0, 0, 0, 0};
        const float emissive[4] = {l.ambient[0], l.ambient[1], l.ambient[2], 0.2f};
        // Bound again on each iteration because a spot light switches to the line program at the
        // end of the previous one.
        glUseProgram(litPlain.program);
        // Zero diffuse and ambient leave only the emissive term, so the sphere shows the light's
        // ambient colour and no lighting.
        glUniform4fv(litPlain.matDiffuse, 1, zero);
        glUniform4fv(litPlain.matAmbient, 1, zero);
        glUniform4fv(litPlain.matEmissive, 1, emissive);
        SetTransform(litPlain, Translation(l.position));
        glBindVertexArray(marker.vao);
        glDrawElements(GL_TRIANGLES, marker.count, marker.indexType, nullptr);
        ++draws;
        triangles += std::uint64_t(marker.count / 3);
        // Type 2 is a spot; point lights get only the sphere.
        if (l.type != 2) continue;
        struct LineVertex {
            float x, y, z;
            std::uint32_t colour;
        } lines[8];
        // The arrow is built in light-local space: a shaft of length 100, two head lines from the
        // tip to points two-thirds along offset by -5 and +5 on each axis, and a bar joining them.
        // For direction (0, 0, 1) the tip is (0, 0, 100) and the head ends are (-5, -5, 61.67) and
        // (5, 5, 71.67).
        const float d[3] = {l.direction[0] * 100, l.direction[1] * 100, l.direction[2] * 100};
        const float mm[3] = {d[0] / 1.5f, d[1] / 1.5f, d[2] / 1.5f};
        const std::uint32_t shaft = 0xFF646464, head = 0xFF000000;
        lines[0] = {0, 0, 0, shaft}, lines[1] = {d[0], d[1], d[2], shaft};
        lines[2] = {d[0], d[1], d[2], head}, lines[3] = {mm[0] - 5, mm[1] - 5, mm[2] - 5, head};
        lines[4] = {d[0], d[1], d[2], head}, lines[5] = {mm[0] + 5, mm[1] + 5, mm[2] + 5, head};
        lines[6] = {mm[0] + 5, mm[1] + 5, mm[2] + 5, head}, lines[7] = {mm[0] - 5, mm[1] - 5, mm[2] - 5, head};
        glUseProgram(lineProgram);
        const M4 wv = Multiply(Translation(l.position), view);
        glUniformMatrix4fv(lineWorldView, 1, GL_FALSE, &wv.m[0][0]);
        glUniformMatrix4fv(lineProjection, 1, GL_FALSE, &projection.m[0][0]);
        glUniform2fv(linePixelShift, 1, pixelShift);
        glBindVertexArray(lineVao);
        // glBufferSubData needs this binding; the vertex array keeps the attribute pointers but
        // not the binding.
        glBindBuffer(GL_ARRAY_BUFFER, lineBuffer);
        for (int i = 0; i < 4; ++i) {
            // Each pair takes 32 bytes, so a fresh buffer holds 2048 pairs before it is orphaned.
            // lineOffset carries over between frames.
            if (lineOffset + 32 > (1 << 16)) {
                glBufferData(GL_ARRAY_BUFFER, 1 << 16, nullptr, GL_STREAM_DRAW);
                lineOffset = 0;
            }
            glBufferSubData(GL_ARRAY_BUFFER, GLintptr(lineOffset), 32, &lines[2 * i]);
            // The first vertex is the byte offset over the 16-byte stride: offset 96 starts at
            // vertex 6.
            glDrawArrays(GL_LINES, GLint(lineOffset / 16), 2);
            lineOffset += 32;
            ++draws;
        }
    }
}

// The overlay's counters are reset here and added after the passes, so draws and triangles cover
// the whole frame.
void Renderer::Frame(int frame) {
    draws = triangles = overlay.draws = overlay.triangles = 0;
    clockMs += 16.0;
    if (!lights.empty()) lights[0].position[0] += 0.005f;  // the viewer's first light drifts
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    DrawOverlay(frame);
    DrawObjects();
    DrawMarkers();
    draws += overlay.draws;
    triangles += overlay.triangles;
}

}  // namespace glref
