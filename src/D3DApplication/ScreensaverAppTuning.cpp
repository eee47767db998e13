// The shell's side of the main tuning tree: the parameters it links at device set-up, the keys it
// hands to the on-screen editor, and the editor drawn over the scene.
#include "D3DApplication/ScreensaverApp.h"

#include "Graphics/Material.h"
#include "Scene/Mesh.h"
#include "Utils/DebugInfo.h"
#include "Utils/Timer.h"

namespace {

// What the passes of multipass materials after the first use when the tuning file names no bias:
// a small pull towards the camera, so that a pass lands on the depth the first pass wrote.
constexpr float kDefaultMultipassDepthBias = -0.00001f;

}  // namespace

void CScreensaverApp::LinkShellTuning()
{
    TuningControl& tuning = m_TuningControl;
    // The link records live as long as the tree, which the application owns: no handles are kept.
    tuning.AddParameterLink3("Debug.Console.LineHeight", "Debug.Console.y", "Debug.Console.x",
                             [](float lineHeight, float y, float x) {
                                 CDebugInfo::Instance()->SetConsoleLayout(static_cast<int>(x), static_cast<int>(y),
                                                                          static_cast<int>(lineHeight));
                             });
    // A file without these keys keeps the values the globals start with (a link would create them as 0).
    tuning.Get("Debug.VectorsLength", GetDebugVectorsLength());
    tuning.AddParameterLink("Debug.VectorsLength", [](float length) { SetDebugVectorsLength(length); });
    tuning.Get("Debug.TimerSpeed", 1.0f);
    tuning.AddParameterLink("Debug.TimerSpeed", [this](float speed) {
        if (m_bDebugMode && m_pGlobalTimer)
            m_pGlobalTimer->SetSpeed(speed);
    });
    tuning.Get("MultipassDepthBias", kDefaultMultipassDepthBias);
    tuning.AddParameterLink("MultipassDepthBias", [](float bias) { SetMultipassDepthBias(bias); });
}

bool CScreensaverApp::OnTuningEditorKey(HWND, UINT message, WPARAM key)
{
    const TuningKeyModifiers modifiers{platform::desktop::IsControlKeyDown(), platform::desktop::IsShiftKeyDown()};
    const TuningKeyResult result = ::OnTuningEditorKey(m_TuningControl, message == WM_KEYDOWN,
                                                       static_cast<unsigned>(key), modifiers);
    if (result == TuningKeyResult::Close)
        CloseWindow();
    return result != TuningKeyResult::NotHandled;
}

void CScreensaverApp::DrawTuningEditor()
{
    if (!m_bTuningEditorVisible || !m_bFontLoaded)
        return;
    m_pd3dDevice->SetPixelShader(nullptr);
    m_TuningOverlay.Draw(m_TuningControl, m_Text, m_fFontScale);
}
