// The OpenGL device against the recording device (same defaults, same caps but where GL cannot
// follow), and what a draw sends to GL, counted through the GL function table.

#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/GLFunctions.h"
#include "platform/d3d9/RecordingDevice.h"
#include "tests/platform/gl/GLTestDevice.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace platform::d3d9;

namespace {

// ---- Counting GL calls -------------------------------------------------------------------------

enum GLEntry {
// Expands the GL function list once, giving each entry an enumerator e<name> in list order.
// kEntries lands one past the last entry, so it is the number of entries and sizes the arrays
// below.
#define VELLMOOR_GL_ENTRY(type, name) e##name,
    VELLMOOR_GL_FUNCTIONS(VELLMOOR_GL_ENTRY)
#undef VELLMOOR_GL_ENTRY
    kEntries
};
// Built from the same list expansion as the enum, so kEntryNames[eX] is "X". Calls uses this to
// key counts by name.
const char* const kEntryNames[kEntries] = {
#define VELLMOOR_GL_ENTRY_NAME(type, name) #name,
    VELLMOOR_GL_FUNCTIONS(VELLMOOR_GL_ENTRY_NAME)
#undef VELLMOOR_GL_ENTRY_NAME
};
// Call count per entry. All Counting shims and CountGLCalls share it, and static storage starts
// every count at zero.
std::array<unsigned, kEntries> g_calls{};
// The real function pointer of each entry, saved while the shims are installed. The shims forward
// through it, and the destructor restores the table from it.
std::array<void*, kEntries> g_real{};

// Only function-pointer types match the specialization below, so an entry of any other type would
// not compile.
template <class F>
struct Counting;
template <class R, class... A>
struct Counting<R (*)(A...)> {
    // One instantiation per entry index. A plain function pointer carries no state, so the slot
    // number travels as a template argument and each shim knows which count to raise and which
    // real pointer to call.
    template <int Entry>
    static R Call(A... args)
    {
        // The count rises before the call reaches GL.
        ++g_calls[Entry];
        // Casts the saved pointer back to the entry's own signature and forwards the arguments.
        // The return also compiles when R is void.
        return reinterpret_cast<R (*)(A...)>(g_real[Entry])(args...);
    }
};

// Puts a counting shim in front of every entry of the table while it lives.
class CountGLCalls {
public:
    // For each entry, the real pointer is saved before its slot is overwritten. In the other
    // order, f.name would already point at the shim, and the shim would forward to itself.
    CountGLCalls()
    {
        using platform::d3d9::gl::f;
#define VELLMOOR_GL_WRAP(type, name)                                  \
    g_real[e##name] = reinterpret_cast<void*>(f.name);                \
    f.name = &Counting<type>::template Call<e##name>;
        // One save-and-replace per entry of the list, so every GL call made through the table
        // while the counter lives is counted. Reset then clears any stale counts from an earlier
        // counter.
        VELLMOOR_GL_FUNCTIONS(VELLMOOR_GL_WRAP)
#undef VELLMOOR_GL_WRAP
        Reset();
    }
    // Puts every saved pointer back, so calls made after the counter is gone reach GL directly and
    // are not counted.
    ~CountGLCalls()
    {
        using platform::d3d9::gl::f;
#define VELLMOOR_GL_UNWRAP(type, name) f.name = reinterpret_cast<type>(g_real[e##name]);
        VELLMOOR_GL_FUNCTIONS(VELLMOOR_GL_UNWRAP)
#undef VELLMOOR_GL_UNWRAP
    }
    CountGLCalls(const CountGLCalls&) = delete;
    CountGLCalls& operator=(const CountGLCalls&) = delete;
    // Zeroes the counts only; the shims stay installed.
    void Reset() { g_calls.fill(0); }
    // Calls since Reset, by name.
    std::map<std::string, unsigned> Calls() const
    {
        // Only entries with a nonzero count go into the map, so an absent name means zero calls
        // and map::count can test for absence.
        std::map<std::string, unsigned> calls;
        for (int i = 0; i < kEntries; ++i)
            if (g_calls[static_cast<size_t>(i)])
                calls[kEntryNames[i]] = g_calls[static_cast<size_t>(i)];
        return calls;
    }
};

// Each entry as "name xN ", in the map's sorted order; an empty map reads "nothing". Used in
// failure messages.
std::string Describe(const std::map<std::string, unsigned>& calls)
{
    std::string s;
    for (const auto& [name, count] : calls)
        s += name + " x" + std::to_string(count) + " ";
    return s.empty() ? "nothing" : s;
}

class GLDeviceCalls : public ::testing::Test {
protected:
    // Reset first puts the shared device back to its defaults, so states left by earlier tests do
    // not leak in. SetUp then builds one quad buffer and two textures, binds the first texture,
    // and opens a scene for the draws.
    void SetUp() override
    {
        dev = SharedGLDevice();
        ASSERT_NE(dev, nullptr) << "no OpenGL device";
        D3DPRESENT_PARAMETERS pp = SharedGLParameters();
        ASSERT_EQ(dev->Reset(&pp), D3D_OK);
        // Pre-transformed corners in strip order: an 8x8-pixel white square at the top left, with
        // texture coordinates 0..1.
        const TLVertex quad[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                  {8, 0, 0.5f, 1, 0xFFFFFFFF, 1, 0},
                                  {0, 8, 0.5f, 1, 0xFFFFFFFF, 0, 1},
                                  {8, 8, 0.5f, 1, 0xFFFFFFFF, 1, 1}};
        ASSERT_EQ(dev->CreateVertexBuffer(sizeof quad, D3DUSAGE_WRITEONLY, kTLFvf, D3DPOOL_MANAGED, &vb, nullptr),
                  D3D_OK);
        void* bytes = nullptr;
        ASSERT_EQ(vb->Lock(0, 0, &bytes, 0), D3D_OK);
        std::memcpy(bytes, quad, sizeof quad);
        vb->Unlock();
        // An ASSERT inside this loop returns from SetUp at the first failure. TearDown still runs
        // and releases only the textures that were created.
        for (IDirect3DTexture9*& t : textures)
            ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        dev->SetFVF(kTLFvf);
        dev->SetStreamSource(0, vb, 0, sizeof(TLVertex));
        dev->SetTexture(0, textures[0]);
        dev->SetSamplerState(1, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        ASSERT_EQ(dev->BeginScene(), D3D_OK);
    }
    // dev is checked because a failed assertion in SetUp may leave it null. The buffer and both
    // textures are unbound from the device before they are released.
    void TearDown() override
    {
        if (!dev)
            return;
        dev->EndScene();
        dev->SetStreamSource(0, nullptr, 0, 0);
        for (DWORD stage = 0; stage < 2; ++stage)
            dev->SetTexture(stage, nullptr);
        for (IDirect3DTexture9* t : textures)
            if (t)
                t->Release();
        if (vb)
            vb->Release();
    }
    // Two triangles of the strip from the bound buffer. An ASSERT inside this helper ends only the
    // helper, not the calling test.
    void Draw() { ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK); }

