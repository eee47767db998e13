#pragma once
// Puts the device's frames into its window from a thread of its own. A driver that rasterizes on
// the processor makes the swap wait until the rasterizer has finished the frame, and the X server
// takes the picture in that same call; on the device's thread that wait held back the next frame's
// work. Here the thread waits instead, with a second context that shares the device's textures,
// while the device goes on with the next frame.

#include "platform/d3d9/GLFunctions.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace platform::desktop {
class GLWindow;
}

namespace platform::d3d9 {

class GLPresenter {
public:
    // Null (with a log line) when the window cannot have a second context.
    static std::unique_ptr<GLPresenter> Start(desktop::GLWindow& window);
    ~GLPresenter();
    GLPresenter(const GLPresenter&) = delete;
    GLPresenter& operator=(const GLPresenter&) = delete;

    // Shows a colour texture of width x height upside down in the window's windowWidth x
    // windowHeight (the framebuffer's rows are bottom-up), then swaps. Called on the device's thread
    // with its context current, after the frame's last command: the thread starts once the
    // commands issued so far are done. The texture must stay unwritten until WaitIdle returns.
    void Show(GLuint texture, GLint width, GLint height, int windowWidth, int windowHeight);
    // Until the frame in hand is in the window and its texture read; at once when none is.
    void WaitIdle();
    // Frames put into the window so far.
    unsigned long FramesShown() const;

private:
    struct Frame {
        GLsync done = nullptr;
        GLuint texture = 0;
        GLint width = 0, height = 0;
        int windowWidth = 0, windowHeight = 0;
    };
    GLPresenter(desktop::GLWindow& window, void* context);
    void Run();
    void Put(const Frame& frame, GLuint readFbo);

    const gl::Functions m_gl;  // the driver's entry points, untimed
    desktop::GLWindow& m_window;
    void* m_context;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    Frame m_frame;
    bool m_pending = false;  // m_frame waits for the thread or is being shown
    bool m_stop = false;
    unsigned long m_shown = 0;
    std::thread m_thread;
};

}  // namespace platform::d3d9
