/*
 * Issues occlusion queries for a single screen point. QueryScreenPoint waits for the answer in the
 * same call; LatePointQuery reads it one call later. Both draw through DrawCountedPoint, which
 * places one point between the query's begin and end with states that change no pixel. Both report
 * Seen when the count of passing pixels is non-zero. The waiting form creates and releases a query
 * on every call. The late form keeps one query object across calls, and only Reset or the
 * destructor releases it.
 */
#include "scenery/environment/PointOcclusionQuery.h"

#include "Utils/GraphicsDevice.h"

#include <chrono>
#include <thread>

namespace {

// Between the query's begin and end: the point, counted and blended to nothing.
void DrawCountedPoint(IDirect3DDevice9* device, IDirect3DQuery9* query, const SpecularScreenVertex& point)
{
    // The state setup also sits between begin and end. Only the single point draw adds pixels to
    // the count.
    query->Issue(D3DISSUE_BEGIN);
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    helper->PushStates();
    device->SetFVF(kSpecularScreenFvf);
    device->SetVertexShader(nullptr);
    helper->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    helper->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    helper->SetRenderState(D3DRS_FOGENABLE, FALSE);
    helper->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    helper->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // Source times zero plus destination times one leaves the colour buffer unchanged. The depth
    // test still decides which pixels are counted.
    helper->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    helper->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    device->SetTexture(0, nullptr);
    device->SetTexture(1, nullptr);
    device->SetPixelShader(nullptr);
    helper->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
    helper->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &point, sizeof point);
    helper->PopStates();
    query->Issue(D3DISSUE_END);
}

PointQueryResult FromPixels(DWORD pixels)
{
    return pixels != 0 ? PointQueryResult::Seen : PointQueryResult::Hidden;
}

double SteadySeconds()
{
    // Seconds since the steady clock's epoch. Only differences are used, to measure the time-out.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

PointQueryResult QueryScreenPoint(IDirect3DDevice9* device, const SpecularScreenVertex& point, double timeoutSeconds)
{
    IDirect3DQuery9* query = nullptr;
    // A missing device, a failed creation and a null query all return NotCreated, and nothing is
    // drawn.
    if (!device || FAILED(device->CreateQuery(D3DQUERYTYPE_OCCLUSION, &query)) || !query)
        return PointQueryResult::NotCreated;
    DrawCountedPoint(device, query, point);

    DWORD pixels = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    HRESULT hr;
    // S_FALSE means the answer is not ready; any other result ends the loop. After a time-out hr
    // is still S_FALSE, which is how the code below tells a time-out apart. A time-out of 0 or
    // less still polls once.
    while ((hr = query->GetData(&pixels, sizeof pixels, D3DGETDATA_FLUSH)) == S_FALSE) {
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        // The thread yields rather than sleeps, so it keeps polling at full rate until the answer
        // or the deadline arrives.
        std::this_thread::yield();
    }
    query->Release();
    if (hr == S_FALSE)
        return PointQueryResult::TimedOut;
    if (FAILED(hr))
        return PointQueryResult::Failed;
    return FromPixels(pixels);
}

// An empty function is replaced by the steady clock. SetClock stores its argument with no such
// fallback.
LatePointQuery::LatePointQuery(std::function<double()> clock) : m_Clock(clock ? std::move(clock) : SteadySeconds) {}

LatePointQuery::~LatePointQuery()
{
    if (m_pQuery)
        m_pQuery->Release();
}

void LatePointQuery::Reset()
{
    if (m_pQuery)
        m_pQuery->Release();
    m_pQuery = nullptr;
    m_bInFlight = false;
    m_LastAnswer.reset();
}

PointQueryResult LatePointQuery::LastAnswer() const
{
    if (!m_LastAnswer)
        return PointQueryResult::NotReady;
    // true means at least one pixel passed the depth test.
    return *m_LastAnswer ? PointQueryResult::Seen : PointQueryResult::Hidden;
}

PointQueryResult LatePointQuery::Update(IDirect3DDevice9* device, const SpecularScreenVertex& point, double timeoutSeconds)
{
    if (m_bInFlight) {
        DWORD pixels = 0;
        // With a flush, so that a query the renderer has not been sent yet cannot wait for ever.
        const HRESULT hr = m_pQuery->GetData(&pixels, sizeof pixels, D3DGETDATA_FLUSH);
        if (hr == S_FALSE) {
            // The answer is not ready but still within the time-out. The last answer stands, and
            // no new query is issued, because this one is still in flight.
            if (m_Clock() - m_IssuedAt < timeoutSeconds)
                return LastAnswer();
            // Reset releases the query, so the next Update creates a fresh one. It also drops the
            // last answer, so that call returns NotReady.
            Reset();
            return PointQueryResult::TimedOut;
        }
        if (FAILED(hr)) {
            Reset();
            return PointQueryResult::Failed;
        }
        // The answer is in. The same query object is issued again further down in this call.
        m_bInFlight = false;
        m_LastAnswer = pixels != 0;
    }
    // One query object, issued again once its answer is in.
    if (!m_pQuery && (!device || FAILED(device->CreateQuery(D3DQUERYTYPE_OCCLUSION, &m_pQuery)) || !m_pQuery)) {
        m_pQuery = nullptr;
        return PointQueryResult::NotCreated;
    }
    DrawCountedPoint(device, m_pQuery, point);
    m_bInFlight = true;
    // The time-out is measured from this issue, on the clock the object was given.
    m_IssuedAt = m_Clock();
    // The first call returns NotReady. After that, each call returns the answer for a point drawn
    // in an earlier call.
    return LastAnswer();
}
