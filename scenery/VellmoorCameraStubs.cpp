// Until the camera direction exists: the first pack camera (in name order, "Camera_01_01" in our
// city) is the active camera and flies its keys in a loop. The camera system replaces this file.
#include "scenery/Vellmoor.h"

#include "Scene/Camera.h"

namespace {

Camera* FirstCamera(const Scene& scene)
{
    for (const auto& [name, object] : scene.m_Objects)
        if (object && object->GetType() == Object::kCamera && name.rfind("Camera_", 0) == 0)
            return static_cast<Camera*>(object);
    return nullptr;
}

}  // namespace

void Vellmoor::InitCameras()
{
    LogNotBuilt("camera groups");
    if (Camera* camera = FirstCamera(*m_pMainScene)) {
        m_pMainScene->m_pActiveCamera = camera;
        if (camera->m_AnimTimeEnd > camera->m_AnimTimeStart)
            camera->StartMatrixAnimation(camera->m_AnimTimeStart, camera->m_AnimTimeEnd, 0.0f, 1.0f, -1, false, false);
    }
}

void Vellmoor::LinkCameraTuning() {}

void Vellmoor::UpdateCamera()
{
    if (!m_pMainScene->m_pActiveCamera)
        m_pMainScene->m_pActiveCamera = FirstCamera(*m_pMainScene);
}

void Vellmoor::InitTrackingCamera() { LogNotBuilt("tracking camera"); }
