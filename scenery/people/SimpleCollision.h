#pragma once
// The alternative collision handling of a crowd (on while "Units.UseAltCollisionAlgorithm" > 0.1):
// every pair of units is walked forward along its paths for up to 1.5 s; a predicted meeting
// becomes a record that slows the later of two crossing units to half speed, or makes one of two
// units walking the same line step aside, and gives the speeds back once the meeting is past.
//
// Written over the unit type so the rules can be exercised on synthetic walkers. A unit type
// provides m_vPosition, m_vDirection, m_fRadius, m_Path (GetPoint(float&, D3DXVECTOR3&)),
// m_fPathDistance, m_fSpeed, m_iState, m_fSavedSpeed, m_bSlowedDown, m_bDetourActive,
// StartResolvePath(side offset) and RestoreSpeed().

#include "platform/d3dx9/D3DX9Math.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace SimpleCollisionRules {
inline constexpr float kStep = 0.033333335f;  // s between predicted samples
inline constexpr float kLookAhead = 1.5f;     // s
inline constexpr float kFarFactor = 20.0f;    // pairs farther apart than this many radius sums are skipped
inline constexpr float kCrossingMin = 0.34906587f;  // 20 degrees
inline constexpr float kCrossingMax = 2.6179938f;   // 150 degrees
inline constexpr int32_t kStateResolve = 2;

// The horizontal part of v (z is up), normalised; zero when v is vertical or zero.
inline D3DXVECTOR3 HorizontalDirection(const D3DXVECTOR3& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y);
    if (!(length > 0.0f))
        return {0, 0, 0};
    return {v.x / length, v.y / length, 0};
}
}  // namespace SimpleCollisionRules

template <class U>
struct SimpleCollision {
    enum State : int32_t { kNew = 0, kSettling = 1, kWaiting = 2 };
    U* unitA = nullptr;  // first in the manager's list
    U* unitB = nullptr;
    D3DXVECTOR3 point{0, 0, 0};
    int32_t state = kNew;
    float startTime = 0.0f;
    float duration = 0.0f;
};

template <class U>
class SimpleCollisions {
public:
    using Record = SimpleCollision<U>;
    using Walkable = std::function<bool(float x, float y)>;

    // One frame: new meetings of the units (in list order) are recorded, then every record is
    // advanced and the finished ones removed. now: the manager's time in seconds.
    void Update(const std::vector<std::shared_ptr<U>>& units, double now, const Walkable& walkable)
    {
        AddPredicted(units);
        // By index: a record finished here is removed, the rest keep their order.
        for (size_t i = 0; i < m_Records.size();) {
            if (Resolve(*m_Records[i], now, walkable))
                m_Records.erase(m_Records.begin() + static_cast<std::ptrdiff_t>(i));
            else
                ++i;
        }
    }

    // A unit that leaves the crowd takes its records with it.
    void DropUnit(const U* unit)
    {
        std::erase_if(m_Records, [unit](const auto& r) { return r->unitA == unit || r->unitB == unit; });
    }

    const std::vector<std::shared_ptr<Record>>& GetRecords() const { return m_Records; }

    // True when the two would come closer than their radii within the look-ahead; point gets the
    // midpoint of the first such pair of samples.
    static bool Predict(U& a, U& b, D3DXVECTOR3* point, bool useSavedSpeeds)
    {
        using namespace SimpleCollisionRules;
        const float reach = a.m_fRadius + b.m_fRadius;
        if (TooFar(a.m_vPosition, b.m_vPosition, reach))
            return false;
        float distanceA = a.m_fPathDistance, distanceB = b.m_fPathDistance;
        const float speedA = SpeedOf(a, useSavedSpeeds), speedB = SpeedOf(b, useSavedSpeeds);
        bool found = false;
        float t = 0.0f;
        do {
            // An arc path keeps the height it is given: the unit's own.
            D3DXVECTOR3 pa = a.m_vPosition, pb = b.m_vPosition;
            if (!a.m_Path.GetPoint(distanceA, pa) || !b.m_Path.GetPoint(distanceB, pb))
                break;
            const D3DXVECTOR3 gap = pa - pb;
            if (D3DXVec3LengthSq(&gap) < reach * reach) {
                found = true;
                if (point)
                    *point = (pa + pb) * 0.5f;
            }
            distanceA += speedA * kStep;
            distanceB += speedB * kStep;
            t += kStep;
        } while (!found && t < kLookAhead);
        return found;
    }

private:
    // Pairs this far apart cannot meet within the look-ahead at walking speeds.
    static bool TooFar(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float reach)
    {
        const D3DXVECTOR3 apart = a - b;
        const float far = SimpleCollisionRules::kFarFactor * reach;
        return D3DXVec3LengthSq(&apart) > far * far;
    }

