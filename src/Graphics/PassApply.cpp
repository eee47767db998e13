// Pass application: the drawing path of every object and pass. Plain walks over the record lists,
// values read through the shared variables, states through the device helper's cache.

#include "Graphics/Pass.h"
#include "Utils/GraphicsDevice.h"

namespace {

// Apply assumes eight texture stages. It disables the stage above m_HighestStage only when that
// stage is below 8, and it resets coordinate indices on stages 0 to 7.
constexpr int kStages = 8;

template <class SetConstants>
void UploadConstants(const std::vector<Pass::ConstantRecord>& records, SetConstants set)
{
    for (const Pass::ConstantRecord& record : records) {
        const EffectVariable& value = *record.value;
        const UINT first = static_cast<UINT>(record.firstRegister);
        switch (record.kind) {
        case ConstantKind::Float4: set(first, value.GetVector(), 1u); break;
        case ConstantKind::Matrix: set(first, &value.GetMatrix()._11, 4u); break;
        case ConstantKind::MatrixArray:
            if (value.GetMatrixArray() && value.GetMatrixCount() > 0)
                set(first, &value.GetMatrixArray()->_11, 4u * value.GetMatrixCount());
            break;
        case ConstantKind::MatrixArray4x3:
        case ConstantKind::Float4Array:
            if (value.GetFloat4Array() && value.GetFloat4Count() > 0)
                set(first, value.GetFloat4Array(), value.GetFloat4Count());
            break;
        }
    }
}

void UploadPixelConstants(IDirect3DDevice9* device, const std::vector<Pass::ConstantRecord>& records)
{
    UploadConstants(records, [device](UINT first, const float* data, UINT count) {
        device->SetPixelShaderConstantF(first, data, count);
    });
}

void UploadVertexConstants(IDirect3DDevice9* device, const std::vector<Pass::ConstantRecord>& records)
{
    UploadConstants(records, [device](UINT first, const float* data, UINT count) {
        device->SetVertexShaderConstantF(first, data, count);
    });
}

void SetTransforms(CGraphicsDevice* helper, const std::vector<Pass::TransformRecord>& records)
{
    for (const Pass::TransformRecord& record : records)
        helper->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(record.transform), &record.matrix->GetMatrix());
}

template <class Entry>
const Entry* ChooseShader(const std::vector<Entry>& entries)
{
    // The first entry whose selector is null or currently equals its match value wins. Add order
    // therefore sets priority, and an entry with no selector acts as a default that hides every
    // entry after it.
    for (const Entry& entry : entries)
        if (!entry.selector || entry.selector->GetInt() == entry.matchValue)
            return &entry;
    return nullptr;
}

}  // namespace

void Pass::Apply() const
{
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    IDirect3DDevice9* device = helper->GetDevice();
    if (!device)
        return;

    for (const StateRecord& record : m_RenderStates)
        helper->SetRenderState(static_cast<D3DRENDERSTATETYPE>(record.state), record.Value());
    for (const StateRecord& record : m_TextureStageStates)
        helper->SetTextureStageState(static_cast<DWORD>(record.stage),
                                     static_cast<D3DTEXTURESTAGESTATETYPE>(record.state), record.Value());
    for (const StateRecord& record : m_SamplerStates)
        helper->SetSamplerState(static_cast<DWORD>(record.stage), static_cast<D3DSAMPLERSTATETYPE>(record.state),
                                record.Value());
    // Textures go straight to the device, not through the helper's cache.
    for (const TextureRecord& record : m_Textures)
        device->SetTexture(static_cast<DWORD>(record.stage), record.texture->GetTexture());
    // With m_HighestStage at -1 this disables stage 0 and unbinds its texture, so stages left over
    // from an earlier pass do not follow this pass's own stages.
    if (m_HighestStage < kStages - 1) {
        const DWORD next = static_cast<DWORD>(m_HighestStage + 1);
        helper->SetTextureStageState(next, D3DTSS_COLOROP, D3DTOP_DISABLE);
        helper->SetTextureStageState(next, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        device->SetTexture(next, nullptr);
    }
    SetTransforms(helper, m_Transforms);

    // Constants are uploaded only when a shader is bound; with none, the pipeline is
    // fixed-function and the constant records are skipped.
    if (const PixelShaderEntry* entry = ChooseShader(m_PixelShaders)) {
        UploadPixelConstants(device, m_PixelConstants);
        device->SetPixelShader(entry->shader.Get());
    } else {
        device->SetPixelShader(nullptr);
    }

    if (const VertexShaderEntry* entry = ChooseShader(m_VertexShaders)) {
        UploadVertexConstants(device, m_VertexConstants);
        // Each stage reads its own coordinate set with no texture transform, overriding whatever a
        // fixed-function pass left.
        for (DWORD stage = 0; stage < kStages; ++stage) {
            helper->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
            helper->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        }
        device->SetVertexShader(entry->shader.Get());
        device->SetVertexDeclaration(entry->declaration.Get());
    } else {
        // A fixed-function pass never runs an earlier pass's vertex shader; its own stage records
        // keep their texture-coordinate settings.
        device->SetVertexShader(nullptr);
    }
}

void Pass::ApplyObjectValues() const
{
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    IDirect3DDevice9* device = helper->GetDevice();
    if (!device)
        return;
    SetTransforms(helper, m_Transforms);
    // The selectors are read again. If one changed since Apply, the constants follow the new
    // choice while the shader bound by Apply stays.
    if (ChooseShader(m_PixelShaders))
        UploadPixelConstants(device, m_PixelConstants);
    if (ChooseShader(m_VertexShaders))
        UploadVertexConstants(device, m_VertexConstants);
}
