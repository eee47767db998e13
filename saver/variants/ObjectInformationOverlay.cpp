/*
 * Turns pick events into a selected geometry object and describes that object in the debug
 * overlay. Pick either toggles the selected object's visibility or calls Select. Select hit-tests
 * every registry entry at the click and orders the hits by distance. When the click repeats at the
 * same pixel, it steps to the hit after the previous one, wrapping around. The chosen entry
 * becomes an object through the EntryToObject function, and SetSelectedObject moves the
 * debug-display bits from the old selection to the new one. BuildSelectionText reads only the
 * current selection, so it writes nothing until a pick has selected an object.
 */
#include "saver/variants/ObjectInformationOverlay.h"

#include "Graphics/Material.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Utils/DebugInfo.h"
#include "Utils/GraphicsDevice.h"

#include <map>

namespace {

// The six low bits of m_DebugFlags. They are set on the selected object and cleared again when the
// selection moves, and the object's other flag bits keep their values.
constexpr uint32_t kDebugDisplayBits = 0x3f;

// Milliseconds into the running matrix animation (its timer starts at the animation's offset).
float AnimationTimeMs(Object& object)
{
    // An object that is not animating reports 0 rather than a timer reading. The reading is
    // multiplied by 1000, so 1.5 shows as 1500.
    return object.m_bAnimating ? static_cast<float>(object.m_AnimTimer.GetTime() * 1000.0) : 0.0f;
}

}  // namespace

// By default a registry entry is mapped to its geometry object through
// GeomObject::FromInformation.
ObjectInformationOverlay::ObjectInformationOverlay() : ObjectInformationOverlay(&GeomObject::FromInformation) {}

ObjectInformationOverlay::ObjectInformationOverlay(EntryToObject entryToObject)
    : m_EntryToObject(std::move(entryToObject))
{
}

void ObjectInformationOverlay::SetPickCamera(Camera* camera)
{
    // A null camera keeps the previous camera and matrices.
    if (!camera)
        return;
    m_pPickCamera = camera;
    // The matrices are assigned into members at this call, so they hold the values of this moment;
    // the camera pointer is kept for the distance line.
    m_PickView = camera->GetViewMatrix();
    m_PickProjection = camera->GetProjectionMatrix();
}

void ObjectInformationOverlay::SetSelectedObject(GeomObject* object)
{
    // The old object is cleared before the new one is set, so selecting the same object again
    // still ends with its bits set.
    if (m_pSelected)
        m_pSelected->m_DebugFlags &= ~kDebugDisplayBits;
    m_pSelected = object;
    if (m_pSelected)
        m_pSelected->m_DebugFlags |= kDebugDisplayBits;
}

void ObjectInformationOverlay::Pick(const PickEvent& event)
{
    if (event.kind == kToggleVisibility) {
        if (!m_pSelected)
            return;
        // The new visibility goes onto the object itself and onto each direct child that is a
        // geometry object, with SetVisible's second argument true. Children of other types keep
        // their visibility.
        const bool visible = !m_pSelected->m_bVisible;
        m_pSelected->m_bVisible = visible;
        for (Object* child : m_pSelected->GetChildren())
            if (child->GetType() == Object::kGeomObject)
                static_cast<GeomObject*>(child)->SetVisible(visible, true);
    } else if (event.kind == kSelect) {
        Select(event.x, event.y);
    }
}

void ObjectInformationOverlay::Select(int32_t x, int32_t y)
{
    // A click at a new pixel restarts the cycle at the nearest hit. Only a click at the last
    // stored pixel continues from m_SelectedIndex.
    if (x != m_LastClickX || y != m_LastClickY)
        m_SelectedIndex = -1;
    const std::vector<CObjectInformation*>& registry = CObjectInformation::GetRegistry();
    // Nearest first; equal distances keep the registry's order.
    std::multimap<float, int32_t> hits;
    for (size_t i = 0; i < registry.size(); ++i) {
        float distance = 0.0f;
        // Hits with a distance of zero or less are dropped.
        if (registry[i]->HitTest(static_cast<float>(x), static_cast<float>(y), distance) && distance > 0.0f)
            hits.emplace(distance, static_cast<int32_t>(i));
    }
    if (hits.empty())
        return;
    auto chosen = hits.begin();
    // Example: hits at distances 2, 5 and 9 with registry indices 7, 3 and 4. With no previous
    // index, the nearest (7) is chosen. After 7 comes 3, after 3 comes 4, and after 4 the search
    // wraps back to 7. A previous index that is not among the hits also yields the nearest.
    for (auto it = hits.begin(); it != hits.end(); ++it) {
        if (it->second == m_SelectedIndex) {
            chosen = std::next(it) == hits.end() ? hits.begin() : std::next(it);
            break;
        }
    }
    m_SelectedIndex = chosen->second;
    if (m_SelectedIndex >= static_cast<int32_t>(registry.size()))
        return;
    GeomObject* object = m_EntryToObject ? m_EntryToObject(registry[static_cast<size_t>(m_SelectedIndex)]) : nullptr;
    // Picking the object that is already selected deselects it. The click position is not stored
    // on this path.
    if (object && object == m_pSelected) {
        SetSelectedObject(nullptr);
        return;
    }
    // An entry without an object leaves the current selection as it was, but m_SelectedIndex
    // already names that entry.
    if (!object)
        return;
    SetSelectedObject(object);
    // The click position is stored only once an object has been selected.
    m_LastClickX = x;
    m_LastClickY = y;
}

