// The band on the stage: three skinned people dancing a 159-frame loop while they play. The scene
// starts each member's dummy animation for its children, so the bones follow.

#include "People.h"

namespace CityGen {

void AddBand(City& city, const V3& stageFront)
{
    const struct {
        const char* name;
        const char* lookalike;
        Instrument instrument;
        float x;
    } members[] = {
        {"Unit_band_guitar01", "Unit_young_m_summer_01_01", Instrument::Guitar, -4},
        {"Unit_band_drums01", "Unit_adult_m_summer_01_01", Instrument::Drums, 0},
        {"Unit_band_bass01", "Unit_young_f_summer_01_01", Instrument::Bass, 4},
    };
    for (const auto& member : members) {
        // They face the audience in front of the stage (-y).
        const Matrix4 at = Multiply(RotateZ(-kPi / 2), Translate(Add(stageFront, {member.x, member.x == 0 ? 2.0f : 0.0f, 0})));
        AddPerson(city, city.main, member.name, member.lookalike, DanceKeys(BuildOf(member.lookalike), member.instrument),
                  at);
    }
}

}  // namespace CityGen
