#pragma once
// The stadium-shaped loop of the "FilletRect" custom path: two straight sides at distance r from
// the segment P0-P1, joined by half circles of radius r about its ends.

#include "platform/d3dx9/D3DX9Math.h"

#include <vector>

// third.x is r, third.y (truncated, at least 5) the number of steps n along a side. Appends the
// loop's points to out, the first point again at the end. False, with a log line and nothing
// appended, when P0 and P1 coincide (the loop has no direction).
bool BuildFilletRectPoints(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& third,
                           std::vector<D3DXVECTOR3>& out);
