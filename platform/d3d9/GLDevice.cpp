#include "platform/d3d9/GLDevice.h"

#include "Foundation/Log.h"
#include "platform/d3d9/PixelFormat.h"
#include "platform/desktop/GLWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace platform::d3d9 {

using gl::f;

namespace {

DWORD FloatBits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float BitsFloat(DWORD bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

template <class T>
void Replace(T*& slot, T* value)
{
    if (slot == value)
        return;
    if (value)
        value->AddRef();
    if (slot)
        slot->Release();
    slot = value;
}

D3DMATRIX Identity()
{
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.f;
    return m;
}

// Row-vector product a * b as Direct3D composes transforms.
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b)
{
    D3DMATRIX r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

// Inverse transpose of the upper 3x3 (the normal transform); identity when singular.
D3DMATRIX NormalMatrix(const D3DMATRIX& m)
{
    const float a = m._11, b = m._12, c = m._13, d = m._21, e = m._22, f_ = m._23, g = m._31, h = m._32, i = m._33;
    const float A = e * i - f_ * h, B = -(d * i - f_ * g), C = d * h - e * g;
    const float det = a * A + b * B + c * C;
    D3DMATRIX r = Identity();
    if (std::fabs(det) < 1e-30f)
        return r;
    const float s = 1.f / det;
    // The cofactor matrix divided by the determinant is the inverse transposed.
    r._11 = A * s;
    r._12 = B * s;
    r._13 = C * s;
    r._21 = -(b * i - c * h) * s;
    r._22 = (a * i - c * g) * s;
    r._23 = -(a * h - b * g) * s;
    r._31 = (b * f_ - c * e) * s;
    r._32 = -(a * f_ - c * d) * s;
    r._33 = (a * e - b * d) * s;
    return r;
}

void ColorFloats(D3DCOLOR c, float out[4])
{
    out[0] = ((c >> 16) & 0xFF) / 255.f;
    out[1] = ((c >> 8) & 0xFF) / 255.f;
    out[2] = (c & 0xFF) / 255.f;
    out[3] = ((c >> 24) & 0xFF) / 255.f;
}

GLenum CompareFunc(DWORD d3d)
{
    return (d3d >= D3DCMP_NEVER && d3d <= D3DCMP_ALWAYS) ? GL_NEVER + (d3d - D3DCMP_NEVER) : GL_ALWAYS;
}

GLenum BlendFactor(DWORD d3d, bool alpha)
{
    switch (d3d) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    case D3DBLEND_BLENDFACTOR: return alpha ? GL_CONSTANT_ALPHA : GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR: return alpha ? GL_ONE_MINUS_CONSTANT_ALPHA : GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
    }
}

GLenum BlendOp(DWORD d3d)
{
    switch (d3d) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

GLenum StencilOp(DWORD d3d)
{
    switch (d3d) {
    case D3DSTENCILOP_ZERO: return GL_ZERO;
    case D3DSTENCILOP_REPLACE: return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT: return GL_INCR;
    case D3DSTENCILOP_DECRSAT: return GL_DECR;
    case D3DSTENCILOP_INVERT: return GL_INVERT;
    case D3DSTENCILOP_INCR: return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
    }
}

GLenum AddressMode(DWORD d3d)
{
    switch (d3d) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE: return GL_MIRROR_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
    }
}

// Attribute location of a declaration usage; the generated vertex stage and translated shaders
// share this table.
int AttributeLocation(BYTE usage, BYTE index)
{
    switch (usage) {
    case D3DDECLUSAGE_POSITION:
    case D3DDECLUSAGE_POSITIONT: return index == 0 ? int{kAttrPosition} : -1;
    case D3DDECLUSAGE_NORMAL: return index == 0 ? int{kAttrNormal} : -1;
    case D3DDECLUSAGE_COLOR: return index == 0 ? int{kAttrDiffuse} : index == 1 ? int{kAttrSpecular} : -1;
    case D3DDECLUSAGE_TEXCOORD: return index < 8 ? kAttrTexCoord0 + index : -1;
    case D3DDECLUSAGE_PSIZE: return index == 0 ? int{kAttrPointSize} : -1;
    case D3DDECLUSAGE_BLENDWEIGHT: return index == 0 ? 13 : -1;
    case D3DDECLUSAGE_BLENDINDICES: return index == 0 ? 14 : -1;
    case D3DDECLUSAGE_TANGENT: return index == 0 ? 15 : -1;
    case D3DDECLUSAGE_BINORMAL: return index == 0 ? 12 : -1;
    default: return -1;
    }
}

struct AttribFormat {
    GLint Size;
    GLenum Type;
    GLboolean Normalized;
    UINT Bytes;
};

bool GetAttribFormat(BYTE type, AttribFormat& out)
{
    switch (type) {
    case D3DDECLTYPE_FLOAT1: out = {1, GL_FLOAT, GL_FALSE, 4}; return true;
    case D3DDECLTYPE_FLOAT2: out = {2, GL_FLOAT, GL_FALSE, 8}; return true;
    case D3DDECLTYPE_FLOAT3: out = {3, GL_FLOAT, GL_FALSE, 12}; return true;
    case D3DDECLTYPE_FLOAT4: out = {4, GL_FLOAT, GL_FALSE, 16}; return true;
    case D3DDECLTYPE_D3DCOLOR: out = {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4}; return true;
    case D3DDECLTYPE_UBYTE4: out = {4, GL_UNSIGNED_BYTE, GL_FALSE, 4}; return true;
    case D3DDECLTYPE_SHORT2: out = {2, GL_SHORT, GL_FALSE, 4}; return true;
    case D3DDECLTYPE_SHORT4: out = {4, GL_SHORT, GL_FALSE, 8}; return true;
    case D3DDECLTYPE_UBYTE4N: out = {4, GL_UNSIGNED_BYTE, GL_TRUE, 4}; return true;
    case D3DDECLTYPE_SHORT2N: out = {2, GL_SHORT, GL_TRUE, 4}; return true;
    case D3DDECLTYPE_SHORT4N: out = {4, GL_SHORT, GL_TRUE, 8}; return true;
    case D3DDECLTYPE_USHORT2N: out = {2, GL_UNSIGNED_SHORT, GL_TRUE, 4}; return true;
    case D3DDECLTYPE_USHORT4N: out = {4, GL_UNSIGNED_SHORT, GL_TRUE, 8}; return true;
    case D3DDECLTYPE_FLOAT16_2: out = {2, GL_HALF_FLOAT, GL_FALSE, 4}; return true;
    case D3DDECLTYPE_FLOAT16_4: out = {4, GL_HALF_FLOAT, GL_FALSE, 8}; return true;
    default: return false;
    }
}

UINT VertexCount(D3DPRIMITIVETYPE type, UINT primitives)
{
    switch (type) {
    case D3DPT_POINTLIST: return primitives;
    case D3DPT_LINELIST: return primitives * 2;
    case D3DPT_LINESTRIP: return primitives + 1;
    case D3DPT_TRIANGLELIST: return primitives * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return primitives + 2;
    default: return 0;
    }
}

GLenum PrimitiveMode(D3DPRIMITIVETYPE type)
{
    switch (type) {
    case D3DPT_POINTLIST: return GL_POINTS;
    case D3DPT_LINELIST: return GL_LINES;
    case D3DPT_LINESTRIP: return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
    }
}

// Uniforms of the generated fixed-function program, in the order of Program::Locations.
enum FixedUniform {
    uWorld, uView, uProj, uWorldView, uNormalMatrix, uTexMatrix, uViewportPT, uPosFixup, uClipPlane, uMatDiffuse,
    uMatAmbient, uMatSpecular, uMatEmissive, uMatPower, uGlobalAmbient, uLightDiffuse, uLightSpecular, uLightAmbient,
    uLightPosition, uLightDirection, uLightAttenuation, uLightSpot, uFogParams, uTextureFactor, uStageConstant,
    uFogColor, uAlphaRef, kFixedUniformCount
};
const char* const kFixedUniformNames[kFixedUniformCount] = {
    "uWorld", "uView", "uProj", "uWorldView", "uNormalMatrix", "uTexMatrix", "uViewportPT", "uPosFixup",
    "uClipPlane", "uMatDiffuse", "uMatAmbient", "uMatSpecular", "uMatEmissive", "uMatPower", "uGlobalAmbient",
    "uLightDiffuse", "uLightSpecular", "uLightAmbient", "uLightPosition", "uLightDirection", "uLightAttenuation",
    "uLightSpot", "uFogParams", "uTextureFactor", "uStageConstant", "uFogColor", "uAlphaRef"};

enum ShaderUniform { sPosFixup, sClipPlane, kShaderUniformCount };
const char* const kShaderUniformNames[kShaderUniformCount] = {"uPosFixup", "uClipPlane"};
// Uniform buffer binding points of the vertex and pixel register files.
constexpr GLuint kVertexRegisterBinding = 0, kPixelRegisterBinding = 1;

// Puts the original entry point under another name and wraps it: the wrapper applies the back
// end's raster conventions after the shader has run.
std::string WrapShader(const std::string& glsl, bool vertex)
{
    std::string s = glsl;
    const size_t at = s.find("void main(");
    if (at == std::string::npos)
        return s;
    s.replace(at, 9, "void vellmoor_main");
    if (vertex) {
        s += "\nuniform vec2 uPosFixup;\nuniform vec4 uClipPlane[6];\n"
             "void main() {\n  vellmoor_main();\n  vec4 p = gl_Position;\n"
             "  gl_ClipDistance[0] = dot(uClipPlane[0], p);\n  gl_ClipDistance[1] = dot(uClipPlane[1], p);\n"
             "  gl_ClipDistance[2] = dot(uClipPlane[2], p);\n  gl_ClipDistance[3] = dot(uClipPlane[3], p);\n"
             "  gl_ClipDistance[4] = dot(uClipPlane[4], p);\n  gl_ClipDistance[5] = dot(uClipPlane[5], p);\n"
             "  gl_Position = vec4(p.x + p.w * uPosFixup.x, -p.y + p.w * uPosFixup.y, p.z, p.w);\n}\n";
    } else {
        s += "\nvoid main() {\n  vellmoor_main();\n}\n";
    }
    return s;
}

}  // namespace

// ---- Creation -----------------------------------------------------------------------------------

GLDevice::GLDevice(GLDirect3D* d3d, UINT adapter, HWND focus, DWORD behavior, const D3DPRESENT_PARAMETERS& params)
    : m_d3d(d3d), m_params(params)
{
    m_d3d->AddRef();
    m_creation = {adapter, D3DDEVTYPE_HAL, focus, behavior};
    m_vsConstF.assign(kVertexConstants * 4, 0.f);
    m_psConstF.assign(kPixelConstants * 4, 0.f);
    m_vsConstI.assign(16 * 4, 0);
    m_psConstI.assign(16 * 4, 0);
    m_vsConstB.assign(16, FALSE);
    m_psConstB.assign(16, FALSE);
    for (auto& t : m_transforms)
        t = Identity();
    for (int i = 0; i < 256; ++i)
        m_gamma.red[i] = m_gamma.green[i] = m_gamma.blue[i] = static_cast<WORD>(i * 257);
}

GLDevice* GLDevice::Create(GLDirect3D* d3d, UINT adapter, HWND focus, DWORD behavior,
                           const D3DPRESENT_PARAMETERS& params)
{
    D3DPRESENT_PARAMETERS p = params;
    D3DDISPLAYMODE mode{};
    d3d->GetAdapterDisplayMode(adapter, &mode);
    if (p.BackBufferWidth == 0)
        p.BackBufferWidth = p.Windowed ? 640 : mode.Width;
    if (p.BackBufferHeight == 0)
        p.BackBufferHeight = p.Windowed ? 480 : mode.Height;
    if (p.BackBufferFormat == D3DFMT_UNKNOWN)
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
    if (p.BackBufferCount == 0)
        p.BackBufferCount = 1;

    desktop::GLWindowOptions options;
    options.Width = static_cast<int>(p.BackBufferWidth);
    options.Height = static_cast<int>(p.BackBufferHeight);
    options.FullScreen = !p.Windowed;
    options.Monitor = static_cast<int>(adapter);
    options.Visible = desktop::GLWindow::VideoDriver() != "offscreen";
    auto window = desktop::GLWindow::Create(options);
    if (!window) {
        LogPrintf(g_Log, "FAILED to %s\n", desktop::GLWindow::LastError().c_str());
        return nullptr;
    }

    auto* device = new GLDevice(d3d, adapter, focus, behavior, p);
    device->m_window = std::move(window);
    if (!device->InitContext() || !device->CreateImplicitSurfaces()) {
        device->Release();
        return nullptr;
    }
    device->SetDefaultStates();
    return device;
}

