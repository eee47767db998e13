/*
 * Renders one pixel with a translated vertex and pixel shader pair, so tests can read back the
 * colour a shader computes. A single surfaceless EGL OpenGL 3.3 core context is built on first use
 * by GetContext, and GlUnavailable reports why it could not be made. DrawPoint compiles and links
 * the pair, uploads each stage's RegisterFile into a uniform buffer, makes textures for the pixel
 * shader's samplers, draws one point into a 1x1 float renderbuffer, reads it back and deletes
 * every GL object it made. The RegisterFile setters pack floats, ints and bools into one float
 * array at the shader compiler's byte offsets.
 */
#include "GlPixels.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace shadertest {
namespace {

// failure stays empty when the context is usable; any other text says which setup step failed.
struct Context {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    std::string failure;

    Context()
    {
        // The extension entry point is looked up at run time; without it no display can be
        // requested.
        auto getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!getDisplay) {
            failure = "no eglGetPlatformDisplayEXT";
            return;
        }
        // The Mesa surfaceless platform needs no window or drawable, hence EGL_NO_SURFACE below.
        display = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
            failure = "no surfaceless EGL display";
            return;
        }
        // Selects desktop OpenGL rather than OpenGL ES for the context created below.
        eglBindAPI(EGL_OPENGL_API);
        const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        // count stays 0 when no config matches, and a null config is then passed on.
        eglChooseConfig(display, configAttributes, &config, 1, &count);
        const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                            EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                            EGL_NONE};
        // Requests a 3.3 core profile; failing that, or failing to make it current, is recorded as
        // the failure.
        context = eglCreateContext(display, count ? config : nullptr, EGL_NO_CONTEXT, contextAttributes);
        if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
            failure = "no OpenGL 3.3 core context";
    }
    // The context lives until the process ends: terminating the display would unload the driver
    // before leak checking runs, and its leftovers could no longer be told apart from ours.
};

// Built on the first call; every later call shares the same context and its failure text.
Context& GetContext()
{
    static Context context;
    return context;
}

// Returns 0 on failure and sets error to the info log followed by the full source, so the failing
// GLSL can be read.
GLuint CompileStage(GLenum type, const std::string& source, std::string& error)
{
    const GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[4096] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        error = std::string(log) + "\n" + source;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Nearest filtering and edge clamping make each lookup return one stored texel exactly. Cube faces
// lie one after another in rgba, in GL face order: a 2x2 face is 16 floats, so face f starts at 16
// * f.
GLuint MakeTexture(const Texture& t)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    const GLenum target = t.cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    glBindTexture(target, name);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    const std::size_t face = static_cast<std::size_t>(t.width * t.height * 4);
    if (t.cube) {
        for (int f = 0; f < 6; ++f)
            glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_RGBA32F, t.width, t.height, 0, GL_RGBA, GL_FLOAT,
                         t.rgba.data() + f * face);
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, t.width, t.height, 0, GL_RGBA, GL_FLOAT, t.rgba.data());
    }
    return name;
}

}  // namespace

void RegisterFile::Set(unsigned reg, Vec4 v)
{
    // Register reg starts at float index reg * 4, so register 3 fills data[12] to data[15].
    std::copy(v.begin(), v.end(), data.begin() + reg * 4);
}

void RegisterFile::SetInt(unsigned reg, std::array<int, 4> v)
{
    // The offset is in bytes, so dividing by 4 turns it into a float index; the ints are copied
    // bit for bit, not converted.
    std::memcpy(data.data() + (platform::shadercompiler::kIntRegistersOffset / 4) + reg * 4, v.data(), sizeof v);
}

void RegisterFile::SetBool(unsigned reg, bool v)
{
    // A bool takes the first 32-bit slot of its 16-byte register, as 1 or 0.
    const std::uint32_t bits = v ? 1u : 0u;
    std::memcpy(data.data() + (platform::shadercompiler::kBoolRegistersOffset / 4) + reg * 4, &bits, sizeof bits);
}

// Register first + c receives column c of m, so the matrix goes in transposed; columns = 3 fills
// three registers.
void RegisterFile::SetMatrix(unsigned first, const Matrix& m, unsigned columns)
{
    for (unsigned c = 0; c < columns; ++c)
        Set(first + c, {m[0][c], m[1][c], m[2][c], m[3][c]});
}

std::string GlUnavailable()
{
    return GetContext().failure;
}

