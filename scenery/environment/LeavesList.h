#pragma once
// The grammar of the waving objects' list ("Leaves.txt"): a line "[name]" of at least three
// characters starts a group named by what lies between its first and last character (a shorter
// "[" line is ignored); every other non-empty line is a name pattern of the current group. Lines
// before the first header form a group with an empty name.

#include <string>
#include <vector>

struct LeavesListGroup {
    std::string name;
    std::vector<std::string> patterns;
};

// The groups in file order, each with its patterns; a group without patterns is dropped.
std::vector<LeavesListGroup> ParseLeavesList(const std::vector<std::string>& lines);
