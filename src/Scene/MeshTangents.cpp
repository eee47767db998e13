// A mesh's tangent frames: the file pair, the generator for meshes without one, the rebuild of the
// buffers into the split layout and the writer of the pair.

#include "Foundation/Log.h"
#include "Foundation/Storage.h"
#include "Graphics/Material.h"
#include "Graphics/TextureMap.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Pack/PackFormat.h"
#include "Scene/TangentFrameFiles.h"
#include "Scene/TangentGenerator.h"
#include "platform/system/Paths.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

// PrepareTangentFrames reads files only while this is set; LoadTangentFrames itself does not check
// it.
bool g_bUseTangentFiles = false;

namespace {

constexpr uint32_t kTangentFvf = 0xA0200;  // two texture sets of four floats: 32 bytes
// Far beyond any real pair (65535 vertices, a million triangles); a bigger file is not read at all.
constexpr int kMaxTangentFileBytes = 64 << 20;

struct TangentDirectory {
    std::unique_ptr<Storage::CDiskStorage> storage;
    std::string path;
};

TangentDirectory& GetTangentDirectory()
{
    // Built at first use and lives until the program ends; it owns the disk storage that the main
    // storage only points to.
    static TangentDirectory directory;
    return directory;
}

// Runs its body only until the storage exists; with no path and no program directory nothing
// attaches, and the next call tries again.
void AttachTangentStorage()
{
    TangentDirectory& directory = GetTangentDirectory();
    if (directory.storage)
        return;
    if (directory.path.empty()) {
        // Beside the program: the working directory is wherever the saver was started from.
        const std::string programDir = platform::system::ExecutableDir();
        if (programDir.empty())
            return;
        directory.path = programDir + "/Tangents";
    }
    directory.storage = std::make_unique<Storage::CDiskStorage>(directory.path);
    Storage::CMainStorage::Get()->AddStorage(directory.storage.get(), true);
}

// False for a missing file, a negative or over-limit size, or a failed read; a zero-byte file
// succeeds with empty bytes.
bool ReadWholeFile(const std::string& name, std::vector<uint8_t>* bytes)
{
    Storage::CMainStorage* storage = Storage::CMainStorage::Get();
    Storage::IStorageFile* file = storage->OpenFile(name);
    if (!file)
        return false;
    const int size = file->GetSize();
    bool ok = size >= 0 && size <= kMaxTangentFileBytes;
    if (ok) {
        bytes->resize(size_t(size));
        // A Read result of 0 counts as failure.
        ok = size == 0 || file->Read(bytes->data(), size) != 0;
    } else {
        LogPrintf(g_Log, "Error: tangent file %s of %d bytes is not read\n", name.c_str(), size);
    }
    // Every opened file is closed, whether or not reading worked.
    storage->CloseFile(file);
    return ok;
}

}  // namespace

// Detaches the current directory; the new path joins at the next look-up, and an empty path brings
// back the default beside the program.
void SetTangentDirectory(const std::string& path)
{
    TangentDirectory& directory = GetTangentDirectory();
    if (directory.storage)
        Storage::CMainStorage::Get()->RemoveStorage(directory.storage.get());
    directory.storage.reset();
    directory.path = path;
}

void Mesh::PrepareTangentFrames()
{
    // With files off or no fitting pair the frames are computed; either way ComputeTangentFrames
    // rebuilds the buffers into the split layout.
    ComputeTangentFrames(g_bUseTangentFiles && LoadTangentFrames());
}

bool Mesh::LoadTangentFrames(bool variant)
{
    AttachTangentStorage();
    const std::string owner = m_pOwner ? m_pOwner->GetName() : std::string();
    const std::string mendName = TangentFileName(owner, m_MeshIndex, variant ? ".mends" : ".mend");
    const std::string tbnName = TangentFileName(owner, m_MeshIndex, variant ? ".tbns" : ".tbn");
    // Both files are read and checked before anything of the mesh changes.
    std::vector<uint8_t> mend, tbn;
    // A missing .mend returns quietly, while a .mend without its .tbn is logged.
    if (!ReadWholeFile(mendName, &mend))
        return false;
    if (!ReadWholeFile(tbnName, &tbn)) {
        LogPrintf(g_Log, "Error: %s has no %s: computing the tangent frames\n", mendName.c_str(), tbnName.c_str());
        return false;
    }
    TangentLayout layout;
    std::string error;
    // The decoder checks the pair against the vertex count the mesh has now.
    if (!DecodeTangentFiles(mend.data(), mend.size(), tbn.data(), tbn.size(), m_NumVertices, &layout, &error)) {
        LogPrintf(g_Log, "Error: tangent files %s and %s don't fit mesh %u of %s (%s): computing the tangent frames\n",
                  mendName.c_str(), tbnName.c_str(), m_MeshIndex, owner.c_str(), error.c_str());
        return false;
    }
    // Only here, after decoding succeeded, do remap and triangles change; either pair, plain or
    // variant, replaces both.
    m_Remap = std::move(layout.remap);
    m_Triangles = std::move(layout.triangles);
    auto stream = CVertexBufferManager::Instance()->CreateBuffer(uint32_t(m_Remap.size()) * 32, kTangentFvf, VertexUsage(),
                                                            D3DPOOL_DEFAULT, false, BufferName());
    std::memcpy(stream->Lock(true), layout.frames.data(), layout.frames.size() * sizeof(TangentFrame));
    (variant ? m_SecondTangentStream : m_TangentStream) = stream;
    return true;
}

