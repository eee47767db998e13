/*
 * Links a shadow box's centre, size and draw flag to tuning keys. Any change to the centre or the
 * size rebuilds all six planes, so m_Planes follows the last values set.
 */
#include "scenery/environment/DepthShadowBox.h"

void DepthShadowBox::RegisterTuning(TuningControl& tuning, const std::string& prefix)
{
    const std::string center = prefix + ".BBoxCenter.", size = prefix + ".BBoxDimensions.";
    m_Links.emplace_back(tuning.AddParameterLink3(center + "x", center + "y", center + "z", [this](float x, float y, float z) {
        m_Center = {x, y, z};
        RebuildPlanes();
    }));
    m_Links.emplace_back(tuning.AddParameterLink3(size + "x", size + "y", size + "z", [this](float x, float y, float z) {
        m_Dimensions = {x, y, z};
        RebuildPlanes();
    }));
    m_Links.emplace_back(tuning.AddParameterLink(prefix + ".RenderBBox", [this](float value) { m_bRender = value > 0.5f; }));
}

void DepthShadowBox::RebuildPlanes()
{
    const float centre[3] = {m_Center.x, m_Center.y, m_Center.z};
    const float half[3] = {m_Dimensions.x * 0.5f, m_Dimensions.y * 0.5f, m_Dimensions.z * 0.5f};
    for (int axis = 0; axis < 3; ++axis) {
        float normal[3] = {0, 0, 0};
        normal[axis] = 1;
        // Each axis gives a low plane (normal +axis, d = half - centre) and a high one (normal
        // -axis, d = half + centre). With centre x 10 and size x 4 they read x - 8 >= 0 and -x +
        // 12 >= 0, so 8 <= x <= 12.
        m_Planes[2 * axis] = D3DXPLANE(normal[0], normal[1], normal[2], half[axis] - centre[axis]);
        m_Planes[2 * axis + 1] = D3DXPLANE(-normal[0], -normal[1], -normal[2], half[axis] + centre[axis]);
    }
}
