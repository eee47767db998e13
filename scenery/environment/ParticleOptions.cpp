/*
 * Gives the option record a table that pairs each member pointer with its tuning-key suffix. Two
 * operations are built on that one table: the field-by-field blend of two records, and the
 * registration of every field as a tuning link. Because both walk the same table, a field missing
 * from it is neither blended nor tuned.
 */
#include "scenery/environment/ParticleOptions.h"

const std::array<TParticleOptions::Field, TParticleOptions::kFieldCount>& TParticleOptions::Fields()
{
    using O = TParticleOptions;
    // Built on the first call as a function-local static and returned by reference after that.
    // Each entry's key is the suffix that RegisterTuning appends to its prefix.
    static const std::array<Field, kFieldCount> fields{{
        {&O::ParticleLifeTimeFrom, ".ParticleLifeTimeFrom"},
        {&O::ParticleLifeTimeTo, ".ParticleLifeTimeTo"},
        {&O::ParticleStartTransparenceTime, ".ParticleStartTransparenceTime"},
        {&O::ParticleEndTransparenceTime, ".ParticleEndTransparenceTime"},
        {&O::ParticleMaxTransparence, ".ParticleMaxTransparence"},
        {&O::AirDragCoefficient, ".AirDragCoefficient"},
        {&O::ParticleAppearTimeFrom, ".ParticleAppearTimeFrom"},
        {&O::ParticleAppearTimeTo, ".ParticleAppearTimeTo"},
        {&O::ParticleStartSizeFrom, ".ParticleStartSizeFrom"},
        {&O::ParticleStartSizeTo, ".ParticleStartSizeTo"},
        {&O::ParticleSizeSpeedFrom, ".ParticleSizeSpeedFrom"},
        {&O::ParticleSizeSpeedTo, ".ParticleSizeSpeedTo"},
        {&O::ParticleSizeAcceleration, ".ParticleSizeAcceleration"},
        {&O::ParticleStartAngleFrom, ".ParticleStartAngleFrom"},
        {&O::ParticleStartAngleTo, ".ParticleStartAngleTo"},
        {&O::ParticleAngleSpeedFrom, ".ParticleAngleSpeedFrom"},
        {&O::ParticleAngleSpeedTo, ".ParticleAngleSpeedTo"},
        {&O::ParticleAngleAcceleration, ".ParticleAngleAcceleration"},
        {&O::ParticleMoveSpeedFrom, ".ParticleMoveSpeedFrom"},
        {&O::ParticleMoveSpeedTo, ".ParticleMoveSpeedTo"},
        {&O::ParticleNoiseMoveStrength_x, ".ParticleNoiseMoveStrength_x"},
        {&O::ParticleNoiseMoveStrength_y, ".ParticleNoiseMoveStrength_y"},
        {&O::ParticleNoiseMoveStrength_z, ".ParticleNoiseMoveStrength_z"},
        {&O::ParticleNoiseMoveFrequency, ".ParticleNoiseMoveFrequency"},
        {&O::ParticleNoiseMoveScale, ".ParticleNoiseMoveScale"},
        {&O::ParticleWindDirectionX, ".ParticleWindDirectionX"},
        {&O::ParticleWindDirectionY, ".ParticleWindDirectionY"},
        {&O::ParticleWindDirectionZ, ".ParticleWindDirectionZ"},
        {&O::ParticleWindSpeed, ".ParticleWindSpeed"},
        {&O::ParticleAcceleration, ".ParticleAcceleration"},
    }};
    return fields;
}

TParticleOptions TParticleOptions::Lerp(const TParticleOptions& a, const TParticleOptions& b, float t)
{
    TParticleOptions out;
    // Each field is blended on its own, and t is not clamped. t = 0 gives a and t = 1 gives b.
    // With lifetimes 2 and 4 and t = 0.25, the result is 0.75 x 2 + 0.25 x 4 = 2.5. A t outside
    // [0, 1] extrapolates.
    for (const Field& field : Fields())
        out.*field.member = (1.0f - t) * a.*field.member + t * b.*field.member;
    return out;
}

std::vector<TuningControl::CScopedLink> TParticleOptions::RegisterTuning(TuningControl& tuning,
                                                                         const std::string& prefix)
{
    using O = TParticleOptions;
    // Marks the three accelerations, which the first pass skips so that they are linked after
    // every other field.
    const auto isAcceleration = [](float O::*m) {
        return m == &O::ParticleSizeAcceleration || m == &O::ParticleAngleAcceleration || m == &O::ParticleAcceleration;
    };
    std::vector<TuningControl::CScopedLink> links;
    const auto link = [&](const Field& field) {
        float O::*member = field.member;
        // The setter captures this and the member pointer, so the link writes into this record's
        // own storage. The record must therefore stay at the same address while the links exist.
        links.emplace_back(tuning.AddParameterLink(prefix + field.key, [this, member](float v) { this->*member = v; }));
    };
    for (const Field& field : Fields())
        if (!isAcceleration(field.member))
            link(field);
    // The second pass links ParticleAcceleration, then the angle acceleration, then the size
    // acceleration. Each is found in the table, so its key comes from the same entry as every
    // other field.
    for (float O::*last : {&O::ParticleAcceleration, &O::ParticleAngleAcceleration, &O::ParticleSizeAcceleration})
        for (const Field& field : Fields())
            if (field.member == last)
                link(field);
    // The links are handed to the caller, which keeps them for as long as the fields should follow
    // the tuning tree.
    return links;
}