void Mesh::ComputeTangentFrames(bool loaded)
{
    const ScenePack::VertexLayout layout = ScenePack::DescribeVertexFormat(m_FVF);
    // The bump map's coordinates when it reads set 1 and the vertices carry one.
    int texSet = 0;
    if (m_pMaterial) {
        const MapSlot& bump = m_pMaterial->GetEffectState().GetSlot(MaterialEffect::kBump);
        if (bump.present && bump.map && bump.map->GetTexCoordIndex() != 0 && layout.texCoordSets >= 2)
            texSet = 1;
    }
    const uint32_t sourceCount = m_NumVertices;
    // Loaded: one kit vertex per remap entry, built from the vertex it names; computed: one per
    // current vertex, before the generator runs.
    const uint32_t count = loaded ? uint32_t(m_Remap.size()) : sourceCount;
    std::vector<TangentKitVertex> kit(count);
    const std::vector<uint8_t>& data = *m_VertexData;
    for (uint32_t j = 0; j < count; ++j) {
        const uint32_t s = loaded ? m_Remap[j] : j;
        // A remap entry past the data leaves that kit vertex as default-constructed.
        if (s >= sourceCount || size_t(s + 1) * m_Stride > data.size())
            continue;
        const uint8_t* vertex = data.data() + size_t(s) * m_Stride;
        TangentKitVertex& k = kit[j];
        std::memcpy(&k.position, vertex, 12);
        if (layout.normalOffset >= 0) {
            std::memcpy(&k.normal, vertex + layout.normalOffset, 12);
            // A normal of length up to 2^-23 is replaced by +Z so the generator has a usable
            // normal.
            if (!(D3DXVec3Length(&k.normal) > 1.1920929e-7f))
                k.normal = D3DXVECTOR3(0, 0, 1);
        }
        // Coordinates are taken only when the chosen set has at least two floats; otherwise s and
        // t keep their defaults.
        if (layout.texCoordSets > texSet && layout.texCoordFloats[texSet] >= 2) {
            std::memcpy(&k.s, vertex + layout.texCoordOffset[texSet], 4);
            std::memcpy(&k.t, vertex + layout.texCoordOffset[texSet] + 4, 4);
        }
    }
    if (!loaded) {
        m_Triangles.assign(m_IndexData->begin(), m_IndexData->end());
        // newCount below is read from kit after this call, so vertices the generator adds are
        // counted.
        GenerateTangentFrames(kit, m_Triangles, m_Remap);
    }
    const uint32_t newCount = uint32_t(kit.size());
    // The buffers are filled through m_Remap from the not yet remapped m_VertexData, so this must
    // come before m_VertexData is replaced, or the remap would apply twice.
    RebuildVertexBuffer(newCount, m_Remap);
    RebuildIndexBuffer(m_Triangles);
    // Example: 100 vertices with a remap of 120 entries become 120 vertices, and 300 indices give
    // 100 triangles.
    m_NumVertices = newCount;
    m_NumTriangles = uint32_t(m_Triangles.size() / 3);
    // The copy is shared with shallow copies of the mesh; they keep the layout they were made with.
    auto remapped = std::make_shared<std::vector<uint8_t>>(*m_VertexData);
    RemapVertices(*remapped, m_Remap);
    m_VertexData = remapped;
    auto indices = std::make_shared<std::vector<uint16_t>>(m_Triangles.size());
    for (size_t i = 0; i < m_Triangles.size(); ++i)
        (*indices)[i] = static_cast<uint16_t>(m_Triangles[i]);
    m_IndexData = indices;
    // Loaded frames are already in m_TangentStream from LoadTangentFrames; only computed ones are
    // written here.
    if (!loaded)
        WriteTangentStream(kit);
}

