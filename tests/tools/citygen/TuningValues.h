#pragma once
// The first value of every parameter line of the tuning file, by name.

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

inline std::map<std::string, float> TuningValues()
{
    std::map<std::string, float> values;
    std::ifstream file(VELLMOOR_TUNING_FILE);
    for (std::string line; std::getline(file, line);) {
        char name[128];
        float value = 0;
        if (std::sscanf(line.c_str(), "%127s %f", name, &value) == 2)
            values[name] = value;
    }
    return values;
}