    static float SpeedOf(const U& unit, bool useSavedSpeeds)
    {
        return useSavedSpeeds && unit.m_bSlowedDown ? unit.m_fSavedSpeed : unit.m_fSpeed;
    }

    bool HasRecord(const U* a, const U* b) const
    {
        return std::any_of(m_Records.begin(), m_Records.end(), [a, b](const auto& r) {
            return (r->unitA == a && r->unitB == b) || (r->unitA == b && r->unitB == a);
        });
    }

    void AddPredicted(const std::vector<std::shared_ptr<U>>& units)
    {
        // Every pair is looked at each frame: the places and radii side by side, and the distance
        // test (which has no effect on the units) before anything else.
        m_Places.resize(units.size());
        for (size_t i = 0; i < units.size(); ++i)
            m_Places[i] = {units[i]->m_vPosition, units[i]->m_fRadius};
        m_Walks.resize(units.size());
        for (Walk& walk : m_Walks) {
            walk.samples.clear();  // the room stays for the next frame
            walk.lastAsked = -1;
        }
        for (size_t i = 0; i < units.size(); ++i) {
            for (size_t j = i + 1; j < units.size(); ++j) {
                if (TooFar(m_Places[i].position, m_Places[j].position, m_Places[i].radius + m_Places[j].radius))
                    continue;
                U* a = units[i].get();
                U* b = units[j].get();
                if (HasRecord(a, b))
                    continue;
                D3DXVECTOR3 point;
                if (PredictFromWalks(*a, m_Walks[i], *b, m_Walks[j], &point)) {
                    auto record = std::make_shared<Record>();
                    record->unitA = a;
                    record->unitB = b;
                    record->point = point;
                    m_Records.push_back(std::move(record));
                }
            }
        }
        // Each path is left as the last prediction that asked it for a point would have left it.
        for (size_t i = 0; i < units.size(); ++i) {
            const Walk& walk = m_Walks[i];
            if (walk.lastAsked >= 0 && static_cast<size_t>(walk.lastAsked) + 1 != walk.samples.size()) {
                float distance = walk.samples[static_cast<size_t>(walk.lastAsked)].distance;
                D3DXVECTOR3 position = units[i]->m_vPosition;
                units[i]->m_Path.GetPoint(distance, position);
            }
        }
    }

    // A unit's walk ahead in this frame's predictions: its path points at the sample distances,
    // made once and shared by all of its pairs (Predict would ask the path for each pair again).
    struct Sample {
        float distance = 0.0f;  // asked for
        D3DXVECTOR3 point{0, 0, 0};
        bool onPath = false;
    };
    struct Walk {
        std::vector<Sample> samples;
        float next = 0.0f;  // the distance of the next sample
        int lastAsked = -1;
    };

    static const Sample& SampleOf(U& unit, Walk& walk, size_t k)
    {
        using namespace SimpleCollisionRules;
        while (walk.samples.size() <= k) {
            Sample sample;
            float distance = walk.samples.empty() ? unit.m_fPathDistance : walk.next;
            sample.distance = distance;
            sample.point = unit.m_vPosition;
            sample.onPath = unit.m_Path.GetPoint(distance, sample.point);
            walk.next = distance + SpeedOf(unit, false) * kStep;  // a looped path wrapped the distance
            walk.samples.push_back(sample);
        }
        walk.lastAsked = static_cast<int>(k);
        return walk.samples[k];
    }

    // Predict without saved speeds, over the units' shared walks; the same samples in the same order.
    static bool PredictFromWalks(U& a, Walk& walkA, U& b, Walk& walkB, D3DXVECTOR3* point)
    {
        using namespace SimpleCollisionRules;
        const float reach = a.m_fRadius + b.m_fRadius;
        bool found = false;
        float t = 0.0f;
        size_t k = 0;
        do {
            const Sample& sa = SampleOf(a, walkA, k);
            if (!sa.onPath)
                break;
            const Sample& sb = SampleOf(b, walkB, k);
            if (!sb.onPath)
                break;
            const D3DXVECTOR3 gap = sa.point - sb.point;
            if (D3DXVec3LengthSq(&gap) < reach * reach) {
                found = true;
                *point = (sa.point + sb.point) * 0.5f;
            }
            ++k;
            t += kStep;
        } while (!found && t < kLookAhead);
        return found;
    }

