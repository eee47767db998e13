// The city generator's people skinned on the CPU: a child, a teen and an adult walking (frame 370)
// and seated move away from their rest pose and stay within a box about where they stand.

#include "GeneratedPersonPose.h"
#include "SceneTestSupport.h"

#include <algorithm>
#include <cmath>

namespace {

using namespace SceneTest;

std::vector<D3DXVECTOR3> Positions(const Mesh* mesh)
{
    std::vector<D3DXVECTOR3> positions(mesh->m_NumVertices);
    const uint8_t* data = mesh->m_VertexBuffer->Lock(false);
    for (uint32_t v = 0; v < mesh->m_NumVertices; ++v)
        std::memcpy(&positions[v], data + size_t(v) * mesh->m_Stride, 12);
    return positions;
}

class GeneratedPeople : public SceneFixture {};

TEST_F(GeneratedPeople, SkinnedWalkingAndSeatedPeopleLeaveTheirRestPoseAndStayInTheirBounds)
{
    const char* const models[] = {"Unit_child_f_summer_01_01", "Unit_teen_m_summer_01_01", "Unit_adult_m_summer_01_01"};
    CityGen::City city;
    for (size_t i = 0; i < std::size(models); ++i)
        CityGen::AddPersonModel(city, models[i], {4.0f * float(i), 0, 0});
    CityGen::FinishPacks(city);

    for (size_t i = 0; i < std::size(models); ++i) {
        const std::string model = models[i];
        const CityGen::Build build = CityGen::BuildOf(model);
        for (const std::string clipName : {"Walk", "Seat"}) {
            SCOPED_TRACE(model + " " + clipName);
            const int frame = clipName == "Walk" ? 370 : -1;  // Seat: its first frame

            // A fresh scene each time: skinning writes over the rest pose it starts from.
            scene = std::make_unique<Scene>(holder.device);
            Load("People.sss", city.units);
            GeomObject* body = scene->GetGeomObject(model);
            ASSERT_TRUE(body && body->GetMesh(0));
            const std::vector<D3DXVECTOR3> rest = Positions(body->GetMesh(0));
            const auto pose = PoseGeneratedPerson(*scene, model, clipName, frame);
            ASSERT_TRUE(pose);

            const std::vector<D3DXVECTOR3> skinned = Positions(body->GetMesh(0));
            ASSERT_EQ(skinned.size(), rest.size());
            float moved = 0;
            for (size_t v = 0; v < skinned.size(); ++v) {
                const D3DXVECTOR3 local = skinned[v] - D3DXVECTOR3(4.0f * float(i), 0, 0);
                const D3DXVECTOR3 d = local - rest[v];
                moved = std::max(moved, std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
                ASSERT_LT(std::abs(local.x), 0.8f * build.height) << v;
                ASSERT_LT(std::abs(local.y), 0.5f * build.height) << v;
                ASSERT_GT(local.z, -0.05f) << v;
                ASSERT_LT(local.z, 1.05f * build.height) << v;
            }
            EXPECT_GT(moved, 0.1f * build.height);
        }
    }
}

}  // namespace
