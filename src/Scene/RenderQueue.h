#pragma once
// The render queue: a flat list of draw items that every drawable source contributes to, sorted
// anew each frame by priority (smaller first, signed) and then by sort key (smaller first).

#include <cstdint>
#include <vector>

class GeomObject;
class GeomObjectPart;
class Mesh;

class RenderQueueObjectPart {
public:
    virtual ~RenderQueueObjectPart() = default;
    // Draws the item with the states it needs.
    virtual void Render() = 0;
    // Computes m_SortKey (and may prepare buffers) for the current camera.
    virtual void PrepareSortKey() = 0;
    // Asks the cache for data the item will read, a few items ahead: depth 0 for what
    // PrepareSortKey reads, 1 for what Render reads through the item's own pointers, 2 for data
    // found through what depth 1 loaded. Only a hint.
    virtual void Prefetch(int /*depth*/) const {}

    int32_t m_Priority = 0;
    float m_SortKey = 0.0f;
    // A geometry part points here to itself: the queue then draws it without virtual calls, and
    // neighbours of one material share its pass. Null for every other part.
    GeomObjectPart* m_pGeometry = nullptr;
};

// One entry of a frame's draw list. For a geometry part (then part is a GeomObjectPart) its object,
// mesh, mesh index and kind, so that drawing need not read the part; object and mesh are null for
// other parts, which draw themselves; queued is the item's place in the queue before the sort,
// which decides between equal items. The mesh's material and its passes are read only for what is
// drawn: most of a large scene's items are culled.
struct DrawItem {
    int32_t priority = 0;
    float sortKey = 0.0f;
    RenderQueueObjectPart* part = nullptr;
    GeomObject* object = nullptr;
    Mesh* mesh = nullptr;
    uint32_t meshIndex = 0;
    bool alpha = false;
    uint32_t queued = 0;
};

// A source of draw items; it owns its parts and may create them on first request.
class RenderQueueObject {
public:
    virtual ~RenderQueueObject() = default;
    virtual int32_t GetPartCount() = 0;
    virtual RenderQueueObjectPart* GetPart(uint32_t index) = 0;
};

using RenderQueue = std::vector<RenderQueueObjectPart*>;

// Appends parts 0 .. count - 1 of the source (the count is asked again after each part).
void AddObjectPartsToList(RenderQueue& list, RenderQueueObject& source);
// Erases the first occurrence of each of the source's parts, keeping the order of the rest.
void RemoveObjectPartsFromList(RenderQueue& list, RenderQueueObject& source);
// Prepares every key, sorts by (priority, key) and draws in that order; equal items keep the order
// the queue gives them, so a queue sorted again draws as it did.
void SortAndRenderQueue(RenderQueue& queue);
