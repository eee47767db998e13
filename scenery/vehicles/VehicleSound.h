#pragma once
// What the vehicles and the train do with a sound: start it (looped or once), stop and rewind it,
// re-pitch it and scale its audible distances. The scene hands in its sound objects through
// CSoundObjectVoice; tests hand in recorders.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/WorldPositioned.h"
#include "Utils/TuningControl.h"

class Object;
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

// Lets a sound follow a scene object's world position.
class CObjectSoundAnchor final : public IWorldPositioned {
public:
    explicit CObjectSoundAnchor(const Object* object) : m_pObject(object) {}
    D3DXVECTOR3 GetPosition() override;

    const Object* m_pObject;
};

// The scene's sound objects handed to vehicles and the train: their voices, and the anchors that
// make them follow objects. The sounds belong to the application and may outlive the scene's
// objects, so the set detaches every sound it attached when it goes.
class CVehicleSoundSet {
public:
    CVehicleSoundSet() = default;
    ~CVehicleSoundSet();
    CVehicleSoundSet(const CVehicleSoundSet&) = delete;
    CVehicleSoundSet& operator=(const CVehicleSoundSet&) = delete;

    // A voice over the sound, owned by the set.
    IVehicleSound* AddVoice(SoundObject* sound);
    // The sound follows the object from now on and takes its position at once.
    void Attach(SoundObject* sound, const Object* object);

private:
    std::vector<std::unique_ptr<CSoundObjectVoice>> m_Voices;
    std::vector<std::unique_ptr<CObjectSoundAnchor>> m_Anchors;
    std::vector<SoundObject*> m_Attached;
};

// Links key + ".MinDist" and key + ".MaxDist" (the maximum created with the default when missing) to
// the distances of every sound in the list; the list is read at each call.
TuningControl::CScopedLink LinkSoundDistances(TuningControl& tuning, const std::string& key, float defaultMaxDistance,
                                              const std::vector<SoundObject*>& sounds);
