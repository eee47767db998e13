#pragma once
// The lamps' light billboards (traffic lights, car lamps, street lamps) drawn in a few calls instead
// of one each. The scene's update has turned every billboard to the eye and the halo fading has
// written its brightness into its texture-factor override; each frame the batch writes the quads in
// world space into one buffer, the brightness in their vertices' colour, and draws each run of
// billboards that share a material and blend in one call through "Halo_MatDiffMix_Batched", which
// reads the brightness per vertex. The billboards add their light, so the order of their quads does
// not matter; one the fading has turned dark adds nothing and is left out. Billboards that do not
// fit (not additive, not a single quad, no material) draw alone as before.

#include "Scene/RenderQueue.h"
#include "Utils/BufferManager.h"
#include "Utils/TuningControl.h"
#include "platform/d3d9/D3D9.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class GeomObject;
class Material;

namespace environment {

// One corner of a batched billboard: world position, brightness (D3DCOLOR), texture coordinates.
struct HaloBillboardVertex {
    float x, y, z;
    D3DCOLOR color;
    float u, v;
};
static_assert(sizeof(HaloBillboardVertex) == 24);

class HaloBillboards {
public:
    HaloBillboards();
    ~HaloBillboards();
    HaloBillboards(const HaloBillboards&) = delete;
    HaloBillboards& operator=(const HaloBillboards&) = delete;

    // Takes the billboard into the batch when it is drawn additively and its only mesh is a quad
    // with a material; the batch's copy of that material takes the material's tuning under prefix.
    // False: it draws alone.
    bool Add(GeomObject* billboard, TuningControl& tuning, const std::string& prefix);
    // Draws the parts of the list: the batch's members in one call per run, the others (and any
    // part the batch does not know) one by one in the list's order and distance.
    void Render(const RenderQueue& list);
    size_t Count() const { return m_Members.size(); }
    // The last frame's quads, run by run (null before the first).
    const uint8_t* VertexBytes() { return m_pVertices ? m_pVertices->Lock(false) : nullptr; }

private:
    struct Member {
        GeomObject* object;
        std::array<D3DXVECTOR3, 4> corners;  // the quad in the billboard's own space
        std::array<std::array<float, 2>, 4> uv;
        std::array<uint16_t, 6> indices;  // the quad's two triangles, 0 to 3
        size_t run;
    };
    struct Run {
        std::unique_ptr<Material> material;
        const Material* source;
        GeomObject* states;  // the first member: its blend overrides hold for the run
        bool alpha;
        uint32_t first = 0, count = 0;  // this frame's quads
    };
    size_t FindRun(const Material* source, GeomObject* billboard, bool alpha, TuningControl& tuning,
                   const std::string& prefix);
    bool Reserve(uint32_t quads);
    void DrawRun(const Run& run);

    std::vector<Member> m_Members;
    std::unordered_map<const RenderQueueObjectPart*, size_t> m_MemberOfPart;
    std::vector<Run> m_Runs;
    std::vector<std::vector<size_t>> m_Drawn;  // per run, this frame's members; reused
    RenderQueue m_Alone;                       // reused
    std::shared_ptr<CManagedVertexBuffer> m_pVertices;
    std::shared_ptr<CManagedIndexBuffer> m_pIndices;
    uint32_t m_Capacity = 0;  // quads the buffers hold
};

}  // namespace environment
