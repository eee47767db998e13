// The far cards: the hills' mirror image in the water, and the woods round the town as cards of
// the near trees' pictures, standing only where every group camera sees them from afar.

#include <cmath>
#include <cstdio>

#include "CameraRules.h"
#include "Layout.h"
#include "Random.h"
#include "Shapes.h"
#include "Trees.h"

namespace CityGen {

void AddImpostors(City& city)
{
    // Seen only in the water's reflection.
    AddGeom(city.imposters, "Above_hills_01_Imposter", Translate({-520, 120, 10}),
            {Transformed(Sprite("Grass", {0, 0, 0}, 200, 30), RotateZ(kPi / 2))});

    const std::vector<V3> eyes = GroupCameraEyes(city);
    auto farFromEveryEye = [&eyes](const V3& middle, float reach) {
        for (const V3& eye : eyes)
            if (Length(Sub(eye, middle)) - reach < kImpostorNearDistance + 1)
                return false;
        return true;
    };
    // Woods in groves on the hills and the land round the town; the trees stand on the ground (the
    // card's local x-z plane; the draw turns it to the eye), one set for all of them.
    Random random(47);
    int cards = 0;
    for (int attempt = 0; attempt < 20000 && cards < 400; ++attempt) {
        const float x = random.Range(-420, 160), y = random.Range(-140, 340);
        const auto kind = TreeKind(random.Below(kTreeKinds));
        const float scale = random.Range(0.8f, 1.3f), grove = TileNoise(x / 640 + 0.5f, y / 640 + 0.5f, 5, 48);
        const int variant = random.Below(2);
        const bool inTown = x > -330 && x < 100 && y > -50 && y < 250;
        const float ground = GroundHeight(x, y);
        if (inTown || ground < 3 || random.Unit() > grove * grove * 2.5f)
            continue;
        const MeshDesc card = TreeCard(kind, scale, variant);
        const float half = 0.5f * ShapeOf(kind).Height() * scale;
        if (!farFromEveryEye({x, y, ground + half}, std::hypot(half, ShapeOf(kind).HalfWidth() * scale) + 1))
            continue;
        char name[32];
        std::snprintf(name, sizeof name, "Tree_%03d_Imposter", ++cards);
        AddGeom(city.imposters, name, Translate({x, y, ground}), {card});
    }
}

}  // namespace CityGen
