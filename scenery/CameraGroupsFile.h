#pragma once
// "CameraGroups.txt": which camera groups open the film, which play backwards and forwards, which
// are static or cycled, which fade through black, and which groups may not follow each other.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// Every maximal run of the digits 0-9 is one number, in order of appearance; any other character
// only separates (a minus sign too). A run too large for 32 bits reads as INT32_MAX, which every
// user rejects as an out-of-range group.
std::vector<int32_t> ParseIntegerList(std::string_view line);

struct CameraGroupsFile {
    std::set<int32_t> startGroups;
    std::set<int32_t> reversiveGroups;
    std::set<int32_t> staticGroups;
    std::set<int32_t> cycledGroups;
    std::set<int32_t> fadeGroups;
    std::set<int32_t> musicGroups;  // read and kept, used by nothing
    std::vector<std::vector<int32_t>> exclusionLines;  // in file order
};

// The highest group number the control takes: larger numbers would make it append empty groups
// without end.
inline constexpr int32_t kMaxCameraGroup = 999;

// Classifies the lines. Empty lines and lines beginning with "#" are skipped; the keywords are
// case-sensitive and must begin in the first column; any other line is an exclusion line.
CameraGroupsFile ParseCameraGroups(const std::vector<std::string>& lines);