bool GLDevice::InitContext()
{
    const char* missing = nullptr;
    if (!gl::Load(&desktop::GLWindow::GetProcAddress, &missing)) {
        LogPrintf(g_Log, "FAILED to load OpenGL entry point %s\n", missing ? missing : "?");
        return false;
    }
    GLint major = 0, minor = 0;
    f.GetIntegerv(GL_MAJOR_VERSION, &major);
    f.GetIntegerv(GL_MINOR_VERSION, &minor);
    bool clipControl = major > 4 || (major == 4 && minor >= 5);
    GLint extensions = 0;
    f.GetIntegerv(GL_NUM_EXTENSIONS, &extensions);
    for (GLint i = 0; i < extensions && !clipControl; ++i) {
        const auto* name = reinterpret_cast<const char*>(f.GetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        clipControl = name && std::strcmp(name, "GL_ARB_clip_control") == 0;
    }
    if (major * 10 + minor < 33 || !clipControl) {
        LogPrintf(g_Log, "FAILED to find OpenGL 3.3 with ARB_clip_control (have %d.%d)\n", major, minor);
        return false;
    }
    // Direct3D's depth range and winding; the framebuffer keeps Direct3D's row order.
    f.ClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    f.FrontFace(GL_CCW);
    f.ProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    f.GenFramebuffers(1, &m_drawFbo);
    f.GenFramebuffers(1, &m_readFbo);
    f.GenFramebuffers(1, &m_frontFbo);
    f.GenVertexArrays(1, &m_vao);
    f.BindVertexArray(m_vao);
    f.GenBuffers(1, &m_upVertexBuffer);
    f.GenBuffers(1, &m_upIndexBuffer);
    f.GenBuffers(2, m_registerBuffers);
    m_window->SetSwapInterval(m_params.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
    return f.GetError() == GL_NO_ERROR;
}

bool GLDevice::CreateImplicitSurfaces()
{
    const D3DSURFACE_DESC back = {m_params.BackBufferFormat, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                                  D3DMULTISAMPLE_NONE, 0, m_params.BackBufferWidth, m_params.BackBufferHeight};
    auto* backBuffer = new GLSurface(this, back, true);
    backBuffer->Implicit = true;
    if (!backBuffer->Create()) {
        LogPrintf(g_Log, "FAILED to create the back buffer (%ux%u %s)\n", back.Width, back.Height,
                  GetFormatName(back.Format) ? GetFormatName(back.Format) : "?");
        backBuffer->Release();
        return false;
    }
    m_swapChain = new GLSwapChain(this, backBuffer);
    if (m_params.EnableAutoDepthStencil) {
        const D3DSURFACE_DESC depth = {m_params.AutoDepthStencilFormat, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL,
                                       D3DPOOL_DEFAULT, D3DMULTISAMPLE_NONE, 0, m_params.BackBufferWidth,
                                       m_params.BackBufferHeight};
        m_autoDepth = new GLSurface(this, depth, false);
        m_autoDepth->Implicit = true;
        if (!m_autoDepth->Create()) {
            LogPrintf(g_Log, "FAILED to create the depth buffer\n");
            return false;
        }
    }
    Replace<IDirect3DSurface9>(m_renderTargets[0], backBuffer);
    Replace<IDirect3DSurface9>(m_depthStencil, m_autoDepth);
    m_viewport = {0, 0, m_params.BackBufferWidth, m_params.BackBufferHeight, 0.f, 1.f};
    m_scissor = {0, 0, static_cast<LONG>(m_params.BackBufferWidth), static_cast<LONG>(m_params.BackBufferHeight)};
    m_targetsDirty = m_rasterDirty = true;
    ++m_constantSerial;
    return true;
}

void GLDevice::ReleaseImplicitSurfaces()
{
    for (auto& rt : m_renderTargets)
        Replace<IDirect3DSurface9>(rt, nullptr);
    Replace<IDirect3DSurface9>(m_depthStencil, nullptr);
    if (m_swapChain)
        m_swapChain->Release();
    m_swapChain = nullptr;
    if (m_autoDepth)
        m_autoDepth->Release();
    m_autoDepth = nullptr;
}

void GLDevice::SetDefaultStates()
{
    auto& rs = m_renderStates;
    rs.fill(0);
    rs[D3DRS_ZENABLE] = m_params.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRS_ZWRITEENABLE] = TRUE;
    rs[D3DRS_LASTPIXEL] = TRUE;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_FOGEND] = FloatBits(1.f);
    rs[D3DRS_FOGDENSITY] = FloatBits(1.f);
    rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
    rs[D3DRS_CLIPPING] = TRUE;
    rs[D3DRS_LIGHTING] = TRUE;
    rs[D3DRS_COLORVERTEX] = TRUE;
    rs[D3DRS_LOCALVIEWER] = TRUE;
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    rs[D3DRS_POINTSIZE] = rs[D3DRS_POINTSIZE_MIN] = rs[D3DRS_POINTSCALE_A] = FloatBits(1.f);
    rs[D3DRS_POINTSIZE_MAX] = FloatBits(64.f);
    rs[D3DRS_DEBUGMONITORTOKEN] = 0xBAADCAFE;
    rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
    rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
    rs[D3DRS_COLORWRITEENABLE] = rs[D3DRS_COLORWRITEENABLE1] = rs[D3DRS_COLORWRITEENABLE2] =
        rs[D3DRS_COLORWRITEENABLE3] = 0xF;
    rs[D3DRS_BLENDOP] = rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
    rs[D3DRS_CCW_STENCILFAIL] = rs[D3DRS_CCW_STENCILZFAIL] = rs[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFF;
    rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    for (UINT stage = 0; stage < kStages; ++stage) {
        auto& ts = m_stageStates[stage];
        ts.fill(0);
        ts[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        ts[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        ts[D3DTSS_COLORARG1] = ts[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        ts[D3DTSS_COLORARG2] = ts[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        ts[D3DTSS_COLORARG0] = ts[D3DTSS_ALPHAARG0] = ts[D3DTSS_RESULTARG] = D3DTA_CURRENT;
        ts[D3DTSS_TEXCOORDINDEX] = stage;
    }
    for (auto& ss : m_samplerStates) {
        ss.fill(0);
        ss[D3DSAMP_ADDRESSU] = ss[D3DSAMP_ADDRESSV] = ss[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        ss[D3DSAMP_MAGFILTER] = ss[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        ss[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        ss[D3DSAMP_MAXANISOTROPY] = 1;
    }
    m_material = {};
    m_lights.clear();
    m_clipPlanes = {};
    m_keyDirty = m_rasterDirty = m_attributesDirty = m_targetsDirty = true;
    ++m_constantSerial;
}

void GLDevice::UnbindAll()
{
    for (auto& t : m_textures)
        Replace<IDirect3DBaseTexture9>(t, nullptr);
    for (auto& s : m_streams) {
        Replace<IDirect3DVertexBuffer9>(s.Buffer, nullptr);
        s = {};
    }
    Replace<IDirect3DIndexBuffer9>(m_indices, nullptr);
    Replace<IDirect3DVertexDeclaration9>(m_declaration, nullptr);
    Replace<IDirect3DVertexShader9>(m_vertexShader, nullptr);
    Replace<IDirect3DPixelShader9>(m_pixelShader, nullptr);
    for (auto& rt : m_renderTargets)
        Replace<IDirect3DSurface9>(rt, nullptr);
    Replace<IDirect3DSurface9>(m_depthStencil, nullptr);
    m_fvf = 0;
}

GLDevice::~GLDevice()
{
    UnbindAll();
    ReleaseImplicitSurfaces();
    m_window->MakeCurrent();
    for (auto& p : m_fixedPrograms)
        f.DeleteProgram(p.second.Name);
    for (auto& p : m_shaderPrograms)
        f.DeleteProgram(p.second.Name);
    for (auto& p : m_mixedPrograms)
        f.DeleteProgram(p.second.Name);
    // Objects the application still holds keep working as husks without GL names.
    const std::set<GLObject*> live = m_live;
    for (GLObject* o : live)
        o->DeviceGone();
    m_live.clear();
    f.DeleteFramebuffers(1, &m_drawFbo);
    f.DeleteFramebuffers(1, &m_readFbo);
    f.DeleteFramebuffers(1, &m_frontFbo);
    if (m_frontTexture)
        f.DeleteTextures(1, &m_frontTexture);
    f.DeleteVertexArrays(1, &m_vao);
    f.DeleteBuffers(1, &m_upVertexBuffer);
    f.DeleteBuffers(1, &m_upIndexBuffer);
    f.DeleteBuffers(2, m_registerBuffers);
    m_window.reset();
    m_d3d->Release();
}

ULONG GLDevice::Release()
{
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

void GLDevice::TextureDeleted(GLuint name)
{
    if (!name)
        return;
    for (UINT unit = 0; unit < kSamplers; ++unit) {
        if (m_boundTextures[unit] == name)
            m_boundTextures[unit] = 0;
    }
}

// ---- Device management --------------------------------------------------------------------------

HRESULT GLDevice::TestCooperativeLevel()
{
    if (!m_lost)
        return D3D_OK;
    if (!m_lostReported) {
        m_lostReported = true;
        return D3DERR_DEVICELOST;
    }
    return D3DERR_DEVICENOTRESET;
}

HRESULT GLDevice::GetDirect3D(IDirect3D9** out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    m_d3d->AddRef();
    *out = m_d3d;
    return D3D_OK;
}

HRESULT GLDevice::GetDeviceCaps(D3DCAPS9* caps)
{
    return m_d3d->GetDeviceCaps(m_creation.AdapterOrdinal, D3DDEVTYPE_HAL, caps);
}

HRESULT GLDevice::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode)
{
    if (!mode || swapChain != 0)
        return D3DERR_INVALIDCALL;
    if (!m_params.Windowed) {
        *mode = {m_params.BackBufferWidth, m_params.BackBufferHeight, m_params.FullScreen_RefreshRateInHz,
                 m_params.BackBufferFormat};
        return D3D_OK;
    }
    return m_d3d->GetAdapterDisplayMode(m_creation.AdapterOrdinal, mode);
}

HRESULT GLDevice::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = m_creation;
    return D3D_OK;
}

BOOL GLDevice::ShowCursor(BOOL show)
{
    const BOOL old = m_cursorShown;
    m_cursorShown = show;
    return old;
}

HRESULT GLDevice::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* params, IDirect3DSwapChain9** out)
{
    if (!params || !out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    D3DPRESENT_PARAMETERS p = *params;
    if (p.BackBufferWidth == 0)
        p.BackBufferWidth = m_params.BackBufferWidth;
    if (p.BackBufferHeight == 0)
        p.BackBufferHeight = m_params.BackBufferHeight;
    if (p.BackBufferFormat == D3DFMT_UNKNOWN)
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
    desktop::GLWindowOptions options;
    options.Width = static_cast<int>(p.BackBufferWidth);
    options.Height = static_cast<int>(p.BackBufferHeight);
    options.FullScreen = !p.Windowed;
    // The n-th additional chain goes full screen on the n-th other monitor.
    options.Monitor = static_cast<int>((m_creation.AdapterOrdinal + 1 + m_extraChains.size()) %
                                       static_cast<size_t>(desktop::GLWindow::DisplayCount()));
    options.Visible = desktop::GLWindow::VideoDriver() != "offscreen";
    auto window = desktop::GLWindow::Create(options);
    m_window->MakeCurrent();
    if (!window) {
        LogPrintf(g_Log, "FAILED to %s\n", desktop::GLWindow::LastError().c_str());
        return D3DERR_NOTAVAILABLE;
    }
    const D3DSURFACE_DESC back = {p.BackBufferFormat, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                                  D3DMULTISAMPLE_NONE, 0, p.BackBufferWidth, p.BackBufferHeight};
    auto* backBuffer = new GLSurface(this, back, true);
    backBuffer->Implicit = true;
    if (!backBuffer->Create()) {
        backBuffer->Release();
        return D3DERR_INVALIDCALL;
    }
    auto* chain = new GLSwapChain(this, backBuffer, std::move(window), p);
    m_extraChains.push_back(chain);
    *params = p;
    *out = chain;
    return D3D_OK;
}

void GLDevice::ChainGone(GLSwapChain* chain)
{
    m_extraChains.erase(std::remove(m_extraChains.begin(), m_extraChains.end(), chain), m_extraChains.end());
    if (m_window)
        m_window->MakeCurrent();
}

HRESULT GLDevice::PresentChain(GLSwapChain* chain)
{
    if (m_lost)
        return D3DERR_DEVICELOST;
    GLSurface* back = chain->BackBuffer();
    const GLint w = static_cast<GLint>(back->Desc().Width), h = static_cast<GLint>(back->Desc().Height);
    // Same context, the other window's drawable: framebuffer objects stay valid.
    chain->Window()->MakeCurrent();
    f.Disable(GL_SCISSOR_TEST);
    f.BindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
    back->Attach(GL_COLOR_ATTACHMENT0, GL_READ_FRAMEBUFFER);
    f.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    int ww = 0, wh = 0;
    chain->Window()->GetDrawableSize(&ww, &wh);
    f.BlitFramebuffer(0, 0, w, h, 0, wh, ww, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    chain->Window()->Swap();
    m_window->MakeCurrent();
    m_targetsDirty = m_rasterDirty = true;
    return D3D_OK;
}

HRESULT GLDevice::GetSwapChain(UINT index, IDirect3DSwapChain9** out)
{
    if (!out || !m_swapChain || index > m_extraChains.size())
        return D3DERR_INVALIDCALL;
    *out = index == 0 ? m_swapChain : m_extraChains[index - 1];
    (*out)->AddRef();
    return D3D_OK;
}

HRESULT GLDevice::Reset(D3DPRESENT_PARAMETERS* params)
{
    if (!params)
        return D3DERR_INVALIDCALL;
    // As Direct3D: every default-pool resource of the application must be gone first.
    for (GLObject* o : m_live) {
        if (o->DefaultPool && !o->Implicit) {
            LogPrintf(g_Log, "FAILED to reset the device: default-pool resources are still alive\n");
            return D3DERR_INVALIDCALL;
        }
    }
    m_window->MakeCurrent();
    UnbindAll();
    ReleaseImplicitSurfaces();
    D3DPRESENT_PARAMETERS p = *params;
    if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0) {
        int w = 0, h = 0;
        m_window->GetDrawableSize(&w, &h);
        if (p.BackBufferWidth == 0)
            p.BackBufferWidth = static_cast<UINT>(std::max(w, 1));
        if (p.BackBufferHeight == 0)
            p.BackBufferHeight = static_cast<UINT>(std::max(h, 1));
    }
    if (p.BackBufferFormat == D3DFMT_UNKNOWN)
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
    m_params = p;
    *params = p;
    m_window->Resize(static_cast<int>(p.BackBufferWidth), static_cast<int>(p.BackBufferHeight));
    m_window->SetSwapInterval(p.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
    if (!CreateImplicitSurfaces())
        return D3DERR_NOTAVAILABLE;
    SetDefaultStates();
    m_lost = false;
    m_lostReported = false;
    m_inScene = false;
    return D3D_OK;
}

HRESULT GLDevice::Present(const RECT*, const RECT*, HWND, const RGNDATA*)
{
    if (m_lost)
        return D3DERR_DEVICELOST;
    GLSurface* back = m_swapChain->BackBuffer();
    const D3DSURFACE_DESC& d = back->Desc();
    f.Disable(GL_SCISSOR_TEST);
    f.BindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
    back->Attach(GL_COLOR_ATTACHMENT0, GL_READ_FRAMEBUFFER);
    // Keep a copy of the frame for read-back (on the GPU; read only when asked for).
    if (m_presentedWidth != d.Width || m_presentedHeight != d.Height || !m_frontTexture) {
        if (!m_frontTexture)
            f.GenTextures(1, &m_frontTexture);
        f.ActiveTexture(GL_TEXTURE0 + 15);
        f.BindTexture(GL_TEXTURE_2D, m_frontTexture);
        f.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(d.Width), static_cast<GLsizei>(d.Height), 0,
                     GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        m_presentedWidth = d.Width;
        m_presentedHeight = d.Height;
    }
    f.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_frontFbo);
    f.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_frontTexture, 0);
    const GLint w = static_cast<GLint>(d.Width), h = static_cast<GLint>(d.Height);
    f.BlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    m_hasPresented = true;
    // The window's framebuffer has GL's bottom-up rows.
    f.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    int ww = 0, wh = 0;
    m_window->GetDrawableSize(&ww, &wh);
    f.BlitFramebuffer(0, 0, w, h, 0, wh, ww, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    m_window->Swap();
    m_targetsDirty = m_rasterDirty = true;
    return D3D_OK;
}

bool GLDevice::PresentedFrame(UINT* width, UINT* height, std::vector<uint32_t>* pixels)
{
    if (!m_hasPresented)
        return false;
    *width = m_presentedWidth;
    *height = m_presentedHeight;
    pixels->resize(static_cast<size_t>(m_presentedWidth) * m_presentedHeight);
    f.BindFramebuffer(GL_READ_FRAMEBUFFER, m_frontFbo);
    f.ReadBuffer(GL_COLOR_ATTACHMENT0);
    f.PixelStorei(GL_PACK_ALIGNMENT, 4);
    f.ReadPixels(0, 0, static_cast<GLsizei>(m_presentedWidth), static_cast<GLsizei>(m_presentedHeight), GL_BGRA,
                 GL_UNSIGNED_BYTE, pixels->data());
    // The back buffer's format decides whether the frame has alpha.
    if (m_swapChain && m_swapChain->BackBuffer()->Desc().Format != D3DFMT_A8R8G8B8)
        for (uint32_t& p : *pixels)
            p |= 0xFF000000u;
    return true;
}

HRESULT GLDevice::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** out)
{
    if (swapChain != 0 || !m_swapChain)
        return D3DERR_INVALIDCALL;
    return m_swapChain->GetBackBuffer(index, type, out);
}

HRESULT GLDevice::GetRasterStatus(UINT swapChain, D3DRASTER_STATUS* status)
{
    if (!status || swapChain != 0)
        return D3DERR_INVALIDCALL;
    *status = {TRUE, 0};
    return D3D_OK;
}

void GLDevice::SetGammaRamp(UINT swapChain, DWORD, const D3DGAMMARAMP* ramp)
{
    if (swapChain == 0 && ramp)
        m_gamma = *ramp;
}

void GLDevice::GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp)
{
    if (swapChain == 0 && ramp)
        *ramp = m_gamma;
}

// ---- Resources ----------------------------------------------------------------------------------

HRESULT GLDevice::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                IDirect3DTexture9** out, void*)
{
    if (!out || width == 0 || height == 0)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    const GLFormat g = GetGLFormat(format);
    if (!g.Valid || g.Depth || ((usage & D3DUSAGE_RENDERTARGET) && (g.Compressed || g.Convert || pool != D3DPOOL_DEFAULT)))
        return D3DERR_INVALIDCALL;
    if (g.Compressed && ((width & 3) || (height & 3)) && levels == 1 && (width > 4 || height > 4))
        return D3DERR_INVALIDCALL;
    auto* texture = new GLTexture(this, width, height, levels, usage, format, pool);
    if (!texture->Store.Create()) {
        texture->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *out = texture;
    return D3D_OK;
}

HRESULT GLDevice::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                    IDirect3DCubeTexture9** out, void*)
{
    if (!out || edge == 0)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    const GLFormat g = GetGLFormat(format);
    if (!g.Valid || g.Depth || ((usage & D3DUSAGE_RENDERTARGET) && (g.Compressed || g.Convert || pool != D3DPOOL_DEFAULT)))
        return D3DERR_INVALIDCALL;
    auto* texture = new GLCubeTexture(this, edge, levels, usage, format, pool);
    if (!texture->Store.Create()) {
        texture->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *out = texture;
    return D3D_OK;
}

HRESULT GLDevice::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** out,
                                     void*)
{
    if (!out || length == 0)
        return D3DERR_INVALIDCALL;
    const D3DVERTEXBUFFER_DESC desc = {D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage, pool, length, fvf};
    *out = new GLVertexBuffer(this, desc, GL_ARRAY_BUFFER);
    return D3D_OK;
}

HRESULT GLDevice::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                    IDirect3DIndexBuffer9** out, void*)
{
    if (!out || length == 0 || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    const D3DINDEXBUFFER_DESC desc = {format, D3DRTYPE_INDEXBUFFER, usage, pool, length};
    *out = new GLIndexBuffer(this, desc, GL_ELEMENT_ARRAY_BUFFER);
    return D3D_OK;
}

HRESULT GLDevice::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                     DWORD quality, BOOL lockable, IDirect3DSurface9** out, void*)
{
    if (!out || width == 0 || height == 0)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    const D3DSURFACE_DESC desc = {format, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, multiSample,
                                  quality, width, height};
    auto* surface = new GLSurface(this, desc, lockable);
    if (!surface->Create()) {
        surface->Release();
        return D3DERR_INVALIDCALL;
    }
    *out = surface;
    return D3D_OK;
}

HRESULT GLDevice::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                            DWORD quality, BOOL, IDirect3DSurface9** out, void*)
{
    if (!out || width == 0 || height == 0 || !GetGLFormat(format).Depth)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    const D3DSURFACE_DESC desc = {format, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, multiSample,
                                  quality, width, height};
    auto* surface = new GLSurface(this, desc, false);
    if (!surface->Create()) {
        surface->Release();
        return D3DERR_INVALIDCALL;
    }
    *out = surface;
    return D3D_OK;
}

HRESULT GLDevice::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                              IDirect3DSurface9** out, void*)
{
    if (!out || width == 0 || height == 0 || GetFormatInfo(format).BitsPerPixel == 0 || IsDepthFormat(format))
        return D3DERR_INVALIDCALL;
    const D3DSURFACE_DESC desc = {format, D3DRTYPE_SURFACE, 0, pool, D3DMULTISAMPLE_NONE, 0, width, height};
    auto* surface = new GLSurface(this, desc, true);
    surface->Create();
    *out = surface;
    return D3D_OK;
}

HRESULT GLDevice::UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                const POINT* destPoint)
{
    GLSurface* src = AsGLSurface(source);
    GLSurface* dst = AsGLSurface(dest);
    if (!src || !dst || src->Desc().Format != dst->Desc().Format)
        return D3DERR_INVALIDCALL;
    GLLevel* from = src->Cpu();
    if (!from)
        return D3DERR_INVALIDCALL;
    const D3DFORMAT format = src->Desc().Format;
    RECT r = sourceRect ? *sourceRect : RECT{0, 0, static_cast<LONG>(from->Width), static_cast<LONG>(from->Height)};
    const POINT p = destPoint ? *destPoint : POINT{0, 0};
    const LONG w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0 || r.left < 0 || r.top < 0 || r.right > static_cast<LONG>(from->Width) ||
        r.bottom > static_cast<LONG>(from->Height) || p.x < 0 || p.y < 0 ||
        p.x + w > static_cast<LONG>(dst->Desc().Width) || p.y + h > static_cast<LONG>(dst->Desc().Height))
        return D3DERR_INVALIDCALL;
    // Row copy in the format's own layout (block rows for DXT), then the whole level goes up.
    std::vector<uint8_t> image;
    GLLevel* to = dst->Cpu();
    if (to) {
        image = to->Bytes;
    } else if (!dst->ReadBack(image)) {
        return D3DERR_INVALIDCALL;
    }
    const FormatInfo info = GetFormatInfo(format);
    const UINT block = info.BlockBytes ? 4 : 1;
    const size_t unit = info.BlockBytes ? info.BlockBytes : info.BitsPerPixel / 8;
    const UINT srcPitch = GetPitch(format, from->Width), dstPitch = GetPitch(format, dst->Desc().Width);
    const size_t rowBytes = ((static_cast<UINT>(w) + block - 1) / block) * unit;
    for (LONG row = 0; row < (h + static_cast<LONG>(block) - 1) / static_cast<LONG>(block); ++row) {
        const uint8_t* s = from->Bytes.data() + (r.top / block + row) * srcPitch + (r.left / block) * unit;
        uint8_t* d = image.data() + (p.y / block + row) * dstPitch + (p.x / block) * unit;
        std::memcpy(d, s, rowBytes);
    }
    dst->WriteFull(image.data());
    return D3D_OK;
}

