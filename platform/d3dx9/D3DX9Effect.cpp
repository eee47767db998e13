/*
 * Builds an effect from HLSL effect text: D3DXCreateEffect preprocesses and parses it, then
 * compiles each technique's passes in order until one technique succeeds, binding each shader's
 * constant-table entries to effect parameters by name. The Effect keeps the parameter values and a
 * changed flag for each parameter, which the setters raise. Callers set values through handles,
 * then call Begin, BeginPass, CommitChanges, EndPass and End in that order. Begin saves the device
 * states the passes touch, BeginPass applies a pass and uploads all its bound values,
 * CommitChanges uploads only changed ones, and End or destruction puts the saved states back.
 */
#include "platform/d3dx9/D3DX9Effect.h"

#include "platform/d3dx9/EffectParser.h"
#include "platform/d3dx9/SharedShaderCache.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <strings.h>

namespace platform::d3dx9 {
namespace {

namespace sc = platform::shadercompiler;

// What a pass reads of a parameter comes first; the declaration is read by lookups only. The
// size is a power of two, so a handle (a pointer into the list) is checked and turned into an
// index with a mask and a shift.
struct alignas(256) EffectParameter {
    // Up to sixteen floats, row-major: row r, column c sits at r * columns + c, as SetMatrix
    // writes them, and Fill turns them into column registers.
    float values[16] = {};
    unsigned rows = 1, columns = 1;            // of a float parameter, as declared
    bool isFloat = true;
    IDirect3DBaseTexture9* texture = nullptr;  // held
    fx::ParamDecl decl;
};
// Find's % and / act on a power-of-two stride; if a grown member pushes the size to 512 this still
// holds, but a size of 768 would stop the build.
static_assert((sizeof(EffectParameter) & (sizeof(EffectParameter) - 1)) == 0);

// A float parameter's part of one shader's registers.
struct ConstantBinding {
    // Index into the effect's parameter list, the same index m_changed uses.
    unsigned param = 0;
    bool vertex = true;
    sc::RegisterSet set = sc::RegisterSet::Float4;
    unsigned registerIndex = 0;
    // The register count from the shader's constant table; Fill never reports more registers than
    // this.
    unsigned registerCount = 0;
};

// A pixel shader sampler fed by a texture parameter.
struct SamplerBinding {
    unsigned textureParam = 0;
    // The sampler's register index from the pixel shader's constant table, used as the texture
    // stage.
    unsigned stage = 0;
    // From the effect's sampler declaration, applied by BeginPass on this stage.
    std::vector<fx::StateValue> states;
};

struct EffectPass {
    std::vector<fx::StateValue> renderStates;
    IDirect3DVertexShader9* vertexShader = nullptr;  // held
    IDirect3DPixelShader9* pixelShader = nullptr;    // held
    bool setsVertexShader = false;
    bool setsPixelShader = false;
    std::vector<ConstantBinding> constants;
    std::vector<SamplerBinding> samplers;
};

// Which states the passes set, gathered once: Begin reads just these.
struct StatesToSave {
    // Sorted and free of duplicates, gathered across all passes.
    std::vector<std::uint32_t> renderStates;
    std::vector<DWORD> stages;                                    // their textures
    std::vector<std::pair<DWORD, std::uint32_t>> samplerStates;   // stage, state
};

// What Begin found on the device, for End to put back.
struct SavedStates {
    std::vector<fx::StateValue> renderStates;
    std::vector<std::pair<DWORD, IDirect3DBaseTexture9*>> textures;  // held
    std::vector<std::pair<DWORD, fx::StateValue>> samplerStates;
    // True only when Begin saved the shaders, so Restore knows whether to touch the shader slots.
    bool shaders = false;
    IDirect3DVertexShader9* vertexShader = nullptr;  // held
    IDirect3DPixelShader9* pixelShader = nullptr;    // held
};

class Effect final : public ID3DXEffect {
public:
    // Takes over the shader references in passes and the texture references in params, which the
    // destructor releases, and adds one reference to the device.
    Effect(IDirect3DDevice9* device, std::vector<EffectParameter> params, std::string techniqueName,
           std::vector<EffectPass> passes)
        : m_device(device), m_params(std::move(params)), m_changed(m_params.size(), 0),
          m_techniqueName(std::move(techniqueName)), m_passes(std::move(passes))
    {
        m_device->AddRef();
        // Must run after m_passes is filled, since it walks the passes.
        GatherStatesToSave();
    }

    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT GetDevice(IDirect3DDevice9** device) override
    {
        if (!device)
            return D3DERR_INVALIDCALL;
        m_device->AddRef();
        *device = m_device;
        return D3D_OK;
    }

