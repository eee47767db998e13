/*
 * Builds and queries a walkable height grid over the XY plane. Each grid place holds at most one
 * node with a height, read from a surface file by LoadFrom and then finished by FinishLoad, or
 * found by Generate casting rays straight down onto a geometry object. m_Table maps each row-major
 * grid place to an index in m_Nodes or to kNoPlace. m_NodeList is a lazily rebuilt list of
 * pointers into m_Nodes, and every change that can move the nodes empties it. LinkNodes must run
 * after the last AddNode: it puts m_Nodes in table order and stores each node's neighbour
 * directions and array distances. The lookups read the table through CellOf and NodeAt, and
 * GetNodeNear, GetHeight and IsValidPosition return early until m_bReady is set.
 */
#include "scenery/people/UnitSurface.h"
#include "scenery/VectorDistances.h"
#include "scenery/people/VerticalRayCaster.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

#include "Foundation/Log.h"
#include "Foundation/Storage.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Pack/PackFormat.h"
#include "platform/system/CrtRand.h"

namespace {

// Grid indices of a coordinate already divided by the spacing: truncated toward zero, NaN and huge
// values mapped far outside any table so that index arithmetic around them cannot overflow.
int TruncateToIndex(float cells)
{
    constexpr float kFar = 1 << 30;
    if (std::isnan(cells))
        return -(1 << 30);
    // static_cast truncates toward zero, so 2.7 gives 2 and -0.5 gives 0, not -1.
    return static_cast<int>(std::clamp(cells, -kFar, kFar));
}

using Vectors::Distance;

// rand() gives 15 bits; a list longer than that takes a second draw so every node can come up.
std::size_t RandomIndex(std::size_t count)
{
    using platform::system::CrtRand;
    // Up to kCrtRandMax + 1 entries, one draw already reaches every index.
    if (count <= static_cast<std::size_t>(platform::system::kCrtRandMax) + 1)
        return static_cast<std::size_t>(CrtRand()) % count;
    // Two draws joined as high and low 15-bit halves give up to 2^30 distinct values before the
    // modulo.
    const std::size_t wide = static_cast<std::size_t>(CrtRand()) << 15 | static_cast<std::size_t>(CrtRand());
    return wide % count;
}

}  // namespace

// Appends every surface node whose 3D distance to point is at most radius, with no check for nodes
// already held, so overlapping calls add shared nodes twice. The pointers address the surface's
// m_Nodes and stay valid only while those nodes are not moved by AddNode, CompactNodes or Clear.
void NodeCollection::AddNodes(const D3DXVECTOR3& point, float radius)
{
    // GetNodeList rebuilds the pointer list first if an earlier change emptied it.
    for (WalkNode* node : m_pSurface->GetNodeList())
        if (Distance(node->Position(), point) <= radius)
            m_Nodes.push_back(node);
}

// The height range starts inverted so that the first AddNode sets both ends.
UnitSurface::UnitSurface() : m_LowestHeight(FLT_MAX), m_HighestHeight(-FLT_MAX) {}

UnitSurface::~UnitSurface() { Clear(); }

// Returns the surface to its unloaded state. Because m_bReady and m_pSourceObject are reset as
// well, the ready-gated lookups return early until a new load or generation finishes.
void UnitSurface::Clear()
{
    m_Collections.clear();
    m_Table.clear();
    m_Nodes.clear();
    m_TableRows = m_TableColumns = 0;
    m_NodeList.clear();
    m_bNodeListBuilt = false;
    m_CurrentWave.clear();
    m_NextWave.clear();
    m_bReady = false;
    m_pSourceObject = nullptr;
    m_LowestHeight = FLT_MAX;
    m_HighestHeight = -FLT_MAX;
}

