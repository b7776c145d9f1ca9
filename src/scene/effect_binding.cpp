// What a static mesh object hands its effects before they draw. Each value
// goes out under every name that the effect files in use give it; an effect
// takes the names it declares and ignores the rest.
#include "scene/static_mesh.h"

#include "platform/win32/win32.h"

#include <initializer_list>

namespace {

void SetMatrixAs(ID3DXEffect* effect, std::initializer_list<const char*> names, const D3DXMATRIX& value) {
    for (const char* name : names) effect->SetMatrix(name, &value);
}

void SetTextureAs(ID3DXEffect* effect, std::initializer_list<const char*> names, IDirect3DTexture9* texture) {
    if (!texture) return;  // an effect keeps the texture its file gives it
    for (const char* name : names) effect->SetTexture(name, texture);
}

// The bytes are copied raw, so the caller picks the size: 12 bytes are three floats.
void SetValueAs(ID3DXEffect* effect, std::initializer_list<const char*> names, const void* data, UINT bytes) {
    for (const char* name : names) effect->SetValue(name, data, bytes);
}

}  // namespace

// The world, view and projection come from the device, so the caller must set this object's
// transforms first. The products and inverses are worked out once and then go to every effect.
void MAIN_CGObject::BindEffectParameters(const D3DXVECTOR3* eye) {
    IDirect3DDevice9* d = *device;
    D3DXMATRIX w, v, p;
    d->GetTransform(D3DTS_WORLD, &w);
    d->GetTransform(D3DTS_VIEW, &v);
    d->GetTransform(D3DTS_PROJECTION, &p);
    D3DXMATRIX vp, wv, wvp, viewInverse, worldViewInverse, worldInverse, worldInverseTranspose;
    D3DXMatrixMultiply(&vp, &v, &p);
    D3DXMatrixMultiply(&wv, &w, &v);
    D3DXMatrixMultiply(&wvp, &wv, &p);
    D3DXMatrixInverse(&viewInverse, nullptr, &v);
    D3DXMatrixInverse(&worldViewInverse, nullptr, &wv);
    D3DXMatrixInverse(&worldInverse, nullptr, &w);
    // The transposed inverse of the world carries normals correctly under non-uniform scale.
    D3DXMatrixTranspose(&worldInverseTranspose, &worldInverse);

    // A null eye gives the origin.
    const D3DXVECTOR3 eyePoint = eye ? *eye : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    const D3DXVECTOR4 eyeVector(eyePoint.x, eyePoint.y, eyePoint.z, 0.5f);
    D3DXVECTOR3 lightVector(0.0f, 0.0f, 0.0f);
    if (sceneLight) {
        // Each sum rounded to float before it is negated.
        const float sx = sceneLight->Direction.x + sceneLight->Position.x;
        const float sy = sceneLight->Direction.y + sceneLight->Position.y;
        const float sz = sceneLight->Direction.z + sceneLight->Position.z;
        // For example, position (0, 10, 0) and direction (0, -1, 0) sum to (0, 9, 0), which gives
        // a lightVector of (0, -9, 0).
        lightVector = D3DXVECTOR3(-sx, -sy, -sz);
    }

    // Both bounds hold, so a count larger than the array is never indexed past kMaxEffects; null
    // slots are skipped.
    for (int i = 0; i < effectCount && i < kMaxEffects; ++i) {
        ID3DXEffect* e = effects[i];
        if (!e) continue;
        SetMatrixAs(e, {"World", "WorldXf"}, w);
        SetMatrixAs(e, {"View"}, v);
        SetMatrixAs(e, {"ViewProjection"}, vp);
        SetMatrixAs(e, {"Projection"}, p);
        SetMatrixAs(e, {"WorldViewProjection", "WvpXf", "WorldViewProj"}, wvp);
        SetMatrixAs(e, {"WorldView"}, wv);
        SetMatrixAs(e, {"ViewIXf"}, viewInverse);
        SetMatrixAs(e, {"WorldViewInverse"}, worldViewInverse);
        SetMatrixAs(e, {"WorldITXf"}, worldInverseTranspose);
        SetTextureAs(e, {"g_txEnvMap", "Tex0", "EnvironmentMap", "envTexture", "EnvTexture"}, reflectionTexture);
        SetTextureAs(e, {"MaterialTexture", "ModelTex", "ColorTexture", "__Normals_Relief_1_color_tex"},
                     diffuseTexture);
        SetTextureAs(e, {"NormalMapTexture", "NormalTexture", "GlossTexture"}, bumpTexture);
        SetTextureAs(e, {"HeightTexture"}, heightTexture);
        // Seconds since the system started, read afresh for every effect.
        const float milliseconds = static_cast<float>(timeGetTime());
        // For example, 12345 ms becomes a Timer of 12.345.
        e->SetFloat("Timer", static_cast<float>(static_cast<double>(milliseconds) / 1000.0));
        e->SetVector("g_vEye", &eyeVector);
        SetValueAs(e, {"g_CamPos", "CameraPos"}, &eyePoint, 12);
        // With no sceneLight these parameters are not set, and each effect keeps the values it
        // last had.
        if (sceneLight) {
            SetValueAs(e, {"g_LightDir", "DirFromLight", "LightDir"}, &lightVector, 12);
            SetValueAs(e, {"g_vLight", "LightPosition", "__light0_position"}, &sceneLight->Position, 12);
            // The whole D3DLIGHT9 struct goes out as raw bytes.
            SetValueAs(e, {"LIGHT", "DirectionalLight", "PointLight"}, sceneLight, sizeof(D3DLIGHT9));
        }
    }
}