    static void Stop(U& unit)
    {
        if (unit.m_iState == SimpleCollisionRules::kStateResolve || unit.m_bDetourActive)
            return;
        if (!unit.m_bSlowedDown)
            unit.m_fSavedSpeed = unit.m_fSpeed;
        unit.m_bSlowedDown = true;
        unit.m_fSpeed = 0.0f;
    }

    static void SlowToHalf(U& unit)
    {
        if (unit.m_bSlowedDown || unit.m_bDetourActive)
            return;
        unit.m_fSavedSpeed = unit.m_fSpeed;
        unit.m_fSpeed *= 0.5f;
        unit.m_bSlowedDown = true;
    }

    static float TimeTo(const U& unit, const D3DXVECTOR3& point)
    {
        const D3DXVECTOR3 d = point - unit.m_vPosition;
        return D3DXVec3Length(&d) * (1.0f / unit.m_fSpeed);  // infinite for a standing unit
    }

    // Tries the unit's right, then its left; false when neither cell is walkable.
    static bool StepAside(U& unit, const D3DXVECTOR3& direction, const Walkable& walkable, bool tryBoth)
    {
        const D3DXVECTOR3 side = SimpleCollisionRules::HorizontalDirection({direction.y, -direction.x, 0});
        const D3DXVECTOR3 right = unit.m_vPosition + side, left = unit.m_vPosition - side;
        if (walkable(right.x, right.y)) {
            unit.StartResolvePath(side);
            return true;
        }
        if (!tryBoth || walkable(left.x, left.y)) {
            unit.StartResolvePath(-side);
            return true;
        }
        return false;
    }

    static void RestoreBoth(Record& record)
    {
        record.unitA->RestoreSpeed();
        record.unitB->RestoreSpeed();
    }

    // Advances one record; true when it is finished.
    bool Resolve(Record& record, double now, const Walkable& walkable)
    {
        using namespace SimpleCollisionRules;
        U& a = *record.unitA;
        U& b = *record.unitB;
        if (record.state == Record::kNew) {
            if (a.m_iState == kStateResolve || b.m_iState == kStateResolve) {
                record.state = Record::kWaiting;
                Stop(a);
                Stop(b);
                return false;
            }
            const D3DXVECTOR3 dA = HorizontalDirection(a.m_vDirection), dB = HorizontalDirection(b.m_vDirection);
            const bool defined = D3DXVec3LengthSq(&dA) > 0.0f && D3DXVec3LengthSq(&dB) > 0.0f;
            // Clamped: rounding may take the product of two unit vectors just past 1.
            const float angle = std::acos(std::clamp(D3DXVec3Dot(&dA, &dB), -1.0f, 1.0f));
            const float timeA = TimeTo(a, record.point), timeB = TimeTo(b, record.point);
            if (defined && angle >= kCrossingMin && angle <= kCrossingMax) {
                SlowToHalf(timeA >= timeB ? a : b);
            } else if (b.m_fSpeed > a.m_fSpeed || !StepAside(a, dA, walkable, true)) {
                StepAside(b, dB, walkable, false);
            }
            record.state = Record::kSettling;
            record.startTime = static_cast<float>(now);
            record.duration = std::max(timeA, timeB);
            return false;
        }
        if (record.state == Record::kWaiting) {
            if (a.m_iState == kStateResolve || b.m_iState == kStateResolve)
                return false;
            if (Predict(a, b, nullptr, true)) {
                record.state = Record::kNew;
                return false;
            }
            RestoreBoth(record);
            return true;
        }
        const float elapsed = static_cast<float>(now - static_cast<double>(record.startTime));
        if (elapsed > record.duration) {
            RestoreBoth(record);
            return true;
        }
        if (elapsed <= 1.0f || Predict(a, b, nullptr, true))
            return false;
        RestoreBoth(record);
        return true;
    }

    std::vector<std::shared_ptr<Record>> m_Records;
    struct Place {
        D3DXVECTOR3 position;
        float radius = 0.0f;
    };
    std::vector<Place> m_Places;  // this frame's, kept to save the allocation
    std::vector<Walk> m_Walks;
};