    D3DXHANDLE GetParameterByName(D3DXHANDLE parent, LPCSTR name) override
    {
        // Only top-level parameters are found: any non-null parent gives null. Names compare
        // exactly, unlike semantics.
        if (parent || !name)
            return nullptr;
        for (const EffectParameter& p : m_params)
            if (p.decl.name == name)
                return HandleOf(p);
        return nullptr;
    }

    D3DXHANDLE GetParameterBySemantic(D3DXHANDLE parent, LPCSTR semantic) override
    {
        if (parent || !semantic)
            return nullptr;
        // Semantics match without regard to case; a parameter with no semantic never matches, not
        // even an empty query.
        for (const EffectParameter& p : m_params)
            if (!p.decl.semantic.empty() && strcasecmp(p.decl.semantic.c_str(), semantic) == 0)
                return HandleOf(p);
        return nullptr;
    }

    // The technique name's characters serve as the handle; the pointer lasts as long as the
    // effect, because the string is never changed.
    D3DXHANDLE GetCurrentTechnique() override { return m_techniqueName.c_str(); }

    HRESULT SetFloat(D3DXHANDLE handle, FLOAT f) override
    {
        EffectParameter* p = Find(handle);
        // Texture parameters are refused; any float parameter, matrices included, takes the value
        // in its first element.
        if (!p || !p->isFloat)
            return D3DERR_INVALIDCALL;
        p->values[0] = f;
        MarkChanged(p);
        return D3D_OK;
    }
    HRESULT GetFloat(D3DXHANDLE handle, FLOAT* f) override
    {
        const EffectParameter* p = Find(handle);
        if (!p || !f || p->decl.kind != fx::ParamKind::Float)
            return D3DERR_INVALIDCALL;
        *f = p->values[0];
        return D3D_OK;
    }
    HRESULT SetVector(D3DXHANDLE handle, const D3DXVECTOR4* v) override
    {
        return v ? SetValues(handle, *v) : D3DERR_INVALIDCALL;
    }
    HRESULT GetVector(D3DXHANDLE handle, D3DXVECTOR4* v) override
    {
        const EffectParameter* p = Find(handle);
        if (!p || !v || p->decl.kind != fx::ParamKind::Float)
            return D3DERR_INVALIDCALL;
        // A parameter with fewer than four floats leaves the rest zero, so a float2 reads back as
        // (x, y, 0, 0).
        float out[4] = {};
        std::copy(p->values, p->values + std::min(4u, p->decl.rows * p->decl.columns), out);
        *v = D3DXVECTOR4(out[0], out[1], out[2], out[3]);
        return D3D_OK;
    }
    HRESULT SetMatrix(D3DXHANDLE handle, const D3DXMATRIX* m) override
    {
        EffectParameter* p = Find(handle);
        // Only parameters with at least two rows take a matrix; each declared element comes from
        // the same row and column of the 4x4 argument, so a float3x3 takes its upper-left 3x3.
        if (!p || !m || p->decl.kind != fx::ParamKind::Float || p->decl.rows < 2)
            return D3DERR_INVALIDCALL;
        for (unsigned r = 0; r < p->decl.rows; ++r)
            for (unsigned c = 0; c < p->decl.columns; ++c)
                p->values[r * p->decl.columns + c] = m->m[r][c];
        MarkChanged(p);
        return D3D_OK;
    }
    HRESULT GetMatrix(D3DXHANDLE handle, D3DXMATRIX* m) override
    {
        const EffectParameter* p = Find(handle);
        if (!p || !m || p->decl.kind != fx::ParamKind::Float || p->decl.rows < 2)
            return D3DERR_INVALIDCALL;
        // Elements outside the declared rows and columns read back as zero.
        std::memset(m, 0, sizeof(D3DMATRIX));
        for (unsigned r = 0; r < p->decl.rows; ++r)
            for (unsigned c = 0; c < p->decl.columns; ++c)
                m->m[r][c] = p->values[r * p->decl.columns + c];
        return D3D_OK;
    }
    HRESULT SetTexture(D3DXHANDLE handle, IDirect3DBaseTexture9* texture) override
    {
        EffectParameter* p = Find(handle);
        if (!p || p->decl.kind == fx::ParamKind::Float)
            return D3DERR_INVALIDCALL;
        // AddRef comes before Release, so setting the texture a parameter already holds never lets
        // its count reach zero in between.
        if (texture)
            texture->AddRef();
        if (p->texture)
            p->texture->Release();
        p->texture = texture;
        MarkChanged(p);
        return D3D_OK;
    }
    HRESULT GetTexture(D3DXHANDLE handle, IDirect3DBaseTexture9** texture) override
    {
        const EffectParameter* p = Find(handle);
        if (!p || !texture || p->decl.kind == fx::ParamKind::Float)
            return D3DERR_INVALIDCALL;
        *texture = p->texture;
        if (p->texture)
            p->texture->AddRef();
        return D3D_OK;
    }

