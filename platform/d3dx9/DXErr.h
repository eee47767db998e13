#pragma once
// Names and descriptions of result codes, for log lines such as "FAILED to ...: %s".

#include "platform/d3d9/WinTypes.h"

// The code's symbolic name ("D3DERR_DEVICELOST"); "Unknown" for a code this layer does not know.
const char* DXGetErrorString(HRESULT hr);
// A sentence describing the code; "n/a" for a code this layer does not know.
const char* DXGetErrorDescription(HRESULT hr);
