#include "Scene/RenderQueue.h"

#include "Scene/DrawRun.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"

#include <algorithm>
#include <memory>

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

namespace {

// The draw list of each nesting depth (a part may draw another queue from its Render), kept from
// frame to frame so that a frame allocates nothing. Main thread only.
class DrawListStack {
public:
    std::vector<DrawItem>& Enter()
    {
        if (m_Depth == m_Lists.size())
            m_Lists.emplace_back(std::make_unique<std::vector<DrawItem>>());
        return *m_Lists[m_Depth++];
    }
    void Leave() { --m_Depth; }

private:
    std::vector<std::unique_ptr<std::vector<DrawItem>>> m_Lists;
    size_t m_Depth = 0;
};

DrawListStack& DrawLists()
{
    static DrawListStack stack;
    return stack;
}

}  // namespace

void SortAndRenderQueue(RenderQueue& queue)
{
    DrawListStack& lists = DrawLists();
    std::vector<DrawItem>& items = lists.Enter();
    const size_t count = queue.size();
    items.resize(count);
    // Both walks go in sort order, not memory order: without the prefetches most of the time goes
    // to waiting for memory. The part itself comes first: everything else is found through it.
    // Geometry parts are called directly; only other parts cost virtual calls.
    constexpr size_t kItemAhead = 16, kOwnDataAhead = 8, kLinkedDataAhead = 4;
    for (size_t i = 0; i < count; ++i) {
        if (i + kItemAhead < count)
            __builtin_prefetch(queue[i + kItemAhead]);
        if (i + kOwnDataAhead < count) {
            const RenderQueueObjectPart* ahead = queue[i + kOwnDataAhead];
            if (ahead->m_pGeometry)
                ahead->m_pGeometry->GeomObjectPart::Prefetch(0);
            else
                ahead->Prefetch(0);
        }
        RenderQueueObjectPart* part = queue[i];
        DrawItem& item = items[i];
        item.part = part;
        if (GeomObjectPart* geometry = part->m_pGeometry) {
            geometry->GeomObjectPart::PrepareSortKey();
            item.object = geometry->m_pOwner;
            item.mesh = geometry->m_pMesh;
            item.meshIndex = geometry->m_MeshIndex;
            item.alpha = geometry->m_bAlpha;
        } else {
            part->PrepareSortKey();
            item.object = nullptr;
            item.mesh = nullptr;
        }
        item.priority = part->m_Priority;
        item.sortKey = part->m_SortKey;
        item.queued = static_cast<uint32_t>(i);
    }
    // The queue keeps the sorted order into the next frame, so an already sorted queue costs little.
    // Equal items (an object's meshes around one origin) keep their order: the sort alone would
    // swap them from frame to frame, and where they overlap at equal depth or blend, the picture
    // would flicker.
    std::sort(items.begin(), items.end(), [](const DrawItem& a, const DrawItem& b) {
        if (a.priority != b.priority)
            return a.priority < b.priority;
        if (a.sortKey != b.sortKey)
            return a.sortKey < b.sortKey;
        return a.queued < b.queued;
    });
    for (size_t i = 0; i < count; ++i)
        queue[i] = items[i].part;
    auto prefetch = [](const DrawItem& item, int depth) {
        if (item.object)
            GeomObjectPart::PrefetchDraw(item.object, item.mesh, depth);
        else
            item.part->Prefetch(depth);
    };
    DrawRun run;
    for (size_t i = 0; i < count; ++i) {
        if (i + kOwnDataAhead < count)
            prefetch(items[i + kOwnDataAhead], 1);
        if (i + kLinkedDataAhead < count)
            prefetch(items[i + kLinkedDataAhead], 2);
        const DrawItem& item = items[i];
        if (item.object) {
            run.Draw(item);
        } else {
            run.Close();
            item.part->Render();  // not geometry: the part draws itself
        }
    }
    run.Close();
    lists.Leave();
}
