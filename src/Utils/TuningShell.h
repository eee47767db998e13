#pragma once
// What the renderer shell does with its main tuning tree: routing keys to the editor, saving edits on
// Esc, and drawing the overlay with the colours and layout the "Tuning." parameters give.

#include <string>

#include "Utils/TuningControl.h"

enum class TuningKeyResult {
    NotHandled,  // the editor is off ("EnableControl" 0 or below)
    Handled,
    Close,       // Esc: the window is to be closed (edits were saved first)
};

// One key message of the window. keyDown: a key-down message (others are only claimed). Esc saves the
// tree as saveName when something changed; every key-down then goes to the editor.
TuningKeyResult OnTuningEditorKey(TuningControl& tuning, bool keyDown, unsigned key, TuningKeyModifiers modifiers,
                                  const std::string& saveName = "values.txt");

// The overlay's settings from the "Tuning." parameters (each created and marked used).
TuningDrawSettings ReadTuningDrawSettings(TuningControl& tuning, float screenScale);

// The overlay: whether it is shown is decided on the first frame ("Tuning.EnableDraw" and
// "EnableControl" above 0.5) and kept.
class CTuningOverlay {
public:
    void Draw(TuningControl& tuning, IOverlayFont& font, float screenScale);

private:
    bool m_bDecided = false;
    bool m_bShown = false;
};
