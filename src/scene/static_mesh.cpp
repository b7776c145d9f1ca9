#include "scene/static_mesh.h"

#include "platform/win32/cp1251.h"
#include "scene/shared_content.h"
#include "platform/win32/win32.h"

#include <cstring>
#include <new>

namespace {

constexpr auto kModelNotFound = win32::Cp1251("не найдена модель: ");
constexpr char kCaption[] = "game.exe";
constexpr char kBlankTexture[] = "blank.bmp";
constexpr std::size_t kTexturePathSize = 260;

IDirect3DDevice9* DeviceOf(IDirect3DDevice9** device) { return device ? *device : nullptr; }

template <class T>
void ReleaseAndClear(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

}  // namespace

EffectTexts::Text& EffectTexts::operator[](int i) {
    const std::size_t at = std::size_t(i < 0 ? 0 : (i >= kMaxEffects ? kMaxEffects - 1 : i));
    if (at >= rows_.size()) rows_.resize(at + 1, Row{});
    return rows_[at].text;
}

const char* EffectTexts::operator[](int i) const {
    return i >= 0 && std::size_t(i) < rows_.size() ? rows_[std::size_t(i)].text : "";
}

MAIN_CGObject::MAIN_CGObject(IDirect3DDevice9** device_) : device(device_) {
    D3DXMatrixIdentity(&identityWorld);
    D3DXMatrixIdentity(&world);
}

MAIN_CGObject::~MAIN_CGObject() {
    ReleaseAndClear(mesh);
    delete[] materials;
    if (textures) {
        for (DWORD i = 0; i < materialCount; ++i) ReleaseAndClear(textures[i]);
        delete[] textures;
    }
    // The named textures and the effects belong to the object as well: every
    // slot, since a failed effect resets effectCount with earlier ones made.
    ReleaseAndClear(diffuseTexture);
    ReleaseAndClear(reflectionTexture);
    ReleaseAndClear(bumpTexture);
    ReleaseAndClear(heightTexture);
    for (ID3DXEffect*& effect : effects) ReleaseAndClear(effect);
}

HRESULT MAIN_CGObject::LoadModel(const char* meshPath, D3DLIGHT9* light) {
    sceneLight = light;
    IDirect3DDevice9* d = DeviceOf(device);
    // A second load replaces what the first one made.
    ReleaseAndClear(mesh);
    delete[] materials;
    materials = nullptr;
    if (textures) {
        for (DWORD i = 0; i < materialCount; ++i) ReleaseAndClear(textures[i]);
        delete[] textures;
        textures = nullptr;
    }
    materialCount = 0;

    ID3DXBuffer* materialBuffer = nullptr;
    // Every object naming a file shares the one mesh and material records
    // made from it; the objects' own arrays below are copies.
    if (scene::SharedMeshFromX(d, meshPath, &materialBuffer, &materialCount, &mesh) < 0) {
        char message[256];
        StringCchCopyA(message, sizeof message, kModelNotFound);
        StringCchCatA(message, sizeof message, meshPath);
        MessageBoxA(nullptr, message, kCaption, MB_OK);
        if (scene::SharedMeshFromX(d, kBlankMesh, &materialBuffer, &materialCount, &mesh) < 0) {
            materialCount = 0;  // nothing to draw: Render skips the object
            return E_FAIL;
        }
    }

    const auto* records = materialBuffer ? static_cast<const D3DXMATERIAL*>(materialBuffer->GetBufferPointer())
                                         : nullptr;
    if (alpha != 0 && records) {
        materials = new (std::nothrow) D3DMATERIAL9[materialCount];
        textures = materials ? new (std::nothrow) IDirect3DTexture9*[materialCount] : nullptr;
        if (!materials || !textures) {
            delete[] materials;
            materials = nullptr;
            materialBuffer->Release();
            return E_OUTOFMEMORY;
        }
        for (DWORD i = 0; i < materialCount; ++i) textures[i] = nullptr;
        for (DWORD i = 0; i < materialCount; ++i) {
            materials[i] = records[i].MatD3D;
            materials[i].Ambient = materials[i].Diffuse;
            const char* name = records[i].pTextureFilename;
            if (name && name[0] != '\0') textures[i] = FindTexture(name);
        }
    }
    if (materialBuffer) materialBuffer->Release();

    D3DXMatrixTranslation(&world, position.x, position.y, position.z);
    if (effectCount > 0) LoadEffects();
    return S_OK;
}

IDirect3DTexture9* MAIN_CGObject::FindTexture(const char* fileName) {
    IDirect3DDevice9* d = DeviceOf(device);
    char underTextures[kTexturePathSize];
    StringCchCopyA(underTextures, sizeof underTextures, "textures\\");
    StringCchCatA(underTextures, sizeof underTextures, fileName);  // longer names are cut
    const char* candidates[] = {fileName, underTextures, kBlankTexture};
    for (const char* candidate : candidates) {
        // A name with no file behind it is passed over without a try: a
        // failed try reports itself, and a later name that is found would
        // leave that report behind for nothing.
        if (!scene::IsFile(candidate)) continue;
        IDirect3DTexture9* texture = nullptr;
        if (scene::SharedTextureFromFile(d, candidate, &texture) >= 0 && texture) return texture;
    }
    MessageBoxA(nullptr, underTextures, kCaption, MB_OK);
    return nullptr;
}

void MAIN_CGObject::LoadEffects() {
    IDirect3DDevice9* d = DeviceOf(device);
    if (effectCount > kMaxEffects) effectCount = kMaxEffects;
    for (int i = 0; i < effectCount; ++i) {
        ReleaseAndClear(effects[i]);
        // Each object has instances of its own (its parameter values and
        // technique); what they are made from is compiled once per file. A
        // file that failed is not built again for the next object.
        if (scene::EffectFailedBefore(d, effectPaths[i]) ||
            D3DXCreateEffectFromFileA(d, effectPaths[i], nullptr, nullptr, 0, nullptr, &effects[i], nullptr) < 0 ||
            !effects[i]) {
            ReleaseAndClear(effects[i]);
            scene::NoteEffectFailure(d, effectPaths[i]);
            // One failing effect and the object draws without any.
            effectCount = 0;
            MessageBoxA(nullptr, effectPaths[i], kCaption, MB_OK);
            break;
        }
        effects[i]->SetTechnique(effectTechniques[i]);
    }
}

void MAIN_CGObject::Render(const D3DXVECTOR3* eye) {
    IDirect3DDevice9* d = DeviceOf(device);
    // No mesh (not even "blank.x" loaded): nothing to draw.
    if (!d || !mesh) return;
    d->SetTransform(D3DTS_WORLD, &world);
    if (alpha > 100) {
        DrawBlended();
    } else if (effectCount != 0) {
        DrawWithEffects(eye);
    } else {
        DrawFixed();
    }
}

void MAIN_CGObject::RenderPlain() {
    IDirect3DDevice9* d = DeviceOf(device);
    if (!d || !mesh) return;
    d->SetTransform(D3DTS_WORLD, &world);
    DrawFixed();
}

void MAIN_CGObject::DrawSubsets() {
    IDirect3DDevice9* d = *device;
    // Without material and texture arrays (alpha 0, or they could not be
    // made) each subset draws in plain white, with the level's diffuse
    // texture when it names one.
    static const D3DMATERIAL9 kPlainMaterial = {
        {1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f};
    for (DWORD i = 0; i < materialCount; ++i) {
        d->SetMaterial(materials ? &materials[i] : &kPlainMaterial);
        IDirect3DTexture9* texture = diffuseTexture ? diffuseTexture : (textures ? textures[i] : nullptr);
        d->SetTexture(0, texture);
        mesh->DrawSubset(i);
    }
}

void MAIN_CGObject::DrawFixed() {
    IDirect3DDevice9* d = *device;
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    DrawSubsets();
}

void MAIN_CGObject::DrawBlended() {
    IDirect3DDevice9* d = *device;
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    DrawSubsets();
}

void MAIN_CGObject::DrawWithEffects(const D3DXVECTOR3* eye) {
    IDirect3DDevice9* d = *device;
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    BindEffectParameters(eye);
    for (int i = 0; i < effectCount && i < kMaxEffects; ++i) {
        ID3DXEffect* effect = effects[i];
        if (!effect) continue;
        UINT passes = 0;
        // A Begin that fails reports no passes: nothing of this effect draws.
        if (effect->Begin(&passes, 0) < 0) continue;
        for (UINT p = 0; p < passes; ++p) {
            effect->BeginPass(p);
            DrawSubsets();
            effect->EndPass();
        }
        effect->End();
    }
}