    HRESULT Begin(UINT* passes, DWORD flags) override
    {
        // Begin cannot nest: End must come first.
        if (m_begun)
            return D3DERR_INVALIDCALL;
        m_begun = true;
        m_flags = flags;
        // With D3DXFX_DONOTSAVESTATE nothing is saved, so End restores nothing.
        if (!(flags & D3DXFX_DONOTSAVESTATE))
            Save();
        if (passes)
            *passes = static_cast<UINT>(m_passes.size());
        return D3D_OK;
    }

    HRESULT BeginPass(UINT index) override
    {
        // A pass must be ended before the next begins; the pointer into m_passes stays valid
        // because that list never changes size after construction.
        if (!m_begun || m_pass || index >= m_passes.size())
            return D3DERR_INVALIDCALL;
        m_pass = &m_passes[index];
        // The marker string is built only when a profiling tool reports that it is attached.
        if (D3DPERF_GetStatus()) {
            const std::wstring label = L"D3DX effect pass " + std::to_wstring(index);
            D3DPERF_SetMarker(0, label.c_str());
        }
        for (const fx::StateValue& s : m_pass->renderStates)
            m_device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(s.first), s.second);
        if (m_pass->setsVertexShader)
            m_device->SetVertexShader(m_pass->vertexShader);
        if (m_pass->setsPixelShader)
            m_device->SetPixelShader(m_pass->pixelShader);
        for (const SamplerBinding& b : m_pass->samplers)
            for (const fx::StateValue& s : b.states)
                m_device->SetSamplerState(b.stage, static_cast<D3DSAMPLERSTATETYPE>(s.first), s.second);
        // Every bound value goes up, not only changed ones, since an earlier pass may have left
        // other values in the same registers.
        Upload(false);
        return D3D_OK;
    }

    HRESULT CommitChanges() override
    {
        if (!m_pass)
            return D3DERR_INVALIDCALL;
        // Lets values set between draw calls reach the device without restarting the pass.
        Upload(true);
        return D3D_OK;
    }

    HRESULT EndPass() override
    {
        if (!m_pass)
            return D3DERR_INVALIDCALL;
        // States set by the pass stay on the device until End restores them.
        m_pass = nullptr;
        return D3D_OK;
    }

    HRESULT End() override
    {
        if (!m_begun)
            return D3DERR_INVALIDCALL;
        m_pass = nullptr;
        m_begun = false;
        // Restore also drops the references Save took.
        Restore();
        return D3D_OK;
    }