// A null object or one without meshes gives kEmptyFingerprint, more than one mesh gives all zero
// words, and a single mesh gives the XOR of its vertex positions.
UnitSurfaceFile::Fingerprint UnitSurface::ComputeFingerprint(const GeomObject* object)
{
    if (!object || object->GetNumMeshes() == 0)
        return UnitSurfaceFile::kEmptyFingerprint;
    if (object->GetNumMeshes() > 1)
        return {0, 0, 0};
    const Mesh* mesh = object->GetMesh(0);
    // Three floats per vertex. The byte size is passed with the buffer and the kFvfXyz layout asks
    // for positions only.
    std::vector<float> positions(std::size_t(mesh->m_NumVertices) * 3);
    mesh->CopyVertices(positions.data(), static_cast<uint32_t>(positions.size() * sizeof(float)), ScenePack::kFvfXyz);
    return UnitSurfaceFile::FingerprintOfPositions(positions.data(), mesh->m_NumVertices);
}

// The file is closed whatever LoadFrom returns; a missing file fails without logging.
bool UnitSurface::Load(const std::string& fileName, const UnitSurfaceFile::Fingerprint& fingerprint)
{
    Storage::CMainStorage* storage = Storage::CMainStorage::Get();
    Storage::IStorageFile* file = storage->OpenFile(fileName);
    if (!file)
        return false;
    const bool loaded = LoadFrom(*file, fileName, fingerprint);
    storage->CloseFile(file);
    return loaded;
}

// The checks run in order: header length, format, version, fingerprint, grid, whole records. A
// failure before InitGrid leaves the previous surface untouched, while a read failure afterwards
// clears it. The header's stored cell sizes are not used: InitGrid derives the spacing from the
// extent. The surface is not ready on success until FinishLoad runs.
bool UnitSurface::LoadFrom(Storage::IStorageFile& file, const std::string& name,
                           const UnitSurfaceFile::Fingerprint& fingerprint)
{
    using namespace UnitSurfaceFile;
    const int size = file.GetSize();
    uint8_t headerBytes[kHeaderSize];
    if (size < static_cast<int>(kHeaderSize) || !file.Read(headerBytes, kHeaderSize)) {
        LogPrintf(g_Log, "Error while loading surface %s, the file ends inside its header.\n", name.c_str());
        return false;
    }
    const Header header = DecodeHeader(headerBytes);
    if (header.format != kFormat) {
        LogPrintf(g_Log, "Error while loading surface, bad surface format. \n");
        return false;
    }
    if (header.version != kVersion) {
        LogPrintf(g_Log, "Error while loading surface, bad surface file header version. \n");
        return false;
    }
    // A fingerprint that differs means the file was built from other geometry than the object it
    // is loaded for, so the file is refused.
    if (header.fingerprint != fingerprint) {
        LogPrintf(g_Log, "Warning trying to load surface, while object (to generate surface from) is different from hashed. \n");
        return false;
    }
    if (const std::string fault = CheckGrid(header); !fault.empty()) {
        LogPrintf(g_Log, "Error while loading surface %s, bad grid in header: %s.\n", name.c_str(), fault.c_str());
        return false;
    }
    // size is at least kHeaderSize here, so the subtraction cannot wrap.
    const std::size_t recordBytes = static_cast<std::size_t>(size) - kHeaderSize;
    if (recordBytes % kRecordSize != 0) {
        LogPrintf(g_Log, "Error while loading surface %s, the file ends inside a node record.\n", name.c_str());
        return false;
    }

    // The header counts cells, and the grid needs one more node per side: 10 cells across give 11
    // node columns.
    InitGrid(header.originX, header.originY, header.width, header.height, header.cellsX + 1, header.cellsY + 1);
    // One node per record at most, and never more than the grid holds: both bounds are known now,
    // so the nodes are placed once instead of being moved each time the list grows.
    m_Nodes.reserve(std::min(recordBytes / kRecordSize, m_Table.size()));
    // Records are read in blocks, so memory stays bounded whatever the file's length.
    constexpr std::size_t kBlockRecords = 4096;
    std::vector<uint8_t> block(kBlockRecords * kRecordSize);
    std::size_t skipped = 0;
    for (std::size_t left = recordBytes / kRecordSize; left > 0;) {
        const std::size_t count = std::min(left, kBlockRecords);
        if (!file.Read(block.data(), static_cast<int>(count * kRecordSize))) {
            LogPrintf(g_Log, "Error while loading surface %s, reading the node records failed.\n", name.c_str());
            Clear();
            return false;
        }
        for (std::size_t i = 0; i < count; ++i) {
            // Only the row, column and height of a record are used; the node's x and y are
            // recomputed from the grid. Rows or columns outside the table are dropped silently by
            // AddNode and are not counted as skipped.
            const Record record = DecodeRecord(block.data() + i * kRecordSize);
            if (std::isfinite(record.height))
                AddNode(record.row, record.column, record.height);
            else
                ++skipped;
        }
        left -= count;
    }
    if (skipped > 0)
        LogPrintf(g_Log, "Warning while loading surface %s, %zu node records without a finite height skipped.\n",
                  name.c_str(), skipped);
    return true;
}

