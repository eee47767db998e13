/*
 * Routes the window's key messages to the tuning editor, saving edits when Esc is pressed, and
 * draws the tuning overlay from settings read out of the tree. Every setting comes from
 * `tuning.Get` with a default value, so a missing parameter yields that default. The overlay
 * decides once whether it is shown, then re-reads its colours and layout on every frame before
 * drawing the header and then the tree.
 */
#include "Utils/TuningShell.h"

TuningKeyResult OnTuningEditorKey(TuningControl& tuning, bool keyDown, unsigned key, TuningKeyModifiers modifiers,
                                  const std::string& saveName)
{
    // Keys need "EnableControl" above 0, but the overlay needs it above 0.5. A value of 0.3 routes
    // keys to the editor while the overlay stays hidden.
    if (tuning.Get("EnableControl", 0.0f) <= 0.0f)
        return TuningKeyResult::NotHandled;
    if (!keyDown)
        return TuningKeyResult::Handled;
    TuningKeyResult result = TuningKeyResult::Handled;
    if (key == TuningKeys::kEscape) {
        // The save's result is not checked, so `Close` is returned even when the save failed.
        if (tuning.IsModified())
            tuning.Save(saveName);
        result = TuningKeyResult::Close;
    }
    // Esc is also passed to the editor, after the save.
    tuning.OnKeyDown(key, modifiers);
    return result;
}

TuningDrawSettings ReadTuningDrawSettings(TuningControl& tuning, float screenScale)
{
    // Each colour reads base + ".r", ".g" and ".b" with a default of 0, and alpha is always 1. For
    // example, "Tuning.Colors.Path.r".
    auto color = [&tuning](const std::string& key) {
        const std::string base = "Tuning.Colors." + key;
        return FontColor{tuning.Get(base + ".r", 0.0f), tuning.Get(base + ".g", 0.0f), tuning.Get(base + ".b", 0.0f),
                         1.0f};
    };
    TuningDrawSettings settings;
    settings.activeAdd = color("ActiveAdd");
    settings.branches = color("Branches");
    settings.leaves = color("Leaves");
    settings.values = color("Values");
    settings.details = color("Details");
    settings.background = color("BackgroundColor");
    settings.path = color("Path");
    settings.filter = color("Filter");
    settings.backgroundOn = tuning.Get("Tuning.EnableBackground", 0.0f) > 0.5f;
    settings.backgroundMarginX = tuning.Get("Tuning.BackgroundDispl.x", 0.0f);
    settings.backgroundMarginY = tuning.Get("Tuning.BackgroundDispl.y", 0.0f);
    // Truncated toward zero, so 2.9 gives 2.
    settings.tabShift = static_cast<int>(tuning.Get("Tuning.TabShift", 0.0f));
    settings.fontScale = tuning.Get("Tuning.FontScale", 1.0f) * screenScale;
    settings.posX = tuning.Get("Tuning.Pos.x", 0.0f);
    settings.posY = tuning.Get("Tuning.Pos.y", 0.0f);
    settings.linesShown = static_cast<int>(tuning.Get("Tuning.ShowedParametersDispl", 0.0f));
    return settings;
}

void CTuningOverlay::Draw(TuningControl& tuning, IOverlayFont& font, float screenScale)
{
    // Decided on the first call only. Later changes to either parameter neither show nor hide the
    // overlay.
    if (!m_bDecided) {
        m_bDecided = true;
        const bool draw = tuning.Get("Tuning.EnableDraw", 0.0f) > 0.5f;
        const bool control = tuning.Get("EnableControl", 0.0f) > 0.5f;
        m_bShown = draw && control;
    }
    if (!m_bShown)
        return;
    // Read on every frame, so edited colours and layout take effect at once.
    const TuningDrawSettings settings = ReadTuningDrawSettings(tuning, screenScale);
    tuning.DrawHeader(font, settings);
    tuning.Draw(font, settings);
}
