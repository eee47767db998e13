#pragma once
// Two cars predicted to touch: the first yields and is stopped, the second has the way. Checked
// again every frame until neither would run into the other and the yielding car has stood a
// second, or until the yielding car can leave the road unseen. Standing long sounds the horn.

#include "Utils/Timer.h"

#include <memory>

class Car;
class ICameraView;

class CarCollision {
public:
    // Which car yields follows the one-directional conflict lists of the cars' road pieces.
    static std::shared_ptr<CarCollision> Create(const std::shared_ptr<Car>& a, const std::shared_ptr<Car>& b);

    CarCollision(std::shared_ptr<Car> first, std::shared_ptr<Car> second);
    CarCollision(const CarCollision&) = delete;
    CarCollision& operator=(const CarCollision&) = delete;
    virtual ~CarCollision();

    // True when the collision is over.
    virtual bool Check(const ICameraView* camera);
    // Check, and Release when it is over or a car has left the road; true then.
    bool CheckAndRelease(const ICameraView* camera);
    // Off both cars' lists; harmless twice.
    void Release();
    bool BothDriving() const;

    CLocalTimer m_ReleaseTimer;
    CLocalTimer m_AgeTimer;
    std::shared_ptr<Car> m_pFirst;
    std::shared_ptr<Car> m_pSecond;
};

// Made where one car's road piece lists the other's as crossing it at an intersection.
class CarCollisionOnIntersection : public CarCollision {
public:
    using CarCollision::CarCollision;
};
