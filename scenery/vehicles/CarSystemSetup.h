#pragma once
// The road traffic from a loaded scene: the car models sorted into kinds, the parking positions of
// each kind with their ranges linked to tuning, the system built, and its warm-up.

#include <string>
#include <vector>

class CarSystem;
class Scene;
class TuningControl;

// Fills and builds the car system and registers its tuning; the model names found, in name order.
// A scene without models gets a log line and no cars.
std::vector<std::string> SetUpCarSystem(CarSystem& cars, Scene& scene, TuningControl& tuning);

// 300 updates of 0.1 s (fixed steps of 0.05 s when those are on), each followed by the object tree,
// so that the first picture already shows traffic.
void WarmUpCarSystem(CarSystem& cars, Scene& scene);