void UnitSurface::FinishLoad(GeomObject* source)
{
    LinkNodes();
    // The returned node is discarded. The call serves to build m_NodeList after linking, and it
    // uses one or two random draws.
    GetRandomNode();
    m_bReady = true;
    m_pSourceObject = source;
}

// Lays the grid over the object's world XY bounds and casts one ray per node from just above the
// top of those bounds. The grid is checked with the same CheckGrid as files, plus a finite top
// height. Nothing changes on failure, and on success the surface is linked, listed and ready at
// once.
bool UnitSurface::Generate(GeomObject* object, int cellsX, int cellsY)
{
    if (!object) {
        LogPrintf(g_Log, "Error while generating surface. Object to generate surface does not exist.\n");
        return false;
    }
    const D3DXVECTOR3 low = object->GetWorldBoundsMin(false), high = object->GetWorldBoundsMax(false);
    UnitSurfaceFile::Header grid;
    grid.cellsX = cellsX;
    grid.cellsY = cellsY;
    grid.width = high.x - low.x;
    grid.height = high.y - low.y;
    grid.originX = low.x;
    grid.originY = low.y;
    if (const std::string fault = UnitSurfaceFile::CheckGrid(grid); !fault.empty() || !std::isfinite(high.z)) {
        LogPrintf(g_Log, "Error while generating surface from %s: %s.\n", object->GetName().c_str(),
                  fault.empty() ? "no finite height" : fault.c_str());
        return false;
    }
    m_pSourceObject = object;
    InitGrid(low.x, low.y, grid.width, grid.height, cellsX + 1, cellsY + 1);
    const VerticalRayCaster caster(*object);
    for (int i = 0; i <= cellsY; ++i)
        for (int j = 0; j <= cellsX; ++j) {
            // Example: with column j = 2, m_CellWidth 5 and low.x -10, the ray starts at x 0, one
            // unit above the highest point.
            const D3DXVECTOR3 origin(static_cast<float>(j) * m_CellWidth + low.x,
                                     static_cast<float>(i) * m_CellHeight + low.y, high.z + 1.0f);
            D3DXVECTOR3 hit;
            // A place is left empty wherever the ray hits nothing.
            if (caster.Cast(&hit, origin))
                AddNode(i, j, hit.z);
        }
    LinkNodes();
    FillNodeList();
    m_bReady = true;
    return true;
}

// Spacing is the extent over the number of gaps between nodes: width 100 over 11 node columns
// gives m_CellWidth 10. The table is allocated only for 2 to kMaxCells + 1 nodes per side;
// otherwise it stays empty with zero rows and columns, so every AddNode and NodeAt rejects. The
// height range is not reset here.
void UnitSurface::InitGrid(float originX, float originY, float width, float height, int nodesX, int nodesY)
{
    m_Table.clear();
    m_Nodes.clear();
    m_TableRows = m_TableColumns = 0;
    m_NodeList.clear();
    m_bNodeListBuilt = false;
    m_OriginX = originX;
    m_OriginY = originY;
    m_Width = width;
    m_Height = height;
    m_CellWidth = width / static_cast<float>(nodesX - 1);
    m_CellHeight = height / static_cast<float>(nodesY - 1);
    m_CellsX = nodesX - 1;
    m_CellsY = nodesY - 1;
    const int limit = UnitSurfaceFile::kMaxCells + 1;
    if (nodesX >= 2 && nodesY >= 2 && nodesX <= limit && nodesY <= limit) {
        m_TableRows = nodesY;
        m_TableColumns = nodesX;
        m_Table.assign(std::size_t(nodesX) * std::size_t(nodesY), kNoPlace);
    }
}