Vec4 DrawPoint(const Draw& draw, std::string& error)
{
    // The -2 result means nothing was drawn; a drawn pixel that the point missed reads back as the
    // clear colour -1.
    Vec4 pixel{-2, -2, -2, -2};
    if (!GlUnavailable().empty()) {
        error = GlUnavailable();
        return pixel;
    }
    // The pixel stage is compiled only if the vertex stage succeeded, so error describes the first
    // failure.
    const GLuint vs = CompileStage(GL_VERTEX_SHADER, draw.vertex->glsl, error);
    const GLuint ps = vs ? CompileStage(GL_FRAGMENT_SHADER, draw.pixel->glsl, error) : 0;
    if (!vs || !ps) {
        // GL ignores deleting shader 0, so this cleans up whichever stage did compile.
        glDeleteShader(vs);
        return pixel;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, ps);
    glLinkProgram(program);
    // Attached shaders are only flagged for deletion here; the linked program keeps working.
    glDeleteShader(vs);
    glDeleteShader(ps);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        char log[4096] = {};
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        error = std::string("link: ") + log;
        glDeleteProgram(program);
        return pixel;
    }
    glUseProgram(program);

    // Register files: one uniform buffer per stage, bound to the stage's block.
    GLuint buffers[2] = {};
    glGenBuffers(2, buffers);
    const platform::shadercompiler::CompiledShader* stages[2] = {draw.vertex, draw.pixel};
    const RegisterFile* files[2] = {&draw.vertexRegisters, &draw.pixelRegisters};
    for (GLuint s = 0; s < 2; ++s) {
        std::vector<float> bytes = files[s]->data;
        // Zero padding up to blockSize keeps the buffer at least as large as the block the shader
        // declares.
        bytes.resize(std::max<std::size_t>(bytes.size(), stages[s]->blockSize / 4), 0.0f);
        glBindBuffer(GL_UNIFORM_BUFFER, buffers[s]);
        glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(bytes.size() * 4), bytes.data(), GL_STATIC_DRAW);
        // The block can be missing when the stage reads no registers; the stage index doubles as
        // the binding point.
        const GLuint block = glGetUniformBlockIndex(program, stages[s]->blockName.c_str());
        if (block != GL_INVALID_INDEX) {
            glUniformBlockBinding(program, block, s);
            glBindBufferBase(GL_UNIFORM_BUFFER, s, buffers[s]);
        }
    }
    std::vector<GLuint> textures;
    for (const auto& c : draw.pixel->constants) {
        if (c.set != platform::shadercompiler::RegisterSet::Sampler)
            continue;
        // Each sampler uniform takes the unit equal to its register index, so s2 samples unit 2.
        glUniform1i(glGetUniformLocation(program, c.glslName.c_str()), static_cast<GLint>(c.registerIndex));
        const auto t = draw.textures.find(c.registerIndex);
        if (t != draw.textures.end()) {
            // A texture is made only where the draw supplies one; otherwise that unit is left
            // empty.
            glActiveTexture(GL_TEXTURE0 + c.registerIndex);
            textures.push_back(MakeTexture(t->second));
        }
    }
    glActiveTexture(GL_TEXTURE0);

    GLuint target = 0, framebuffer = 0, vao = 0;
    // A renderbuffer, so that no texture unit the shader samples is disturbed.
    glGenRenderbuffers(1, &target);
    glBindRenderbuffer(GL_RENDERBUFFER, target);
    // A float format, so that values below 0 or above 1 read back unclamped.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA32F, 1, 1);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, target);
    glViewport(0, 0, 1, 1);
    // Clearing to -1 makes a pixel the point did not cover distinguishable from shader output.
    glClearColor(-1, -1, -1, -1);
    glClear(GL_COLOR_BUFFER_BIT);
    // The core profile refuses to draw with no vertex array bound, even when no arrays are
    // enabled.
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    for (const auto& [location, value] : draw.attributes)
        glVertexAttrib4fv(static_cast<GLuint>(location), value.data());
    glDrawArrays(GL_POINTS, 0, 1);
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_FLOAT, pixel.data());
    // Only the error flag glGetError returns is checked; the pixel is still returned after
    // cleanup.
    if (const GLenum e = glGetError(); e != GL_NO_ERROR)
        error = "GL error " + std::to_string(e);

    // Everything made above is deleted, so repeated draws leave no GL objects behind.
    glBindVertexArray(0);
    glDeleteVertexArrays(1, &vao);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(1, &target);
    if (!textures.empty())
        glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
    glDeleteBuffers(2, buffers);
    glUseProgram(0);
    glDeleteProgram(program);
    return pixel;
}

}  // namespace shadertest
