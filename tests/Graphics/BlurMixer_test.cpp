// The random blur and the texture mixer on the recording device: parameters, batching of copies,
// the returned target, failing device calls, technique selection and what is validated.

#include "EffectTestSupport.h"
#include "Graphics/RandomBlur.h"
#include "Graphics/TextureMixer.h"
#include "support/RecordingDeviceHolder.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Creates a square texture with one mip level that the caller must Release. Render-target usage
// needs the default pool and everything else is managed. A failed creation records a non-fatal
// failure and returns null.
IDirect3DTexture9* MakeTexture(IDirect3DDevice9* device, UINT size, D3DFORMAT format, DWORD usage = 0)
{
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(device->CreateTexture(size, size, 1, usage, format, usage ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED, &texture,
                                    nullptr),
              D3D_OK);
    return texture;
}

// "rfind(name, 0) == 0" is a prefix test, so "ValidateDevice" counts every recorded call of that
// name whatever arguments follow it.
size_t CountCalls(platform::d3d9::RecordingDevice* device, const char* name)
{
    size_t n = 0;
    for (const std::string& call : device->Calls())
        n += call.rfind(name, 0) == 0;
    return n;
}

TEST(RandomBlur, TotalBlurLevelsAndParameters)
{
    RecordingDeviceHolder holder;
    IDirect3DTexture9* source = MakeTexture(holder.device, 16, D3DFMT_A8R8G8B8);
    {
        CRandomBlur blur(holder.device, source, 0, 0, false);
        struct Case {
            int level, iterations, steps;
            float dispersion;
        };
        // Each row maps a total-blur level to the iterations, steps and dispersion it sets. Levels
        // of 0 and below zero all three. Levels 1 to 4 give that many iterations, one step fewer
        // and a dispersion of 1e-6. Level 6 gives only five iterations.
        const Case cases[] = {{-1, 0, 0, 0.0f}, {0, 0, 0, 0.0f}, {1, 1, 0, 1e-6f}, {2, 2, 1, 1e-6f},
                              {3, 3, 2, 1e-6f}, {4, 4, 3, 1e-6f}, {6, 5, 4, 0.000101f}};
        for (const Case& c : cases) {
            blur.SetTotalBlur(c.level);
            EXPECT_EQ(blur.GetIterations(), c.iterations) << c.level;
            EXPECT_EQ(blur.GetSteps(), c.steps) << c.level;
            EXPECT_FLOAT_EQ(blur.GetDispersion(), c.dispersion) << c.level;
        }
        // Negative iterations leave no pass to run, so Render hands back the source texture itself
        // rather than a target.
        blur.SetParameters(-3, 4, 0.001f);
        EXPECT_EQ(blur.Render(), source) << "no passes: the source";
        // A dispersion this small also skips rendering and returns the source.
        blur.SetParameters(2, 4, 5e-8f);
        EXPECT_EQ(blur.Render(), source) << "no dispersion: the source";
        // The offset table is static and shared by every blur, with 10000 entries.
        EXPECT_EQ(CRandomBlur::GetRandomOffsetTable().size(), 10000u);
        // Gaussian offsets: all finite, within the 15-bit generator's reach of about 4.3.
        for (const auto& [x, y] : CRandomBlur::GetRandomOffsetTable()) {
            ASSERT_TRUE(std::isfinite(x) && std::isfinite(y) && std::fabs(x) < 4.5f && std::fabs(y) < 4.5f) << x << ", " << y;
        }
        // 0x400 is a texture count of four placed in the FVF count field (4 << 8).
        EXPECT_EQ(CRandomBlur::GetTextureFVF(4), static_cast<DWORD>(D3DFVF_XYZRHW | 0x400));
        // The watch sees only log lines written while it lives, so the valid call above cannot
        // satisfy the check below.
        EffectLogWatch log;
        // A count out of range gives position-only vertices plus a log line rather than a
        // malformed format.
        EXPECT_EQ(CRandomBlur::GetTextureFVF(9), static_cast<DWORD>(D3DFVF_XYZRHW));
        EXPECT_TRUE(log.Has("CRandomBlur::GetTextureFVF bad texture count 9.\n"));
    }
    source->Release();
}