    HRESULT OnLostDevice() override { return D3D_OK; }
    HRESULT OnResetDevice() override { return D3D_OK; }

private:
    ~Effect() override
    {
        // Puts back states saved by a Begin that had no matching End; after End the saved lists
        // are empty and this changes nothing.
        Restore();
        for (EffectParameter& p : m_params)
            if (p.texture)
                p.texture->Release();
        for (EffectPass& pass : m_passes) {
            if (pass.vertexShader)
                pass.vertexShader->Release();
            if (pass.pixelShader)
                pass.pixelShader->Release();
        }
        // The device is released last, after every call above that uses it.
        m_device->Release();
    }

    // A handle is the address of the parameter's record in m_params; it lasts as long as the
    // effect, because the list never changes size.
    static D3DXHANDLE HandleOf(const EffectParameter& p) { return reinterpret_cast<D3DXHANDLE>(&p); }

    // The current pass's textures and values: all of them, or those changed since the last upload.
    void Upload(bool changedOnly)
    {
        // Sampler textures go up first; with changedOnly, only those whose parameter was set since
        // the last upload.
        for (const SamplerBinding& b : m_pass->samplers)
            if (!changedOnly || m_changed[b.textureParam])
                m_device->SetTexture(b.stage, m_params[b.textureParam].texture);
        Upload(m_pass->constants, changedOnly);
        // Every flag is cleared, even for parameters this pass does not bind; BeginPass uploads
        // all bound values anyway, so no setting is lost.
        std::fill(m_changed.begin(), m_changed.end(), 0);
    }

    // The index is the pointer's distance from the start of the list, so p must point into
    // m_params.
    void MarkChanged(const EffectParameter* p) { m_changed[static_cast<std::size_t>(p - m_params.data())] = 1; }

    // Handles point into the parameter list; anything else is taken for a name.
    EffectParameter* Find(D3DXHANDLE handle)
    {
        // The subtraction is unsigned: a pointer below the list wraps to a huge offset and fails
        // the range test, and one inside a record but not at its start fails the remainder test;
        // both go on to the name lookup. With three parameters the range is [0, 768), and data() +
        // 512 gives index 2.
        const auto offset = reinterpret_cast<std::uintptr_t>(handle) - reinterpret_cast<std::uintptr_t>(m_params.data());
        if (offset < m_params.size() * sizeof(EffectParameter) && offset % sizeof(EffectParameter) == 0)
            return &m_params[offset / sizeof(EffectParameter)];
        return FindByName(handle);
    }

    // The noinline attribute keeps this loop out of each inlined copy of Find.
    [[gnu::noinline]] EffectParameter* FindByName(D3DXHANDLE name)
    {
        if (!name)
            return nullptr;
        for (EffectParameter& p : m_params)
            if (p.decl.name == name)
                return &p;
        return nullptr;
    }

    // As many of the four values as the parameter holds: copied one by one, which is cheaper
    // than a call.
    HRESULT SetValues(D3DXHANDLE handle, const D3DXVECTOR4& v)
    {
        EffectParameter* p = Find(handle);
        if (!p || !p->isFloat)
            return D3DERR_INVALIDCALL;
        const float values[4] = {v.x, v.y, v.z, v.w};
        float* out = p->values;
        // Writes min(4, rows * columns) elements, falling through from the highest: a float2
        // enters at case 2 and takes x and y, while anything of four or more elements, such as a
        // 4x4 matrix, takes all four into its first row.
        switch (std::min(4u, p->rows * p->columns)) {
        default:
            out[3] = values[3];
            [[fallthrough]];
        case 3:
            out[2] = values[2];
            [[fallthrough]];
        case 2:
            out[1] = values[1];
            [[fallthrough]];
        case 1:
            out[0] = values[0];
        }
        MarkChanged(p);
        return D3D_OK;
    }

