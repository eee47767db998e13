#pragma once
// Train tests: the train pack on a scene fixture and the shipped tuning file.

#include "Scene/SceneTestSupport.h"
#include "scenery/vehicles/TrainPack.h"
#include "Utils/Timer.h"
#include "platform/system/CrtRand.h"

#include <fstream>
#include <sstream>
#include <string>

namespace train_test {

// Testing mode's clock at 0.04 s a frame from 0, and the generator seeded alike in every run.
inline void StartTestingClock()
{
    SetTimerMode(1);
    GetGlobalTimer()->SetSpeed(0.04f);
    GetGlobalTimer()->SetTime(0.0f);
    platform::system::CrtSrand(7);
}

// The shipped tuning file.
inline std::string ShippedTuningText()
{
    std::ifstream file(std::string(VELLMOOR_TEST_DATA_DIR) + "/../../assets/Tuning.txt");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace train_test
