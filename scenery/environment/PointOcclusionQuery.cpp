#include "scenery/environment/PointOcclusionQuery.h"

#include "Utils/GraphicsDevice.h"

#include <chrono>
#include <thread>

PointQueryResult QueryScreenPoint(IDirect3DDevice9* device, const SpecularScreenVertex& point, double timeoutSeconds)
{
    IDirect3DQuery9* query = nullptr;
    if (!device || FAILED(device->CreateQuery(D3DQUERYTYPE_OCCLUSION, &query)) || !query)
        return PointQueryResult::NotCreated;
    query->Issue(D3DISSUE_BEGIN);
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    helper->PushStates();
    device->SetFVF(kSpecularScreenFvf);
    device->SetVertexShader(nullptr);
    helper->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    helper->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    helper->SetRenderState(D3DRS_FOGENABLE, FALSE);
    helper->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    // Blended to nothing: the point only counts.
    helper->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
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

    DWORD pixels = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    HRESULT hr;
    while ((hr = query->GetData(&pixels, sizeof pixels, D3DGETDATA_FLUSH)) == S_FALSE) {
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::yield();
    }
    query->Release();
    if (hr == S_FALSE)
        return PointQueryResult::TimedOut;
    if (FAILED(hr))
        return PointQueryResult::Failed;
    return pixels != 0 ? PointQueryResult::Seen : PointQueryResult::Hidden;
}