// Returns null for places outside the table or slots holding kNoPlace. The pointer is mutable even
// though the method is const.
WalkNode* UnitSurface::NodeAt(int row, int column) const
{
    if (row < 0 || row >= m_TableRows || column < 0 || column >= m_TableColumns)
        return nullptr;
    const int32_t index = m_Table[std::size_t(row) * std::size_t(m_TableColumns) + std::size_t(column)];
    return index == kNoPlace ? nullptr : const_cast<WalkNode*>(&m_Nodes[std::size_t(index)]);
}

// Positions come from the grid index: column 3 with m_CellWidth 2 and m_OriginX -5 gives x 1. The
// height range only widens, even when a replacement lowers a node.
void UnitSurface::AddNode(int row, int column, float height)
{
    if (row < 0 || row >= m_TableRows || column < 0 || column >= m_TableColumns)
        return;
    WalkNode node;
    node.x = static_cast<float>(column) * m_CellWidth + m_OriginX;
    node.y = static_cast<float>(row) * m_CellHeight + m_OriginY;
    node.height = height;
    // A later record for the same place replaces the node in its slot.
    int32_t& index = m_Table[std::size_t(row) * std::size_t(m_TableColumns) + std::size_t(column)];
    if (index == kNoPlace) {
        index = static_cast<int32_t>(m_Nodes.size());
        m_Nodes.push_back(node);
    } else {
        m_Nodes[std::size_t(index)] = node;
    }
    // Adding may move the nodes: the list is made again, and the links, once building is done.
    m_NodeList.clear();
    m_bNodeListBuilt = false;
    m_LowestHeight = std::min(m_LowestHeight, height);
    m_HighestHeight = std::max(m_HighestHeight, height);
}

// Rewrites m_Nodes so its order is the row-major order of the filled table slots and renumbers the
// slots to match. Example: slots holding 0, 2, 1 fail the check and come out as 0, 1, 2. Any
// pointer taken into m_Nodes before a rebuild is stale afterwards.
void UnitSurface::CompactNodes()
{
    // Files and generation add the nodes row by row, so they are usually in order already.
    int32_t next = 0;
    // The counter advances only over filled slots, so the slots pass only when they hold 0, 1, 2,
    // … in table order.
    const bool inOrder = std::all_of(m_Table.begin(), m_Table.end(),
                                     [&next](int32_t index) { return index == kNoPlace || index == next++; });
    if (inOrder && std::size_t(next) == m_Nodes.size())
        return;
    std::vector<WalkNode> ordered;
    ordered.reserve(m_Nodes.size());
    for (int32_t& index : m_Table)
        if (index != kNoPlace) {
            ordered.push_back(m_Nodes[std::size_t(index)]);
            index = static_cast<int32_t>(ordered.size() - 1);
        }
    m_Nodes.swap(ordered);
    m_NodeList.clear();
    m_bNodeListBuilt = false;
}

