// The current camera that materials read.

#include "Engine/SceneView.h"

namespace {
ICameraView* g_pCurrentCamera = nullptr;
}

ICameraView* GetCurrentCameraView()
{
    return g_pCurrentCamera;
}

void SetCurrentCameraView(ICameraView* camera)
{
    g_pCurrentCamera = camera;
}