    // Vectors fill one register; matrices are kept column-major, as HLSL does: register c holds
    // column c. Returns the registers written to data (at most 4 x 4 floats).
    unsigned Fill(const ConstantBinding& b, float* data) const
    {
        const EffectParameter& p = m_params[b.param];
        const float* values = p.values;
        // A float4 fills exactly one register with no padding.
        if (p.rows == 1 && p.columns == 4 && b.registerCount > 0) {
            data[0] = values[0];
            data[1] = values[1];
            data[2] = values[2];
            data[3] = values[3];
            return 1;
        }
        // A shorter row vector is padded with zeros; when the binding has no registers, four
        // floats are still written but zero registers are reported, so nothing is sent.
        if (p.rows == 1) {
            for (unsigned i = 0; i < 4; ++i)
                data[i] = i < p.columns ? values[i] : 0.0f;
            return std::min(1u, b.registerCount);
        }
        // One register for each column, limited by the shader's register count: a float4x4 bound
        // to 3 registers sends columns 0 to 2, each holding rows 0 to 3.
        const unsigned registers = std::min(p.columns, b.registerCount);
        for (unsigned c = 0; c < registers; ++c)
            for (unsigned r = 0; r < 4; ++r)
                data[c * 4 + r] = r < p.rows ? values[r * p.columns + c] : 0.0f;
        return registers;
    }

    // Float registers next to each other go to the device in one call (the bindings are sorted by
    // stage and register); int and bool registers one by one.
    void Upload(const std::vector<ConstantBinding>& bindings, bool changedOnly)
    {
        bool runVertex = false;
        unsigned runStart = 0, runEnd = 0;  // registers [runStart, runEnd) wait in m_staging
        // Sends the pending run in one call and empties it; it runs when the next binding cannot
        // extend the run, and once after the loop.
        auto flush = [&] {
            if (runEnd > runStart) {
                const float* data = m_staging.data() + runStart * 4;
                if (runVertex)
                    m_device->SetVertexShaderConstantF(runStart, data, runEnd - runStart);
                else
                    m_device->SetPixelShaderConstantF(runStart, data, runEnd - runStart);
            }
            runStart = runEnd = 0;
        };
        float data[16];
        for (const ConstantBinding& b : bindings) {
            if (changedOnly && !m_changed[b.param])
                continue;
            if (b.set == sc::RegisterSet::Float4) {
                // A binding that would reach past the float register file is skipped, which also
                // keeps Fill's writes inside m_staging.
                if (b.registerIndex + std::min(b.registerCount, 4u) > sc::kFloatRegisterCount)
                    continue;
                // A new run starts when none is pending, the stage changes, or the register is not
                // the next one. Vertex bindings at c0 with 4 registers and c4 with 1 grow one run
                // to [0, 5), which goes up as a single call for five registers.
                if (runEnd == runStart || b.vertex != runVertex || b.registerIndex != runEnd) {
                    flush();
                    runVertex = b.vertex;
                    runStart = runEnd = b.registerIndex;
                }
                // Fill writes at most four registers from runEnd, which the check above keeps
                // inside m_staging.
                runEnd += Fill(b, m_staging.data() + runEnd * 4);  // straight into the run
                continue;
            }
            // Int and bool bindings go up at once while a float run stays pending, since they use
            // separate register sets.
            if (Fill(b, data) == 0)
                continue;
            if (b.set == sc::RegisterSet::Bool) {
                // Any nonzero float turns the bool on.
                const BOOL on = data[0] != 0.0f;
                if (b.vertex)
                    m_device->SetVertexShaderConstantB(b.registerIndex, &on, 1);
                else
                    m_device->SetPixelShaderConstantB(b.registerIndex, &on, 1);
            } else if (b.set == sc::RegisterSet::Int4) {
                int ints[4];
                // The cast truncates toward zero, so 2.7 is sent as 2.
                for (int i = 0; i < 4; ++i)
                    ints[i] = static_cast<int>(data[i]);
                if (b.vertex)
                    m_device->SetVertexShaderConstantI(b.registerIndex, ints, 1);
                else
                    m_device->SetPixelShaderConstantI(b.registerIndex, ints, 1);
            }
        }
        flush();
    }

    void GatherStatesToSave()
    {
        // Sets sort and drop duplicates across passes, so Save reads each state once however many
        // passes set it.
        std::set<std::uint32_t> renderStates;
        std::map<DWORD, std::set<std::uint32_t>> samplerStates;
        for (const EffectPass& pass : m_passes) {
            for (const fx::StateValue& s : pass.renderStates)
                renderStates.insert(s.first);
            for (const SamplerBinding& b : pass.samplers)
                for (const fx::StateValue& s : b.states)
                    samplerStates[b.stage].insert(s.first);
        }
        m_toSave.renderStates.assign(renderStates.begin(), renderStates.end());
        // Each stage with sampler states adds its texture slot and its states; the map keeps
        // stages in ascending order.
        for (const auto& [stage, states] : samplerStates) {
            m_toSave.stages.push_back(stage);
            for (std::uint32_t state : states)
                m_toSave.samplerStates.emplace_back(stage, state);
        }
    }

