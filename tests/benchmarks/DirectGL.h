#pragma once
// The least GL a benchmark's direct-GL case needs beside the device: a linked program and an
// offscreen target. They run in the device's context (call them after it is made).

#include "platform/d3d9/GLFunctions.h"

#include <cstdint>
#include <utility>

namespace bench {

// A linked program with its sampler "uTexture" on unit 0, in use; 0 when it does not link.
inline GLuint LinkDirectProgram(const char* vertex, const char* fragment)
{
    using platform::d3d9::gl::f;
    const GLuint program = f.CreateProgram();
    for (const auto& [type, source] : {std::pair{GLenum(GL_VERTEX_SHADER), vertex}, {GL_FRAGMENT_SHADER, fragment}}) {
        const GLuint shader = f.CreateShader(type);
        f.ShaderSource(shader, 1, &source, nullptr);
        f.CompileShader(shader);
        f.AttachShader(program, shader);
        f.DeleteShader(shader);
    }
    f.LinkProgram(program);
    GLint linked = 0;
    f.GetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        f.DeleteProgram(program);
        return 0;
    }
    f.UseProgram(program);
    f.Uniform1i(f.GetUniformLocation(program, "uTexture"), 0);
    return program;
}

// A 64 x 64 BGRA texture with linear filtering, bound on the active unit.
inline void UploadDirectTexture(GLuint texture, const uint32_t* pixels)
{
    using platform::d3d9::gl::f;
    f.BindTexture(GL_TEXTURE_2D, texture);
    f.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

// A framebuffer object with a colour texture (and a depth-stencil renderbuffer when asked), bound
// for drawing with the viewport over it, as the device draws into its back buffer.
struct DirectTarget {
    GLuint fbo = 0, color = 0, depth = 0;

    DirectTarget(GLsizei width, GLsizei height, bool withDepth)
    {
        using platform::d3d9::gl::f;
        f.ActiveTexture(GL_TEXTURE0);
        f.GenFramebuffers(1, &fbo);
        f.BindFramebuffer(GL_FRAMEBUFFER, fbo);
        f.GenTextures(1, &color);
        f.BindTexture(GL_TEXTURE_2D, color);
        f.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        f.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
        if (withDepth) {
            f.GenRenderbuffers(1, &depth);
            f.BindRenderbuffer(GL_RENDERBUFFER, depth);
            f.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
            f.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
        }
        const GLenum drawBuffer = GL_COLOR_ATTACHMENT0;
        f.DrawBuffers(1, &drawBuffer);
        f.Viewport(0, 0, width, height);
    }
    ~DirectTarget()
    {
        using platform::d3d9::gl::f;
        f.DeleteTextures(1, &color);
        if (depth)
            f.DeleteRenderbuffers(1, &depth);
        f.DeleteFramebuffers(1, &fbo);
    }
    DirectTarget(const DirectTarget&) = delete;
    DirectTarget& operator=(const DirectTarget&) = delete;
};

}  // namespace bench
