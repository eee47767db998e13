#pragma once
// Occurrences of a text in the global log so far.

#include "Foundation/Log.h"

#include <cstddef>
#include <string>

namespace testing_support {

inline std::size_t LogCount(const std::string& text)
{
    const std::string log = g_Log.GetText();
    std::size_t count = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++count;
    return count;
}

}  // namespace testing_support
