#include "Scene/RenderQueue.h"

#include <algorithm>

void AddObjectPartsToList(RenderQueue& list, RenderQueueObject& source)
{
    for (int32_t i = 0; i < source.GetPartCount(); ++i)
        list.push_back(source.GetPart(static_cast<uint32_t>(i)));
}

void RemoveObjectPartsFromList(RenderQueue& list, RenderQueueObject& source)
{
    for (int32_t i = 0; i < source.GetPartCount(); ++i) {
        auto it = std::find(list.begin(), list.end(), source.GetPart(static_cast<uint32_t>(i)));
        if (it != list.end())
            list.erase(it);
    }
}

void SortAndRenderQueue(RenderQueue& queue)
{
    for (RenderQueueObjectPart* part : queue)
        part->PrepareSortKey();
    // Not stable: equal items may swap; the queue keeps the sorted order into the next frame, so
    // an already sorted queue costs little.
    std::sort(queue.begin(), queue.end(), [](const RenderQueueObjectPart* a, const RenderQueueObjectPart* b) {
        if (a->m_Priority != b->m_Priority)
            return a->m_Priority < b->m_Priority;
        return a->m_SortKey < b->m_SortKey;
    });
    for (RenderQueueObjectPart* part : queue)
        part->Render();
}
