// A stand-in material for some draws: the mesh draws with it while the guard lives and wears the
// material it had when the guard was made afterwards; a null stand-in leaves the vertex format to
// the caller as well.
#include "Scene/StandInMaterial.h"

#include "Graphics/Material.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "SceneTestSupport.h"

#include <vector>

namespace {

using namespace SceneTest;

TEST_F(SceneFixture, AStandInMaterialIsWornForItsLifeAndTheMeshGetsBackWhatItWore)
{
    PackBuilder pack;
    pack.AddMaterial({.name = "Stone"});
    pack.AddMaterial({.name = "Brick"});
    pack.AddGeomObject(Box(At("Wall", 0, 0, 0), "Stone"));
    Load("wall.sss", pack);
    GeomObject& wall = *scene->GetGeomObject("Wall");
    Mesh& mesh = *wall.GetMesh(0);
    Material* stone = scene->GetMaterial("Stone");
    Material* brick = scene->GetMaterial("Brick");
    Material standIn;

    // A change made after set-up is what comes back, not the material the mesh was built with.
    wall.SetMeshMaterial(0, brick);
    {
        const CStandInMaterial guard(wall, 0, &standIn);
        EXPECT_EQ(mesh.m_pMaterial, &standIn);
        EXPECT_TRUE(mesh.m_bApplyFVF);
    }
    EXPECT_EQ(mesh.m_pMaterial, brick);

    mesh.m_bApplyFVF = true;
    {
        // Moved into a list, as a pass that swaps many meshes keeps them.
        std::vector<CStandInMaterial> guards;
        guards.emplace_back(wall, 0, nullptr);
        guards.emplace_back(wall, 7, stone);  // no such mesh: nothing happens
        EXPECT_EQ(mesh.m_pMaterial, nullptr);
        EXPECT_FALSE(mesh.m_bApplyFVF) << "the caller's states draw, the vertex format too";
    }
    EXPECT_EQ(mesh.m_pMaterial, brick);
    EXPECT_TRUE(mesh.m_bApplyFVF);
}

}  // namespace
