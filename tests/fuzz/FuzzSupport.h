#pragma once
// Shared by the fuzz targets.

#include "Foundation/Log.h"

namespace fuzz {

// Millions of inputs each log a line or two: the log holds them back (keeping the last few) so its
// memory stays flat over a long run. Call once, from the first input.
inline void HoldBackLog()
{
    static const bool once = (g_Log.SetLineLimit(0), true);
    (void)once;
}

}  // namespace fuzz
