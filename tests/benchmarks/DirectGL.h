#pragma once
// The least GL a benchmark's direct-GL case needs beside the device: a linked program, textures,
// interleaved geometry, an offscreen target, the fixed states and the frame that draws into it.
// They run in the device's context (call them after it is made).

#include "platform/d3d9/GLFunctions.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace bench {

// The fragment stage of the direct cases: the texture times the interpolated colour.
inline constexpr const char* kDirectFragmentShader = R"(#version 330 core
in vec4 vColor;
in vec2 vTex;
uniform sampler2D uTexture;
out vec4 color;
void main() { color = texture(uTexture, vTex) * vColor; }
)";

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

// Two 64 x 64 BGRA textures with linear filtering, made from their pixels; the first is left bound
// on unit 0.
struct DirectTextures {
    GLuint names[2] = {};

    DirectTextures(const uint32_t* first, const uint32_t* second)
    {
        using platform::d3d9::gl::f;
        f.ActiveTexture(GL_TEXTURE0);
        f.GenTextures(2, names);
        for (const auto& [name, pixels] : {std::pair{names[1], second}, {names[0], first}}) {
            f.BindTexture(GL_TEXTURE_2D, name);
            f.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
            f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        }
    }
    ~DirectTextures() { platform::d3d9::gl::f.DeleteTextures(2, names); }
    DirectTextures(const DirectTextures&) = delete;
    DirectTextures& operator=(const DirectTextures&) = delete;
    void Bind(int which) const { platform::d3d9::gl::f.BindTexture(GL_TEXTURE_2D, names[which]); }
};

// One attribute of an interleaved vertex: its location, component count (GL_BGRA for a packed ARGB
// colour, read normalised), type and offset in the vertex.
struct DirectAttribute {
    GLuint location;
    GLint size;
    GLenum type;
    size_t offset;
};

// A vertex array over one interleaved vertex buffer and, when indices are given, a 16-bit index
// buffer; the listed attributes are on, every other off. Left bound.
struct DirectGeometry {
    GLuint vao = 0, buffers[2] = {};

    template <class Vertex>
    DirectGeometry(const std::vector<Vertex>& vertices, std::initializer_list<DirectAttribute> attributes,
                   const std::vector<uint16_t>& indices = {})
    {
        using platform::d3d9::gl::f;
        f.GenVertexArrays(1, &vao);
        f.BindVertexArray(vao);
        f.GenBuffers(2, buffers);
        f.BindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        f.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)), vertices.data(),
                     GL_STATIC_DRAW);
        if (!indices.empty()) {
            f.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
            f.BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint16_t)),
                         indices.data(), GL_STATIC_DRAW);
        }
        for (GLuint i = 0; i < 16; ++i)
            f.DisableVertexAttribArray(i);
        for (const DirectAttribute& a : attributes) {
            f.EnableVertexAttribArray(a.location);
            f.VertexAttribPointer(a.location, a.size, a.type, a.type == GL_UNSIGNED_BYTE ? GL_TRUE : GL_FALSE,
                                  sizeof(Vertex), reinterpret_cast<void*>(a.offset));
        }
    }
    ~DirectGeometry()
    {
        using platform::d3d9::gl::f;
        f.DeleteBuffers(2, buffers);
        f.DeleteVertexArrays(1, &vao);
    }
    DirectGeometry(const DirectGeometry&) = delete;
    DirectGeometry& operator=(const DirectGeometry&) = delete;
};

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

// The states the direct cases draw with: no scissor, culling or stencil test, every colour channel,
// unit 0 sampled by its texture's own parameters; source-alpha blending and the depth test
// (less-equal, written) each as asked.
inline void SetDirectStates(bool blend, bool depthTest)
{
    using platform::d3d9::gl::f;
    f.Disable(GL_SCISSOR_TEST);
    f.Disable(GL_CULL_FACE);
    f.Disable(GL_STENCIL_TEST);
    f.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    f.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    blend ? f.Enable(GL_BLEND) : f.Disable(GL_BLEND);
    if (depthTest) {
        f.Enable(GL_DEPTH_TEST);
        f.DepthFunc(GL_LEQUAL);
        f.DepthMask(GL_TRUE);
    } else {
        f.Disable(GL_DEPTH_TEST);
    }
    f.BindSampler(0, 0);
}

// One frame of a direct case: the target cleared to the colour (and its depth, if it has one), the
// draws, then the GPU done, as the device's frames end.
template <class Draws>
void DrawDirectFrame(const DirectTarget& target, const float (&clear)[3], const Draws& draws)
{
    using platform::d3d9::gl::f;
    f.ClearColor(clear[0], clear[1], clear[2], 1.f);
    f.Clear(GL_COLOR_BUFFER_BIT | (target.depth ? GL_DEPTH_BUFFER_BIT : 0u));
    draws();
    f.Finish();
}

}  // namespace bench
