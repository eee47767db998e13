#pragma once
// The module's entry: one mode per process, chosen by the command line.

#include "saver/CommandLine.h"
#include "saver/Renderer.h"

namespace saver {

// Exit codes: 0 done; 1 the renderer could not be found or started (shown in a message box too);
// 2 no window to preview in.
int RunModule(const ParsedCommandLine& command, const RendererPlaces& places);

int ModuleMain(int argc, const char* const* argv);

}  // namespace saver
