#pragma once
// One generated city shared by the tests of a test program.

#include "City.h"

inline const CityGen::City& TheCity()
{
    static const CityGen::City city = CityGen::GenerateCity();
    return city;
}
