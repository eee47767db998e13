#pragma once
// The desktop wallpaper where no compositing manager shows a window behind the desktop: each frame,
// read back from the device, becomes the root window's background. X11 has no overlay keyed to a
// desktop colour; the root takes the frames' BGRX pixels as they are, so no conversion shader is
// needed. The holder keeps the user's background (also in a file, for a run that gets killed) and
// puts it back when the wallpaper stops or the program ends.

#include "platform/d3d9/D3D9.h"
#include "platform/desktop/X11Wallpaper.h"

#include <memory>
#include <string>

class DesktopRenderer {
public:
    virtual ~DesktopRenderer() = default;
    // One frame of width x height BGRX pixels, rows pitch bytes apart.
    virtual HRESULT Render(const BYTE* pixels, INT pitch) = 0;
    virtual HRESULT Show(DWORD colorKey) = 0;
    virtual bool IsInitialized() = 0;
    // The user's background kept (in memory and in the file) and put back, and whether another
    // client has put up a wallpaper of its own meanwhile.
    virtual bool SaveUserBackground(const std::string& statePath) { return true; }
    virtual void RestoreUserBackground() {}
    virtual bool ChangedByOthers() { return false; }
};

// Takes every frame and shows nothing: for runs that stand in a desktop of their own.
class CNullDesktopRenderer final : public DesktopRenderer {
public:
    HRESULT Render(const BYTE*, INT) override { return S_OK; }
    HRESULT Show(DWORD) override { return S_OK; }
    bool IsInitialized() override { return true; }
};

class OverlayRenderer : public DesktopRenderer {
public:
    // The display is $DISPLAY unless named.
    explicit OverlayRenderer(std::string displayName = {}) : m_DisplayName(std::move(displayName)) {}
    // S_OK, or E_FAIL after logging why.
    HRESULT Init(UINT width, UINT height);
    HRESULT Render(const BYTE* pixels, INT pitch) override;
    HRESULT Show(DWORD colorKey) override;
    bool IsInitialized() override { return m_bInitialized; }

    bool SaveUserBackground(const std::string& statePath) override { return m_Root.SaveUserBackground(statePath); }
    void RestoreUserBackground() override { m_Root.RestoreUserBackground(); }
    bool ChangedByOthers() override { return m_Root.ChangedByOthers(); }

private:
    std::string m_DisplayName;
    platform::desktop::CX11RootBackground m_Root;
    UINT m_Width = 0;
    UINT m_Height = 0;
    bool m_bInitialized = false;
    DWORD m_ColorKey = 0;
};

class RenderToDesktop {
public:
    static constexpr DWORD kColorKey = 0x100010;
    // Where the user's background is remembered while the wallpaper runs.
    static std::string StateFilePath();

    // Takes the set-up renderer: the holder becomes active.
    void SetRenderer(std::unique_ptr<DesktopRenderer> renderer);
    bool IsActive() const { return m_bActive; }
    DesktopRenderer* GetRenderer() { return m_pRenderer.get(); }

    HRESULT SaveDesktopState();
    bool IsSaved() const { return m_bSaved; }
    // Nothing to switch: the frames themselves become the background once shown.
    HRESULT ApplyBackgroundWallpaper() { return m_bActive ? S_OK : E_FAIL; }
    HRESULT ShowOverlay();
    // The user's background again, unless another client set a newer one; the second call finds
    // nothing to do.
    HRESULT RestoreDesktop();
    // True once another client has put up a wallpaper of its own.
    bool WallpaperChangedByOthers() { return m_bActive && m_pRenderer->ChangedByOthers(); }

    bool m_bReady = false;     // the renderer is there and frames may go to it
    bool m_bStarted = false;   // shown since the second frame
    bool m_bSetUp = false;     // the framework's set-up ran (successfully or not)
    bool m_bManageBackgroundColor = false;

private:
    std::unique_ptr<DesktopRenderer> m_pRenderer;
    bool m_bActive = false;
    bool m_bSaved = false;
};
