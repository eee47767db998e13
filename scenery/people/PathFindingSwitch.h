#pragma once
// The process-wide switch "Units.UseAltPathFindingAlgorithm": smoothing of found paths by
// straightening instead of thinning, on when the value is above 0.1. Off until the people set-up
// links it to its tuning parameter, after the controllers' scripts have placed their people.

namespace Units {

extern float g_UseAltPathFindingAlgorithm;

inline bool IsAltPathFindingOn() { return g_UseAltPathFindingAlgorithm > 0.1f; }

}  // namespace Units
