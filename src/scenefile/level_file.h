// The level file ("levels\map_new.txt"): object blocks that become static
// mesh objects or lights, and the camera's start.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9math.h"
#include "scene/object_list.h"

#include <cstddef>

constexpr int kMaxEffectEntries = 20;

// What a level makes at most: blocks past these make nothing, and a box
// says so once for each. A level of a million objects or lights would take
// memory without end and minutes a frame; the device lights with the first
// 64 enabled lights only, so lights past those draw just their markers.
constexpr int kMaxLevelObjects = 16384;
constexpr int kMaxLevelLights = 4096;
constexpr std::size_t kDescTextSize = 256;

// The key words of the level file, in the order the reader tests them: a
// shortened key is taken by the first word it begins, so the order is part
// of the format.
namespace level_key {
enum : int {
    kObject,
    kName,
    kModelPath,
    kType,
    kX,
    kY,
    kZ,
    kAlpha,
    kShader,
    kDiffuseTexture,
    kReflectionTexture,
    kBumpTexture,
    kHeightTexture,
    kLightType,
    kLightDirectionX,
    kLightDirectionY,
    kLightDirectionZ,
    kLightDiffuseRgba,
    kLightAmbientRgba,
    kLightDiffuseG,
    kLightDiffuseB,
    kLightDiffuseA,
    kLightAmbientG,
    kLightAmbientB,
    kLightAmbientA,
    kLightRange,
    kLightRenderable,
    kCameraPosX,
    kCameraPosY,
    kCameraPosZ,
    kCameraLookX,
    kCameraLookY,
    kCameraLookZ,
    kEndObject,
    kCount
};
}  // namespace level_key

inline constexpr const char* kLevelKeys[level_key::kCount] = {
    "object", "name", "modelPath", "type", "x", "y", "z", "alpha", "shader", "diffuse_texture",
    "reflection_texture", "bump_texture", "height_texture", "light_type", "light_Direction_x", "light_Direction_y",
    "light_Direction_z", "light_Diffuse_rgba", "light_Ambient_rgba", "light_Diffuse_g", "light_Diffuse_b",
    "light_Diffuse_a", "light_Ambient_g", "light_Ambient_b", "light_Ambient_a", "light_Range", "light_renderable",
    "CameraPosX", "CameraPosY", "CameraPosZ", "CameraLookX", "CameraLookY", "CameraLookZ", "/object",
};

// What one block of the level file says, collected until its [/object] line.
struct ObjectDesc {
    D3DXVECTOR3 position;
    char type[kDescTextSize];
    char name[kDescTextSize];
    char effectPaths[kMaxEffectEntries][kDescTextSize];
    char effectTechniques[kMaxEffectEntries][kDescTextSize];
    char effectTypes[kMaxEffectEntries][kDescTextSize];
    int effectCount;
    char shader[kDescTextSize];
    int alpha;
    char diffuseTexturePath[kDescTextSize];
    char reflectionTexturePath[kDescTextSize];
    char bumpTexturePath[kDescTextSize];
    char heightTexturePath[kDescTextSize];
    char lightType[kDescTextSize];
    D3DXVECTOR3 lightDirection;
    D3DXCOLOR lightDiffuse;
    D3DXCOLOR lightAmbient;
    float lightRange;
    int lightRenderable;
};

// Reads the level: makes both lists exist (empty sentinels when they do not
// yet), adds an object or light for every complete block, loads each
// object's named textures and reads its effect list, and stores camera keys
// into cameraPosition and cameraLook. 0, or a negative result when the file
// cannot be opened (the lists then exist and are empty).
int CGMFLoad_Polygon(IDirect3DDevice9** device, const char* path, D3DXVECTOR3* cameraPosition,
                     D3DXVECTOR3* cameraLook, MAIN_CGObjectNode*& objectList, MAIN_CGLightNode*& lightList);
