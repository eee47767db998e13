#pragma once
// An object that stands for something far away (the sky in the water's reflection): drawn after the
// scene's ordinary items, at the far end of the depth range, without depth test, so whatever the
// scene put there stays in front of it and no far plane cuts it.

#include "Scene/RenderQueue.h"

#include <cstdint>

class GeomObject;

class FarObject : public RenderQueueObject, public RenderQueueObjectPart {
public:
    static constexpr int32_t kPriorityBase = 99000;

    explicit FarObject(GeomObject* object) : m_pObject(object) {}

    // RenderQueueObject: the object is its own single part.
    int32_t GetPartCount() override { return 1; }
    RenderQueueObjectPart* GetPart(uint32_t index) override { return index == 0 ? this : nullptr; }

    // RenderQueueObjectPart
    void Render() override;
    // Priority = m_ObjectPriority + 99000, key 0.
    void PrepareSortKey() override;

    GeomObject* m_pObject;  // not owned
    int32_t m_ObjectPriority = 0;
    bool m_bDisableClipPlanes = true;
};