HRESULT GLDevice::UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest)
{
    GLTextureStore* src = AsTextureStore(source);
    GLTextureStore* dst = AsTextureStore(dest);
    if (!src || !dst || src->Target != dst->Target || src->Format != dst->Format || src->Width != dst->Width ||
        src->Height != dst->Height)
        return D3DERR_INVALIDCALL;
    for (UINT face = 0; face < dst->FaceCount; ++face) {
        for (UINT level = 0; level < dst->LevelCount && level < src->LevelCount; ++level) {
            GLLevel& from = src->Levels[face * src->LevelCount + level];
            GLLevel& to = dst->Levels[face * dst->LevelCount + level];
            if (from.Bytes.empty() || to.Bytes.size() != from.Bytes.size())
                return D3DERR_INVALIDCALL;
            to.Bytes = from.Bytes;
            dst->Upload(face, level);
        }
    }
    return D3D_OK;
}

HRESULT GLDevice::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destSurface)
{
    GLSurface* src = AsGLSurface(renderTarget);
    GLSurface* dst = AsGLSurface(destSurface);
    if (!src || !dst || src->Desc().Format != dst->Desc().Format || src->Desc().Width != dst->Desc().Width ||
        src->Desc().Height != dst->Desc().Height)
        return D3DERR_INVALIDCALL;
    GLLevel* to = dst->Cpu();
    std::vector<uint8_t> bytes;
    if (!to || !src->ReadBack(bytes) || bytes.size() != to->Bytes.size())
        return D3DERR_INVALIDCALL;
    to->Bytes = bytes;
    return D3D_OK;
}

HRESULT GLDevice::GetFrontBufferData(UINT swapChain, IDirect3DSurface9* destSurface)
{
    GLSurface* dst = AsGLSurface(destSurface);
    if (swapChain != 0 || !dst || !dst->Cpu() || dst->Desc().Format != D3DFMT_A8R8G8B8)
        return D3DERR_INVALIDCALL;
    UINT w = 0, h = 0;
    std::vector<uint32_t> pixels;
    GLLevel* to = dst->Cpu();
    std::fill(to->Bytes.begin(), to->Bytes.end(), 0);
    if (!PresentedFrame(&w, &h, &pixels))
        return D3D_OK;
    const UINT cw = std::min(w, dst->Desc().Width), ch = std::min(h, dst->Desc().Height);
    for (UINT y = 0; y < ch; ++y)
        std::memcpy(to->Bytes.data() + static_cast<size_t>(y) * dst->Desc().Width * 4, pixels.data() + static_cast<size_t>(y) * w, cw * 4);
    return D3D_OK;
}

HRESULT GLDevice::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                              const RECT* destRect, D3DTEXTUREFILTERTYPE filter)
{
    GLSurface* src = AsGLSurface(source);
    GLSurface* dst = AsGLSurface(dest);
    if (!src || !dst || !src->OnGpu() || !dst->OnGpu() || src->IsDepth() != dst->IsDepth())
        return D3DERR_INVALIDCALL;
    const RECT s = sourceRect ? *sourceRect
                              : RECT{0, 0, static_cast<LONG>(src->Desc().Width), static_cast<LONG>(src->Desc().Height)};
    const RECT d = destRect ? *destRect
                            : RECT{0, 0, static_cast<LONG>(dst->Desc().Width), static_cast<LONG>(dst->Desc().Height)};
    GLuint blit = 0;
    f.GenFramebuffers(1, &blit);
    f.BindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
    src->Attach(src->IsDepth() ? GL_DEPTH_STENCIL_ATTACHMENT : GL_COLOR_ATTACHMENT0, GL_READ_FRAMEBUFFER);
    f.BindFramebuffer(GL_DRAW_FRAMEBUFFER, blit);
    dst->Attach(dst->IsDepth() ? GL_DEPTH_STENCIL_ATTACHMENT : GL_COLOR_ATTACHMENT0, GL_DRAW_FRAMEBUFFER);
    f.Disable(GL_SCISSOR_TEST);
    const GLbitfield mask = src->IsDepth() ? (GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT) : GL_COLOR_BUFFER_BIT;
    f.BlitFramebuffer(s.left, s.top, s.right, s.bottom, d.left, d.top, d.right, d.bottom, mask,
                      (filter == D3DTEXF_LINEAR && !src->IsDepth()) ? GL_LINEAR : GL_NEAREST);
    f.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    f.DeleteFramebuffers(1, &blit);
    m_targetsDirty = m_rasterDirty = true;
    return D3D_OK;
}

