/*
 * Reads a level text file piece by piece, splitting each piece into a key and a value with
 * ParseSceneLine. Keys between an object line and its end line fill one static ObjectDesc, which
 * StartBlock resets when each block opens. At the end line the block becomes a static mesh or a
 * light in the caller's lists, unless the level limits are already reached. Camera keys are read
 * inside or outside blocks. The effect lists read while loading are forgotten once the file is
 * done.
 */
#include "scenefile/level_file.h"

#include "platform/d3dx9/d3dx9tex.h"
#include "platform/win32/cp1251.h"
#include "platform/win32/crt_numbers.h"
#include "platform/win32/diagnostics.h"
#include "platform/win32/text_file.h"
#include "platform/win32/win32.h"
#include "scene/light.h"
#include "scene/shared_content.h"
#include "scene/static_mesh.h"
#include "scenefile/effect_list.h"
#include "scenefile/line_grammar.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Pieces of at most 199 characters.
constexpr int kLevelReadLimit = 200;
// Title of every message box this reader shows.
constexpr char kCaption[] = "game.exe";

// N comes from the destination array's type, so no call can pass a wrong size.
template <std::size_t N>
void CopyText(char (&dest)[N], const char* source) {
    StringCchCopyA(dest, N, source);  // cut, never past the text
}

// Parses with the CRT's atof and narrows the double to float.
float Number(const char* value) { return static_cast<float>(win32::CrtAtof(value)); }

// Defaults for a block that leaves keys out. Alpha 100 loads materials and textures, because it is
// nonzero, but does not draw blended, because it is not above 100. A texture path of "none" makes
// NamedTexture return null.
void StartBlock(ObjectDesc& desc) {
    desc.position = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    CopyText(desc.type, "static_mesh");
    desc.name[0] = '\0';
    desc.effectCount = 0;  // the effect texts themselves are left as they are
    desc.shader[0] = '\0';
    desc.alpha = 100;
    CopyText(desc.diffuseTexturePath, "none");
    CopyText(desc.reflectionTexturePath, "none");
    CopyText(desc.bumpTexturePath, "none");
    CopyText(desc.heightTexturePath, "none");
    CopyText(desc.lightType, "POINT");
    desc.lightDirection = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    desc.lightDiffuse = D3DXCOLOR(2.0f, 2.0f, 2.0f, 2.0f);
    desc.lightAmbient = D3DXCOLOR(2.0f, 2.0f, 2.0f, 2.0f);
    desc.lightRange = 300.0f;
    desc.lightRenderable = 1;
}

// A texture the level names, unless it says "none" (or a beginning of it).
IDirect3DTexture9* NamedTexture(IDirect3DDevice9** device, const char* path) {
    if (KeyMatches(path, "none")) return nullptr;
    IDirect3DTexture9* texture = nullptr;
    // A null device pointer passes a null device on, and SharedTextureFromFile then calls D3DX
    // directly without sharing.
    if (scene::SharedTextureFromFile(device ? *device : nullptr, path, &texture) < 0) {
        MessageBoxA(nullptr, path, kCaption, MB_OK);
        return nullptr;
    }
    return texture;
}

// Only fills the new object's fields. Its mesh is not loaded here. The global count is raised
// first, so the first object gets id 1.
void CreateStaticMesh(ObjectDesc& desc, IDirect3DDevice9** device, MAIN_CGObjectNode*& objectList) {
    ++g_objectCount;
    MAIN_CGObject* object = AddObject(objectList, g_objectCount, device)->item;
    CopyText(object->path, desc.name);
    object->position = desc.position;
    object->alpha = desc.alpha;
    object->diffuseTexture = NamedTexture(device, desc.diffuseTexturePath);
    object->reflectionTexture = NamedTexture(device, desc.reflectionTexturePath);
    object->bumpTexture = NamedTexture(device, desc.bumpTexturePath);
    object->heightTexture = NamedTexture(device, desc.heightTexturePath);
    // The shader name must be longer than four characters. "a.fx" is skipped, while "ab.fx" is
    // read, and its entries are appended from effectCount, which StartBlock set to 0.
    if (std::strlen(desc.shader) > 4) LoadEffectList(desc);
    // Clamped to 0..kMaxEffects so that every index copied below stays within the object's effect
    // slots.
    int count = desc.effectCount;
    if (count < 0) count = 0;
    if (count > kMaxEffects) count = kMaxEffects;
    object->effectCount = count;
    for (int i = 0; i < count; ++i) {
        CopyText(object->effectPaths[i], desc.effectPaths[i]);
        CopyText(object->effectTechniques[i], desc.effectTechniques[i]);
        CopyText(object->effectTypes[i], desc.effectTypes[i]);
    }
}

