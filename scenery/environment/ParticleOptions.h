#pragma once
// The smoke's option record: the ranges a new particle is drawn from and the rates every living
// particle reads at each step. An owner may keep several records and blend them (the train does,
// between the open air and the inside of a tunnel).

#include "Utils/TuningControl.h"

#include <array>
#include <string>
#include <vector>

struct TParticleOptions {
    float ParticleLifeTimeFrom = 2.0f;
    float ParticleLifeTimeTo = 2.0f;
    float ParticleStartTransparenceTime = 0.5f;
    float ParticleEndTransparenceTime = 0.5f;
    float ParticleMaxTransparence = 1.0f;
    float AirDragCoefficient = 0.3f;
    float ParticleAppearTimeFrom = 0.01f;
    float ParticleAppearTimeTo = 0.02f;
    float ParticleStartSizeFrom = 0.5f;
    float ParticleStartSizeTo = 1.0f;
    float ParticleSizeSpeedFrom = 0.0f;
    float ParticleSizeSpeedTo = 0.5f;
    float ParticleSizeAcceleration = 0.0f;
    float ParticleStartAngleFrom = 0.0f;
    float ParticleStartAngleTo = 6.2831855f;
    float ParticleAngleSpeedFrom = -2.0f;
    float ParticleAngleSpeedTo = 2.0f;
    float ParticleAngleAcceleration = 0.0f;
    float ParticleMoveSpeedFrom = 2.0f;
    float ParticleMoveSpeedTo = 5.0f;
    float ParticleNoiseMoveStrength_x = 0.0f;
    float ParticleNoiseMoveStrength_y = 0.0f;
    float ParticleNoiseMoveStrength_z = 0.0f;
    float ParticleNoiseMoveFrequency = 0.0f;
    float ParticleNoiseMoveScale = 0.0f;
    float ParticleWindDirectionX = 0.0f;
    float ParticleWindDirectionY = 0.0f;
    float ParticleWindDirectionZ = 0.0f;
    float ParticleWindSpeed = 0.0f;
    float ParticleAcceleration = 0.0f;

    struct Field {
        float TParticleOptions::*member;
        const char* key;  // the tuning key's suffix
    };
    static constexpr size_t kFieldCount = 30;
    // Every field with its key suffix, in record order.
    static const std::array<Field, kFieldCount>& Fields();

    // Field by field (1 - t) * a + t * b.
    static TParticleOptions Lerp(const TParticleOptions& a, const TParticleOptions& b, float t);

    // Links prefix + suffix to each field, in record order except the three accelerations, which
    // come last (wind, angle, then size). A key missing from the tree is created with 0, so the
    // initial values live only until registration. The record must outlive the links.
    std::vector<TuningControl::CScopedLink> RegisterTuning(TuningControl& tuning, const std::string& prefix);
};