TEST(RandomBlur, CopiesAreBatchedByStageCountAndTargetsAlternate)
{
    struct Case {
        DWORD stages;
        int steps;
        size_t drawsPerPass;
    };
    // In every row, draws per pass equal the steps divided by the device's texture stages, rounded
    // up. For example, 5 steps over 4 stages take 2 draws, and 3 steps over 1 stage take 3 draws.
    for (const Case& c : {Case{8, 4, 1}, Case{4, 5, 2}, Case{1, 3, 3}}) {
        SCOPED_TRACE(c.stages);
        // The lambda edits the fake Direct3D caps before the device is created, so the blur sees
        // that number of simultaneous textures.
        RecordingDeviceHolder holder(64, 32, [&](platform::d3d9::RecordingDirect3D& d3d) {
            d3d.Caps.MaxSimultaneousTextures = c.stages;
        });
        IDirect3DTexture9* source = MakeTexture(holder.device, 16, D3DFMT_A8R8G8B8);
        {
            CRandomBlur blur(holder.device, source, 32, 32, false);
            ASSERT_EQ(holder.device->BeginScene(), D3D_OK);
            for (int iterations : {1, 2, 3}) {
                blur.SetParameters(iterations, c.steps, 0.01f);
                // Clearing the draws makes the count below cover only this Render call.
                holder.device->ClearDraws();
                IDirect3DTexture9* result = blur.Render();
                // The result alternates between the two targets by iteration count: 1 iteration
                // gives target (1+1)%2 = 0, 2 gives 1, and 3 gives 0 again.
                EXPECT_EQ(result, blur.GetTargetTexture((iterations + 1) % 2)) << iterations;
                EXPECT_EQ(holder.device->Draws().size(), c.drawsPerPass * static_cast<size_t>(iterations));
            }
            if (c.stages == 1) {
                // Weight 1/3: texture factor level 85 on every copy.
                EXPECT_EQ(holder.device->Draws()[0].RenderStates[D3DRS_TEXTUREFACTOR], 0xFF555555u);
            }
            holder.device->EndScene();
            IDirect3DSurface9* target = nullptr;
            holder.device->GetRenderTarget(0, &target);
            IDirect3DSurface9* back = nullptr;
            holder.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
            // Render saves the device's render target and puts it back, so after the scene the
            // back buffer is bound again.
            EXPECT_EQ(target, back) << "the saved target is restored";
            target->Release();
            back->Release();
            // A level of zero means every state save made during the renders was matched by a
            // restore.
            EXPECT_EQ(CGraphicsDevice::Instance()->GetStateLevel(), 0u);
        }
        source->Release();
    }
}

TEST(RandomBlur, AFailingPassReturnsNoTextureFromThenOn)
{
    // Removing this format from the fake device's render-target list makes creating the blur's
    // intermediate targets fail.
    RecordingDeviceHolder holder(64, 32, [](platform::d3d9::RecordingDirect3D& d3d) {
        d3d.RenderTargetFormats.erase(D3DFMT_A8R8G8B8);
    });
    IDirect3DTexture9* source = MakeTexture(holder.device, 16, D3DFMT_A8R8G8B8);
    {
        CRandomBlur blur(holder.device, source, 0, 0, false);
        blur.SetParameters(2, 2, 0.01f);
        EffectLogWatch log;
        ASSERT_EQ(holder.device->BeginScene(), D3D_OK);
        // The failure is logged with the failing file, and the blur then marks itself unusable.
        EXPECT_EQ(blur.Render(), nullptr);
        EXPECT_TRUE(log.Has("Error in src/Graphics/BlurRender"));
        EXPECT_FALSE(blur.IsUsable());
        // Once unusable, Render returns null at once without trying the device again.
        EXPECT_EQ(blur.Render(), nullptr);
        holder.device->EndScene();
    }
    source->Release();
    // A blur with no device and no source still constructs, and Render simply returns null.
    CRandomBlur none(nullptr, nullptr, 0, 0, false);
    EXPECT_EQ(none.Render(), nullptr);
}

