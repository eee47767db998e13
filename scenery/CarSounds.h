#pragma once
// The moving cars' sounds: a looping engine sound that follows each car, and the horns. The sound
// objects belong to the application; these are the scene's handles on them.

#include "Engine/WorldPositioned.h"
#include "scenery/vehicles/CarHorns.h"
#include "scenery/vehicles/VehicleSound.h"

#include <memory>
#include <vector>

class Car;

// Where a car's sounds play: its front axle.
class CarSoundPlace : public IWorldPositioned {
public:
    explicit CarSoundPlace(const Car* car) : m_pCar(car) {}
    D3DXVECTOR3 GetPosition() override;

private:
    const Car* m_pCar;
};

struct CarSoundSet {
    CarSoundSet(TuningControl* tuning) : horns(tuning, SceneClockStamp) {}
    // Takes the sounds off the cars' places: the places go with this set, the sounds stay.
    ~CarSoundSet();

    CarHorns horns;
    std::vector<std::unique_ptr<CSoundObjectVoice>> voices;
    std::vector<std::unique_ptr<CarSoundPlace>> places;
    std::vector<SoundObject*> hornSounds;  // the horns' sounds, in loading order
};