// Because the nodes are stored in row-major order, a right or left neighbour, when present, is
// always the next or previous element. That is why only the up and down offsets are stored.
// Example: in a full 5-column grid, upDistance is 5; with empty places between, it is the number
// of filled slots between the two nodes.
void UnitSurface::LinkNodes()
{
    CompactNodes();
    // The nodes lie in row-major order now: a neighbour's distance in the array is what the links keep.
    auto distance = [](const WalkNode* from, const WalkNode* to) {
        // Element count between the two nodes in m_Nodes, or 0 when there is no neighbour.
        return to ? static_cast<uint32_t>(std::abs(to - from)) : 0u;
    };
    for (int i = 0; i < m_TableRows; ++i)
        for (int j = 0; j < m_TableColumns; ++j) {
            WalkNode* node = NodeAt(i, j);
            if (!node)
                continue;
            const WalkNode* up = NodeAt(i - 1, j);
            const WalkNode* right = NodeAt(i, j + 1);
            const WalkNode* down = NodeAt(i + 1, j);
            const WalkNode* left = NodeAt(i, j - 1);
            uint8_t directions = (up ? kWalkUp : 0) | (right ? kWalkRight : 0) | (down ? kWalkDown : 0) |
                                 (left ? kWalkLeft : 0);
            // Diagonals only where both nodes beside them exist: no cutting of corners.
            if (up && left && NodeAt(i - 1, j - 1))
                directions |= kWalkUpLeft;
            if (up && right && NodeAt(i - 1, j + 1))
                directions |= kWalkUpRight;
            if (down && left && NodeAt(i + 1, j - 1))
                directions |= kWalkDownLeft;
            if (down && right && NodeAt(i + 1, j + 1))
                directions |= kWalkDownRight;
            node->linkDirections = directions;
            // Runs after CompactNodes, so the offsets stay valid until the nodes are added to or
            // reordered.
            node->upDistance = distance(node, up);
            node->downDistance = distance(node, down);
        }
}

// The pointers follow row-major grid order and stay valid only until the nodes next move.
void UnitSurface::FillNodeList()
{
    m_NodeList.clear();
    m_NodeList.reserve(m_Nodes.size());
    for (int32_t index : m_Table)
        if (index != kNoPlace)
            m_NodeList.push_back(&m_Nodes[std::size_t(index)]);
    m_bNodeListBuilt = true;
}

const std::vector<WalkNode*>& UnitSurface::GetNodeList()
{
    if (!m_bNodeListBuilt)
        FillNodeList();
    return m_NodeList;
}

// Uniform over the listed nodes; null when the surface has none.
WalkNode* UnitSurface::GetRandomNode()
{
    const std::vector<WalkNode*>& nodes = GetNodeList();
    return nodes.empty() ? nullptr : nodes[RandomIndex(nodes.size())];
}

// Returns {row, column} of the cell whose lower-left node lies at that index. Example: origin 0
// and m_CellWidth 2 put x 5 in column 2, and truncation puts x -1 in column 0 as well.
UnitSurface::Cell UnitSurface::CellOf(float x, float y) const
{
    return {TruncateToIndex((y - m_OriginY) / m_CellHeight), TruncateToIndex((x - m_OriginX) / m_CellWidth)};
}

// Linear scan of m_NodeList that keeps the first of equally near nodes. It does not rebuild the
// list, so the caller must do that first.
WalkNode* UnitSurface::NearestInList(const D3DXVECTOR3& position) const
{
    WalkNode* best = nullptr;
    float bestDistance = 0.0f;
    for (WalkNode* node : m_NodeList) {
        const float d = Distance(node->Position(), position);
        if (!best || d < bestDistance) {
            best = node;
            bestDistance = d;
        }
    }
    return best;
}