TEST(TextureMixer, ChoosesByModeAndValidatesOncePerChoice)
{
    RecordingDeviceHolder holder;
    IDirect3DTexture9* first = MakeTexture(holder.device, 8, D3DFMT_A8R8G8B8);
    IDirect3DTexture9* second = MakeTexture(holder.device, 8, D3DFMT_A8R8G8B8);
    IDirect3DTexture9* target = MakeTexture(holder.device, 16, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET);
    ASSERT_EQ(holder.device->BeginScene(), D3D_OK);
    {
        // With only one texture, technique 1 is used directly and ValidateDevice is never called.
        TextureMixer alone(first, nullptr, target);
        holder.device->ClearCalls();
        EXPECT_EQ(alone.Render(holder.device), S_OK);
        EXPECT_EQ(alone.GetTechnique(), 1u);
        EXPECT_EQ(CountCalls(holder.device, "ValidateDevice"), 0u) << "one texture needs no test";

        struct Case {
            float tuning;
            uint32_t technique;
            size_t validations;
        };
        // Each row maps a tuning value to the technique chosen and the number of validations
        // needed to reach it. Tuning 0 and -1 both land on technique 1 after one check, and 1
        // lands on technique 4. Tuning 2 needs two checks before settling on technique 5.
        for (const Case& c : {Case{0, 1, 1}, Case{-1, 1, 1}, Case{1, 4, 1}, Case{2, 5, 2}}) {
            TextureMixer mixer(first, second, target);
            mixer.SetMixModeFromTuning(c.tuning);
            holder.device->ClearCalls();
            holder.device->ClearDraws();
            EXPECT_EQ(mixer.Render(holder.device), S_OK) << c.tuning;
            EXPECT_EQ(mixer.GetTechnique(), c.technique) << c.tuning;
            EXPECT_EQ(CountCalls(holder.device, "ValidateDevice"), c.validations) << c.tuning;
            ASSERT_FALSE(holder.device->Draws().empty());
            const auto& draw = holder.device->Draws().back();
            EXPECT_EQ(draw.FVF, TextureMixer::kFvf);
            EXPECT_EQ(draw.Call, "DrawIndexedPrimitiveUP");
            if (c.technique == 1) {
                // Technique 1 must end with the second texture bound on stage 1 at the final draw,
                // even though its validation set-up binds the first texture on both stages.
                EXPECT_EQ(draw.Textures[1], second) << "technique 1 draws the second texture";
            }
            holder.device->ClearCalls();
            // A second Render reuses the stored choice, so no validation is repeated.
            mixer.Render(holder.device);
            EXPECT_EQ(CountCalls(holder.device, "ValidateDevice"), 0u) << "chosen once";
        }

        // With every validation refused, no technique is chosen. Render fails and logs both the
        // failing technique and the "doesn't support" summary.
        holder.device->SetValidateResult(D3DERR_CONFLICTINGTEXTUREFILTER);
        TextureMixer failing(first, second, target);
        EffectLogWatch log;
        EXPECT_EQ(failing.Render(holder.device), E_FAIL);
        EXPECT_TRUE(failing.IsSelectionPending());
        EXPECT_TRUE(log.Has("TextureMixer: ValidateDevice on tech 1 failed(Error: "));
        EXPECT_TRUE(log.Has("TextureMixer: this device doesn't support mix two textures in two stages\n"));
        holder.device->SetValidateResult(D3D_OK);
        // A failed choice is not remembered: once validation passes, the next Render chooses and
        // succeeds.
        EXPECT_EQ(failing.Render(holder.device), S_OK);
        EXPECT_EQ(CGraphicsDevice::Instance()->GetStateLevel(), 0u);

        // Without a target there is nothing to draw into, so Render fails.
        TextureMixer noTarget(first, second, nullptr);
        EXPECT_EQ(noTarget.Render(holder.device), E_FAIL);
    }
    holder.device->EndScene();
    for (IDirect3DTexture9* t : {first, second, target})
        t->Release();
}

