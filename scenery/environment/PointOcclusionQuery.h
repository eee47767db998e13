#pragma once
// An occlusion query of one screen point: the point is drawn with blending that writes nothing and
// without depth writes, and the pixels that passed the depth test are counted. The lens flares'
// sun and the glow sprites ask it whether their pixel is open.

#include "platform/d3d9/D3D9.h"
#include "scenery/environment/BillBoard.h"

#include <functional>
#include <optional>

enum class PointQueryResult { Seen, Hidden, NotCreated, Failed, TimedOut, NotReady };

// Waits only while the device reports the answer not ready, and at most timeoutSeconds.
PointQueryResult QueryScreenPoint(IDirect3DDevice9* device, const SpecularScreenVertex& point, double timeoutSeconds);

// The same query read a frame late: each call reads the answer of the query issued before without
// waiting, then issues the next one, so the frame never stalls until the renderer reaches the point.
// While an answer is not ready the last one stands (NotReady before the first); a query still not
// ready timeoutSeconds after it was issued is dropped and reported as TimedOut.
class LatePointQuery {
public:
    // clock: seconds, for the time-out; a steady wall clock when empty.
    explicit LatePointQuery(std::function<double()> clock = {});
    ~LatePointQuery();
    LatePointQuery(const LatePointQuery&) = delete;
    LatePointQuery& operator=(const LatePointQuery&) = delete;

    void SetClock(std::function<double()> clock) { m_Clock = std::move(clock); }

    PointQueryResult Update(IDirect3DDevice9* device, const SpecularScreenVertex& point, double timeoutSeconds);
    // Forgets the query in flight and the last answer (the point was not asked about this frame).
    void Reset();

private:
    PointQueryResult LastAnswer() const;

    std::function<double()> m_Clock;
    IDirect3DQuery9* m_pQuery = nullptr;
    bool m_bInFlight = false;
    double m_IssuedAt = 0.0;
    std::optional<bool> m_LastAnswer;
};
