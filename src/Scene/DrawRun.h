#pragma once
// Draws a frame's geometry items in queue order, keeping one material pass open across neighbours
// that share it. The first item of such a run opens the pass as a lone draw would (state level,
// streams, vertex format, the material's pass) and draws; each following item sets only what is
// its own (world transform, lights, the pass's per-object values) and draws; the level is popped
// when an item that cannot join comes, or at Close. Every draw sees the device states a lone draw
// would have set up. Items that cannot run (several passes, own render states that change the
// base level's, debug drawing, tangent or bone streams, one pass per light) draw alone through
// their part.

#include "Scene/RenderQueue.h"

#include "platform/d3d9/D3D9.h"

#include <cstdint>
#include <vector>

class CGraphicsDevice;
class Light;
class Material;

class DrawRun {
public:
    DrawRun();
    DrawRun(const DrawRun&) = delete;
    DrawRun& operator=(const DrawRun&) = delete;
    ~DrawRun() { Close(); }

    // A geometry item (object, mesh and part set).
    void Draw(const DrawItem& item);
    // Pops the open run's level, if any. Call before anything else draws.
    void Close();

private:
    // The item's object and mesh allow a shared pass, given the depth-write and alpha-blend states
    // at the base level.
    static bool CanShare(const DrawItem& item, uint32_t baseZWrite, uint32_t baseAlphaBlend);
    static bool OverridesKeepBase(const GeomObject& object, uint32_t baseAlphaBlend);
    bool Joins(const DrawItem& item) const;
    void Open(const DrawItem& item);
    void DrawJoined(const DrawItem& item);

    CGraphicsDevice* m_pHelper;
    IDirect3DDevice9* m_pDevice;
    bool m_bOpen = false;
    // False once the material asks for a refresh after a pass: the next item starts afresh.
    bool m_bJoinable = false;
    Material* m_pMaterial = nullptr;
    bool m_bAlpha = false;
    uint32_t m_FVF = 0;
    bool m_bApplyFVF = false;
    uint32_t m_CullMode = 0;
    uint32_t m_BaseZWrite = 0;
    uint32_t m_BaseAlphaBlend = 0;
    std::vector<Light*> m_SwitchedOff;  // reused: a draw allocates nothing
};