    IDirect3DDevice9* dev = nullptr;
    IDirect3DVertexBuffer9* vb = nullptr;
    std::array<IDirect3DTexture9*, 2> textures{};
};

TEST_F(GLDeviceCalls, ADrawSendsOnlyWhatChanged)
{
    struct Case {
        const char* Name;
        // Applies one of two set-ups, chosen by second. Each case alternates between them so that
        // the counted draw follows a real change.
        std::function<void(IDirect3DDevice9*, IDirect3DTexture9* const*, bool second)> Change;
        std::vector<std::string> Allowed;  // GL entries the draw after the change may call, once each
    };
    const Case cases[] = {
        {"nothing changed", [](IDirect3DDevice9*, IDirect3DTexture9* const*, bool) {}, {}},
        {"a state set to its value",
         [](IDirect3DDevice9* d, IDirect3DTexture9* const*, bool) {
             // These three values are the Direct3D defaults, which Reset has restored. Setting
             // them again must reach GL as nothing at all.
             d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
             d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
             d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
         },
         {}},
        {"render states GL has nothing for",
         [](IDirect3DDevice9* d, IDirect3DTexture9* const*, bool second) {
             // The values flip with second, so the device sees real changes that GL has no state
             // for and must not send.
             d->SetRenderState(D3DRS_DITHERENABLE, second);
             d->SetRenderState(D3DRS_LASTPIXEL, !second);
             d->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, second);
             d->SetRenderState(D3DRS_CLIPPING, !second);
         },
         {}},
        {"texture switch",
         [](IDirect3DDevice9* d, IDirect3DTexture9* const* t, bool second) { d->SetTexture(0, t[second ? 1 : 0]); },
         {"BindTexture"}},
        {"sampler set-up switch on a texture",
         [](IDirect3DDevice9* d, IDirect3DTexture9* const*, bool second) {
             // Changes only the magnification filter of sampler 0. The allowed GL work is one
             // sampler-object bind.
             d->SetSamplerState(0, D3DSAMP_MAGFILTER, second ? D3DTEXF_LINEAR : D3DTEXF_POINT);
         },
         {"BindSampler"}},
        {"blend toggle",
         [](IDirect3DDevice9* d, IDirect3DTexture9* const*, bool second) {
             // Depending on the direction this is Enable or Disable. Both are allowed, but at most
             // once each.
             d->SetRenderState(D3DRS_ALPHABLENDENABLE, second);
         },
         {"Enable", "Disable"}},
        {"world matrix",
         [](IDirect3DDevice9* d, IDirect3DTexture9* const*, bool second) {
             // A diagonal scale of 1 or 2, so the matrix really differs between the two set-ups.
             D3DMATRIX m{};
             m._11 = m._22 = m._33 = m._44 = second ? 2.f : 1.f;
             d->SetTransform(D3DTS_WORLD, &m);
         },
         {"UniformMatrix4fv"}},
    };
    // Installed after SetUp, so resource creation and uploads are not counted.
    CountGLCalls counter;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Both set-ups once, so that programs, samplers and texture levels exist.
        c.Change(dev, textures.data(), true);
        Draw();
        // Back to the first set-up. The counted change below then differs from the state of the
        // draw before it.
        c.Change(dev, textures.data(), false);
        Draw();
        // Reset just before the counted change, so only that change and its one draw are measured.
        counter.Reset();
        c.Change(dev, textures.data(), true);
        Draw();
        auto calls = counter.Calls();
        // operator[] inserts a zero for an absent name, so a draw that never reached glDrawArrays
        // reads as 0 and fails.
        EXPECT_EQ(calls["DrawArrays"], 1u) << Describe(calls);
        calls.erase("DrawArrays");
        // An allowed entry is removed only if it stays within its limit: three calls for
        // UniformMatrix4fv, one for the others. Extra calls stay in the map and fail the check
        // below.
        for (const std::string& allowed : c.Allowed)
            if (calls.count(allowed) && calls[allowed] <= (allowed == "UniformMatrix4fv" ? 3u : 1u))
                calls.erase(allowed);
        EXPECT_TRUE(calls.empty()) << "sent besides the draw: " << Describe(calls);
        // Each case ends on its first set-up, as the counted draw's predecessor was. The next
        // case's first step sets its own state.
        c.Change(dev, textures.data(), false);
        Draw();
    }
}