    void Save()
    {
        // Entries are appended here; Restore clears them, so a Begin after End starts from empty
        // lists.
        for (std::uint32_t state : m_toSave.renderStates) {
            DWORD value = 0;
            m_device->GetRenderState(static_cast<D3DRENDERSTATETYPE>(state), &value);
            m_saved.renderStates.emplace_back(state, value);
        }
        for (DWORD stage : m_toSave.stages) {
            IDirect3DBaseTexture9* texture = nullptr;
            // GetTexture returns a reference that Restore releases.
            m_device->GetTexture(stage, &texture);
            m_saved.textures.emplace_back(stage, texture);
        }
        // With D3DXFX_DONOTSAVESAMPLERSTATE the textures are still saved, but the sampler states
        // are not.
        if (!(m_flags & D3DXFX_DONOTSAVESAMPLERSTATE)) {
            for (const auto& [stage, state] : m_toSave.samplerStates) {
                DWORD value = 0;
                m_device->GetSamplerState(stage, static_cast<D3DSAMPLERSTATETYPE>(state), &value);
                m_saved.samplerStates.push_back({stage, {state, value}});
            }
        }
        if (!(m_flags & D3DXFX_DONOTSAVESHADERSTATE)) {
            m_saved.shaders = true;
            // Both getters return a reference that Restore releases.
            m_device->GetVertexShader(&m_saved.vertexShader);
            m_device->GetPixelShader(&m_saved.pixelShader);
        }
    }

    void Restore()
    {
        for (const fx::StateValue& s : m_saved.renderStates)
            m_device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(s.first), s.second);
        for (const auto& [stage, texture] : m_saved.textures) {
            // SetTexture takes its own reference, so the one taken in Save can be dropped right
            // after.
            m_device->SetTexture(stage, texture);
            if (texture)
                texture->Release();
        }
        for (const auto& [stage, s] : m_saved.samplerStates)
            m_device->SetSamplerState(stage, static_cast<D3DSAMPLERSTATETYPE>(s.first), s.second);
        if (m_saved.shaders) {
            m_device->SetVertexShader(m_saved.vertexShader);
            m_device->SetPixelShader(m_saved.pixelShader);
            if (m_saved.vertexShader)
                m_saved.vertexShader->Release();
            if (m_saved.pixelShader)
                m_saved.pixelShader->Release();
        }
        // Emptied so that a second call, such as the destructor's after End, changes nothing on
        // the device.
        m_saved.renderStates.clear();
        m_saved.textures.clear();
        m_saved.samplerStates.clear();
        m_saved.shaders = false;
        m_saved.vertexShader = nullptr;
        m_saved.pixelShader = nullptr;
    }

    ULONG m_refs = 1;
    IDirect3DDevice9* m_device;
    std::vector<EffectParameter> m_params;
    std::vector<unsigned char> m_changed;  // per parameter: set since the device last got it
    std::string m_techniqueName;
    std::vector<EffectPass> m_passes;
    bool m_begun = false;
    DWORD m_flags = 0;
    // Points into m_passes while a pass is open and is null otherwise; CommitChanges and EndPass
    // require it.
    EffectPass* m_pass = nullptr;
    StatesToSave m_toSave;
    SavedStates m_saved;
    // Room for the whole float register file, indexed by register times four, so a run is sent
    // straight from here.
    std::array<float, sc::kFloatRegisterCount * 4> m_staging{};
};

// Releases the shaders of the passes built so far and empties the list; used when a technique
// fails partway.
void ReleasePasses(std::vector<EffectPass>& passes)
{
    for (EffectPass& pass : passes) {
        if (pass.vertexShader)
            pass.vertexShader->Release();
        if (pass.pixelShader)
            pass.pixelShader->Release();
    }
    passes.clear();
}