WalkNode* UnitSurface::FindNearestNode(const D3DXVECTOR3& position)
{
    GetNodeList();
    // On an empty surface every search below ends without a node.
    if (m_NodeList.empty())
        return nullptr;
    // A point outside the cell range triggers a choice. m is its distance in cells from the grid,
    // and reaching the grid would take about m² ring places, so when that is at least the node
    // count a linear scan is cheaper. Example: 100 nodes and a point 12 cells out give 144 ≥ 100,
    // so the list is scanned. int64_t keeps the square of far-clamped indices from overflowing.
    const auto [row, column] = CellOf(position.x, position.y);
    if (row < 0 || row >= m_CellsY || column < 0 || column >= m_CellsX) {
        const int64_t d = row < 0 ? -int64_t(row) : int64_t(row) - m_CellsY;
        const int64_t e = column < 0 ? -int64_t(column) : int64_t(column) - m_CellsX;
        const int64_t m = std::max(d, e);
        if (m * m >= static_cast<int64_t>(m_NodeList.size()))
            return NearestInList(position);
    }
    if (WalkNode* node = NodeAt(row, column))
        return node;
    // Searches square rings of growing radius k around the cell, the top and bottom edges and then
    // the sides. It returns the first node met, which is nearest by ring and not necessarily by
    // true distance. Radius k = 1 visits the 8 places around the cell.
    const int64_t reach = std::max(m_CellsX, m_CellsY);
    for (int k = 1; k - 1 <= reach; ++k) {
        const int r0 = row - k, c0 = column - k, n = 2 * k + 1;
        for (int h = 0; h < n; ++h) {
            if (WalkNode* node = NodeAt(r0, c0 + h))
                return node;
            if (WalkNode* node = NodeAt(r0 + n - 1, c0 + h))
                return node;
        }
        for (int r = r0 + 1; r <= r0 + n - 2; ++r) {
            if (WalkNode* node = NodeAt(r, c0))
                return node;
            if (WalkNode* node = NodeAt(r, c0 + n - 1))
                return node;
        }
    }
    return nullptr;
}

// Among the four nodes at the corners of the position's cell, picks the one whose 3D direction is
// closest to the direction of goal, for example 45° off (cosine 0.707) rather than 135° (-0.707).
// A later corner wins ties, and a corner exactly at the position wins outright. Without a goal, or
// when already at it, the result is null. When no corner exists or all point away, the nearest
// node is used instead.
WalkNode* UnitSurface::FindStartNode(const D3DXVECTOR3& position, const WalkNode* goal)
{
    if (!goal)
        return nullptr;
    const D3DXVECTOR3 toGoal = goal->Position() - position;
    if (toGoal.x == 0.0f && toGoal.y == 0.0f && toGoal.z == 0.0f)
        return nullptr;
    const auto [row, column] = CellOf(position.x, position.y);
    const float goalLength = Distance(goal->Position(), position);
    WalkNode* candidate = nullptr;
    float best = 0.0f;  // negative cosines never win
    for (WalkNode* corner : {NodeAt(row, column), NodeAt(row, column + 1), NodeAt(row + 1, column + 1),
                             NodeAt(row + 1, column)}) {
        if (!corner)
            continue;
        const D3DXVECTOR3 toCorner = corner->Position() - position;
        if (toCorner.x == 0.0f && toCorner.y == 0.0f && toCorner.z == 0.0f)
            return corner;
        const float cosine = (toCorner.x * toGoal.x + toCorner.y * toGoal.y + toCorner.z * toGoal.z) /
                             (Distance(corner->Position(), position) * goalLength);
        if (cosine >= best) {
            candidate = corner;
            best = cosine;
        }
    }
    return candidate ? candidate : FindNearestNode(position);
}