HRESULT GLDevice::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color)
{
    GLSurface* s = AsGLSurface(surface);
    if (!s || s->IsDepth())
        return D3DERR_INVALIDCALL;
    const D3DSURFACE_DESC& d = s->Desc();
    const RECT r = rect ? *rect : RECT{0, 0, static_cast<LONG>(d.Width), static_cast<LONG>(d.Height)};
    if (r.left < 0 || r.top < 0 || r.right > static_cast<LONG>(d.Width) || r.bottom > static_cast<LONG>(d.Height) ||
        r.left >= r.right || r.top >= r.bottom)
        return D3DERR_INVALIDCALL;
    if (!s->OnGpu()) {
        GLLevel* cpu = s->Cpu();
        if (!CanConvertPixels(d.Format))
            return D3DERR_INVALIDCALL;
        const UINT pitch = GetPitch(d.Format, d.Width), bpp = GetFormatInfo(d.Format).BitsPerPixel / 8;
        const std::vector<uint32_t> row(static_cast<size_t>(r.right - r.left), color);
        for (LONG y = r.top; y < r.bottom; ++y)
            EncodePixels(d.Format, row.data(), cpu->Bytes.data() + static_cast<size_t>(y) * pitch + static_cast<size_t>(r.left) * bpp,
                         static_cast<UINT>(row.size()));
        return D3D_OK;
    }
    GLuint fill = 0;
    f.GenFramebuffers(1, &fill);
    f.BindFramebuffer(GL_DRAW_FRAMEBUFFER, fill);
    s->Attach(GL_COLOR_ATTACHMENT0);
    f.Enable(GL_SCISSOR_TEST);
    f.Scissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
    f.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    float c[4];
    ColorFloats(color, c);
    f.ClearColor(c[0], c[1], c[2], c[3]);
    f.Clear(GL_COLOR_BUFFER_BIT);
    f.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    f.DeleteFramebuffers(1, &fill);
    m_targetsDirty = m_rasterDirty = true;
    return D3D_OK;
}

// ---- Targets and frame --------------------------------------------------------------------------

HRESULT GLDevice::SetRenderTarget(DWORD index, IDirect3DSurface9* target)
{
    if (index >= m_renderTargets.size() || (index == 0 && !target))
        return D3DERR_INVALIDCALL;
    GLSurface* s = target ? AsGLSurface(target) : nullptr;
    if (target && (!s || !(s->Desc().Usage & D3DUSAGE_RENDERTARGET)))
        return D3DERR_INVALIDCALL;
    Replace(m_renderTargets[index], target);
    if (index == 0 && s) {
        // Direct3D resets the viewport and scissor to the new target.
        m_viewport = {0, 0, s->Desc().Width, s->Desc().Height, 0.f, 1.f};
        m_scissor = {0, 0, static_cast<LONG>(s->Desc().Width), static_cast<LONG>(s->Desc().Height)};
        m_rasterDirty = true;
        ++m_constantSerial;
    }
    m_targetsDirty = true;
    return D3D_OK;
}

HRESULT GLDevice::GetRenderTarget(DWORD index, IDirect3DSurface9** out)
{
    if (!out || index >= m_renderTargets.size())
        return D3DERR_INVALIDCALL;
    *out = m_renderTargets[index];
    if (!*out)
        return D3DERR_NOTFOUND;
    (*out)->AddRef();
    return D3D_OK;
}

HRESULT GLDevice::SetDepthStencilSurface(IDirect3DSurface9* surface)
{
    GLSurface* s = surface ? AsGLSurface(surface) : nullptr;
    if (surface && (!s || !s->IsDepth()))
        return D3DERR_INVALIDCALL;
    Replace(m_depthStencil, surface);
    m_targetsDirty = m_rasterDirty = true;
    return D3D_OK;
}

HRESULT GLDevice::GetDepthStencilSurface(IDirect3DSurface9** out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = m_depthStencil;
    if (!*out)
        return D3DERR_NOTFOUND;
    (*out)->AddRef();
    return D3D_OK;
}

HRESULT GLDevice::BeginScene()
{
    if (m_inScene)
        return D3DERR_INVALIDCALL;
    m_inScene = true;
    return D3D_OK;
}

HRESULT GLDevice::EndScene()
{
    if (!m_inScene)
        return D3DERR_INVALIDCALL;
    m_inScene = false;
    f.Flush();
    return D3D_OK;
}

bool GLDevice::BindTargets()
{
    // Whatever binds another draw framebuffer marks the targets dirty.
    if (!m_targetsDirty)
        return true;
    m_targetsDirty = false;
    f.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFbo);
    GLenum buffers[4] = {GL_NONE, GL_NONE, GL_NONE, GL_NONE};
    for (UINT i = 0; i < m_renderTargets.size(); ++i) {
        if (auto* s = static_cast<GLSurface*>(m_renderTargets[i])) {
            s->Attach(GL_COLOR_ATTACHMENT0 + i);
            buffers[i] = GL_COLOR_ATTACHMENT0 + i;
        } else {
            f.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_TEXTURE_2D, 0, 0);
        }
    }
    f.DrawBuffers(4, buffers);
    if (auto* depth = static_cast<GLSurface*>(m_depthStencil))
        depth->Attach(GL_DEPTH_STENCIL_ATTACHMENT);
    else
        f.FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    if (auto* rt = static_cast<GLSurface*>(m_renderTargets[0])) {
        m_targetWidth = rt->Desc().Width;
        m_targetHeight = rt->Desc().Height;
    }
    const GLenum status = f.CheckFramebufferStatus(GL_DRAW_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        LogPrintf(g_Log, "FAILED to complete the framebuffer (0x%x)\n", status);
        return false;
    }
    return true;
}

HRESULT GLDevice::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil)
{
    if (count && !rects)
        return D3DERR_INVALIDCALL;
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !m_depthStencil)
        return D3DERR_INVALIDCALL;
    if (!BindTargets())
        return D3DERR_INVALIDCALL;
    GLbitfield mask = 0;
    if (flags & D3DCLEAR_TARGET) {
        float c[4];
        ColorFloats(color, c);
        f.ClearColor(c[0], c[1], c[2], c[3]);
        f.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & D3DCLEAR_ZBUFFER) {
        f.ClearDepth(std::clamp(z, 0.f, 1.f));
        f.DepthMask(GL_TRUE);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & D3DCLEAR_STENCIL) {
        f.ClearStencil(static_cast<GLint>(stencil & 0xFF));
        f.StencilMask(0xFF);
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    m_rasterDirty = true;
    if (!mask)
        return D3D_OK;
    // Direct3D clears the viewport, cut by the rectangles and by the scissor rectangle when on.
    RECT area = {static_cast<LONG>(m_viewport.X), static_cast<LONG>(m_viewport.Y),
                 static_cast<LONG>(m_viewport.X + m_viewport.Width), static_cast<LONG>(m_viewport.Y + m_viewport.Height)};
    if (m_renderStates[D3DRS_SCISSORTESTENABLE]) {
        area.left = std::max(area.left, m_scissor.left);
        area.top = std::max(area.top, m_scissor.top);
        area.right = std::min(area.right, m_scissor.right);
        area.bottom = std::min(area.bottom, m_scissor.bottom);
    }
    f.Enable(GL_SCISSOR_TEST);
    auto clearRect = [&](LONG l, LONG t, LONG r, LONG b) {
        l = std::max(l, area.left);
        t = std::max(t, area.top);
        r = std::min(r, area.right);
        b = std::min(b, area.bottom);
        if (l >= r || t >= b)
            return;
        f.Scissor(l, t, r - l, b - t);
        f.Clear(mask);
    };
    if (count == 0) {
        clearRect(area.left, area.top, area.right, area.bottom);
    } else {
        for (DWORD i = 0; i < count; ++i)
            clearRect(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
    }
    return D3D_OK;
}

HRESULT GLDevice::SetViewport(const D3DVIEWPORT9* viewport)
{
    if (!viewport || viewport->Width == 0 || viewport->Height == 0)
        return D3DERR_INVALIDCALL;
    m_viewport = *viewport;
    m_rasterDirty = true;
    ++m_constantSerial;
    return D3D_OK;
}

HRESULT GLDevice::GetViewport(D3DVIEWPORT9* viewport)
{
    if (!viewport)
        return D3DERR_INVALIDCALL;
    *viewport = m_viewport;
    return D3D_OK;
}

HRESULT GLDevice::SetScissorRect(const RECT* rect)
{
    if (!rect)
        return D3DERR_INVALIDCALL;
    m_scissor = *rect;
    m_rasterDirty = true;
    return D3D_OK;
}

HRESULT GLDevice::GetScissorRect(RECT* rect)
{
    if (!rect)
        return D3DERR_INVALIDCALL;
    *rect = m_scissor;
    return D3D_OK;
}

// ---- Fixed-function state -----------------------------------------------------------------------

HRESULT GLDevice::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    if (!matrix || static_cast<UINT>(state) >= m_transforms.size())
        return D3DERR_INVALIDCALL;
    m_transforms[state] = *matrix;
    // The world matrix changes per draw: only the matrices that depend on it go up again.
    if (state == D3DTS_WORLD)
        ++m_worldSerial;
    else
        ++m_constantSerial;
    if (state == D3DTS_PROJECTION)
        m_keyDirty = true;  // table fog depends on the kind of projection
    return D3D_OK;
}

HRESULT GLDevice::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix)
{
    if (!matrix || static_cast<UINT>(state) >= m_transforms.size())
        return D3DERR_INVALIDCALL;
    *matrix = m_transforms[state];
    return D3D_OK;
}

HRESULT GLDevice::MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    if (!matrix || static_cast<UINT>(state) >= m_transforms.size())
        return D3DERR_INVALIDCALL;
    const D3DMATRIX product = Multiply(*matrix, m_transforms[state]);
    return SetTransform(state, &product);
}

HRESULT GLDevice::SetMaterial(const D3DMATERIAL9* material)
{
    if (!material)
        return D3DERR_INVALIDCALL;
    m_material = *material;
    ++m_constantSerial;
    return D3D_OK;
}

HRESULT GLDevice::GetMaterial(D3DMATERIAL9* material)
{
    if (!material)
        return D3DERR_INVALIDCALL;
    *material = m_material;
    return D3D_OK;
}

HRESULT GLDevice::SetLight(DWORD index, const D3DLIGHT9* light)
{
    if (!light || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL)
        return D3DERR_INVALIDCALL;
    for (auto& entry : m_lights) {
        if (entry.first == index) {
            entry.second.Value = *light;
            ++m_constantSerial;
            m_keyDirty = true;
            return D3D_OK;
        }
    }
    m_lights.push_back({index, Light{*light, false}});
    ++m_constantSerial;
    return D3D_OK;
}

HRESULT GLDevice::GetLight(DWORD index, D3DLIGHT9* light)
{
    if (!light)
        return D3DERR_INVALIDCALL;
    for (const auto& entry : m_lights) {
        if (entry.first == index) {
            *light = entry.second.Value;
            return D3D_OK;
        }
    }
    return D3DERR_INVALIDCALL;
}

HRESULT GLDevice::LightEnable(DWORD index, BOOL enable)
{
    for (auto& entry : m_lights) {
        if (entry.first == index) {
            entry.second.Enabled = enable != FALSE;
            m_keyDirty = true;
            ++m_constantSerial;
            return D3D_OK;
        }
    }
    // Direct3D enables a light never set with the default light: white, directional, down +z.
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1.f, 1.f, 1.f, 0.f};
    light.Direction = {0.f, 0.f, 1.f};
    m_lights.push_back({index, Light{light, enable != FALSE}});
    m_keyDirty = true;
    ++m_constantSerial;
    return D3D_OK;
}

HRESULT GLDevice::GetLightEnable(DWORD index, BOOL* enable)
{
    if (!enable)
        return D3DERR_INVALIDCALL;
    for (const auto& entry : m_lights) {
        if (entry.first == index) {
            *enable = entry.second.Enabled ? 128 : FALSE;
            return D3D_OK;
        }
    }
    return D3DERR_INVALIDCALL;
}

HRESULT GLDevice::SetClipPlane(DWORD index, const float* plane)
{
    if (!plane || index >= m_clipPlanes.size())
        return D3DERR_INVALIDCALL;
    std::copy(plane, plane + 4, m_clipPlanes[index].begin());
    ++m_constantSerial;
    return D3D_OK;
}

HRESULT GLDevice::GetClipPlane(DWORD index, float* plane)
{
    if (!plane || index >= m_clipPlanes.size())
        return D3DERR_INVALIDCALL;
    std::copy(m_clipPlanes[index].begin(), m_clipPlanes[index].end(), plane);
    return D3D_OK;
}

HRESULT GLDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    if (static_cast<UINT>(state) >= kRenderStates)
        return D3DERR_INVALIDCALL;
    if (m_renderStates[state] == value)
        return D3D_OK;
    m_renderStates[state] = value;
    switch (state) {
    case D3DRS_TEXTUREFACTOR:
    case D3DRS_FOGCOLOR:
    case D3DRS_FOGSTART:
    case D3DRS_FOGEND:
    case D3DRS_FOGDENSITY:
    case D3DRS_ALPHAREF:
    case D3DRS_AMBIENT: ++m_constantSerial; break;
    case D3DRS_LIGHTING:
    case D3DRS_FOGENABLE:
    case D3DRS_FOGTABLEMODE:
    case D3DRS_FOGVERTEXMODE:
    case D3DRS_RANGEFOGENABLE:
    case D3DRS_ALPHATESTENABLE:
    case D3DRS_ALPHAFUNC:
    case D3DRS_SPECULARENABLE:
    case D3DRS_COLORVERTEX:
    case D3DRS_LOCALVIEWER:
    case D3DRS_NORMALIZENORMALS:
    case D3DRS_DIFFUSEMATERIALSOURCE:
    case D3DRS_SPECULARMATERIALSOURCE:
    case D3DRS_AMBIENTMATERIALSOURCE:
    case D3DRS_EMISSIVEMATERIALSOURCE:
    case D3DRS_SHADEMODE: m_keyDirty = true; break;
    case D3DRS_CLIPPLANEENABLE:
        m_keyDirty = m_rasterDirty = true;
        ++m_constantSerial;
        break;
    default: m_rasterDirty = true; break;
    }
    return D3D_OK;
}