// The parameters and samplers a compiled shader reads, by the names in its constant table.
void Bind(const sc::CompiledShader& shader, const fx::EffectSource& source, EffectPass& pass)
{
    // Sampler constants in a vertex shader are not bound; only pixel shader samplers get textures.
    const bool vertex = shader.stage == sc::ShaderStage::Vertex;
    for (const sc::ConstantDesc& c : shader.constants) {
        if (c.set == sc::RegisterSet::Sampler) {
            if (vertex)
                continue;
            for (const fx::SamplerDecl& s : source.samplers) {
                if (s.name != c.name)
                    continue;
                // Every texture parameter whose name matches adds a binding, with the sampler's
                // register index as its stage.
                for (unsigned i = 0; i < source.params.size(); ++i)
                    if (source.params[i].name == s.texture && source.params[i].kind != fx::ParamKind::Float)
                        pass.samplers.push_back({i, c.registerIndex, s.states});
            }
            continue;
        }
        // A constant binds to each float parameter of the same name; constants with no such
        // parameter are ignored.
        for (unsigned i = 0; i < source.params.size(); ++i)
            if (source.params[i].name == c.name && source.params[i].kind == fx::ParamKind::Float)
                pass.constants.push_back({i, vertex, c.set, c.registerIndex, c.registerCount});
    }
}

// One stage of a pass: compiled through the shared cache and created on the device.
bool CompileStage(IDirect3DDevice9* device, const fx::EffectSource& source, const fx::ShaderRef& ref, bool vertex,
                  std::string_view fileName, EffectPass& pass, std::string& errors)
{
    // Marked before the empty check, so a stage with no entry point still makes BeginPass bind a
    // null shader.
    if (vertex)
        pass.setsVertexShader = true;
    else
        pass.setsPixelShader = true;
    if (ref.entry.empty())
        return true;
    const sc::CompileResult result = SharedShaderCache().CompileHlsl(source.hlsl, ref.entry, ref.profile, fileName);
    if (!result.Succeeded()) {
        // The same compiler text is appended once, however many passes produce it.
        if (errors.find(result.errors) == std::string::npos)  // passes often share a shader
            errors += result.errors;
        return false;
    }
    // The compiled shader becomes a DWORD token stream for the device's create call.
    const std::vector<std::uint32_t> tokens = sc::ToTokens(*result.shader);
    const DWORD* code = reinterpret_cast<const DWORD*>(tokens.data());
    const HRESULT hr = vertex ? device->CreateVertexShader(code, &pass.vertexShader)
                              : device->CreatePixelShader(code, &pass.pixelShader);
    if (FAILED(hr)) {
        // Reported in the compiler's own file(line,column): error form, pointing at the shader
        // reference in the source.
        errors += std::string(fileName) + "(" + std::to_string(ref.pos.line) + "," + std::to_string(ref.pos.column) +
                  "): error X4600: the device refused shader '" + ref.entry + "'\n";
        return false;
    }
    Bind(*result.shader, source, pass);
    // Vertex bindings come first, then bindings by register, which lets Upload merge neighbouring
    // float registers into runs; sorting again after the pixel stage keeps that order across both
    // stages.
    std::sort(pass.constants.begin(), pass.constants.end(), [](const ConstantBinding& a, const ConstantBinding& b) {
        return a.vertex != b.vertex ? a.vertex : a.registerIndex < b.registerIndex;
    });
    return true;
}

bool CompileTechnique(IDirect3DDevice9* device, const fx::EffectSource& source, const fx::TechniqueDecl& technique,
                      std::string_view fileName, std::vector<EffectPass>& passes, std::string& errors)
{
    for (const fx::PassDecl& decl : technique.passes) {
        EffectPass pass;
        pass.renderStates = decl.renderStates;
        // The && skips the pixel stage once the vertex stage fails.
        const bool ok = CompileStage(device, source, decl.vertex, true, fileName, pass, errors) &&
                        CompileStage(device, source, decl.pixel, false, fileName, pass, errors);
        // Pushed even on failure, so ReleasePasses also releases a vertex shader this pass already
        // created.
        passes.push_back(std::move(pass));
        if (!ok) {
            ReleasePasses(passes);
            return false;
        }
    }
    return true;
}

