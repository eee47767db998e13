#pragma once
// Scales an object by a time-driven noise vector: the scaling sibling of the noise rotation and
// translation, the scale applied before the object's existing transform.

#include "Scene/Object.h"
#include "scenery/vehicles/NoiseModifiers.h"

class CNoiseScaling : public ObjectModifier, public CNoiseCoord {
public:
    void Apply(Object* object) override;
};
