#pragma once
// Screenshots: the monitor's last presented picture as a JPEG file. Failures are thrown (as
// std::invalid_argument / std::runtime_error with the texts the callers log).

#include "platform/d3d9/D3D9.h"

#include <string>

// Reads the front buffer of the adapter's swap chain (useSwapChain) or swap chain 0 at the size of
// the adapter's display mode and saves it; fileName empty: GetScreenshotFileName(prefix). Returns 0.
int TakeScreenshot(UINT adapter, bool useSwapChain, IDirect3DDevice9* device, const std::string& prefix,
                   const std::string& fileName);

// The first "<folder>/<prefix> Screenshot NN.jpg" (n from 1, at least two digits) that does not
// exist; from 1000 on the name for 999 is reused. folder empty: the user's picture folder.
std::string GetScreenshotFileName(const std::string& prefix, const std::string& folder = {});
