#include "platform/d3d9/GLPresenter.h"

#include "Foundation/Log.h"
#include "platform/d3d9/FrameProfile.h"
#include "platform/desktop/GLWindow.h"

namespace platform::d3d9 {

namespace {

// A frame's commands finish in milliseconds; a wait this long means the driver is stuck, and the
// frame is shown as it is rather than holding the device back for ever.
constexpr GLuint64 kFrameWaitNanoseconds = 10'000'000'000ull;

}  // namespace

std::unique_ptr<GLPresenter> GLPresenter::Start(desktop::GLWindow& window)
{
    void* context = window.CreateSharedContext();
    if (!context) {
        LogPrintf(g_Log, "OpenGL: frames reach the window from the device's thread (%s)\n",
                  desktop::GLWindow::LastError().c_str());
        return nullptr;
    }
    return std::unique_ptr<GLPresenter>(new GLPresenter(window, context));
}

GLPresenter::GLPresenter(desktop::GLWindow& window, void* context)
    : m_gl(profile::DriverFunctions()), m_window(window), m_context(context), m_thread([this] { Run(); })
{
}

GLPresenter::~GLPresenter()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
    desktop::GLWindow::DeleteSharedContext(m_context);
}

void GLPresenter::Show(GLuint texture, GLint width, GLint height, int windowWidth, int windowHeight)
{
    WaitIdle();
    Frame frame{gl::f.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0), texture, width, height, windowWidth, windowHeight};
    // The fence must reach the driver before the thread waits for it.
    gl::f.Flush();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_frame = frame;
        m_pending = true;
    }
    m_changed.notify_all();
}

void GLPresenter::WaitIdle()
{
    std::unique_lock<std::mutex> guard(m_lock);
    m_changed.wait(guard, [this] { return !m_pending; });
}

unsigned long GLPresenter::FramesShown() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_shown;
}

void GLPresenter::Run()
{
    const bool current = m_window.MakeCurrentWith(m_context);
    if (!current)
        LogPrintf(g_Log, "FAILED to make the presenting context current: frames are not shown\n");
    GLuint readFbo = 0;
    if (current)
        m_gl.GenFramebuffers(1, &readFbo);
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
        m_changed.wait(guard, [this] { return m_stop || m_pending; });
        if (m_pending) {
            const Frame frame = m_frame;
            guard.unlock();
            if (current)
                Put(frame, readFbo);
            else if (frame.done)
                m_gl.DeleteSync(frame.done);
            guard.lock();
            m_pending = false;
            ++m_shown;
            m_changed.notify_all();
            continue;
        }
        if (m_stop)
            break;
    }
    guard.unlock();
    if (current) {
        m_gl.DeleteFramebuffers(1, &readFbo);
        m_window.MakeCurrentWith(nullptr);
    }
    desktop::GLWindow::ThreadEnds();
}

void GLPresenter::Put(const Frame& frame, GLuint readFbo)
{
    if (frame.done) {
        if (m_gl.ClientWaitSync(frame.done, 0, kFrameWaitNanoseconds) == GL_TIMEOUT_EXPIRED)
            LogPrintf(g_Log, "FAILED to wait for a frame's drawing: shown as it is\n");
        m_gl.DeleteSync(frame.done);
    }
    m_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, readFbo);
    m_gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, frame.texture, 0);
    m_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    m_gl.BlitFramebuffer(0, 0, frame.width, frame.height, 0, frame.windowHeight, frame.windowWidth, 0,
                      GL_COLOR_BUFFER_BIT, GL_LINEAR);
    // Let go of the texture: the device may delete it once this frame is shown.
    m_gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    m_window.Swap();
    // The device writes the texture again once this returns: the copy must have read it.
    if (GLsync copied = m_gl.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0)) {
        m_gl.ClientWaitSync(copied, GL_SYNC_FLUSH_COMMANDS_BIT, kFrameWaitNanoseconds);
        m_gl.DeleteSync(copied);
    }
}

}  // namespace platform::d3d9