void Mesh::RemapVertices(std::vector<uint8_t>& data, const std::vector<uint32_t>& remap) const
{
    // An entry that points past the data yields a zero-filled vertex.
    std::vector<uint8_t> out(remap.size() * m_Stride, 0);
    for (size_t i = 0; i < remap.size(); ++i)
        if (size_t(remap[i] + 1) * m_Stride <= data.size())
            std::memcpy(out.data() + i * m_Stride, data.data() + size_t(remap[i]) * m_Stride, m_Stride);
    data.swap(out);
}

void Mesh::RebuildVertexBuffer(uint32_t count, const std::vector<uint32_t>& remap)
{
    // A copy, because m_BoneWeights is refilled with count entries that follow their vertices
    // through the remap.
    const std::vector<BoneWeights> kept = m_BoneWeights;
    if (!kept.empty())
        m_BoneWeights.assign(count, BoneWeights{});
    m_VertexBuffer = MakeVertexBuffer(count * m_Stride, BufferName());
    uint8_t* bytes = m_VertexBuffer->Lock(true);
    const std::vector<uint8_t>& data = *m_VertexData;
    // Vertices past the end of remap are not written.
    for (uint32_t i = 0; i < count && i < remap.size(); ++i) {
        const uint32_t source = remap[i];
        if (size_t(source + 1) * m_Stride <= data.size())
            std::memcpy(bytes + size_t(i) * m_Stride, data.data() + size_t(source) * m_Stride, m_Stride);
        if (!kept.empty() && source < kept.size())
            m_BoneWeights[i] = kept[source];
    }
    if (!kept.empty()) {
        // The bone stream is rebuilt in the new vertex order, and bones are resolved again at the
        // next draw.
        CreateBoneInfoBuffer();
        m_bBonesResolved = false;
    }
}

void Mesh::RebuildIndexBuffer(const std::vector<uint32_t>& triangles)
{
    // Two bytes per index, 16-bit format.
    m_IndexBuffer = CIndexBufferManager::Instance()->CreateBuffer(uint32_t(triangles.size() * 2), D3DFMT_INDEX16,
                                                                  D3DUSAGE_WRITEONLY, false, BufferName());
    auto* indices = reinterpret_cast<uint16_t*>(m_IndexBuffer->Lock(true));
    for (size_t i = 0; i < triangles.size(); ++i)
        indices[i] = static_cast<uint16_t>(triangles[i]);
}

void Mesh::WriteTangentStream(const std::vector<TangentKitVertex>& kit)
{
    // Sized from m_NumVertices, so it has to run after ComputeTangentFrames has set the new count.
    m_TangentStream = CVertexBufferManager::Instance()->CreateBuffer(m_NumVertices * 32, kTangentFvf, VertexUsage(),
                                                                     D3DPOOL_DEFAULT, false, BufferName());
    auto* frames = reinterpret_cast<TangentFrame*>(m_TangentStream->Lock(true));
    for (uint32_t i = 0; i < m_NumVertices && i < kit.size(); ++i) {
        const TangentKitVertex& k = kit[i];
        // The tangent's w is fixed at 1 and the binormal's w carries the handedness.
        frames[i] = TangentFrame{{k.tangent.x, k.tangent.y, k.tangent.z, 1.0f},
                                 {k.binormal.x, k.binormal.y, k.binormal.z, k.handedness}};
    }
}

void Mesh::SaveTangentFrames(bool variant, const std::string& directory) const
{
    // A mesh whose frames were never prepared has no remap or triangles, and so writes nothing.
    if (m_Triangles.empty() || m_Remap.empty())
        return;
    std::error_code error;
    // The error_code form does not throw: a directory that can't be made only leaves the files
    // unopened.
    std::filesystem::create_directories(directory, error);
    const std::string owner = m_pOwner ? m_pOwner->GetName() : std::string();
    const std::filesystem::path dir(directory);
    {
        std::ofstream mend(dir / TangentFileName(owner, m_MeshIndex, variant ? ".mends" : ".mend"),
                           std::ios::binary | std::ios::trunc);
        const std::string bytes = EncodeMendFile(m_Remap, m_Triangles);
        mend.write(bytes.data(), std::streamsize(bytes.size()));
    }
    const std::shared_ptr<CManagedVertexBuffer>& frames = variant ? m_SecondTangentStream : m_TangentStream;
    // Without frames for the variant only the remap file is written.
    if (!frames)
        return;
    std::ofstream tbn(dir / TangentFileName(owner, m_MeshIndex, variant ? ".tbns" : ".tbn"),
                      std::ios::binary | std::ios::trunc);
    // Bounded by both the remap and the frames the buffer holds: 120 entries and a 3840-byte
    // buffer give 120 frames.
    const size_t count = std::min<size_t>(m_Remap.size(), frames->GetSize() / 32);
    const std::string bytes = EncodeTbnFile(frames->Lock(false), count);
    tbn.write(bytes.data(), std::streamsize(bytes.size()));
}
