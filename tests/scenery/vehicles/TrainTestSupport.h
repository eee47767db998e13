#pragma once
// Train tests: the train pack on a scene fixture and the shipped tuning file.

#include "Scene/SceneTestSupport.h"
#include "scenery/vehicles/TrainPack.h"

#include <fstream>
#include <sstream>
#include <string>

namespace train_test {

// The shipped tuning file.
inline std::string ShippedTuningText()
{
    std::ifstream file(std::string(VELLMOOR_TEST_DATA_DIR) + "/../../assets/Tuning.txt");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace train_test
