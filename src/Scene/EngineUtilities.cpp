// Engine-side utilities (see EngineUtilities.h).

#include "Scene/EngineUtilities.h"

#include "Graphics/Material.h"
#include "Scene/Object.h"
#include "Utils/DXUtil.h"
#include "Utils/TuningControl.h"

void DrawTuningRect(TuningControl& tuning, IDirect3DTexture9* texture, const std::string& prefix)
{
    std::string key = prefix;
    // A dot is appended unless one is there: "Shadow" and "Shadow." both read "Shadow.Enable".
    if (key.empty() || key.back() != '.')
        key += '.';
    // Enable is read before the texture check, and no other value is read while it is 0 or the
    // texture is null.
    if (tuning.Get(key + "Enable", 0.0f) == 0.0f || !texture)
        return;
    IDirect3DDevice9* device = nullptr;
    // GetDevice adds a reference to the device, released after the draw.
    if (FAILED(texture->GetDevice(&device)) || !device)
        return;
    const int x = static_cast<int>(tuning.Get(key + "X", 200.0f));
    const int y = static_cast<int>(tuning.Get(key + "Y", 10.0f));
    const int width = static_cast<int>(tuning.Get(key + "Width", 300.0f));
    const int height = static_cast<int>(tuning.Get(key + "Height", 300.0f));
    const int alpha = static_cast<int>(tuning.Get(key + "Alpha", 255.0f));
    const RECT rect = {x, y, x + width, y + height};
    DXUtil::DrawTexturedRect(device, rect, texture, static_cast<BYTE>(alpha), D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA,
                             true, 0xFFFFFFFFu);
    device->Release();
}

Material* CreateMaterial()
{
    auto* material = new Material();
    material->GetD3DMaterial() = D3DMATERIAL9{};
    return material;
}

size_t CollectObjectTree(Object* object, std::vector<Object*>& list)
{
    list.push_back(object);
    // Indices rather than iterators, since push_back may reallocate the list while it is walked;
    // the count returned includes any entries the list held before the call.
    for (size_t i = 0; i < list.size(); ++i)
        for (Object* child : list[i]->GetChildren())
            list.push_back(child);
    return list.size();
}