constexpr auto kTooManyObjects = win32::Cp1251("слишком много объектов, загружены первые ");
constexpr auto kTooManyLights = win32::Cp1251("слишком много источников света, загружены первые ");

// A level past one of its limits: said once, in a box as a missing file is,
// and on standard error; loading goes on with what was made.
void SayLimitOnce(bool* said, const char* text, const char* what, int limit) {
    // The flag belongs to one CGMFLoad_Polygon call, so each kind of limit is reported at most
    // once per level.
    if (*said) return;
    *said = true;
    char message[256];
    // The box shows the prefix text followed by the limit as a number.
    std::snprintf(message, sizeof message, "%s%d", text, limit);
    const std::string line = std::string("level: more than ") + std::to_string(limit) + " " + what +
                             "; the rest of them are left out";
    win32::ReportDiagnostic(line.c_str());
    MessageBoxA(nullptr, message, kCaption, MB_OK);
}

void CreateLight(const ObjectDesc& desc, IDirect3DDevice9** device, MAIN_CGLightNode*& lightList) {
    ++g_lightCount;
    MAIN_CGLight* light = AddLight(lightList, g_lightCount, device)->item;
    // Any light type that does not match "POINT" becomes a spot light.
    light->light.Type = KeyMatches(desc.lightType, "POINT") ? D3DLIGHT_POINT : D3DLIGHT_SPOT;
    light->light.Position = desc.position;
    light->light.Direction = desc.lightDirection;
    light->light.Diffuse = desc.lightDiffuse;
    light->light.Ambient = desc.lightAmbient;
    light->light.Range = desc.lightRange;
    // Only the value 1 makes the light renderable. For example, 2 does not.
    light->renderable = desc.lightRenderable == 1;
}

}  // namespace

