#pragma once
// Picking and describing scene objects for debugging: a click selects the object under the cursor
// (repeated clicks at one spot cycle through the objects hit there, nearest first), the selected
// object is marked for debug display, and a block of text describing it goes into the debug
// overlay's formatted lines.

#include "Utils/ObjectInformation.h"
#include "platform/d3dx9/D3DX9Math.h"

#include <cstdint>
#include <functional>
#include <string>

class Camera;
class GeomObject;
class Mesh;

class ObjectInformationOverlay {
public:
    enum PickKind : int32_t { kSelect = 0, kToggleVisibility = 1 };
    struct PickEvent {
        int32_t kind = kSelect;
        int32_t x = 0, y = 0;  // window pixels
    };
    // The geometry object of a registry entry, or null.
    using EntryToObject = std::function<GeomObject*(CObjectInformation*)>;

    ObjectInformationOverlay();
    explicit ObjectInformationOverlay(EntryToObject entryToObject);

    // A null camera changes nothing.
    void SetPickCamera(Camera* camera);
    void Pick(const PickEvent& event);
    // Marks the object (its six debug-display bits) and unmarks the one selected before.
    void SetSelectedObject(GeomObject* object);
    GeomObject* GetSelectedObject() const { return m_pSelected; }
    int32_t GetSelectedIndex() const { return m_SelectedIndex; }
    // The selected object's description into CDebugInfo's formatted lines, each line as data.
    void BuildSelectionText();

private:
    void Select(int32_t x, int32_t y);

    EntryToObject m_EntryToObject;
    Camera* m_pPickCamera = nullptr;
    D3DXMATRIX m_PickView{};
    D3DXMATRIX m_PickProjection{};
    int32_t m_SelectedIndex = -1;
    int32_t m_LastClickX = 0, m_LastClickY = 0;
    GeomObject* m_pSelected = nullptr;
};

// "%.2f %.2f %.2f %.2f"
std::string FormatColorText(float r, float g, float b, float a);
// The mesh's vertex elements: "S: POSITION NORMAL TEXCOORD0(2) " and so on, with the tangent
// frame's and the bone stream's elements when the mesh draws with them.
std::string DescribeVertexFormat(const Mesh& mesh);