HRESULT GLDevice::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value)
{
    if (!value || static_cast<UINT>(state) >= kRenderStates)
        return D3DERR_INVALIDCALL;
    *value = m_renderStates[state];
    return D3D_OK;
}

HRESULT GLDevice::GetTexture(DWORD stage, IDirect3DBaseTexture9** out)
{
    if (!out || stage >= kSamplers)
        return D3DERR_INVALIDCALL;
    *out = m_textures[stage];
    if (*out)
        (*out)->AddRef();
    return D3D_OK;
}

HRESULT GLDevice::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture)
{
    if (stage >= kSamplers || (texture && !AsTextureStore(texture)))
        return D3DERR_INVALIDCALL;
    if (m_textures[stage] == texture)
        return D3D_OK;
    const GLTextureStore* before = m_textures[stage] ? AsTextureStore(m_textures[stage]) : nullptr;
    const GLTextureStore* after = texture ? AsTextureStore(texture) : nullptr;
    if (!before || !after || before->Target != after->Target)
        m_keyDirty = true;
    Replace(m_textures[stage], texture);
    return D3D_OK;
}

HRESULT GLDevice::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value)
{
    if (!value || stage >= kStages || static_cast<UINT>(type) >= kStageStates)
        return D3DERR_INVALIDCALL;
    *value = m_stageStates[stage][type];
    return D3D_OK;
}

HRESULT GLDevice::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    if (stage >= kStages || static_cast<UINT>(type) >= kStageStates)
        return D3DERR_INVALIDCALL;
    if (m_stageStates[stage][type] == value)
        return D3D_OK;
    m_stageStates[stage][type] = value;
    if (type == D3DTSS_CONSTANT)
        ++m_constantSerial;
    else
        m_keyDirty = true;
    return D3D_OK;
}

HRESULT GLDevice::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value)
{
    if (!value || sampler >= kSamplers || static_cast<UINT>(type) >= kSamplerStates)
        return D3DERR_INVALIDCALL;
    *value = m_samplerStates[sampler][type];
    return D3D_OK;
}

HRESULT GLDevice::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    if (sampler >= kSamplers || static_cast<UINT>(type) >= kSamplerStates)
        return D3DERR_INVALIDCALL;
    m_samplerStates[sampler][type] = value;
    return D3D_OK;
}

void GLDevice::BuildFixedKey(FixedFunctionKey& key) const
{
    std::memset(&key, 0, sizeof key);
    const auto& rs = m_renderStates;
    const std::vector<D3DVERTEXELEMENT9>* elements = CurrentElements();
    uint8_t texSizes[8] = {};
    if (elements) {
        for (const D3DVERTEXELEMENT9& e : *elements) {
            if (e.Stream == 0xFF)
                break;
            if (e.Usage == D3DDECLUSAGE_POSITIONT)
                key.PreTransformed = 1;
            else if (e.Usage == D3DDECLUSAGE_NORMAL && e.UsageIndex == 0)
                key.HasNormal = 1;
            else if (e.Usage == D3DDECLUSAGE_COLOR && e.UsageIndex == 0)
                key.HasDiffuse = 1;
            else if (e.Usage == D3DDECLUSAGE_COLOR && e.UsageIndex == 1)
                key.HasSpecular = 1;
            else if (e.Usage == D3DDECLUSAGE_TEXCOORD && e.UsageIndex < 8) {
                AttribFormat fmt{};
                if (GetAttribFormat(e.Type, fmt))
                    texSizes[e.UsageIndex] = static_cast<uint8_t>(fmt.Size == GL_BGRA ? 4 : fmt.Size);
            }
        }
    }
    key.Lighting = rs[D3DRS_LIGHTING] && !key.PreTransformed;
    key.NormalizeNormals = rs[D3DRS_NORMALIZENORMALS] != 0;
    key.LocalViewer = rs[D3DRS_LOCALVIEWER] != 0;
    key.SpecularEnable = rs[D3DRS_SPECULARENABLE] != 0;
    auto source = [&](DWORD value) -> uint8_t {
        // Without COLORVERTEX, or without the vertex colour named, the material supplies it.
        if (!rs[D3DRS_COLORVERTEX])
            return D3DMCS_MATERIAL;
        if (value == D3DMCS_COLOR1 && !key.HasDiffuse)
            return D3DMCS_MATERIAL;
        if (value == D3DMCS_COLOR2 && !key.HasSpecular)
            return D3DMCS_MATERIAL;
        return static_cast<uint8_t>(value);
    };
    if (key.Lighting) {
        key.DiffuseSource = source(rs[D3DRS_DIFFUSEMATERIALSOURCE]);
        key.AmbientSource = source(rs[D3DRS_AMBIENTMATERIALSOURCE]);
        key.SpecularSource = source(rs[D3DRS_SPECULARMATERIALSOURCE]);
        key.EmissiveSource = source(rs[D3DRS_EMISSIVEMATERIALSOURCE]);
        int n = 0;
        for (const auto& entry : m_lights)
            if (entry.second.Enabled && n < 8)
                key.LightTypes[n++] = static_cast<uint8_t>(entry.second.Value.Type);
    }
    if (rs[D3DRS_FOGENABLE]) {
        if (rs[D3DRS_FOGTABLEMODE] != D3DFOG_NONE && !key.PreTransformed) {
            key.FogMode = static_cast<uint8_t>(rs[D3DRS_FOGTABLEMODE]);
            key.FogTable = 1;
            key.FogUseZ = m_transforms[D3DTS_PROJECTION]._34 == 0.f;
        } else if (rs[D3DRS_FOGVERTEXMODE] != D3DFOG_NONE && !key.PreTransformed) {
            key.FogMode = static_cast<uint8_t>(rs[D3DRS_FOGVERTEXMODE]);
            key.FogRange = rs[D3DRS_RANGEFOGENABLE] != 0;
        } else {
            // No fog formula: the vertex's specular alpha is the fog factor.
            key.FogMode = D3DFOG_LINEAR;
            key.FogFromSpecular = 1;
        }
    }
    if (rs[D3DRS_ALPHATESTENABLE])
        key.AlphaFunc = static_cast<uint8_t>(rs[D3DRS_ALPHAFUNC]);
    key.ClipPlanes = static_cast<uint8_t>(rs[D3DRS_CLIPPLANEENABLE] & 0x3F);
    key.Flat = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    for (UINT i = 0; i < kStages; ++i) {
        const auto& ts = m_stageStates[i];
        FixedStageKey& st = key.Stages[i];
        st.ColorOp = static_cast<uint8_t>(ts[D3DTSS_COLOROP]);
        if (st.ColorOp == D3DTOP_DISABLE)
            break;
        st.ColorArg0 = static_cast<uint8_t>(ts[D3DTSS_COLORARG0]);
        st.ColorArg1 = static_cast<uint8_t>(ts[D3DTSS_COLORARG1]);
        st.ColorArg2 = static_cast<uint8_t>(ts[D3DTSS_COLORARG2]);
        st.AlphaOp = static_cast<uint8_t>(ts[D3DTSS_ALPHAOP]);
        st.AlphaArg0 = static_cast<uint8_t>(ts[D3DTSS_ALPHAARG0]);
        st.AlphaArg1 = static_cast<uint8_t>(ts[D3DTSS_ALPHAARG1]);
        st.AlphaArg2 = static_cast<uint8_t>(ts[D3DTSS_ALPHAARG2]);
        st.ResultTemp = ts[D3DTSS_RESULTARG] == D3DTA_TEMP;
        if (const GLTextureStore* t = m_textures[i] ? AsTextureStore(m_textures[i]) : nullptr)
            st.Texture = t->Target == GL_TEXTURE_CUBE_MAP ? 2 : 1;
        st.TexGen = static_cast<uint8_t>(ts[D3DTSS_TEXCOORDINDEX] >> 16);
        st.TexIndex = static_cast<uint8_t>(ts[D3DTSS_TEXCOORDINDEX] & 7);
        const DWORD ttff = ts[D3DTSS_TEXTURETRANSFORMFLAGS];
        st.TransformCount = key.PreTransformed ? 0 : static_cast<uint8_t>(ttff & 0xFF);
        st.InputSize = texSizes[st.TexIndex];
        st.Projected = (ttff & D3DTTFF_PROJECTED) != 0;
        // The divisor is the last component the transform yields, or the last one given.
        const uint8_t components = st.TransformCount ? st.TransformCount : st.InputSize;
        st.Divisor = components > 1 ? static_cast<uint8_t>(components - 1) : 0;
    }
}

HRESULT GLDevice::ValidateDevice(DWORD* passes)
{
    if (passes)
        *passes = 0;
    if (!m_pixelShader) {
        FixedFunctionKey key;
        BuildFixedKey(key);
        const HRESULT hr = ValidateFixedStages(key);
        if (FAILED(hr))
            return hr;
    }
    if (!m_vertexShader &&
        (m_renderStates[D3DRS_VERTEXBLEND] != D3DVBF_DISABLE || m_renderStates[D3DRS_INDEXEDVERTEXBLENDENABLE]))
        return D3DERR_CONFLICTINGRENDERSTATE;
    if (m_renderStates[D3DRS_POINTSPRITEENABLE] || m_renderStates[D3DRS_ZENABLE] == D3DZB_USEW)
        return D3DERR_CONFLICTINGRENDERSTATE;
    if (passes)
        *passes = 1;
    return D3D_OK;
}

// ---- Draws --------------------------------------------------------------------------------------

const std::vector<D3DVERTEXELEMENT9>* GLDevice::CurrentElements() const
{
    if (m_declaration)
        return &static_cast<GLVertexDeclaration*>(m_declaration)->Elements;
    auto it = m_fvfElements.find(m_fvf);
    return it == m_fvfElements.end() ? nullptr : &it->second;
}

