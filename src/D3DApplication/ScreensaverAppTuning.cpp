// The on-screen tuning editor over the scene: drawn only when the tuning file switches it on.
#include "D3DApplication/ScreensaverApp.h"

void CScreensaverApp::DrawTuningEditor()
{
    if (!m_bTuningSwitchesRead) {
        m_bTuningSwitchesRead = true;
        m_bTuningDrawEnabled = m_TuningControl.Get("Tuning.EnableDraw", 0.0f) > 0.5f;
        m_bTuningControlEnabled = m_TuningControl.Get("EnableControl", 0.0f) > 0.5f;
    }
    if (!m_bTuningDrawEnabled || !m_bTuningEditorVisible || !m_bTuningControlEnabled || !m_bFontLoaded)
        return;
    m_pd3dDevice->SetPixelShader(nullptr);
    auto color = [&](const std::string& name, float r, float g, float b) {
        const std::string prefix = "Tuning.Colors." + name + ".";
        return FontColor{m_TuningControl.Get(prefix + "r", r), m_TuningControl.Get(prefix + "g", g),
                         m_TuningControl.Get(prefix + "b", b), 1.0f};
    };
    TuningDrawSettings style;
    style.activeAdd = color("ActiveAdd", 0.79f, 0.65f, 0.65f);
    style.branches = color("Branches", 0.64f, 0.40f, 0.0f);
    style.leaves = color("Leaves", 0.16f, 0.60f, 0.05f);
    style.values = color("Values", 0.40f, 0.22f, 0.50f);
    style.details = color("Details", 0.18f, 0.22f, 0.51f);
    style.background = color("BackgroundColor", 0.0f, 0.0f, 0.0f);
    style.filter = color("Filter", 0.80f, 0.70f, 0.50f);
    style.path = color("Path", 0.70f, 0.20f, 0.0f);
    style.backgroundOn = m_TuningControl.Get("Tuning.EnableBackground", 1.0f) > 0.5f;
    style.backgroundMarginX = m_TuningControl.Get("Tuning.BackgroundDispl.x", 3.0f);
    style.backgroundMarginY = m_TuningControl.Get("Tuning.BackgroundDispl.y", 5.0f);
    style.tabShift = static_cast<int>(m_TuningControl.Get("Tuning.TabShift", 15.0f));
    style.fontScale = m_TuningControl.Get("Tuning.FontScale", 1.0f) * m_fFontScale;
    style.posX = m_TuningControl.Get("Tuning.Pos.x", 10.0f);
    style.posY = m_TuningControl.Get("Tuning.Pos.y", 240.0f);
    style.linesShown = static_cast<int>(m_TuningControl.Get("Tuning.ShowedParametersDispl", 7.0f));
    m_TuningControl.DrawHeader(m_Text, style);
    m_TuningControl.Draw(m_Text, style);
}
