// A recording device in g_pDevice for tests of the scene, its files and its
// frames, with the lists emptied and the device released afterwards.
#pragma once

#include "globals/device_globals.h"
#include "globals/scene_lists.h"
#include "platform/recording/recording.h"
#include "scene/object_list.h"

#include <gtest/gtest.h>

namespace testing_support {

// Installs the recorder, makes Direct3D and the device, and clears the log,
// so a test sees only its own calls.
inline void StartRecordingDevice(const recording::RecordingScript& script = recording::RecordingScript()) {
    recording::Install(script);
    g_pDirect3D = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(g_pDirect3D, nullptr);
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    ASSERT_EQ(g_pDirect3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                        D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &g_pDevice),
              D3D_OK);
    recording::Clear();
}

// Frees the lists with their items, then the device and Direct3D.
inline void StopRecordingDevice() {
    FreeSceneLists();
    if (g_pDevice) g_pDevice->Release();
    g_pDevice = nullptr;
    if (g_pDirect3D) g_pDirect3D->Release();
    g_pDirect3D = nullptr;
    recording::Uninstall();
}

}  // namespace testing_support
