#pragma once
// Line lists (object names, camera groups, colour ramps) read through the main storage.

#include <string>
#include <vector>

// Replaces lines by the pieces of the named file split at runs of "\n" and "\r": a run is one
// separator, so blank lines add no pieces, while a line end at the start or the end of the text
// gives an empty first or last piece. A file that cannot be opened or is empty is logged as
// "Error: Failed to open strings file name "<name>"." and leaves lines as they were; false then.
bool ReadStringsFile(const std::string& name, std::vector<std::string>& lines);

// The splitting rule of ReadStringsFile.
std::vector<std::string> SplitLines(const char* text, std::size_t size);
