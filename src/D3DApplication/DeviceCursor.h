#pragma once
// The device cursor: a pointer picture handed to the device as its cursor.

#include "platform/d3d9/D3D9.h"
#include "platform/desktop/InputQueries.h"

// Makes the picture the device's cursor (SetCursorProperties with its hot spot) through an
// A8R8G8B8 scratch surface: a fully transparent pixel becomes 0, every other keeps its colour and
// alpha. A picture without pixels, or a device that refuses it, leaves the device's cursor as it
// was: the result says which.
HRESULT SetDeviceCursor(IDirect3DDevice9* device, const platform::desktop::CursorImage& cursor);
