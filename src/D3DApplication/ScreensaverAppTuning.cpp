// The on-screen tuning editor over the scene: drawn only when the tuning file switches it on.
#include "D3DApplication/ScreensaverApp.h"

void CScreensaverApp::DrawTuningEditor()
{
    if (!m_bTuningEditorVisible || !m_bFontLoaded)
        return;
    m_pd3dDevice->SetPixelShader(nullptr);
    m_TuningOverlay.Draw(m_TuningControl, m_Text, m_fFontScale);
}
