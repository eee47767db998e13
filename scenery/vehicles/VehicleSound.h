#pragma once
// What the vehicles and the train do with a sound: start it (looped or once), stop and rewind it,
// re-pitch it and scale its audible distances. The scene hands in its sound objects through
// CSoundObjectVoice; tests hand in recorders.

#include <cstdint>

class SoundObject;

class IVehicleSound {
public:
    virtual ~IVehicleSound() = default;
    virtual bool HasBuffer() const = 0;
    virtual bool IsPlaying() = 0;
    // Fails quietly without a buffer.
    virtual void Play(bool looped) = 0;
    // Stops and rewinds.
    virtual void Stop() = 0;
    virtual uint32_t GetBaseFrequency() const = 0;
    // The caller keeps it within the device range below.
    virtual void SetFrequency(uint32_t hz) = 0;
    virtual float GetMinDistance() const = 0;
    virtual float GetMaxDistance() const = 0;
    virtual void SetDistances(float minDistance, float maxDistance) = 0;
};

// The device's supported sample-rate range.
inline constexpr uint32_t kVehicleSoundMinFrequency = 100;
inline constexpr uint32_t kVehicleSoundMaxFrequency = 200000;

// A scene sound object (not owned).
class CSoundObjectVoice : public IVehicleSound {
public:
    explicit CSoundObjectVoice(SoundObject* sound) : m_pSound(sound) {}
    bool HasBuffer() const override;
    bool IsPlaying() override;
    void Play(bool looped) override;
    void Stop() override;
    uint32_t GetBaseFrequency() const override;
    void SetFrequency(uint32_t hz) override;
    float GetMinDistance() const override;
    float GetMaxDistance() const override;
    void SetDistances(float minDistance, float maxDistance) override;

    SoundObject* m_pSound;
};
