// A tuning file's text read into the parameter tree, as the renderer reads "values.txt".

#include "Utils/TuningControl.h"
#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::HoldBackLog();
    TuningControl tuning;
    tuning.LoadFromText(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