WalkNode* UnitSurface::GetNodeNear(float x, float y)
{
    if (!m_bReady)
        return nullptr;
    const auto [row, column] = CellOf(x, y);
    // Offsets are {row, column}: the cell's own node first, then the eight around it. Only this
    // one ring is tried.
    const int places[9][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    for (const auto& place : places)
        if (WalkNode* node = NodeAt(row + place[0], column + place[1]))
            return node;
    return nullptr;
}

// Until the surface is ready, it returns true and leaves position unchanged. It fails when any
// corner of the cell is missing. Otherwise it takes z from the plane of the triangle holding the
// point. Example: in a 1 by 1 cell with corner heights A 0, B 1, C 1, D 0, point (0.5, 0.25) falls
// in A-B-C, the normal is (0.707, 0, -0.707) and z comes out 0.5.
bool UnitSurface::GetHeight(D3DXVECTOR3& position, float x, float y) const
{
    if (!m_bReady)
        return true;
    const auto [row, column] = CellOf(x, y);
    const WalkNode* a = NodeAt(row, column);
    const WalkNode* b = NodeAt(row, column + 1);
    const WalkNode* c = NodeAt(row + 1, column + 1);
    const WalkNode* d = NodeAt(row + 1, column);
    if (!a || !b || !c || !d)
        return false;
    // The cell is split along its diagonal A-C.
    const WalkNode* t = std::fabs(a->x - x) >= std::fabs(a->y - y) * (m_CellWidth / m_CellHeight) ? b : d;
    const D3DXVECTOR3 ta = a->Position() - t->Position(), tc = c->Position() - t->Position();
    D3DXVECTOR3 normal(ta.y * tc.z - ta.z * tc.y, ta.z * tc.x - ta.x * tc.z, ta.x * tc.y - ta.y * tc.x);
    const float length = std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
    normal /= length;
    const float z = t->height - ((x - t->x) * normal.x + (y - t->y) * normal.y) / normal.z;
    position = D3DXVECTOR3(x, y, z);
    return true;
}

// When no height is found, position keeps the value the caller passed, because GetHeight leaves it
// unchanged on failure. The nearest node to that value must lie within m_CellWidth + m_CellHeight,
// for example 5 units with 2 by 3 cells.
bool UnitSurface::IsValidPosition(D3DXVECTOR3& position, float x, float y)
{
    if (!m_bReady || GetHeight(position, x, y))
        return true;
    const WalkNode* nearest = FindNearestNode(position);
    return nearest && Distance(nearest->Position(), position) <= m_CellWidth + m_CellHeight;
}

// A cell counts only when all four of its corner nodes exist. This check does not wait for
// m_bReady.
bool UnitSurface::IsCellWalkable(float x, float y) const
{
    const auto [row, column] = CellOf(x, y);
    return NodeAt(row, column) && NodeAt(row, column + 1) && NodeAt(row + 1, column + 1) && NodeAt(row + 1, column);
}

// Distances are measured between grid indices, so the centre is snapped to its cell's lower-left
// node before comparing with the radii. Example: outerRadius 10 and m_CellWidth 2 search 5 columns
// to each side. Returns null when no node falls in the ring.
WalkNode* UnitSurface::GetRandomNodeInRing(float x, float y, float innerRadius, float outerRadius)
{
    const auto [row0, column0] = CellOf(x, y);
    // Candidate bounds in double, NaN taken as the low end, then truncated within the table.
    auto bound = [](double value, int low, int high) {
        if (!(value >= low))
            return low;
        return value >= high ? high : static_cast<int>(value);
    };
    const double reachX = double(outerRadius) / m_CellWidth, reachY = double(outerRadius) / m_CellHeight;
    // The last bounds may be -1, so a window wholly before the grid gives an empty loop. m_CellsX
    // is the last node column.
    const int firstColumn = bound(column0 - reachX, 0, m_CellsX), lastColumn = bound(column0 + reachX, -1, m_CellsX);
    const int firstRow = bound(row0 - reachY, 0, m_CellsY), lastRow = bound(row0 + reachY, -1, m_CellsY);
    std::vector<WalkNode*> found;
    for (int column = firstColumn; column <= lastColumn; ++column)
        for (int row = firstRow; row <= lastRow; ++row) {
            WalkNode* node = NodeAt(row, column);
            if (!node)
                continue;
            const float dy = static_cast<float>(row0 - row) * m_CellHeight;
            const float dx = static_cast<float>(column0 - column) * m_CellWidth;
            const float d = std::sqrt(dy * dy + dx * dx);
            if (innerRadius <= d && d <= outerRadius)
                found.push_back(node);
        }
    return found.empty() ? nullptr : found[RandomIndex(found.size())];
}

// The first collection with that name wins.
NodeCollection* UnitSurface::FindNodeCollection(const std::string& name) const
{
    for (const auto& collection : m_Collections)
        if (collection->GetName() == name)
            return collection.get();
    return nullptr;
}

// Always appends a new collection, even for a name already present. The surface owns the
// collection and the pointer lasts until Clear or destruction.
NodeCollection* UnitSurface::AddNodeCollection(const std::string& name)
{
    m_Collections.push_back(std::make_unique<NodeCollection>(this, name));
    return m_Collections.back().get();
}