// A device that draws some fixed-function set-ups and not others: each technique is chosen by its
// own check, whatever the draws of the others would need.
TEST(TextureMixer, EachTechniqueIsChosenByItsOwnCheck)
{
    RecordingDeviceHolder holder;
    IDirect3DTexture9* first = MakeTexture(holder.device, 8, D3DFMT_A8R8G8B8);
    IDirect3DTexture9* second = MakeTexture(holder.device, 8, D3DFMT_A8R8G8B8);
    IDirect3DTexture9* target = MakeTexture(holder.device, 16, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET);
    platform::d3d9::RecordingDevice* device = holder.device;
    // These readers query the device at the moment of the call. Inside a validate observer they
    // therefore see exactly what the check being validated has set up.
    auto stage = [device](DWORD index, D3DTEXTURESTAGESTATETYPE type) {
        DWORD value = 0;
        device->GetTextureStageState(index, type, &value);
        return value;
    };
    auto blending = [device] {
        DWORD value = 0;
        device->GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
        return value != FALSE;
    };
    // GetTexture adds a reference, which is dropped at once. The raw pointer is kept only to
    // compare against the textures made above.
    auto bound = [device](DWORD index) {
        IDirect3DBaseTexture9* texture = nullptr;
        device->GetTexture(index, &texture);
        if (texture)
            texture->Release();
        return texture;
    };

    // What the first check puts to the device: a blend by the factor's alpha, the first texture on
    // both stages.
    {
        TextureMixer mixer(first, second, target);
        DWORD op = 0;
        IDirect3DBaseTexture9* textures[2] = {};
        // The observer runs inside ValidateDevice and records the stage-1 colour operation and
        // both bound textures as technique 1's check left them.
        device->SetValidateObserver([&] {
            op = stage(1, D3DTSS_COLOROP);
            textures[0] = bound(0);
            textures[1] = bound(1);
            return D3D_OK;
        });
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        EXPECT_EQ(mixer.Render(device), S_OK);
        device->EndScene();
        EXPECT_EQ(mixer.GetTechnique(), 1u);
        EXPECT_EQ(op, static_cast<DWORD>(D3DTOP_BLENDFACTORALPHA));
        EXPECT_EQ(textures[0], first);
        EXPECT_EQ(textures[1], first);
    }

    struct Case {
        const char* device;
        std::function<bool()> refuses;
        float mode;
        uint32_t technique;  // 0: none can be drawn
        const char* logged;
    };
    // Each row describes a device that refuses one set-up, the mode asked for, and the technique
    // expected, where 0 means none. With blend-by-factor-alpha refused, mode 0 falls back from
    // technique 1 to 2. With blending refused, mode 1 still gets technique 4 silently, but mode 2
    // gets nothing and technique 5 is logged. With the doubled modulate refused, mode 1 fails at
    // technique 4, while mode 0 still gets technique 1.
    const Case cases[] = {
        {"no blend by factor alpha", [&] { return stage(1, D3DTSS_COLOROP) == D3DTOP_BLENDFACTORALPHA; }, 0, 2,
         "TextureMixer: ValidateDevice on tech 1 failed(Error: "},
        {"no second pass", blending, 1, 4, nullptr},
        {"no second pass", blending, 2, 0, "TextureMixer: ValidateDevice on tech 5 failed(Error: "},
        {"no doubled product", [&] { return stage(1, D3DTSS_COLOROP) == D3DTOP_MODULATE2X; }, 1, 0,
         "TextureMixer: ValidateDevice on tech 4 failed(Error: "},
        {"no doubled product", [&] { return stage(1, D3DTSS_COLOROP) == D3DTOP_MODULATE2X; }, 0, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.device) + ", mode " + std::to_string(c.mode));
        // The observer judges each ValidateDevice call from the state present at that moment, so
        // each technique is accepted or refused by its own set-up alone.
        device->SetValidateObserver([&] { return c.refuses() ? D3DERR_UNSUPPORTEDCOLOROPERATION : D3D_OK; });
        TextureMixer mixer(first, second, target);
        mixer.SetMixModeFromTuning(c.mode);
        EffectLogWatch log;
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        EXPECT_EQ(mixer.Render(device), c.technique ? S_OK : E_FAIL);
        device->EndScene();
        // The choice stays pending exactly when no technique could be drawn, so a later Render
        // will try again.
        EXPECT_EQ(mixer.IsSelectionPending(), c.technique == 0);
        if (c.technique) {
            EXPECT_EQ(mixer.GetTechnique(), c.technique);
        }
        if (c.logged) {
            EXPECT_TRUE(log.Has(c.logged)) << log.Text();
        } else {
            // When the first technique tried passes, nothing is logged at all.
            EXPECT_EQ(log.Text(), "");
        }
        EXPECT_EQ(CGraphicsDevice::Instance()->GetStateLevel(), 0u);
    }
    device->SetValidateObserver({});
    for (IDirect3DTexture9* t : {first, second, target})
        t->Release();
}