HRESULT GLDevice::CheckDraw(D3DPRIMITIVETYPE type, UINT count) const
{
    if (!m_inScene || count == 0 || VertexCount(type, count) == 0)
        return D3DERR_INVALIDCALL;
    if (!CurrentElements())
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

void GLDevice::ApplyRasterState()
{
    if (!m_rasterDirty)
        return;
    m_rasterDirty = false;
    const auto& rs = m_renderStates;
    f.Viewport(static_cast<GLint>(m_viewport.X), static_cast<GLint>(m_viewport.Y),
               static_cast<GLsizei>(m_viewport.Width), static_cast<GLsizei>(m_viewport.Height));
    f.DepthRange(m_viewport.MinZ, m_viewport.MaxZ);
    if (rs[D3DRS_SCISSORTESTENABLE]) {
        f.Enable(GL_SCISSOR_TEST);
        f.Scissor(m_scissor.left, m_scissor.top, std::max<LONG>(0, m_scissor.right - m_scissor.left),
                  std::max<LONG>(0, m_scissor.bottom - m_scissor.top));
    } else {
        f.Disable(GL_SCISSOR_TEST);
    }
    if (rs[D3DRS_ZENABLE] && m_depthStencil) {
        f.Enable(GL_DEPTH_TEST);
        f.DepthFunc(CompareFunc(rs[D3DRS_ZFUNC]));
    } else {
        f.Disable(GL_DEPTH_TEST);
    }
    f.DepthMask(rs[D3DRS_ZWRITEENABLE] && m_depthStencil ? GL_TRUE : GL_FALSE);
    const float bias = BitsFloat(rs[D3DRS_DEPTHBIAS]), slope = BitsFloat(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
    if (bias != 0.f || slope != 0.f) {
        f.Enable(GL_POLYGON_OFFSET_FILL);
        f.Enable(GL_POLYGON_OFFSET_LINE);
        f.Enable(GL_POLYGON_OFFSET_POINT);
        // Direct3D's bias is in depth units; GL's in steps of the 24-bit buffer.
        f.PolygonOffset(slope, bias * 16777216.f);
    } else {
        f.Disable(GL_POLYGON_OFFSET_FILL);
        f.Disable(GL_POLYGON_OFFSET_LINE);
        f.Disable(GL_POLYGON_OFFSET_POINT);
    }
    if (rs[D3DRS_ALPHABLENDENABLE]) {
        f.Enable(GL_BLEND);
        DWORD src = rs[D3DRS_SRCBLEND], dst = rs[D3DRS_DESTBLEND];
        if (src == D3DBLEND_BOTHSRCALPHA) {
            src = D3DBLEND_SRCALPHA;
            dst = D3DBLEND_INVSRCALPHA;
        } else if (src == D3DBLEND_BOTHINVSRCALPHA) {
            src = D3DBLEND_INVSRCALPHA;
            dst = D3DBLEND_SRCALPHA;
        }
        DWORD srcA = src, dstA = dst, opA = rs[D3DRS_BLENDOP];
        if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
            srcA = rs[D3DRS_SRCBLENDALPHA];
            dstA = rs[D3DRS_DESTBLENDALPHA];
            opA = rs[D3DRS_BLENDOPALPHA];
        }
        f.BlendFuncSeparate(BlendFactor(src, false), BlendFactor(dst, false), BlendFactor(srcA, true),
                            BlendFactor(dstA, true));
        f.BlendEquationSeparate(BlendOp(rs[D3DRS_BLENDOP]), BlendOp(opA));
        float c[4];
        ColorFloats(rs[D3DRS_BLENDFACTOR], c);
        f.BlendColor(c[0], c[1], c[2], c[3]);
    } else {
        f.Disable(GL_BLEND);
    }
    const DWORD mask = rs[D3DRS_COLORWRITEENABLE];
    f.ColorMask(mask & 1 ? GL_TRUE : GL_FALSE, mask & 2 ? GL_TRUE : GL_FALSE, mask & 4 ? GL_TRUE : GL_FALSE,
                mask & 8 ? GL_TRUE : GL_FALSE);
    // Direct3D's clockwise front faces are GL's counter-clockwise ones in this framebuffer.
    switch (rs[D3DRS_CULLMODE]) {
    case D3DCULL_CW:
        f.Enable(GL_CULL_FACE);
        f.CullFace(GL_FRONT);
        break;
    case D3DCULL_CCW:
        f.Enable(GL_CULL_FACE);
        f.CullFace(GL_BACK);
        break;
    default: f.Disable(GL_CULL_FACE); break;
    }
    if (rs[D3DRS_STENCILENABLE] && m_depthStencil) {
        f.Enable(GL_STENCIL_TEST);
        const GLint ref = static_cast<GLint>(rs[D3DRS_STENCILREF] & 0xFF);
        const GLuint readMask = rs[D3DRS_STENCILMASK] & 0xFF;
        f.StencilFuncSeparate(GL_FRONT, CompareFunc(rs[D3DRS_STENCILFUNC]), ref, readMask);
        f.StencilOpSeparate(GL_FRONT, StencilOp(rs[D3DRS_STENCILFAIL]), StencilOp(rs[D3DRS_STENCILZFAIL]),
                            StencilOp(rs[D3DRS_STENCILPASS]));
        if (rs[D3DRS_TWOSIDEDSTENCILMODE]) {
            f.StencilFuncSeparate(GL_BACK, CompareFunc(rs[D3DRS_CCW_STENCILFUNC]), ref, readMask);
            f.StencilOpSeparate(GL_BACK, StencilOp(rs[D3DRS_CCW_STENCILFAIL]), StencilOp(rs[D3DRS_CCW_STENCILZFAIL]),
                                StencilOp(rs[D3DRS_CCW_STENCILPASS]));
        } else {
            f.StencilFuncSeparate(GL_BACK, CompareFunc(rs[D3DRS_STENCILFUNC]), ref, readMask);
            f.StencilOpSeparate(GL_BACK, StencilOp(rs[D3DRS_STENCILFAIL]), StencilOp(rs[D3DRS_STENCILZFAIL]),
                                StencilOp(rs[D3DRS_STENCILPASS]));
        }
        f.StencilMask(rs[D3DRS_STENCILWRITEMASK] & 0xFF);
    } else {
        f.Disable(GL_STENCIL_TEST);
    }
    f.PolygonMode(GL_FRONT_AND_BACK, rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                                     : rs[D3DRS_FILLMODE] == D3DFILL_POINT   ? GL_POINT
                                                                             : GL_FILL);
    f.PointSize(std::clamp(BitsFloat(rs[D3DRS_POINTSIZE]), 1.f, 64.f));
    for (int i = 0; i < 6; ++i) {
        if (rs[D3DRS_CLIPPLANEENABLE] & (1u << i))
            f.Enable(GL_CLIP_DISTANCE0 + i);
        else
            f.Disable(GL_CLIP_DISTANCE0 + i);
    }
}

GLuint GLDevice::Link(const std::string& vs, const std::string& fs,
                      std::string* error)
{
    auto compile = [&](GLenum type, const std::string& source) -> GLuint {
        const GLuint shader = f.CreateShader(type);
        const char* text = source.c_str();
        f.ShaderSource(shader, 1, &text, nullptr);
        f.CompileShader(shader);
        GLint ok = 0;
        f.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char log[2048] = {};
            f.GetShaderInfoLog(shader, sizeof log, nullptr, log);
            if (error)
                *error = log;
            f.DeleteShader(shader);
            return 0;
        }
        return shader;
    };
    const GLuint v = compile(GL_VERTEX_SHADER, vs);
    if (!v)
        return 0;
    const GLuint p = compile(GL_FRAGMENT_SHADER, fs);
    if (!p) {
        f.DeleteShader(v);
        return 0;
    }
    const GLuint program = f.CreateProgram();
    f.AttachShader(program, v);
    f.AttachShader(program, p);
    f.LinkProgram(program);
    f.DeleteShader(v);
    f.DeleteShader(p);
    GLint ok = 0;
    f.GetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        f.GetProgramInfoLog(program, sizeof log, nullptr, log);
        if (error)
            *error = log;
        f.DeleteProgram(program);
        return 0;
    }
    return program;
}

void GLDevice::RefreshFixedKey()
{
    if (m_keyDirty) {
        BuildFixedKey(m_key);
        m_keyBytes.assign(reinterpret_cast<const char*>(&m_key), sizeof m_key);
        m_keyDirty = false;
        m_currentProgram = nullptr;
    }
}

void GLDevice::SetStageSamplers(GLuint program)
{
    for (int s = 0; s < 8; ++s) {
        char sampler[16];
        std::snprintf(sampler, sizeof sampler, "S%d", s);
        const GLint loc = f.GetUniformLocation(program, sampler);
        if (loc >= 0)
            f.Uniform1i(loc, s);
    }
}

void GLDevice::SetShaderSamplers(GLuint program, const shadercompiler::CompiledShader& pixel)
{
    // Pixel samplers take the texture unit of their register.
    for (const shadercompiler::ConstantDesc& c : pixel.constants) {
        if (c.set != shadercompiler::RegisterSet::Sampler || c.registerIndex >= kSamplers)
            continue;
        const GLint loc = f.GetUniformLocation(program, c.glslName.c_str());
        if (loc >= 0)
            f.Uniform1i(loc, static_cast<GLint>(c.registerIndex));
    }
}

GLDevice::Program* GLDevice::FixedProgram()
{
    RefreshFixedKey();
    if (m_currentProgram && !m_currentProgrammable)
        return m_currentProgram;
    auto it = m_fixedPrograms.find(m_keyBytes);
    if (it == m_fixedPrograms.end()) {
        if (FAILED(ValidateFixedStages(m_key)))
            return nullptr;
        std::string error;
        const GLuint name = Link(GenerateFixedVertexShader(m_key), GenerateFixedFragmentShader(m_key), &error);
        if (!name) {
            LogPrintf(g_Log, "FAILED to build a fixed-function program: %s\n", error.c_str());
            return nullptr;
        }
        Program program;
        program.Name = name;
        program.Locations.resize(kFixedUniformCount);
        for (int i = 0; i < kFixedUniformCount; ++i)
            program.Locations[i] = f.GetUniformLocation(name, kFixedUniformNames[i]);
        f.UseProgram(name);
        SetStageSamplers(name);
        it = m_fixedPrograms.emplace(m_keyBytes, std::move(program)).first;
    }
    m_currentProgram = &it->second;
    m_currentProgrammable = false;
    f.UseProgram(m_currentProgram->Name);
    return m_currentProgram;
}

GLDevice::Program* GLDevice::ShaderProgram()
{
    auto* vs = static_cast<GLShader<IDirect3DVertexShader9>*>(m_vertexShader);
    auto* ps = static_cast<GLShader<IDirect3DPixelShader9>*>(m_pixelShader);
    if (!vs || !ps)
        return nullptr;
    const uint64_t key = (static_cast<uint64_t>(vs->Id) << 32) | ps->Id;
    auto it = m_shaderPrograms.find(key);
    if (it == m_shaderPrograms.end()) {
        std::string error;
        const GLuint name = Link(WrapShader(shadercompiler::VertexGlslFor(*vs->Compiled, *ps->Compiled), true),
                                 WrapShader(ps->Compiled->glsl, false), &error);
        Program program;
        program.Name = name;
        if (!name) {
            LogPrintf(g_Log, "FAILED to link shaders: %s\n", error.c_str());
        } else {
            program.Locations.resize(kShaderUniformCount);
            for (int i = 0; i < kShaderUniformCount; ++i)
                program.Locations[i] = f.GetUniformLocation(name, kShaderUniformNames[i]);
            f.UseProgram(name);
            const std::pair<const shadercompiler::CompiledShader*, GLuint> stages[] = {
                {vs->Compiled.get(), kVertexRegisterBinding}, {ps->Compiled.get(), kPixelRegisterBinding}};
            for (const auto& [stage, binding] : stages) {
                const GLuint block = f.GetUniformBlockIndex(name, stage->blockName.c_str());
                if (block != GL_INVALID_INDEX)
                    f.UniformBlockBinding(name, block, binding);
            }
            // Vertex texture sampling is not offered, so vertex samplers are left unset.
            SetShaderSamplers(name, *ps->Compiled);
        }
        it = m_shaderPrograms.emplace(key, std::move(program)).first;
    }
    if (!it->second.Name)
        return nullptr;
    m_currentProgram = &it->second;
    m_currentProgrammable = true;
    f.UseProgram(m_currentProgram->Name);
    return m_currentProgram;
}

GLDevice::Program* GLDevice::MixedProgram()
{
    auto* vs = static_cast<GLShader<IDirect3DVertexShader9>*>(m_vertexShader);
    auto* ps = static_cast<GLShader<IDirect3DPixelShader9>*>(m_pixelShader);
    RefreshFixedKey();
    if (m_currentProgram && !m_currentProgrammable)
        return m_currentProgram;
    // Only the fixed-function stage's part of the key changes its code, but the whole key is cheap.
    const uint32_t id = vs ? vs->Id : ps->Id;
    std::string key = m_keyBytes;
    key.append(reinterpret_cast<const char*>(&id), sizeof id);
    key.push_back(vs ? 'v' : 'p');
    auto it = m_mixedPrograms.find(key);
    if (it == m_mixedPrograms.end()) {
        std::string error;
        GLuint name = 0;
        if (vs) {
            if (FAILED(ValidateFixedStages(m_key)))
                return nullptr;
            // The vertex shader is completed with (0, 0, 0, 1) for what the fixed stage reads and it
            // does not write, as with a pixel shader.
            shadercompiler::CompiledShader reader;
            reader.stage = shadercompiler::ShaderStage::Pixel;
            for (const std::string& varying : FixedFragmentVaryings(m_key)) {
                shadercompiler::ShaderIo in;
                shadercompiler::ParseSemantic(std::string_view(varying).substr(5), in.semantic);
                in.glslName = varying;
                reader.inputs.push_back(in);
            }
            name = Link(WrapShader(shadercompiler::VertexGlslFor(*vs->Compiled, reader), true),
                        GenerateFixedFragmentShader(m_key, true), &error);
        } else {
            std::vector<std::string> varyings;
            for (const shadercompiler::ShaderIo& in : ps->Compiled->inputs)
                if (in.glslName.rfind("vary_", 0) == 0)
                    varyings.push_back(in.glslName);
            name = Link(GenerateFixedVertexShader(m_key, varyings), WrapShader(ps->Compiled->glsl, false), &error);
        }
        Program program;
        program.Name = name;
        if (!name) {
            LogPrintf(g_Log, "FAILED to link a shader with the fixed-function stage: %s\n", error.c_str());
        } else {
            program.Locations.resize(kFixedUniformCount);
            for (int i = 0; i < kFixedUniformCount; ++i)
                program.Locations[i] = f.GetUniformLocation(name, kFixedUniformNames[i]);
            f.UseProgram(name);
            const shadercompiler::CompiledShader& stage = vs ? *vs->Compiled : *ps->Compiled;
            const GLuint block = f.GetUniformBlockIndex(name, stage.blockName.c_str());
            if (block != GL_INVALID_INDEX)
                f.UniformBlockBinding(name, block, vs ? kVertexRegisterBinding : kPixelRegisterBinding);
            if (vs) {
                SetStageSamplers(name);
            } else {
                SetShaderSamplers(name, *ps->Compiled);
            }
        }
        it = m_mixedPrograms.emplace(key, std::move(program)).first;
    }
    if (!it->second.Name)
        return nullptr;
    m_currentProgram = &it->second;
    m_currentProgrammable = false;  // fixed-function uniforms, uPosFixup among them
    f.UseProgram(m_currentProgram->Name);
    return m_currentProgram;
}

std::array<std::array<float, 4>, 6> GLDevice::EnabledClipPlanes() const
{
    // A disabled plane is sent as zero: llvmpipe clips on every distance the shader writes.
    std::array<std::array<float, 4>, 6> planes{};
    for (int i = 0; i < 6; ++i)
        if (m_renderStates[D3DRS_CLIPPLANEENABLE] & (1u << i))
            planes[i] = m_clipPlanes[i];
    return planes;
}

