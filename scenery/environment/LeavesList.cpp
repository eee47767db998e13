/*
 * Groups the list's lines into named pattern groups, closing each group at the next header or at
 * the end.
 */
#include "scenery/environment/LeavesList.h"

std::vector<LeavesListGroup> ParseLeavesList(const std::vector<std::string>& lines)
{
    std::vector<LeavesListGroup> groups;
    LeavesListGroup current;
    // A group that gathered no patterns is dropped, and the current group is reset after every
    // close.
    auto close = [&] {
        if (!current.patterns.empty())
            groups.push_back(std::move(current));
        current = {};
    };
    for (const std::string& line : lines) {
        if (line.empty())
            continue;
        if (line[0] == '[') {
            // A two-character "[x" line is skipped without closing the current group, so the lines
            // after it join the previous group.
            if (line.size() < 3)
                continue;
            close();
            current.name = line.substr(1, line.size() - 2);
            continue;
        }
        current.patterns.push_back(line);
    }
    close();
    return groups;
}