TEST_F(GLDeviceCalls, EventQueriesPollAFenceInsteadOfFinishing)
{
    IDirect3DQuery9* query = nullptr;
    ASSERT_EQ(dev->CreateQuery(D3DQUERYTYPE_EVENT, &query), D3D_OK);
    BOOL done = FALSE;
    // A query that was never issued reports an invalid call, not S_FALSE.
    EXPECT_EQ(query->GetData(&done, sizeof done, 0), D3DERR_INVALIDCALL) << "not issued yet";
    // Installed after CreateQuery, so only the draw, the issue and the polls are counted.
    CountGLCalls counter;
    Draw();
    ASSERT_EQ(query->Issue(D3DISSUE_END), D3D_OK);
    // A poll waits a millisecond at most; a minute of polls is a generous limit for llvmpipe.
    HRESULT hr = S_FALSE;
    // steady_clock, so a change of wall-clock time cannot shorten or stretch the deadline.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // Polls while GetData answers S_FALSE and the deadline has not passed. D3DGETDATA_FLUSH lets
    // each poll flush queued work. Any other result, success or error, ends the loop.
    while ((hr = query->GetData(&done, sizeof done, D3DGETDATA_FLUSH)) == S_FALSE &&
           std::chrono::steady_clock::now() < limit) {
    }
    EXPECT_EQ(hr, D3D_OK) << "timed out waiting for the event query";
    EXPECT_TRUE(done);
    auto calls = counter.Calls();
    // One fence for the single Issue, and no glFinish across all the polls.
    EXPECT_EQ(calls["FenceSync"], 1u) << Describe(calls);
    EXPECT_EQ(calls.count("Finish"), 0u) << Describe(calls);
    query->Release();
}

