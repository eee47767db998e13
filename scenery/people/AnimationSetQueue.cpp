/*
 * Names are kept in insertion order, with an index for the current position, and Add, Clear and
 * SetLoop all reset that index to 0. Current returns an empty string once the index runs past the
 * end.
 */
#include "scenery/people/AnimationSetQueue.h"

void AnimationSetQueue::Add(const std::string& name)
{
    m_Names.push_back(name);
    m_Current = 0;
}

void AnimationSetQueue::Clear()
{
    m_Names.clear();
    m_Current = 0;
}

void AnimationSetQueue::SetLoop(bool loop)
{
    m_bLoop = loop;
    m_Current = 0;
}

std::string AnimationSetQueue::Current() const
{
    return m_Current < m_Names.size() ? m_Names[m_Current] : std::string();
}

std::string AnimationSetQueue::Next()
{
    if (m_bLoop) {
        // With three names and the index at 2, incrementing gives 3, so the index wraps to 0.
        if (m_Current >= m_Names.size() || ++m_Current >= m_Names.size())
            m_Current = 0;
    } else if (!m_Names.empty()) {
        m_Names.erase(m_Names.begin());
        m_Current = 0;
    }
    return Current();
}

size_t AnimationSetQueue::CountFromCurrent(const std::string& name) const
{
    size_t count = 0;
    // Counting stops at the first different name, so in [a, a, b, a] starting at 0 the count for a
    // is 2.
    for (size_t i = m_Current; i < m_Names.size() && m_Names[i] == name; ++i)
        ++count;
    return count;
}
