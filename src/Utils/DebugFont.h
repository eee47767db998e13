#pragma once
// The font of the engine's debug labels (cameras, objects, object information).

class Font;

// The process-wide debug font: made on the first call, which loads "NewFont.fnt" through the main
// storage once (a failed load is not tried again); never freed before the process ends.
Font* GetDebugFont();
