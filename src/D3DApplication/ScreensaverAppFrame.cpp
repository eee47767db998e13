// Frame rendering, the overlay, the loading screen, the hot-key list and help, and the font.
#include "D3DApplication/ScreensaverApp.h"

#include "D3DApplication/ScreenMessages.h"
#include "Foundation/CheckedFormat.h"
#include "Foundation/Log.h"
#include "Graphics/RenderToTexture.h"
#include "Utils/DXUtil.h"
#include "Utils/GraphicsDevice.h"
#include "platform/d3dx9/D3DX9Tex.h"
#include "platform/d3dx9/DXErr.h"

#include <chrono>
#include <cstdio>

namespace {

// Seconds on the steady clock: only differences between two readings mean anything, and here they
// space out loading-screen redraws.
double SecondsNow()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Splits an ARGB D3DCOLOR into 0..1 floats: 0xff2e5e93 gives r = 46/255 ≈ 0.18, g = 94/255 ≈ 0.37,
// b = 147/255 ≈ 0.58 and a = 1.
FontColor ColorFromArgb(D3DCOLOR c)
{
    return FontColor{((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f, ((c >> 24) & 0xFF) / 255.0f};
}

}  // namespace

// Picks a step by back-buffer width: 640 or less uses m_TextScaleSteps[0], and 1024 uses [2].
// Widths above 1280 get exactly 1.
float CScreensaverApp::TextScaleFactor() const
{
    const UINT w = m_d3dsdBackBuffer.Width;
    if (w <= 640)
        return m_TextScaleSteps[0];
    if (w <= 800)
        return m_TextScaleSteps[1];
    if (w <= 1024)
        return m_TextScaleSteps[2];
    if (w <= 1280)
        return m_TextScaleSteps[3];
    return 1.0f;
}

void CScreensaverApp::InitFont()
{
    // Russian text comes only from the embedded font. Other languages try the font file first and
    // the embedded copy second.
    if (GetLanguage() == "ru")
        m_bFontLoaded = m_Font.LoadFromResource("rusfont.fnt");
    else
        m_bFontLoaded = m_Font.Load("newfont.fnt") || m_Font.LoadFromResource("newfont.fnt");
    // A non-positive line height counts as failure because it is the divisor in the scale below.
    if (!m_bFontLoaded || m_Font.GetLineHeight() <= 0) {
        // Without a font the overlay and the loading screen carry no text; everything else runs.
        LogPrintf(g_Log, "No application font could be loaded; texts are not drawn\n");
        m_bFontLoaded = false;
        return;
    }
    m_Text.SetFont(&m_Font);
    // Scales the font so a line is 15 base units tall: a line height of 30 with
    // m_fBackBufferScaleY 1 and factor 1 gives 0.5.
    m_fFontScale = 15.0f * m_fBackBufferScaleY / static_cast<float>(m_Font.GetLineHeight()) * TextScaleFactor();
}

HRESULT CScreensaverApp::RenderFrame()
{
    if (m_bFirstRenderFrame)
        m_fFirstFrameTime = static_cast<float>(m_AppTimer.GetTime());
    // The flag is captured before clearing so the memory report below runs only on the very first
    // call, even if BeginScene fails.
    const bool firstFrame = m_bFirstRenderFrame;
    m_bFirstRenderFrame = false;
    CGraphicsDevice* gd = CGraphicsDevice::Instance();
    if (SUCCEEDED(m_pd3dDevice->BeginScene())) {
        // The mask 15 enables red, green, blue and alpha so the clear also resets alpha. The mask
        // 7 then leaves alpha untouched while the scene draws.
        gd->SetRenderState(D3DRS_COLORWRITEENABLE, 15);
        DWORD flags = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER;
        // The stencil is cleared only when stencil bits were requested, so a depth format without
        // stencil is not asked to clear it.
        if (m_dwMinStencilBits)
            flags |= D3DCLEAR_STENCIL;
        m_pd3dDevice->Clear(0, nullptr, flags, m_dwClearColor, 1.0f, 0);
        gd->SetRenderState(D3DRS_COLORWRITEENABLE, 7);
        m_bFirstFrameDrawn = true;
        // The shadow shifts are read from tuning once and reused every frame, both by the FPS text
        // and by the screen messages.
        if (!m_bFrameSwitchesRead) {
            m_bFrameSwitchesRead = true;
            m_ShadowX = m_TuningControl.Get("NamesTextShadowShiftX", 1.0f);
            m_ShadowY = m_TuningControl.Get("NamesTextShadowShiftY", 1.0f);
        }
        RenderScene();
        if (m_bUpdateSounds)
            UpdateSounds();
        DrawTuningEditor();
        if (m_bFontLoaded) {
            if (m_bShowFPS) {
                // The highlight colour is read once, with a default of 235, 102, 77 out of 255.
                if (!m_bHighlightRead) {
                    m_bHighlightRead = true;
                    m_HighlightColor = FontColor{m_TuningControl.Get("LogoColorR", 235.0f) / 255.0f,
                                                 m_TuningControl.Get("LogoColorG", 102.0f) / 255.0f,
                                                 m_TuningControl.Get("LogoColorB", 77.0f) / 255.0f, 1.0f};
                }
                char text[64];
                std::snprintf(text, sizeof text, "FPS: %4.1f", m_fFPS);
                const float x = 8 * m_fBackBufferScaleX, y = 8 * m_fBackBufferScaleY;
                // The black copy is drawn at (x, y) and the coloured copy is offset by minus the
                // shadow shift. With shifts of 1 at scale 1, the colour sits at (7, 7) over a
                // black shadow at (8, 8).
                m_Text.DrawText(text, {x, y}, FontColor{0, 0, 0, 1}, m_fFontScale);
                m_Text.DrawText(text, {x - m_ShadowX * m_fBackBufferScaleX, y - m_ShadowY * m_fBackBufferScaleY},
                                m_HighlightColor, m_fFontScale);
            }
            CScreenMessages& messages = CScreenMessages::Get();
            messages.m_fShadowX = m_ShadowX * m_fBackBufferScaleX;
            messages.m_fShadowY = m_ShadowY * m_fBackBufferScaleY;
            messages.Draw(m_Text);
            // Flushing draws everything batched this frame. Clearing afterwards keeps those texts
            // out of the next frame's batch.
            m_Text.FlushBatch();
            m_Text.ClearBatch();
        }
        m_pd3dDevice->EndScene();
        ++m_dwFrameCount;
        // Readings of 1 FPS or less are ignored. The first usable reading seeds both the lowest
        // and the highest value.
        if (m_fFPS > 1.0f) {
            if (m_bFirstFpsSample) {
                m_bFirstFpsSample = false;
                m_fLowestFPS = m_fHighestFPS = m_fFPS;
            } else {
                m_fLowestFPS = std::min(m_fLowestFPS, m_fFPS);
                m_fHighestFPS = std::max(m_fHighestFPS, m_fFPS);
            }
        }
    }
    if (firstFrame) {
        const auto& m = gd->GetMemoryCounters();
        // Converts byte counts to MiB: 3 145 728 bytes prints as 3.0.
        const double mib = 1.0 / (1 << 20);
        LogPrintf(g_Log, "Total video memory used: %.1f\n",
                  m.total * mib);
        LogPrintf(g_Log, " vertex buffers: %.1f\n", m.vertexBuffers * mib);
        LogPrintf(g_Log, " index buffers: %.1f\n", m.indexBuffers * mib);
        LogPrintf(g_Log, " created textures: %.1f\n", m.createdTextures * mib);
        LogPrintf(g_Log, " loaded textures: %.1f\n", m.loadedTextures * mib);
    }
    return S_OK;
}

// Returns the alpha of the oldest queued screen message, or 0 when the queue is empty.
int CScreensaverApp::GetMessageAlpha()
{
    const auto& list = CScreenMessages::Get().m_Messages;
    return list.empty() ? 0 : list.front().alpha;
}

// x, y and step are base units multiplied by the back-buffer scales and truncated to whole pixels.
// The help column sits 20 base units right of the key column.
void CScreensaverApp::DrawHotKeyList(D3DCOLOR color, unsigned x, unsigned y, unsigned step)
{
    if (!m_bFontLoaded)
        return;
    const FontColor c = ColorFromArgb(color);
    const float B = TextScaleFactor();
    const float keyX = static_cast<float>(static_cast<uint32_t>(x * m_fBackBufferScaleX));
    const float helpX = static_cast<float>(static_cast<int>(20 * m_fBackBufferScaleX + keyX));
    float lineY = static_cast<float>(static_cast<int>(y * m_fBackBufferScaleY));
    // Example: step 15 at scale 1.5 with a text factor of 1 gives 22.5 + 2 = 24.5, truncated to 24
    // pixels per line.
    const float lineStep = static_cast<float>(static_cast<int>(step * m_fBackBufferScaleY + 2 * B));
    for (const HotKey& key : m_HotKeys) {
        // Entries lacking either text are skipped without advancing the line, so they leave no
        // gap.
        if (key.keyText.empty() || key.helpText.empty())
            continue;
        m_Text.DrawTextAt(key.keyText.c_str(), {keyX, lineY}, {0, 1}, c, m_fFontScale);
        m_Text.DrawTextAt(key.helpText.c_str(), {helpX, lineY}, {0, 1}, c, m_fFontScale);
        lineY += lineStep;
    }
}

void CScreensaverApp::ShowHotKeyHelp()
{
    if (!m_pHelpTimer)
        m_pHelpTimer = std::make_unique<CLocalTimer>();
    CScreenMessages& messages = CScreenMessages::Get();
    const float t = static_cast<float>(m_pHelpTimer->GetTime());
    const float fadeIn = messages.m_fFadeIn, fadeOut = messages.m_fFadeOut;
    // On the first call, or more than 7 s after the last queueing, the whole list is queued again
    // and the timer restarts at 0.
    if (m_bHelpNeverShown || t > 7.0f) {
        const float B = TextScaleFactor();
        const float keyX = static_cast<float>(static_cast<uint32_t>(37 * m_fBackBufferScaleX));
        const float helpX = static_cast<float>(static_cast<int>(20 * m_fBackBufferScaleX + keyX));
        float lineY = static_cast<float>(static_cast<int>((100 + m_nHelpOffsetY) * m_fBackBufferScaleY));
        const float lineStep = static_cast<float>(static_cast<int>(2 * B + 15 * m_fBackBufferScaleY));
        const FontColor color{static_cast<int>(m_TuningControl.Get("LogoColorR", 235.0f)) / 255.0f,
                              static_cast<int>(m_TuningControl.Get("LogoColorG", 102.0f)) / 255.0f,
                              static_cast<int>(m_TuningControl.Get("LogoColorB", 77.0f)) / 255.0f, 1.0f};
        float delay = 0.0f, duration = 7.0f;
        for (const HotKey& key : m_HotKeys) {
            if (key.keyText.empty() || key.helpText.empty())
                continue;
            messages.Add(key.keyText, keyX, lineY, color, m_fFontScale, delay, duration);
            messages.Add(key.helpText, helpX, lineY, color, m_fFontScale, delay, duration);
            lineY += lineStep;
            // Each line starts 0.1 s later and lasts 0.25 s less. For four entries the delays are
            // 0, 0.1, 0.2 and 0.3, and the durations are 7 down to 6.25. The stored values are one
            // step past the last line: 0.4 and 6.0.
            delay += 0.1f;
            duration -= 0.25f;
        }
        m_fHelpDelay = delay;
        m_fHelpDuration = duration;
        m_bHelpNeverShown = false;
        m_pHelpTimer->SetTime(0.0f);
        return;
    }
    // A press during the help's fade-in or fade-out window changes nothing.
    if (t <= m_fHelpDelay + fadeIn || t >= m_fHelpDuration + m_fHelpDelay - fadeOut)
        return;
    // Otherwise the message starts and the timer move by the same k. With duration 6, delay 0.4,
    // both fades 0.5 and t = 2, k = 6 − (2 − 0.9) − 0.5 = 4.4, and the timer becomes 6.4.
    const float k = m_fHelpDuration - (t - (fadeIn + m_fHelpDelay)) - fadeOut;
    for (auto& m : messages.m_Messages)
        m.start -= k;
    m_pHelpTimer->SetTime(t + k);
}

void CScreensaverApp::DrawLoadingScreen(unsigned units)
{
    // A device waiting for reset is restored before drawing. Any other failure returns before the
    // units are counted.
    const HRESULT level = m_pd3dDevice->TestCooperativeLevel();
    if (level == D3DERR_DEVICENOTRESET) {
        LogPrintf(g_Log, "DrawLoadingScreen: RestoreDeviceObjects\n");
        RestoreDevice();
    } else if (FAILED(level)) {
        LogPrintf(g_Log, "DrawLoadingScreen FAILED: %s\n", DXGetErrorString(level));
        return;
    }
    // Horizontal positions use an 800-unit-wide base, because 0.00125 is 1/800. Thus 400 × sxw is
    // the window's centre.
    const float sxw = (m_rcWindowBounds.right - m_rcWindowBounds.left) * 0.00125f;
    const float hw = static_cast<float>(m_rcWindowBounds.bottom - m_rcWindowBounds.top);
    m_nLoadingDone += units;
    unsigned pct = LoadingPercent(m_nLoadingDone, m_nLoadingTotal);
    // The total grows a little as each sound announces its blocks: the bar never steps back.
    if (m_nLastLoadingPercent <= 100 && pct < static_cast<unsigned>(m_nLastLoadingPercent))
        pct = static_cast<unsigned>(m_nLastLoadingPercent);
    // Once the done units pass the total, one more draw is forced at 100%. After that, the logo
    // texture is released and later calls return at once.
    if (m_nLoadingDone > m_nLoadingTotal) {
        if (m_nLastLoadingPercent >= 100) {
            if (m_pLogoTexture) {
                m_pLogoTexture->Release();
                m_pLogoTexture = nullptr;
            }
            return;
        }
        pct = 100;
    }
    const double now = SecondsNow();
    // On the first call the last draw is treated as one second old, so IsLoadingScreenDue sees a
    // full interval.
    if (m_LastLoadingDraw < 0.0)
        m_LastLoadingDraw = now - 1.0;
    if (!IsLoadingScreenDue(pct, m_nLastLoadingPercent, now - m_LastLoadingDraw))
        return;
    m_LastLoadingDraw = now;
    // At 100%, a valid splash target receives the final frame instead of the screen, and that
    // frame is not presented.
    const bool intoSplash = pct == 100 && m_pSplashTarget && m_pSplashTarget->IsValid();
    if (intoSplash)
        m_pSplashTarget->BeginScene(true);
    m_nLastLoadingPercent = static_cast<int>(pct);

    const UINT bbW = m_d3dsdBackBuffer.Width, bbH = m_d3dsdBackBuffer.Height;
    if (!m_bLogoPrepared) {
        m_bLogoPrepared = true;
        D3DXIMAGE_INFO info{};
        CGraphicsDevice* gd = CGraphicsDevice::Instance();
        // If the device's logo cannot be loaded, the embedded resource is tried. Its memory is
        // tracked only when that load succeeds.
        if (FAILED(gd->LoadLogoTexture(&info, &m_pLogoTexture)) || !m_pLogoTexture) {
            m_pLogoTexture = nullptr;
            const char* resource = reinterpret_cast<const char*>(static_cast<uintptr_t>(104));
            if (SUCCEEDED(D3DXCreateTextureFromResourceExA(m_pd3dDevice, nullptr, resource, D3DX_DEFAULT_NONPOW2,
                                                           D3DX_DEFAULT_NONPOW2, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                           D3DX_DEFAULT, D3DX_DEFAULT, 0, &info, nullptr, &m_pLogoTexture)))
                gd->TrackLoadedTextureMemory(static_cast<int32_t>(CGraphicsDevice::GetTextureMemorySize(m_pLogoTexture)));
            else
                m_pLogoTexture = nullptr;
        }
        if (m_pLogoTexture) {
            // The logo is scaled against a 1920-wide reference when the aspect ratio is 1 or less,
            // and against a 1080-high one otherwise. At 720 lines high, a 600 × 300 logo becomes
            // 400 × 200 and is centred.
            const float s = m_fMonitorAspectRatio <= 1.0f ? bbW / 1920.0f : bbH / 1080.0f;
            const int w = static_cast<int>(info.Width * s), h = static_cast<int>(info.Height * s);
            m_rcLogo.left = static_cast<int>((static_cast<int>(bbW) - w) * 0.5f);
            m_rcLogo.right = m_rcLogo.left + w;
            m_rcLogo.top = static_cast<int>((static_cast<int>(bbH) - h) * 0.5f);
            m_rcLogo.bottom = m_rcLogo.top + h;
            m_fLogoBottomLimit = 0.75f * hw;
            // The logo may not reach below 75% of the window height. Its top moves up to keep the
            // scaled height.
            if (m_rcLogo.bottom > m_fLogoBottomLimit) {
                m_rcLogo.bottom = static_cast<int>(m_fLogoBottomLimit);
                m_rcLogo.top = m_rcLogo.bottom - h;
            }
        }
    }
    CGraphicsDevice* gd = CGraphicsDevice::Instance();
    gd->SetRenderState(D3DRS_COLORWRITEENABLE, 15);
    // The clear runs with alpha writes on, to opaque black.
    m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff000000, 1.0f, 0);
    gd->SetRenderState(D3DRS_COLORWRITEENABLE, 7);
    m_pd3dDevice->BeginScene();
    if (m_pLogoTexture)
        DXUtil::DrawTexturedRect(m_pd3dDevice, m_rcLogo, m_pLogoTexture, 255, D3DBLEND_ONE, D3DBLEND_ZERO, false, 0xFFFFFFFF);
    m_Text.ClearBatch();
    if (m_bFontLoaded) {
        const char* english = "Loading... %.1i%%";
        const std::string format = CheckedFormat(Translate(english), english);
        char text[256];
        std::snprintf(text, sizeof text, format.c_str(), static_cast<int>(pct));
        const float scale = m_fFontScale * 1.5f;
        // The text is centred on x = 400 base units and vertically on about 78.3% of the window
        // height.
        const float x = 400 * sxw - m_Text.MeasureText(text, scale) * 0.5f;
        const float y = 0.78333336f * hw - m_Font.GetLineHeight() * 0.5f * scale;
        m_Text.DrawText(text, {x, y}, FontColor{107 / 255.0f, 35 / 255.0f, 35 / 255.0f, 1.0f}, scale);
        if (!m_bWallpaperMode)
            DrawHotKeyList(0xff2e5e93, 37, 645, 15);
    }
    gd->PushStates();
    struct Vertex {
        float x, y, z, rhw;
        DWORD color;
    };
    // The bar's top is at about 83.2% of the window height, and it is 0.2% of the back-buffer
    // height thick.
    const float yT = 0.8316667f * hw, yB = yT + bbH * 0.002f;
    // The bar spans 330 to 470 base units, and each percent adds 1.4. At width 1600, sxw is 2, the
    // bar runs from 660 to 940, and 50% fills to 800.
    const float left = 330 * sxw, right = 470 * sxw, fill = 330 * sxw + pct * sxw * 1.4f;
    const Vertex background[4] = {{left, yT, 0, 1, 0xff0b2a49}, {right, yT, 0, 1, 0xff0b2a49}, {right, yB, 0, 1, 0xff0b2a49}, {left, yB, 0, 1, 0xff0b2a49}};
    const Vertex filled[4] = {{left, yT, 0, 1, 0xfff21906}, {fill, yT, 0, 1, 0xfff21906}, {fill, yB, 0, 1, 0xfff21906}, {left, yB, 0, 1, 0xfff21906}};
    static const WORD indices[6] = {0, 1, 2, 0, 2, 3};
    // The bar is drawn untextured with pre-transformed vertices and the diffuse colour alone.
    // PushStates and PopStates put these state changes back afterwards.
    gd->SetRenderState(D3DRS_ZENABLE, 0);
    gd->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    gd->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    gd->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    gd->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    gd->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    gd->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    m_pd3dDevice->SetTexture(0, nullptr);
    m_pd3dDevice->SetTexture(1, nullptr);
    m_pd3dDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    m_pd3dDevice->SetVertexShader(nullptr);
    m_pd3dDevice->SetPixelShader(nullptr);
    // The dark background quad goes first, so the filled quad covers its left part.
    m_pd3dDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16, background, sizeof(Vertex));
    m_pd3dDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16, filled, sizeof(Vertex));
    OnDrawLoadingScreen();
    if (m_bFontLoaded) {
        m_Text.FlushBatch();
        m_Text.ClearBatch();  // else the next frame's text would join the drawn loading text
    }
    m_pd3dDevice->EndScene();
    if (intoSplash) {
        m_pSplashTarget->EndScene();
    } else {
        // Secondary monitors get their copy before the primary's Present.
        if (m_bMultiMonitorMode)
            CopyToSecondaryMonitors();
        m_pd3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
        OnFramePresented();
    }
    gd->PopStates();
}