// cameraPosition and cameraLook are dereferenced without a check, so they must be valid whenever
// the level has camera keys. Returns E_FAIL only when the file cannot be opened, and 0 otherwise,
// even when objects or lights were cut.
int CGMFLoad_Polygon(IDirect3DDevice9** device, const char* path, D3DXVECTOR3* cameraPosition,
                     D3DXVECTOR3* cameraLook, MAIN_CGObjectNode*& objectList, MAIN_CGLightNode*& lightList) {
    // The lists exist, empty, even when the level cannot be read, so that
    // loading and drawing walk nothing.
    if (!objectList) objectList = new MAIN_CGObjectNode{0, nullptr, nullptr, nullptr};
    if (!lightList) lightList = new MAIN_CGLightNode{0, nullptr, nullptr, nullptr};

    // The lists are made before this point, so a missing file still leaves the caller with two
    // empty heads.
    win32::TextFile* file = win32::TextOpen(path, "r");
    if (!file) return E_FAIL;

    bool objectsCut = false, lightsCut = false;
    // Static, and zeroed on every call, so no block of a previous level leaks into this one.
    static ObjectDesc desc;  // large; one level is read at a time
    std::memset(&desc, 0, sizeof desc);
    bool insideObject = false;
    char piece[kLevelReadLimit];
    while (win32::TextGets(piece, kLevelReadLimit, file)) {
        KeyLine line;
        // Pieces that ParseSceneLine does not accept as a key line are skipped.
        if (!ParseSceneLine(piece, &line)) continue;
        const char* key = line.key;
        const char* value = line.value;
        auto is = [key](int word) { return KeyMatches(key, kLevelKeys[word]); };
        // The order of the tests is part of the format: a shortened key is
        // taken by the first key word it begins.
        if (!insideObject && is(level_key::kObject)) {
            // A second object line inside an open block is not taken here, so the block is not
            // restarted.
            insideObject = true;
            StartBlock(desc);
        } else if (insideObject && is(level_key::kName)) {
            CopyText(desc.name, value);
        } else if (insideObject && is(level_key::kModelPath)) {
            // recognised; the mesh path comes from "name"
        } else if (insideObject && is(level_key::kType)) {
            CopyText(desc.type, value);
        } else if (insideObject && is(level_key::kX)) {
            desc.position.x = Number(value);
        } else if (insideObject && is(level_key::kY)) {
            desc.position.y = Number(value);
        } else if (insideObject && is(level_key::kZ)) {
            desc.position.z = Number(value);
        } else if (insideObject && is(level_key::kAlpha)) {
            desc.alpha = win32::CrtAtoi(value);
        } else if (insideObject && is(level_key::kShader)) {
            CopyText(desc.shader, value);
        } else if (insideObject && is(level_key::kDiffuseTexture)) {
            CopyText(desc.diffuseTexturePath, value);
        } else if (insideObject && is(level_key::kReflectionTexture)) {
            CopyText(desc.reflectionTexturePath, value);
        } else if (insideObject && is(level_key::kBumpTexture)) {
            CopyText(desc.bumpTexturePath, value);
        } else if (insideObject && is(level_key::kHeightTexture)) {
            CopyText(desc.heightTexturePath, value);
        } else if (insideObject && is(level_key::kLightType)) {
            CopyText(desc.lightType, value);
        } else if (insideObject && is(level_key::kLightDirectionX)) {
            desc.lightDirection.x = Number(value);
        } else if (insideObject && is(level_key::kLightDirectionY)) {
            desc.lightDirection.y = Number(value);
        } else if (insideObject && is(level_key::kLightDirectionZ)) {
            desc.lightDirection.z = Number(value);
        } else if (insideObject && is(level_key::kLightDiffuseRgba)) {
            // recognised; it also takes "light_Diffuse_r", so red keeps 2.0
        } else if (insideObject && is(level_key::kLightAmbientRgba)) {
            // likewise for "light_Ambient_r"
        } else if (insideObject && is(level_key::kLightDiffuseG)) {
            desc.lightDiffuse.g = Number(value);
        } else if (insideObject && is(level_key::kLightDiffuseB)) {
            desc.lightDiffuse.b = Number(value);
        } else if (insideObject && is(level_key::kLightDiffuseA)) {
            desc.lightDiffuse.a = Number(value);
        } else if (insideObject && is(level_key::kLightAmbientG)) {
            desc.lightAmbient.g = Number(value);
        } else if (insideObject && is(level_key::kLightAmbientB)) {
            desc.lightAmbient.b = Number(value);
        } else if (insideObject && is(level_key::kLightAmbientA)) {
            desc.lightAmbient.a = Number(value);
        } else if (insideObject && is(level_key::kLightRange)) {
            desc.lightRange = Number(value);
        } else if (insideObject && is(level_key::kLightRenderable)) {
            desc.lightRenderable = win32::CrtAtoi(value);
        } else if (is(level_key::kCameraPosX)) {
            cameraPosition->x = Number(value);
        } else if (is(level_key::kCameraPosY)) {
            cameraPosition->y = Number(value);
        } else if (is(level_key::kCameraPosZ)) {
            cameraPosition->z = Number(value);
        } else if (is(level_key::kCameraLookX)) {
            cameraLook->x = Number(value);
        } else if (is(level_key::kCameraLookY)) {
            cameraLook->y = Number(value);
        } else if (is(level_key::kCameraLookZ)) {
            cameraLook->z = Number(value);
        } else if (insideObject && is(level_key::kEndObject)) {
            // Block types other than the two below are dropped without a message.
            if (KeyMatches(desc.type, "static_mesh")) {
                // g_objectCount is not reset by this function, so objects already counted toward
                // it count against kMaxLevelObjects.
                if (g_objectCount < kMaxLevelObjects)
                    CreateStaticMesh(desc, device, objectList);
                else
                    SayLimitOnce(&objectsCut, kTooManyObjects, "objects", kMaxLevelObjects);
            } else if (KeyMatches(desc.type, "point_light")) {
                // The same holds for g_lightCount and kMaxLevelLights.
                if (g_lightCount < kMaxLevelLights)
                    CreateLight(desc, device, lightList);
                else
                    SayLimitOnce(&lightsCut, kTooManyLights, "lights", kMaxLevelLights);
            }
            // Every end line closes the block, whether or not anything was made from it.
            insideObject = false;
        }
    }
    win32::TextClose(file);
    // Lets the next level read its effect lists from disk again rather than reuse this level's
    // entries.
    ForgetEffectLists();
    return 0;
}