void GLDevice::UploadFixedConstants(Program& program)
{
    if (program.Serial == m_constantSerial && program.WorldSerial == m_worldSerial)
        return;
    const auto& L = program.Locations;
    auto matrix = [&](int u, const D3DMATRIX& m) {
        if (L[u] >= 0)
            f.UniformMatrix4fv(L[u], 1, GL_FALSE, &m._11);
    };
    const bool worldOnly = program.Serial == m_constantSerial;
    program.Serial = m_constantSerial;
    program.WorldSerial = m_worldSerial;
    if (worldOnly) {
        const D3DMATRIX worldView = Multiply(m_transforms[D3DTS_WORLD], m_transforms[D3DTS_VIEW]);
        matrix(uWorld, m_transforms[D3DTS_WORLD]);
        matrix(uWorldView, worldView);
        matrix(uNormalMatrix, NormalMatrix(worldView));
        return;
    }
    auto vec4 = [&](int u, const float* v, int count = 1) {
        if (L[u] >= 0)
            f.Uniform4fv(L[u], count, v);
    };
    const D3DMATRIX& world = m_transforms[D3DTS_WORLD];
    const D3DMATRIX& view = m_transforms[D3DTS_VIEW];
    const D3DMATRIX worldView = Multiply(world, view);
    matrix(uWorld, world);
    matrix(uView, view);
    matrix(uProj, m_transforms[D3DTS_PROJECTION]);
    matrix(uWorldView, worldView);
    matrix(uNormalMatrix, NormalMatrix(worldView));
    if (L[uTexMatrix] >= 0)
        f.UniformMatrix4fv(L[uTexMatrix], 8, GL_FALSE, &m_transforms[D3DTS_TEXTURE0]._11);
    const float viewport[4] = {static_cast<float>(m_viewport.X), static_cast<float>(m_viewport.Y),
                               static_cast<float>(m_viewport.Width), static_cast<float>(m_viewport.Height)};
    vec4(uViewportPT, viewport);
    UpdateViewportUniforms();
    vec4(uClipPlane, EnabledClipPlanes()[0].data(), 6);
    vec4(uMatDiffuse, &m_material.Diffuse.r);
    vec4(uMatAmbient, &m_material.Ambient.r);
    vec4(uMatSpecular, &m_material.Specular.r);
    vec4(uMatEmissive, &m_material.Emissive.r);
    if (L[uMatPower] >= 0)
        f.Uniform1f(L[uMatPower], m_material.Power);
    float ambient[4];
    ColorFloats(m_renderStates[D3DRS_AMBIENT], ambient);
    vec4(uGlobalAmbient, ambient);
    if (m_key.Lighting) {
        float diffuse[32] = {}, specular[32] = {}, amb[32] = {}, position[32] = {}, direction[32] = {},
              attenuation[32] = {}, spot[32] = {};
        int n = 0;
        for (const auto& entry : m_lights) {
            if (!entry.second.Enabled || n >= 8)
                continue;
            const D3DLIGHT9& l = entry.second.Value;
            std::memcpy(diffuse + n * 4, &l.Diffuse, 16);
            std::memcpy(specular + n * 4, &l.Specular, 16);
            std::memcpy(amb + n * 4, &l.Ambient, 16);
            // Lights are given in world space; lighting runs in camera space.
            const float p[3] = {l.Position.x, l.Position.y, l.Position.z};
            const float d[3] = {l.Direction.x, l.Direction.y, l.Direction.z};
            for (int j = 0; j < 3; ++j) {
                position[n * 4 + j] = p[0] * view.m[0][j] + p[1] * view.m[1][j] + p[2] * view.m[2][j] + view.m[3][j];
                direction[n * 4 + j] = d[0] * view.m[0][j] + d[1] * view.m[1][j] + d[2] * view.m[2][j];
            }
            position[n * 4 + 3] = l.Range > 0.f ? l.Range : 3.4e38f;
            attenuation[n * 4 + 0] = l.Attenuation0;
            attenuation[n * 4 + 1] = l.Attenuation1;
            attenuation[n * 4 + 2] = l.Attenuation2;
            attenuation[n * 4 + 3] = l.Falloff;
            spot[n * 4 + 0] = std::cos(l.Theta / 2.f);
            spot[n * 4 + 1] = std::cos(l.Phi / 2.f);
            ++n;
        }
        vec4(uLightDiffuse, diffuse, 8);
        vec4(uLightSpecular, specular, 8);
        vec4(uLightAmbient, amb, 8);
        vec4(uLightPosition, position, 8);
        vec4(uLightDirection, direction, 8);
        vec4(uLightAttenuation, attenuation, 8);
        vec4(uLightSpot, spot, 8);
    }
    const float fog[4] = {BitsFloat(m_renderStates[D3DRS_FOGSTART]), BitsFloat(m_renderStates[D3DRS_FOGEND]),
                          BitsFloat(m_renderStates[D3DRS_FOGDENSITY]), 0.f};
    vec4(uFogParams, fog);
    float color[4];
    ColorFloats(m_renderStates[D3DRS_TEXTUREFACTOR], color);
    vec4(uTextureFactor, color);
    float constants[32];
    for (int i = 0; i < 8; ++i)
        ColorFloats(m_stageStates[i][D3DTSS_CONSTANT], constants + i * 4);
    vec4(uStageConstant, constants, 8);
    ColorFloats(m_renderStates[D3DRS_FOGCOLOR], color);
    vec4(uFogColor, color);
    if (L[uAlphaRef] >= 0)
        f.Uniform1f(L[uAlphaRef], static_cast<float>(m_renderStates[D3DRS_ALPHAREF] & 0xFF));
}

void GLDevice::UpdateViewportUniforms()
{
    // Half a pixel of the viewport in clip units (Direct3D's pixel centres sit on integers).
    const GLint location = m_currentProgram->Locations[m_currentProgrammable ? int{sPosFixup} : int{uPosFixup}];
    if (location >= 0) {
        const float fixup[2] = {1.f / static_cast<float>(m_viewport.Width), 1.f / static_cast<float>(m_viewport.Height)};
        f.Uniform2fv(location, 1, fixup);
    }
}

void GLDevice::UploadRegisterFile(GLuint buffer, const std::vector<float>& floats, const std::vector<int>& ints,
                                  const std::vector<BOOL>& bools)
{
    namespace sc = shadercompiler;
    // Every block a translated shader declares fits in kRegisterFileSize; unset registers read zero.
    m_registerBytes.assign(sc::kRegisterFileSize, 0);
    std::memcpy(m_registerBytes.data() + sc::kFloatRegistersOffset, floats.data(),
                std::min<size_t>(floats.size(), sc::kFloatRegisterCount * 4) * sizeof(float));
    std::memcpy(m_registerBytes.data() + sc::kIntRegistersOffset, ints.data(),
                std::min<size_t>(ints.size(), sc::kIntRegisterCount * 4) * sizeof(int));
    for (size_t b = 0; b < std::min<size_t>(bools.size(), sc::kBoolRegisterCount); ++b) {
        const uint32_t bit = bools[b] ? 1u : 0u;
        std::memcpy(m_registerBytes.data() + sc::kBoolRegistersOffset + b * 16, &bit, sizeof bit);
    }
    f.BindBuffer(GL_UNIFORM_BUFFER, buffer);
    f.BufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(m_registerBytes.size()), m_registerBytes.data(),
                 GL_DYNAMIC_DRAW);
}

void GLDevice::UploadShaderConstants(Program& program)
{
    UploadRegisterFiles();
    if (program.Serial == m_constantSerial)
        return;
    program.Serial = m_constantSerial;
    const auto& L = program.Locations;
    UpdateViewportUniforms();
    if (L[sClipPlane] >= 0)
        f.Uniform4fv(L[sClipPlane], 6, EnabledClipPlanes()[0].data());
}

void GLDevice::UploadRegisterFiles()
{
    f.BindBufferBase(GL_UNIFORM_BUFFER, kVertexRegisterBinding, m_registerBuffers[0]);
    f.BindBufferBase(GL_UNIFORM_BUFFER, kPixelRegisterBinding, m_registerBuffers[1]);
    if (m_registerSerial != m_constantSerial) {
        m_registerSerial = m_constantSerial;
        UploadRegisterFile(m_registerBuffers[0], m_vsConstF, m_vsConstI, m_vsConstB);
        UploadRegisterFile(m_registerBuffers[1], m_psConstF, m_psConstI, m_psConstB);
    }
}

void GLDevice::BindTextures(bool programmable)
{
    const UINT units = programmable ? kSamplers : kStages;
    for (UINT unit = 0; unit < units; ++unit) {
        GLTextureStore* t = m_textures[unit] ? AsTextureStore(m_textures[unit]) : nullptr;
        if (!t)
            continue;
        if (m_boundTextures[unit] != t->Name || m_boundTargets[unit] != t->Target) {
            f.ActiveTexture(GL_TEXTURE0 + unit);
            f.BindTexture(t->Target, t->Name);
            m_boundTextures[unit] = t->Name;
            m_boundTargets[unit] = t->Target;
        }
        const auto& ss = m_samplerStates[unit];
        if (t->AppliedValid && std::equal(ss.begin(), ss.end(), t->Applied.begin()) )
            continue;
        f.ActiveTexture(GL_TEXTURE0 + unit);
        const bool mips = ss[D3DSAMP_MIPFILTER] != D3DTEXF_NONE && t->LevelCount > 1;
        const bool linearMin = ss[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
        GLenum minFilter = linearMin ? GL_LINEAR : GL_NEAREST;
        if (mips) {
            const bool linearMip = ss[D3DSAMP_MIPFILTER] >= D3DTEXF_LINEAR;
            minFilter = linearMin ? (linearMip ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                                  : (linearMip ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
        }
        f.TexParameteri(t->Target, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
        f.TexParameteri(t->Target, GL_TEXTURE_MAG_FILTER, ss[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
        f.TexParameteri(t->Target, GL_TEXTURE_WRAP_S, static_cast<GLint>(AddressMode(ss[D3DSAMP_ADDRESSU])));
        f.TexParameteri(t->Target, GL_TEXTURE_WRAP_T, static_cast<GLint>(AddressMode(ss[D3DSAMP_ADDRESSV])));
        f.TexParameteri(t->Target, GL_TEXTURE_WRAP_R, static_cast<GLint>(AddressMode(ss[D3DSAMP_ADDRESSW])));
        float border[4];
        ColorFloats(ss[D3DSAMP_BORDERCOLOR], border);
        f.TexParameterfv(t->Target, GL_TEXTURE_BORDER_COLOR, border);
        f.TexParameterf(t->Target, GL_TEXTURE_LOD_BIAS, BitsFloat(ss[D3DSAMP_MIPMAPLODBIAS]));
        const DWORD base = std::min<DWORD>(std::max<DWORD>(ss[D3DSAMP_MAXMIPLEVEL], t->Lod), t->LevelCount - 1);
        f.TexParameteri(t->Target, GL_TEXTURE_BASE_LEVEL, static_cast<GLint>(base));
        std::copy(ss.begin(), ss.end(), t->Applied.begin());
        t->AppliedValid = true;
    }
}

bool GLDevice::BindAttributes(const uint8_t* upVertices, UINT upStride)
{
    if (!m_attributesDirty && !upVertices)
        return true;
    m_attributesDirty = upVertices != nullptr;
    const std::vector<D3DVERTEXELEMENT9>* elements = CurrentElements();
    if (!elements)
        return false;
    // A vertex shader says where each usage goes; the fixed-function stage uses the common table.
    const auto* vs = static_cast<GLShader<IDirect3DVertexShader9>*>(m_vertexShader);
    uint32_t used = 0;
    for (const D3DVERTEXELEMENT9& e : *elements) {
        if (e.Stream == 0xFF)
            break;
        int location = AttributeLocation(e.Usage, e.UsageIndex);
        if (vs) {
            const shadercompiler::ShaderIo* in = vs->Compiled->FindInput(
                {static_cast<shadercompiler::Usage>(e.Usage), e.UsageIndex});
            location = in && in->location < 16 ? in->location : -1;
        }
        AttribFormat fmt{};
        if (location < 0 || (used & (1u << location)) || !GetAttribFormat(e.Type, fmt) || e.Stream >= kStreams)
            continue;
        GLuint buffer = 0;
        size_t offset = e.Offset;
        UINT stride = 0;
        if (upVertices) {
            if (e.Stream != 0)
                continue;
            buffer = m_upVertexBuffer;
            stride = upStride;
        } else {
            const Stream& s = m_streams[e.Stream];
            if (!s.Buffer)
                continue;
            buffer = static_cast<GLVertexBuffer*>(s.Buffer)->Name();
            offset += s.Offset;
            stride = s.Stride;
        }
        f.BindBuffer(GL_ARRAY_BUFFER, buffer);
        f.EnableVertexAttribArray(static_cast<GLuint>(location));
        f.VertexAttribPointer(static_cast<GLuint>(location), fmt.Size, fmt.Type, fmt.Normalized,
                              static_cast<GLsizei>(stride), reinterpret_cast<const void*>(offset));
        used |= 1u << location;
    }
    for (GLuint location = 0; location < 16; ++location) {
        if (used & (1u << location))
            continue;
        f.DisableVertexAttribArray(location);
        // Direct3D's values for what the vertex lacks: white diffuse, black specular.
        if (vs)
            f.VertexAttrib4f(location, 0.f, 0.f, 0.f, 1.f);
        else if (location == kAttrDiffuse)
            f.VertexAttrib4f(location, 1.f, 1.f, 1.f, 1.f);
        else if (location == kAttrSpecular)
            f.VertexAttrib4f(location, 0.f, 0.f, 0.f, 0.f);
        else
            f.VertexAttrib4f(location, 0.f, 0.f, 0.f, 1.f);
    }
    return true;
}

bool GLDevice::PrepareDraw(const uint8_t* upVertices, UINT upStride, INT)
{
    const auto& rs = m_renderStates;
    const bool programmable = m_vertexShader && m_pixelShader;
    const bool mixed = !programmable && (m_vertexShader || m_pixelShader);
    if ((!m_vertexShader && (rs[D3DRS_VERTEXBLEND] != D3DVBF_DISABLE || rs[D3DRS_INDEXEDVERTEXBLENDENABLE])) ||
        rs[D3DRS_POINTSPRITEENABLE] || rs[D3DRS_ZENABLE] == D3DZB_USEW) {
        if (!m_unsupportedLogged) {
            LogPrintf(g_Log, "FAILED to draw: the device state cannot be rendered (see ValidateDevice)\n");
            m_unsupportedLogged = true;
        }
        return false;
    }
    if (!BindTargets())
        return false;
    ApplyRasterState();
    Program* program = programmable ? ShaderProgram() : mixed ? MixedProgram() : FixedProgram();
    if (!program) {
        if (!m_unsupportedLogged) {
            LogPrintf(g_Log, "FAILED to draw: the device state cannot be rendered (see ValidateDevice)\n");
            m_unsupportedLogged = true;
        }
        return false;
    }
    if (programmable) {
        UploadShaderConstants(*program);
    } else {
        UploadFixedConstants(*program);
        if (mixed)
            UploadRegisterFiles();
    }
    BindTextures(m_pixelShader != nullptr);
    return BindAttributes(upVertices, upStride);
}

HRESULT GLDevice::DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count)
{
    const HRESULT hr = CheckDraw(type, count);
    if (FAILED(hr))
        return hr;
    if (PrepareDraw(nullptr, 0, 0))
        f.DrawArrays(PrimitiveMode(type), static_cast<GLint>(start), static_cast<GLsizei>(VertexCount(type, count)));
    return D3D_OK;
}

HRESULT GLDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT, UINT, UINT startIndex, UINT count)
{
    HRESULT hr = CheckDraw(type, count);
    if (FAILED(hr))
        return hr;
    if (!m_indices)
        return D3DERR_INVALIDCALL;
    auto* ib = static_cast<GLIndexBuffer*>(m_indices);
    const bool wide = ib->Description().Format == D3DFMT_INDEX32;
    if (PrepareDraw(nullptr, 0, baseVertex)) {
        if (m_boundIndexBuffer != ib->Name()) {
            f.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib->Name());
            m_boundIndexBuffer = ib->Name();
        }
        const size_t offset = static_cast<size_t>(startIndex) * (wide ? 4 : 2);
        f.DrawElementsBaseVertex(PrimitiveMode(type), static_cast<GLsizei>(VertexCount(type, count)),
                                 wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(offset),
                                 baseVertex);
    }
    return D3D_OK;
}

HRESULT GLDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* vertices, UINT stride)
{
    HRESULT hr = CheckDraw(type, count);
    if (FAILED(hr) || !vertices || stride == 0)
        return FAILED(hr) ? hr : D3DERR_INVALIDCALL;
    // As Direct3D: the call leaves stream 0 and the indices unset.
    Replace<IDirect3DVertexBuffer9>(m_streams[0].Buffer, nullptr);
    m_streams[0] = {};
    const UINT vertexCount = VertexCount(type, count);
    f.BindBuffer(GL_ARRAY_BUFFER, m_upVertexBuffer);
    f.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertexCount) * stride, vertices, GL_STREAM_DRAW);
    if (PrepareDraw(static_cast<const uint8_t*>(vertices), stride, 0))
        f.DrawArrays(PrimitiveMode(type), 0, static_cast<GLsizei>(vertexCount));
    m_attributesDirty = true;
    return D3D_OK;
}

