// A static mesh placed in the scene: a .x mesh with its materials and
// textures, moved to its position, drawn fixed-function, alpha-blended or
// through its effects. The level reader writes the public fields directly.
#pragma once

#include "platform/d3dx9/d3dx9.h"

#include <cstddef>
#include <vector>

constexpr int kMaxEffects = 20;
// The mesh an object stands in with when its own cannot be loaded.
inline constexpr char kBlankMesh[] = "blank.x";
constexpr std::size_t kObjectTextSize = 256;

// An object's effect entries' texts (paths, techniques, types): up to
// kMaxEffects texts of kObjectTextSize characters each, made as they are
// first reached. Most objects of a big level name no effect, and 20 texts
// of 256 characters held by each of them were most of what the object cost.
class EffectTexts {
public:
    using Text = char[kObjectTextSize];
    // Text i, writable, made empty when first reached (i is kept within 0..kMaxEffects - 1).
    Text& operator[](int i);
    // Text i, or "" when it was never reached.
    const char* operator[](int i) const;

private:
    struct Row {
        char text[kObjectTextSize];
    };
    std::vector<Row> rows_;
};

class MAIN_CGObject {
public:
    explicit MAIN_CGObject(IDirect3DDevice9** device);
    virtual ~MAIN_CGObject();
    MAIN_CGObject(const MAIN_CGObject&) = delete;
    MAIN_CGObject& operator=(const MAIN_CGObject&) = delete;

    // Loads the mesh (or "blank.x" after a message), its materials and
    // textures, the world translation and the effects. S_OK, E_FAIL when not
    // even "blank.x" loads, E_OUTOFMEMORY.
    HRESULT LoadModel(const char* path, D3DLIGHT9* sceneLight);
    // Sets the world transform and draws every subset in the object's mode.
    void Render(const D3DXVECTOR3* eye);
    // Sets the world transform and draws every subset fixed-function, whatever
    // the object's effects or blending: a pass that writes depth or shadow
    // draws objects this way under its own shaders.
    void RenderPlain();

    IDirect3DDevice9** device;
    ID3DXMesh* mesh = nullptr;
    D3DMATERIAL9* materials = nullptr;
    IDirect3DTexture9** textures = nullptr;
    DWORD materialCount = 0;
    alignas(16) D3DXMATRIX identityWorld;  // read only by the alternative renderers
    D3DXMATRIX world;
    char path[kObjectTextSize] = {};
    D3DXVECTOR3 position{0.0f, 0.0f, 0.0f};
    int alpha = 0;  // above 100 draws blended; 0 loads no materials or textures
    ID3DXEffect* effects[kMaxEffects] = {};
    EffectTexts effectPaths;
    EffectTexts effectTechniques;
    EffectTexts effectTypes;
    int effectCount = 0;
    IDirect3DTexture9* diffuseTexture = nullptr;  // when set, replaces every material's texture
    IDirect3DTexture9* reflectionTexture = nullptr;
    IDirect3DTexture9* bumpTexture = nullptr;
    IDirect3DTexture9* heightTexture = nullptr;
    D3DLIGHT9* sceneLight = nullptr;  // the first light's record, borrowed; may be null

private:
    void LoadEffects();
    // The material's texture under its own name, under "textures\", or
    // "blank.bmp"; null (after a message) when none of them loads.
    IDirect3DTexture9* FindTexture(const char* fileName);
    void DrawSubsets();
    void DrawFixed();
    void DrawBlended();
    void DrawWithEffects(const D3DXVECTOR3* eye);
    // Feeds every effect the transforms, textures, time, eye and light.
    void BindEffectParameters(const D3DXVECTOR3* eye);
};
