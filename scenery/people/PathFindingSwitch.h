#pragma once
// The process-wide switch "Units.UseAltPathFindingAlgorithm": smoothing of found paths by
// straightening instead of thinning, on when the value is above 0.1. The people set-up links the
// value to its tuning parameter; until then it holds the shipped tuning file's 1.

namespace Units {

extern float g_UseAltPathFindingAlgorithm;

inline bool IsAltPathFindingOn() { return g_UseAltPathFindingAlgorithm > 0.1f; }

}  // namespace Units
