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
    // Both walks go in sort order, not memory order: without the prefetches most of the time goes
    // to waiting for memory. The item itself comes first: asking it for its data is a virtual call.
    constexpr size_t kItemAhead = 16, kOwnDataAhead = 8, kLinkedDataAhead = 4;
    const size_t count = queue.size();
    for (size_t i = 0; i < count; ++i) {
        if (i + kItemAhead < count)
            __builtin_prefetch(queue[i + kItemAhead]);
        if (i + kOwnDataAhead < count)
            queue[i + kOwnDataAhead]->Prefetch(0);
        queue[i]->PrepareSortKey();
    }
    // Not stable: equal items may swap; the queue keeps the sorted order into the next frame, so
    // an already sorted queue costs little.
    std::sort(queue.begin(), queue.end(), [](const RenderQueueObjectPart* a, const RenderQueueObjectPart* b) {
        if (a->m_Priority != b->m_Priority)
            return a->m_Priority < b->m_Priority;
        return a->m_SortKey < b->m_SortKey;
    });
    for (size_t i = 0; i < count; ++i) {
        if (i + kItemAhead < count)
            __builtin_prefetch(queue[i + kItemAhead]);
        if (i + kOwnDataAhead < count)
            queue[i + kOwnDataAhead]->Prefetch(1);
        if (i + kLinkedDataAhead < count)
            queue[i + kLinkedDataAhead]->Prefetch(2);
        queue[i]->Render();
    }
}