// ---- Defaults and caps against the recording device ---------------------------------------------

struct CapsField {
    // Names a byte range of D3DCAPS9, so listed fields can be compared and copied without naming
    // their types.
    const char* Name;
    size_t Offset, Size;
};
// Builds a CapsField from a member name: its stringized name for messages, and its offset and
// size.
#define CAPS_FIELD(name) {#name, offsetof(D3DCAPS9, name), sizeof(D3DCAPS9::name)}

TEST(GLDeviceState, StartsLikeTheRecordingDeviceAndDiffersInCapsOnlyWhereGLCannotFollow)
{
    IDirect3DDevice9* gl = SharedGLDevice();
    ASSERT_NE(gl, nullptr) << "no OpenGL device";
    D3DPRESENT_PARAMETERS pp = SharedGLParameters();
    ASSERT_EQ(gl->Reset(&pp), D3D_OK);  // back to the defaults, whatever ran before
    auto* d3d = new RecordingDirect3D;
    IDirect3DDevice9* rec = nullptr;
    // A fresh copy, because Reset takes the parameters through a non-const pointer.
    pp = SharedGLParameters();
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &rec), D3D_OK);

    // What the OpenGL back end cannot do: gamma ramps, dithering, anisotropic filtering,
    // volume textures, bump mapping and PREMODULATE, vertex blending, points above 64 pixels.
    const CapsField differences[] = {
        CAPS_FIELD(Caps2),         CAPS_FIELD(RasterCaps),
        CAPS_FIELD(TextureFilterCaps), CAPS_FIELD(CubeTextureFilterCaps), CAPS_FIELD(MaxAnisotropy),
        CAPS_FIELD(MaxVolumeExtent), CAPS_FIELD(TextureOpCaps), CAPS_FIELD(MaxVertexBlendMatrices),
        CAPS_FIELD(MaxPointSize),
    };
    D3DCAPS9 glCaps{}, recCaps{};
    ASSERT_EQ(gl->GetDeviceCaps(&glCaps), D3D_OK);
    ASSERT_EQ(rec->GetDeviceCaps(&recCaps), D3D_OK);
    // Each listed field must differ; then GL's bytes are copied over the recording device's. After
    // the loop, only unlisted fields can still differ.
    for (const CapsField& field : differences) {
        auto* from = reinterpret_cast<const unsigned char*>(&glCaps) + field.Offset;
        auto* to = reinterpret_cast<unsigned char*>(&recCaps) + field.Offset;
        // A listed field that matches also fails, so the list cannot hold fields that no longer
        // differ.
        EXPECT_NE(std::memcmp(from, to, field.Size), 0) << field.Name << " is listed but does not differ";
        std::memcpy(to, from, field.Size);
    }
    // A renderer on the processor (the tests' llvmpipe) also reports that it rasterizes in software.
    EXPECT_EQ(glCaps.DevCaps | D3DDEVCAPS_HWRASTERIZATION, recCaps.DevCaps);
    recCaps.DevCaps = glCaps.DevCaps;
    // A bytewise compare of the whole struct: any unlisted field that differs fails here.
    EXPECT_EQ(std::memcmp(&glCaps, &recCaps, sizeof glCaps), 0) << "a caps field differs that is not listed";

    // Every render state number up to D3DRS_BLENDOPALPHA, including numbers that name no state;
    // there both devices must return the same result code. a and b start equal, so an output
    // neither device writes still compares equal.
    for (DWORD s = 0; s <= D3DRS_BLENDOPALPHA; ++s) {
        DWORD a = 0xDEADBEEF, b = 0xDEADBEEF;
        const auto state = static_cast<D3DRENDERSTATETYPE>(s);
        EXPECT_EQ(gl->GetRenderState(state, &a), rec->GetRenderState(state, &b)) << "render state " << s;
        EXPECT_EQ(a, b) << "render state " << s;
    }
    // All eight stages, each with every texture stage state number up to D3DTSS_CONSTANT.
    for (DWORD stage = 0; stage < 8; ++stage)
        for (DWORD t = 0; t <= D3DTSS_CONSTANT; ++t) {
            DWORD a = 0xDEADBEEF, b = 0xDEADBEEF;
            const auto type = static_cast<D3DTEXTURESTAGESTATETYPE>(t);
            EXPECT_EQ(gl->GetTextureStageState(stage, type, &a), rec->GetTextureStageState(stage, type, &b));
            EXPECT_EQ(a, b) << "stage " << stage << " state " << t;
        }
    // The first, a middle and the last of the sixteen pixel samplers, plus the displacement-map
    // sampler and the last vertex-texture sampler.
    for (DWORD sampler : {0u, 7u, 15u, D3DDMAPSAMPLER, D3DVERTEXTEXTURESAMPLER3})
        for (DWORD t = 0; t <= D3DSAMP_DMAPOFFSET; ++t) {
            DWORD a = 0xDEADBEEF, b = 0xDEADBEEF;
            const auto type = static_cast<D3DSAMPLERSTATETYPE>(t);
            EXPECT_EQ(gl->GetSamplerState(sampler, type, &a), rec->GetSamplerState(sampler, type, &b));
            EXPECT_EQ(a, b) << "sampler " << sampler << " state " << t;
        }
    for (int t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION, D3DTS_TEXTURE0, D3DTS_TEXTURE7}) {
        D3DMATRIX a{}, b{};
        gl->GetTransform(static_cast<D3DTRANSFORMSTATETYPE>(t), &a);
        rec->GetTransform(static_cast<D3DTRANSFORMSTATETYPE>(t), &b);
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "transform " << t;
    }
    D3DMATERIAL9 ma{}, mb{};
    gl->GetMaterial(&ma);
    rec->GetMaterial(&mb);
    EXPECT_EQ(std::memcmp(&ma, &mb, sizeof ma), 0);
    D3DVIEWPORT9 va{}, vb{};
    gl->GetViewport(&va);
    rec->GetViewport(&vb);
    EXPECT_EQ(std::memcmp(&va, &vb, sizeof va), 0);
    RECT ra{}, rb{};
    gl->GetScissorRect(&ra);
    rec->GetScissorRect(&rb);
    EXPECT_EQ(std::memcmp(&ra, &rb, sizeof ra), 0);
    // The buffers start different (1 against 2 in the first float), so they compare equal only if
    // both devices wrote the same two vectors, eight floats in all.
    float ca[8] = {1}, cb[8] = {2};
    gl->GetVertexShaderConstantF(0, ca, 2);
    rec->GetVertexShaderConstantF(0, cb, 2);
    EXPECT_EQ(std::memcmp(ca, cb, sizeof ca), 0);
    D3DLIGHT9 light{};
    // Compares only the result codes. One struct serves both calls, so its contents are not
    // checked.
    EXPECT_EQ(gl->GetLight(0, &light), rec->GetLight(0, &light));  // no light set on either

    rec->Release();
    d3d->Release();
}

}  // namespace
