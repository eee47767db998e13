#pragma once
// Picks items so that a short run of picks looks varied: the least-picked items first, never the
// same item twice in a row while another one may be picked. Car models, horn sounds, engine sounds
// and the camera groups all draw through it.
//
// The members are open: the camera control steers usage counts, the last pick and the excluded
// indices of its group sets directly.

#include "platform/system/CrtRand.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

template <class T>
class CRandomSelector {
public:
    void Add(const T& item)
    {
        m_Items.push_back(item);
        m_Usage.push_back(0);
        m_nLast = -1;
    }

    // The items and the last pick stay, so the next pick still avoids the last one.
    void ResetUsage() { std::fill(m_Usage.begin(), m_Usage.end(), 0); }

    // The next item, or a default-constructed one when there is nothing to pick. The reference to
    // that default is shared by every selector of T; callers must not write through it.
    T& Next()
    {
        if (!m_Items.empty()) {
            m_Excluded.push_back(m_nLast);
            const std::vector<int32_t>& least = LeastUsedIndices(m_Usage);
            const bool repeatLast = least.empty() && m_nLast >= 0;
            m_Excluded.pop_back();
            // rand() is drawn even when the last pick is the only candidate: the sequence of
            // every later draw depends on it.
            const int r = platform::system::CrtRand();
            if (!least.empty())
                m_nLast = least[static_cast<std::size_t>(r) % least.size()];
            else if (!repeatLast)
                m_nLast = static_cast<int32_t>(static_cast<std::size_t>(r) % m_Items.size());
        }
        if (m_nLast >= 0 && static_cast<std::size_t>(m_nLast) < m_Usage.size())
            ++m_Usage[static_cast<std::size_t>(m_nLast)];
        if (m_nLast >= 0 && static_cast<std::size_t>(m_nLast) < m_Items.size())
            return m_Items[static_cast<std::size_t>(m_nLast)];
        static T none{};
        none = T{};
        return none;
    }

    // The indices outside m_Excluded with the smallest usage, ascending. The vector is shared and
    // overwritten by the next call.
    const std::vector<int32_t>& LeastUsedIndices(const std::vector<int32_t>& usage) const
    {
        static std::vector<int32_t> result;
        result.clear();
        int32_t best = INT32_MAX;
        for (std::size_t i = 0; i < usage.size(); ++i) {
            const auto index = static_cast<int32_t>(i);
            if (std::find(m_Excluded.begin(), m_Excluded.end(), index) != m_Excluded.end())
                continue;
            if (usage[i] < best) {
                result.assign(1, index);
                best = usage[i];
            } else if (usage[i] == best) {
                result.push_back(index);
            }
        }
        return result;
    }

    std::vector<T> m_Items;
    std::vector<int32_t> m_Usage;
    int32_t m_nLast = 0;  // -1: none; a selector that never saw Add holds 0
    std::vector<int32_t> m_Excluded;
};