void ObjectInformationOverlay::BuildSelectionText()
{
    if (!m_pSelected)
        return;
    GeomObject& object = *m_pSelected;
    CDebugInfo* overlay = CDebugInfo::Instance();
    // Names, materials and metadata come from the packs: every line goes in as data, never as a format.
    const auto add = [overlay](const std::string& line) { overlay->AddFormattedLine("%s", line.c_str()); };
    // Name and position come from the object's information entry, not from the object itself.
    CObjectInformation* information = object.GetInformation();
    const D3DXVECTOR3 position = information->GetPosition();
    add(FormatString("Object: %s", information->GetName().c_str()));
    add(FormatString("Position: %f, %f, %f", double(position.x), double(position.y), double(position.z)));
    add(FormatString("Animation time: %f", double(AnimationTimeMs(object))));
    if (m_pPickCamera) {
        // The distance is measured from the pick camera's current position, not from the stored
        // pick matrices.
        const D3DXVECTOR3 offset = position - *m_pPickCamera->GetPosition();
        add(FormatString("Distance from camera: %f", double(D3DXVec3Length(&offset))));
    }
    if (object.GetParent())
        add(FormatString("Parent: %s", object.GetParent()->GetName().c_str()));
    add(FormatString("Visible: %s", object.IsVisible() ? "true" : "false"));

    // One letter code per material-effect slot, in slot order. Each present slot appends its code
    // with no separator, so slots 0 and 3 give "DB".
    static const char* const kMapLetters[MaterialEffect::kSlotCount] = {"D", "D",  "D",  "B", "E", "A",
                                                                         "L", "Da", "Ea", "P", "S"};
    for (uint32_t i = 0; i < object.GetNumMeshes(); ++i) {
        const Mesh& mesh = *object.GetMesh(i);
        Material* material = mesh.GetMaterial();
        // Each mesh yields several lines: the summary opened with "[", the effect, the vertex
        // format, the material colours, and finally either the metadata or a bare "]" that closes
        // the bracket.
        std::string line = FormatString("Mesh %u: [faces: %u   vertices: %u", i, mesh.m_NumTriangles, mesh.m_NumVertices);
        if (material) {
            line += FormatString("   material: %s", material->GetName().c_str());
            line += "   maps: ";
            for (int slot = 0; slot < MaterialEffect::kSlotCount; ++slot)
                if (material->GetEffectState().GetSlot(slot).present)
                    line += kMapLetters[slot];
        }
        add(line);
        if (material)
            add(FormatString("   effect: %s", material->GetEffectState().GetEffect().GetName().c_str()));
        add("   format: " + DescribeVertexFormat(mesh) + "\n");
        if (material) {
            const D3DMATERIAL9& m = material->GetD3DMaterial();
            add(FormatString("   material props: (D %s, A %s, S %s)",
                             FormatColorText(m.Diffuse.r, m.Diffuse.g, m.Diffuse.b, m.Diffuse.a).c_str(),
                             FormatColorText(m.Ambient.r, m.Ambient.g, m.Ambient.b, m.Ambient.a).c_str(),
                             FormatColorText(m.Specular.r, m.Specular.g, m.Specular.b, m.Specular.a).c_str()));
        }
        // Null metadata still gets the closing bracket on a line of its own.
        if (material && !material->GetMetadata().is_null())
            add("   metadata: " + material->GetMetadata().dump() + "]");
        else
            add("]");
    }
}

std::string FormatColorText(float r, float g, float b, float a)
{
    // Two decimals each, so (1, 0.5, 0.25, 1) becomes "1.00 0.50 0.25 1.00".
    return FormatString("%.2f %.2f %.2f %.2f", double(r), double(g), double(b), double(a));
}

std::string DescribeVertexFormat(const Mesh& mesh)
{
    const uint32_t fvf = mesh.m_FVF;
    std::string text = "S: ";
    // Only the bits under this mask pick the position name. A combination outside the listed cases
    // adds no position element.
    switch (fvf & 0x400e) {
    case 0x002: text += "POSITION "; break;
    case 0x004: text += "POSITION_RHW "; break;
    case 0x006: text += "POSITION_B1 "; break;
    case 0x008: text += "POSITION_B2 "; break;
    case 0x00a: text += "POSITION_B3 "; break;
    case 0x00c: text += "POSITION_B4 "; break;
    case 0x00e: text += "POSITION_B5 "; break;
    case 0x4002: text += "POSITION_W "; break;
    default: break;
    }
    if (fvf & D3DFVF_NORMAL)
        text += "NORMAL ";
    if (fvf & D3DFVF_DIFFUSE)
        text += "COLOR0 ";
    if (fvf & D3DFVF_SPECULAR)
        text += "COLOR1 ";
    // Bits 8 to 11 give the number of texture-coordinate sets. Set i has a two-bit size code at
    // bit 16 + 2i, which this table maps to a float count. Example: 2 sets with code 0 for set 0
    // and code 1 for set 1 give "TEXCOORD0(2) TEXCOORD1(3) ".
    static const int kFloats[4] = {2, 3, 4, 1};
    const uint32_t sets = (fvf >> 8) & 15;
    for (uint32_t i = 0; i < sets; ++i)
        text += FormatString("TEXCOORD%i(%i) ", int(i), kFloats[(fvf >> (16 + 2 * i)) & 3]);
    // These elements come from the material and the mesh's skinning flag, not from the fvf, and
    // each group follows its own " S: " marker.
    if (mesh.GetMaterial() && mesh.GetMaterial()->NeedsTangents())
        text += " S: TANGENT BINORMAL ";
    if (mesh.m_bHardwareSkinning)
        text += " S: TEXCOORD0(3) BLENDINDICES ";
    return text;
}
