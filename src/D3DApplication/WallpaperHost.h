#pragma once
// What the wallpaper's application side asks of the desktop it draws on: whether the picture can
// be shown, starting and stopping it, and the desktop's changes it must react to. The X11 host
// (a window below the desktop's own, or the root window's background) implements it; the null
// host has no desktop, so a wallpaper start with it ends with the framework's message.

#include <memory>

class IWallpaperHost {
public:
    virtual ~IWallpaperHost() = default;
    // Whether the wallpaper is set up: there is a place on the desktop for our frames.
    virtual bool IsReady() const = 0;
    // Whether a compositing manager runs now.
    virtual bool IsCompositionEnabled() = 0;
    // Whether the frames go into a window of ours behind the desktop icons (else into the root's background).
    virtual bool UsesDesktopWindow() = 0;
    // Whether the monitor's mode differs from the one recorded at the start.
    virtual bool DisplayModeChanged() = 0;
    // Puts our picture on the desktop again / takes it off and gives the user's wallpaper back.
    virtual void Start() = 0;
    virtual void Stop() = 0;
    // Since the last call: another client set the desktop's wallpaper; the compositing manager changed.
    virtual bool TakeWallpaperChange() = 0;
    virtual bool TakeCompositionChange() = 0;
    // The end of the run: the user's desktop back, every drawing object released.
    virtual void Shutdown() = 0;
};

class CNullWallpaperHost final : public IWallpaperHost {
public:
    bool IsReady() const override { return false; }
    bool IsCompositionEnabled() override { return false; }
    bool UsesDesktopWindow() override { return false; }
    bool DisplayModeChanged() override { return false; }
    void Start() override {}
    void Stop() override {}
    bool TakeWallpaperChange() override { return false; }
    bool TakeCompositionChange() override { return false; }
    void Shutdown() override {}
};
