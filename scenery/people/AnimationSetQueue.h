#pragma once
// The clips a unit plays back to back, with the position of the current one kept as an index, so
// adding a clip while one plays never leaves the position pointing at freed storage. Without loop a
// played clip is removed from the front; with loop the position cycles.

#include <cstddef>
#include <string>
#include <vector>

class AnimationSetQueue {
public:
    // Appends the name; the position goes back to the first entry.
    void Add(const std::string& name);
    void Clear();
    // The position goes back to the first entry.
    void SetLoop(bool loop);
    bool IsLooped() const { return m_bLoop; }
    size_t Size() const { return m_Names.size(); }
    bool Empty() const { return m_Names.empty(); }
    const std::vector<std::string>& Names() const { return m_Names; }
    // The empty string at the end.
    std::string Current() const;
    // Moves on (or consumes the front without loop) and returns the new current name.
    std::string Next();
    // How many consecutive entries from the current one are this name.
    size_t CountFromCurrent(const std::string& name) const;

private:
    std::vector<std::string> m_Names;
    size_t m_Current = 0;
    bool m_bLoop = false;
};
