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
    Camera* camera = FirstCamera(*m_pMainScene);
    if (!camera)
        return;
    m_pMainScene->m_pActiveCamera = camera;
    // The pack's animation interval, else the whole key range.
    uint32_t start = camera->m_AnimTimeStart, end = camera->m_AnimTimeEnd;
    if (end <= start && camera->GetKeyCount() > 1) {
        start = 0;
        end = static_cast<uint32_t>(camera->GetKeyframe(static_cast<uint32_t>(camera->GetKeyCount() - 1))->time * 1000.0f);
    }
    if (end > start)
        camera->StartMatrixAnimation(start, end, 0.0f, 1.0f, -1, false, false);
}

void Vellmoor::LinkCameraTuning() {}

void Vellmoor::UpdateCamera()
{
    if (!m_pMainScene->m_pActiveCamera)
        m_pMainScene->m_pActiveCamera = FirstCamera(*m_pMainScene);
    // After the start-up fade the camera step owns the fade level; one camera never fades out.
    if (m_AppTimer.GetTime() >= 3.0)
        m_fFadeLevel = 1.0f;
}

void Vellmoor::InitTrackingCamera() { LogNotBuilt("tracking camera"); }
