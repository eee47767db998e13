/*
 * Checks the CDebugInfo singleton's shape builders, Clear, and text paths. Shapes append vertices
 * and indices to a line batch and a triangle batch, and the test reads these through references
 * that stay valid across Clear. Immediate text is drawn at its call, while deferred text is queued
 * in a CachedText and dropped by Clear without drawing. Area helps reject degenerate arrow
 * triangles.
 */
#include "Utils/DebugInfo.h"

#include "support/RecordingDeviceHolder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Half the length of the cross product of edges ab and ac. For (0,0,0), (1,0,0), (0,1,0) the cross
// is (0,0,1), giving an area of 0.5.
float Area(const DebugVertex& a, const DebugVertex& b, const DebugVertex& c)
{
    const float ux = b.position.x - a.position.x, uy = b.position.y - a.position.y, uz = b.position.z - a.position.z;
    const float vx = c.position.x - a.position.x, vy = c.position.y - a.position.y, vz = c.position.z - a.position.z;
    const float x = uy * vz - uz * vy, y = uz * vx - ux * vz, z = ux * vy - uy * vx;
    return 0.5f * std::sqrt(x * x + y * y + z * z);
}

TEST(DebugInfoTest, ShapesAndClear)
{
    CDebugInfo* info = CDebugInfo::Instance();
    // The singleton survives between tests, so it is emptied first.
    info->Clear();
    info->AddWireBox({0, 0, 0}, 2.0f, {1, 1, 1, 1});
    const DebugBatch& lines = info->GetLines();
    // A box of size 2 yields 24 line vertices. Vertices 9 and 23 are apexes at z = ±1.5, beyond
    // the box's ±1 faces.
    ASSERT_EQ(lines.vertices.size(), 24u);
    EXPECT_EQ(lines.vertices[9].position.z, 1.5f) << "upper apex";
    EXPECT_EQ(lines.vertices[23].position.z, -1.5f) << "lower apex";
    // Index 23 equal to 23 fits indices that number the vertices in order.
    EXPECT_EQ(lines.indices[23], 23u);

    info->AddArrow({0, 0, 0}, {0, 0, 5}, {1, 0, 0, 1});  // straight up
    const DebugBatch& triangles = info->GetTriangles();
    // 18 vertices make six triangles. Each must have an area above 1e-4, so none collapses for an
    // arrow along the z axis.
    ASSERT_EQ(triangles.vertices.size(), 18u);
    for (size_t t = 0; t < 18; t += 3)
        EXPECT_GT(Area(triangles.vertices[t], triangles.vertices[t + 1], triangles.vertices[t + 2]), 1e-4f) << t / 3;
    EXPECT_EQ(triangles.vertices[2].position.z, 6.0f) << "the tip lies one unit beyond the end";

    info->AddPrimitive({0, 0, 0}, 1.0f, {1, 1, 1, 1});
    // A primitive adds 3 * 80 line vertices to the 24 already there.
    EXPECT_EQ(lines.vertices.size(), 24u + 3u * 80u);
    info->SetConsoleLayout(500, 7, 10);
    info->Clear();
    EXPECT_TRUE(lines.vertices.empty() && lines.indices.empty());
    EXPECT_TRUE(triangles.vertices.empty() && triangles.indices.empty());
    // After Clear the console line is the layout's second argument, 7.
    EXPECT_EQ(info->GetConsoleLine(), 7);
}

TEST(DebugInfoTest, ImmediateTextIsDrawnAtTheCallAndDeferredTextIsDroppedAtClear)
{
    RecordingDeviceHolder holder;
    CDebugInfo* info = CDebugInfo::Instance();
    info->Clear();
    holder.device->BeginScene();
    info->AddText(5, 5, "later", {1, 1, 1, 1}, false);
    EXPECT_TRUE(holder.device->Draws().empty());
    info->AddText(5, 5, "now", {1, 1, 1, 1}, true);
    info->AddText(5, 25, "again", {1, 1, 1, 1}, true);
    // One draw per immediate call, while the deferred "later" only queues its 5 characters.
    EXPECT_EQ(holder.device->Draws().size(), 2u) << "each immediate text at its call";
    EXPECT_EQ(info->GetDeferredText().GetQueuedCharacters(), 5u);
    info->Clear();
    EXPECT_EQ(info->GetDeferredText().GetQueuedCharacters(), 0u) << "dropped, not drawn";
    EXPECT_EQ(holder.device->Draws().size(), 2u);
    holder.device->EndScene();
    // Deletes the buffer manager singletons so later tests start with fresh ones.
    CVertexBufferManager::DeleteInstance();
    CIndexBufferManager::DeleteInstance();
}

}  // namespace