// A failed device call of Render logs the line of its own check (the line names the call), fails,
// and leaves the device's targets as they were.
TEST(TextureMixer, AFailedDeviceCallIsLoggedWithTheLineOfItsCheck)
{
    std::vector<std::string> source;
    {
        // The logged line numbers are checked against TextureMixer.cpp itself, read from a path
        // relative to the test data directory.
        std::ifstream file(std::string(VELLMOOR_TEST_DATA_DIR) + "/../../src/Graphics/TextureMixer.cpp");
        for (std::string line; std::getline(file, line);)
            source.push_back(line);
    }
    ASSERT_FALSE(source.empty());

    RecordingDeviceHolder holder;
    platform::d3d9::RecordingDevice* device = holder.device;
    IDirect3DTexture9* first = MakeTexture(device, 8, D3DFMT_A8R8G8B8);
    IDirect3DTexture9* target = MakeTexture(device, 16, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET);
    IDirect3DTexture9* plain = MakeTexture(device, 16, D3DFMT_X8R8G8B8);
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(device->GetDepthStencilSurface(&depth), D3D_OK);

    struct Case {
        const char* fault;
        IDirect3DTexture9* target;
        bool withDepth;
        const char* failingCall;
    };
    // Each row provokes a different failing call. A missing depth surface makes
    // GetDepthStencilSurface fail. A texture created without render-target usage makes
    // SetRenderTarget fail. The no-target row expects GetSurfaceLevel to fail.
    const Case cases[] = {
        {"no depth surface to save", target, false, "GetDepthStencilSurface"},
        {"a target that cannot be drawn into", plain, true, "SetRenderTarget(0, surface)"},
        {"no target", nullptr, true, "GetSurfaceLevel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        TextureMixer mixer(first, nullptr, c.target ? c.target : target);
        // The no-target row builds the mixer with a valid texture, calls SetTexture(nullptr), and
        // expects the failure at GetSurfaceLevel.
        if (!c.target)
            mixer.SetTexture(nullptr);
        // Each row binds its own depth surface, which may be none, so the depth check below can
        // compare against it.
        ASSERT_EQ(device->SetDepthStencilSurface(c.withDepth ? depth : nullptr), D3D_OK);
        IDirect3DSurface9* before = nullptr;
        ASSERT_EQ(device->GetRenderTarget(0, &before), D3D_OK);
        EffectLogWatch log;
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        EXPECT_EQ(mixer.Render(device), E_FAIL);
        device->EndScene();

        const std::string text = log.Text();
        const size_t at = text.find("Error in src/Graphics/TextureMixer, line ");
        ASSERT_NE(at, std::string::npos) << text;
        unsigned line = 0;
        // The number is parsed from the log text and used as a 1-based index into the source lines
        // read above.
        ASSERT_EQ(std::sscanf(text.c_str() + at, "Error in src/Graphics/TextureMixer, line %u", &line), 1) << text;
        ASSERT_GE(line, 1u);
        ASSERT_LE(line, source.size());
        EXPECT_NE(source[line - 1].find(c.failingCall), std::string::npos) << "line " << line << ": " << source[line - 1];
        IDirect3DSurface9* after = nullptr;
        ASSERT_EQ(device->GetRenderTarget(0, &after), D3D_OK);
        // Even a failed Render leaves render target 0 as it found it.
        EXPECT_EQ(after, before);
        IDirect3DSurface9* depthAfter = nullptr;
        device->GetDepthStencilSurface(&depthAfter);
        EXPECT_EQ(depthAfter, c.withDepth ? depth : nullptr);
        // The Get calls above each added a reference, so every non-null surface is released here.
        for (IDirect3DSurface9* s : {before, after, depthAfter})
            if (s)
                s->Release();
        EXPECT_EQ(CGraphicsDevice::Instance()->GetStateLevel(), 0u);
    }
    // The original depth surface is bound again before the test's own reference to it is dropped.
    ASSERT_EQ(device->SetDepthStencilSurface(depth), D3D_OK);
    depth->Release();
    for (IDirect3DTexture9* t : {first, target, plain})
        t->Release();
}

}  // namespace
