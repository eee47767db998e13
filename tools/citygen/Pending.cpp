/*
 * Defines the city-building steps, from AddRailway to AddLists, as functions that leave the city
 * unchanged.
 */
#include "City.h"
namespace CityGen {
void AddRailway(City&) {}
void AddHarbour(City&) {}
void AddBuildings(City&) {}
void AddFairground(City&) {}
void AddNature(City&) {}
void AddEffects(City&) {}
void AddCars(City&) {}
void AddVehicles(City&) {}
void AddTrain(City&) {}
void AddUnits(City&) {}
void AddSounds(City&) {}
void AddLists(City&) {}
}  // namespace CityGen