HRESULT Fail(const std::string& errors, LPD3DXBUFFER* ppErrors, HRESULT hr)
{
    // The buffer holds the text plus its terminating NUL; if the buffer cannot be made, *ppErrors
    // stays null and the given code is still returned.
    if (ppErrors && SUCCEEDED(D3DXCreateBuffer(static_cast<DWORD>(errors.size() + 1), ppErrors)))
        std::memcpy((*ppErrors)->GetBufferPointer(), errors.c_str(), errors.size() + 1);
    return hr;
}

}  // namespace
}  // namespace platform::d3dx9

HRESULT D3DXCreateEffect(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines,
                         LPD3DXINCLUDE pInclude, DWORD, LPD3DXEFFECTPOOL pPool, LPD3DXEFFECT* ppEffect,
                         LPD3DXBUFFER* ppCompilationErrors)
{
    namespace fx = platform::d3dx9::fx;
    namespace sc = platform::shadercompiler;
    using namespace platform::d3dx9;
    // Outputs are cleared first, so every failure leaves the effect null and the error buffer null
    // unless Fail fills it.
    if (ppEffect)
        *ppEffect = nullptr;
    if (ppCompilationErrors)
        *ppCompilationErrors = nullptr;
    if (!pDevice || !pSrcData || !ppEffect)
        return D3DERR_INVALIDCALL;
    constexpr std::string_view kFileName = "memory";
    // ShaderTextFits writes its message here when it refuses the length.
    std::string tooLong;
    if (!ShaderTextFits(SrcDataLen, kFileName, tooLong))
        return Fail(tooLong, ppCompilationErrors, E_FAIL);
    if (pInclude)
        return Fail("memory(1,1): error X1507: include handlers are not supported\n", ppCompilationErrors,
                    D3DERR_INVALIDCALL);
    if (pPool)
        return Fail("memory(1,1): error X3000: effect pools are not supported\n", ppCompilationErrors,
                    D3DERR_INVALIDCALL);
    std::vector<sc::MacroDefinition> macros;
    // The macro list ends at the first entry with a null Name, and a null Definition becomes
    // empty; a null pDefines gives no macros.
    for (const D3DXMACRO* d = pDefines; d && d->Name; ++d)
        macros.push_back({d->Name, d->Definition ? d->Definition : ""});
    const sc::PreprocessResult pre =
        sc::PreprocessHlsl(std::string_view(static_cast<const char*>(pSrcData), SrcDataLen), macros, kFileName);
    if (!pre.Succeeded())
        return Fail(pre.errors, ppCompilationErrors, E_FAIL);
    fx::EffectSource source;
    std::string errors;
    if (!fx::ParseEffect(pre.text, kFileName, source, errors))
        return Fail(errors, ppCompilationErrors, E_FAIL);
    if (source.techniques.empty())
        return Fail("memory(1,1): error X3000: the effect has no technique\n", ppCompilationErrors, E_FAIL);
    // Techniques are tried in order, and the first whose passes all compile becomes the effect;
    // errors from failed techniques build up and are reported only if none compiles.
    for (const fx::TechniqueDecl& technique : source.techniques) {
        std::vector<EffectPass> passes;
        if (!CompileTechnique(pDevice, source, technique, kFileName, passes, errors))
            continue;
        // Each declaration yields a fresh parameter record, with the declared initial values
        // copied into values.
        std::vector<EffectParameter> params;
        for (const fx::ParamDecl& decl : source.params) {
            EffectParameter p;
            p.decl = decl;
            p.rows = decl.rows;
            p.columns = decl.columns;
            p.isFloat = decl.kind == fx::ParamKind::Float;
            std::copy(decl.initial.begin(), decl.initial.end(), p.values);
            params.push_back(std::move(p));
        }
        *ppEffect = new (std::nothrow) Effect(pDevice, std::move(params), technique.name, std::move(passes));
        return *ppEffect ? D3D_OK : E_OUTOFMEMORY;
    }
    return Fail(errors, ppCompilationErrors, E_FAIL);
}