HRESULT GLDevice::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT count,
                                         const void* indices, D3DFORMAT indexFormat, const void* vertices, UINT stride)
{
    HRESULT hr = CheckDraw(type, count);
    if (FAILED(hr) || !vertices || !indices || stride == 0 ||
        (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32))
        return FAILED(hr) ? hr : D3DERR_INVALIDCALL;
    Replace<IDirect3DVertexBuffer9>(m_streams[0].Buffer, nullptr);
    m_streams[0] = {};
    Replace<IDirect3DIndexBuffer9>(m_indices, nullptr);
    const UINT indexCount = VertexCount(type, count);
    const size_t indexSize = indexFormat == D3DFMT_INDEX32 ? 4 : 2;
    f.BindBuffer(GL_ARRAY_BUFFER, m_upVertexBuffer);
    f.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(minIndex + numVertices) * stride, vertices, GL_STREAM_DRAW);
    if (PrepareDraw(static_cast<const uint8_t*>(vertices), stride, 0)) {
        f.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_upIndexBuffer);
        m_boundIndexBuffer = m_upIndexBuffer;
        f.BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indexCount * indexSize), indices, GL_STREAM_DRAW);
        f.DrawElementsBaseVertex(PrimitiveMode(type), static_cast<GLsizei>(indexCount),
                                 indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, nullptr, 0);
    }
    m_attributesDirty = true;
    return D3D_OK;
}

HRESULT GLDevice::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** out)
{
    if (!elements || !out)
        return D3DERR_INVALIDCALL;
    std::vector<D3DVERTEXELEMENT9> list;
    for (UINT i = 0; i < MAXD3DDECLLENGTH; ++i) {
        list.push_back(elements[i]);
        if (elements[i].Stream == 0xFF)
            break;
        AttribFormat fmt{};
        if (!GetAttribFormat(elements[i].Type, fmt) && elements[i].Type != D3DDECLTYPE_UNUSED)
            return D3DERR_INVALIDCALL;
    }
    if (list.back().Stream != 0xFF)
        return D3DERR_INVALIDCALL;
    *out = new GLVertexDeclaration(this, std::move(list));
    return D3D_OK;
}

HRESULT GLDevice::SetVertexDeclaration(IDirect3DVertexDeclaration9* decl)
{
    if (decl && !dynamic_cast<GLVertexDeclaration*>(decl))
        return D3DERR_INVALIDCALL;
    Replace(m_declaration, decl);
    m_fvf = decl ? static_cast<GLVertexDeclaration*>(decl)->Fvf : 0;
    m_keyDirty = m_attributesDirty = true;
    return D3D_OK;
}

HRESULT GLDevice::GetVertexDeclaration(IDirect3DVertexDeclaration9** out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = m_declaration;
    if (*out)
        (*out)->AddRef();
    return D3D_OK;
}

HRESULT GLDevice::SetFVF(DWORD fvf)
{
    if (m_fvfElements.find(fvf) == m_fvfElements.end()) {
        std::vector<D3DVERTEXELEMENT9> elements = DeclarationFromFvf(fvf);
        if (elements.empty())
            return D3DERR_INVALIDCALL;
        m_fvfElements.emplace(fvf, std::move(elements));
    }
    Replace<IDirect3DVertexDeclaration9>(m_declaration, nullptr);
    m_fvf = fvf;
    m_keyDirty = m_attributesDirty = true;
    return D3D_OK;
}

HRESULT GLDevice::GetFVF(DWORD* fvf)
{
    if (!fvf)
        return D3DERR_INVALIDCALL;
    *fvf = m_fvf;
    return D3D_OK;
}

HRESULT GLDevice::SetStreamSource(UINT index, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride)
{
    if (index >= kStreams || (buffer && !dynamic_cast<GLVertexBuffer*>(buffer)))
        return D3DERR_INVALIDCALL;
    Stream& s = m_streams[index];
    if (s.Buffer == buffer && s.Offset == offset && s.Stride == stride)
        return D3D_OK;
    Replace(s.Buffer, buffer);
    s.Offset = offset;
    s.Stride = stride;
    m_attributesDirty = true;
    return D3D_OK;
}

HRESULT GLDevice::GetStreamSource(UINT index, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride)
{
    if (index >= kStreams || !buffer || !offset || !stride)
        return D3DERR_INVALIDCALL;
    const Stream& s = m_streams[index];
    *buffer = s.Buffer;
    if (*buffer)
        (*buffer)->AddRef();
    *offset = s.Offset;
    *stride = s.Stride;
    return D3D_OK;
}

HRESULT GLDevice::SetIndices(IDirect3DIndexBuffer9* indices)
{
    if (indices && !dynamic_cast<GLIndexBuffer*>(indices))
        return D3DERR_INVALIDCALL;
    Replace(m_indices, indices);
    return D3D_OK;
}

HRESULT GLDevice::GetIndices(IDirect3DIndexBuffer9** out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = m_indices;
    if (*out)
        (*out)->AddRef();
    return D3D_OK;
}

// ---- Shaders ------------------------------------------------------------------------------------

namespace {

std::vector<DWORD> CopyFunction(const DWORD* function)
{
    // Comment blocks are skipped whole: the data they carry may hold the end token's value.
    std::vector<DWORD> tokens{function[0]};
    for (size_t i = 1; i < (1u << 20);) {
        const DWORD token = function[i];
        const size_t length = (token & 0xFFFF) == 0xFFFE ? 1 + ((token >> 16) & 0x7FFF) : 1;
        tokens.insert(tokens.end(), function + i, function + i + length);
        i += length;
        if (token == 0x0000FFFF)
            break;
    }
    return tokens;
}

}  // namespace

template <class Interface>
HRESULT GLDevice::CreateShader(const DWORD* function, bool pixel, Interface** out)
{
    if (!function || !out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    std::vector<DWORD> tokens = CopyFunction(function);
    std::shared_ptr<const shadercompiler::CompiledShader> compiled =
        shadercompiler::FromTokens(reinterpret_cast<const uint32_t*>(tokens.data()), tokens.size());
    const auto wanted = pixel ? shadercompiler::ShaderStage::Pixel : shadercompiler::ShaderStage::Vertex;
    if (!compiled || compiled->stage != wanted) {
        LogPrintf(g_Log, "FAILED to create a %s shader: not a translated shader of that stage\n",
                  pixel ? "pixel" : "vertex");
        return D3DERR_INVALIDCALL;
    }
    *out = new GLShader<Interface>(this, std::move(tokens), std::move(compiled), m_nextShaderId++);
    return D3D_OK;
}

HRESULT GLDevice::CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** out)
{
    return CreateShader(function, false, out);
}

HRESULT GLDevice::CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** out)
{
    return CreateShader(function, true, out);
}

HRESULT GLDevice::SetVertexShader(IDirect3DVertexShader9* shader)
{
    if (shader && !dynamic_cast<GLShader<IDirect3DVertexShader9>*>(shader))
        return D3DERR_INVALIDCALL;
    Replace(m_vertexShader, shader);
    m_currentProgram = nullptr;
    m_attributesDirty = true;  // another shader reads the declaration at other locations
    ++m_constantSerial;
    return D3D_OK;
}

HRESULT GLDevice::GetVertexShader(IDirect3DVertexShader9** out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = m_vertexShader;
    if (*out)
        (*out)->AddRef();
    return D3D_OK;
}

HRESULT GLDevice::SetPixelShader(IDirect3DPixelShader9* shader)
{
    if (shader && !dynamic_cast<GLShader<IDirect3DPixelShader9>*>(shader))
        return D3DERR_INVALIDCALL;
    Replace(m_pixelShader, shader);
    m_currentProgram = nullptr;
    ++m_constantSerial;
    return D3D_OK;
}

HRESULT GLDevice::GetPixelShader(IDirect3DPixelShader9** out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = m_pixelShader;
    if (*out)
        (*out)->AddRef();
    return D3D_OK;
}

namespace {

template <class T, class U>
HRESULT SetConstants(std::vector<T>& store, UINT start, const U* data, UINT count, UINT width, uint64_t& serial)
{
    if (!data || static_cast<size_t>(start + count) * width > store.size())
        return D3DERR_INVALIDCALL;
    std::copy(data, data + static_cast<size_t>(count) * width, store.begin() + static_cast<std::ptrdiff_t>(start) * width);
    ++serial;
    return D3D_OK;
}

template <class T, class U>
HRESULT GetConstants(const std::vector<T>& store, UINT start, U* data, UINT count, UINT width)
{
    if (!data || static_cast<size_t>(start + count) * width > store.size())
        return D3DERR_INVALIDCALL;
    std::copy(store.begin() + static_cast<std::ptrdiff_t>(start) * width,
              store.begin() + static_cast<std::ptrdiff_t>(start + count) * width, data);
    return D3D_OK;
}

}  // namespace

HRESULT GLDevice::SetVertexShaderConstantF(UINT s, const float* d, UINT n) { return SetConstants(m_vsConstF, s, d, n, 4, m_constantSerial); }
HRESULT GLDevice::GetVertexShaderConstantF(UINT s, float* d, UINT n) { return GetConstants(m_vsConstF, s, d, n, 4); }
HRESULT GLDevice::SetVertexShaderConstantI(UINT s, const int* d, UINT n) { return SetConstants(m_vsConstI, s, d, n, 4, m_constantSerial); }
HRESULT GLDevice::GetVertexShaderConstantI(UINT s, int* d, UINT n) { return GetConstants(m_vsConstI, s, d, n, 4); }
HRESULT GLDevice::SetVertexShaderConstantB(UINT s, const BOOL* d, UINT n) { return SetConstants(m_vsConstB, s, d, n, 1, m_constantSerial); }
HRESULT GLDevice::GetVertexShaderConstantB(UINT s, BOOL* d, UINT n) { return GetConstants(m_vsConstB, s, d, n, 1); }
HRESULT GLDevice::SetPixelShaderConstantF(UINT s, const float* d, UINT n) { return SetConstants(m_psConstF, s, d, n, 4, m_constantSerial); }
HRESULT GLDevice::GetPixelShaderConstantF(UINT s, float* d, UINT n) { return GetConstants(m_psConstF, s, d, n, 4); }
HRESULT GLDevice::SetPixelShaderConstantI(UINT s, const int* d, UINT n) { return SetConstants(m_psConstI, s, d, n, 4, m_constantSerial); }
HRESULT GLDevice::GetPixelShaderConstantI(UINT s, int* d, UINT n) { return GetConstants(m_psConstI, s, d, n, 4); }
HRESULT GLDevice::SetPixelShaderConstantB(UINT s, const BOOL* d, UINT n) { return SetConstants(m_psConstB, s, d, n, 1, m_constantSerial); }
HRESULT GLDevice::GetPixelShaderConstantB(UINT s, BOOL* d, UINT n) { return GetConstants(m_psConstB, s, d, n, 1); }

HRESULT GLDevice::CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** out)
{
    if (type != D3DQUERYTYPE_OCCLUSION && type != D3DQUERYTYPE_EVENT)
        return D3DERR_NOTAVAILABLE;
    if (!out)
        return D3D_OK;  // the support check
    *out = new GLQuery(this, type);
    return D3D_OK;
}

}  // namespace platform::d3d9
