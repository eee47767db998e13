/*
 * Turns the camera-groups file's lines into one set of group numbers per keyword plus a list of
 * exclusion lines, taking the numbers from each line with ParseIntegerList.
 */
#include "scenery/CameraGroupsFile.h"

#include <cstdint>
#include <utility>

std::vector<int32_t> ParseIntegerList(std::string_view line)
{
    std::vector<int32_t> numbers;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] < '0' || line[i] > '9') {
            ++i;
            continue;
        }
        // The value builds up in 64 bits and stops growing once above INT32_MAX, so a run of any
        // length cannot overflow.
        int64_t value = 0;
        for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
            if (value <= INT32_MAX)
                value = value * 10 + (line[i] - '0');
        numbers.push_back(value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value));
    }
    return numbers;
}

CameraGroupsFile ParseCameraGroups(const std::vector<std::string>& lines)
{
    CameraGroupsFile file;
    const std::pair<std::string_view, std::set<int32_t>*> keywords[] = {
        {"Start groups:", &file.startGroups},         {"Reversive groups:", &file.reversiveGroups},
        {"Static groups:", &file.staticGroups},       {"Cycled groups:", &file.cycledGroups},
        {"Groups with fade:", &file.fadeGroups},      {"Groups with music:", &file.musicGroups},
    };
    for (const std::string& line : lines) {
        if (line.empty() || line[0] == '#')
            continue;
        std::set<int32_t>* target = nullptr;
        for (const auto& [keyword, set] : keywords)
            if (std::string_view(line).starts_with(keyword)) {
                target = set;
                break;
            }
        std::vector<int32_t> numbers = ParseIntegerList(line);
        // Repeated numbers merge in a set but stay in an exclusion line; a line without digits
        // still adds an empty exclusion line.
        if (target)
            target->insert(numbers.begin(), numbers.end());
        else
            file.exclusionLines.push_back(std::move(numbers));
    }
    return file;
}
