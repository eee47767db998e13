/*
 * Fades scene objects in and out per frame. Each registered object gets a FadeObject that can give
 * every part a private copy of its material and binds each part's "AlphaValue" technique variable.
 * Update tests each object's position against the render distance and the normalised frustum
 * planes, then moves its opacity. ApplyAlpha shows or hides the object and writes the opacity into
 * every bound variable. Bindings are checked again on each apply, so a part whose material or
 * technique has changed gets its variable looked up afresh. A FadeObject's destructor gives each
 * part back its original material, but only where the part still draws with the copy.
 */
#include "scenery/people/StaticVisibilityController.h"

#include "Graphics/Material.h"
#include "Graphics/Technique.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Utils/GraphicsDevice.h"

#include <algorithm>
#include <cmath>

namespace {

const char kAlphaVariable[] = "AlphaValue";
constexpr float kHiddenOpacity = 0.01f;

// Numbers the own material copies across all controllers, so their names never collide.
unsigned long g_MaterialCopyCounter = 0;

// A variable of no kind yet becomes a vector; one of another kind keeps its value.
void WriteOpacity(EffectVariable& variable, float opacity)
{
    // The opacity travels in the first component and the other three are written as zero.
    const int32_t kind = variable.GetKind();
    if (kind == EffectVariable::Unset || kind == EffectVariable::Vector)
        variable.SetVector(opacity, 0, 0, 0);
}

void SetPartMaterial(GeomObject& object, uint32_t part, Material* material)
{
    object.SetMeshMaterial(part, material);
}

}  // namespace

StaticVisibilityController::FadeObject::~FadeObject()
{
    // A part is restored only if it still exists and still draws with this copy, so a material set
    // on it since then is kept.
    for (const OwnCopy& own : m_OwnCopies)
        if (own.part < m_pObject->GetNumMeshes() && m_pObject->GetMesh(own.part)->GetMaterial() == own.copy.get())
            SetPartMaterial(*m_pObject, own.part, own.original);
}

StaticVisibilityController::StaticVisibilityController(CTimer* global)
    : m_Timer(global ? global : GetGlobalTimer())
{
}

StaticVisibilityController::~StaticVisibilityController() = default;

StaticVisibilityController::FadeObject::FadeObject(GeomObject* object, bool ownCopies) : m_pObject(object)
{
    for (uint32_t i = 0; i < object->GetNumMeshes(); ++i) {
        Mesh* mesh = object->GetMesh(i);
        // Only parts that have a material get a copy. The counter is raised before naming, so the
        // first copy of a material called "coat" becomes "coat_UVC1".
        if (ownCopies && mesh->GetMaterial()) {
            ++g_MaterialCopyCounter;
            Material* source = mesh->GetMaterial();
            m_OwnCopies.push_back({i, source, std::make_unique<Material>(*source, FormatString("%s_UVC%lu",
                                                                                      source->GetName().c_str(),
                                                                                      g_MaterialCopyCounter))});
            // The part is switched to its copy before the binding is made, so the copy's material
            // is the one that gets bound and faded.
            SetPartMaterial(*object, i, m_OwnCopies.back().copy.get());
        }
        // One binding is pushed for every part, even one with no variable, so binding index and
        // part index stay the same. Each part starts fully opaque.
        AlphaBinding binding;
        BindAlphaVariable(binding, mesh->GetMaterial());
        if (binding.variable)
            WriteOpacity(*binding.variable, 1.0f);
        m_Bindings.push_back(std::move(binding));
    }
}

void StaticVisibilityController::FadeObject::BindAlphaVariable(AlphaBinding& binding, Material* material)
{
    binding.material = material;
    // With no material the binding is cleared. A material without a technique keeps the previous
    // technique and variable.
    if (!material) {
        binding.hasTechnique = false;
        binding.variable.reset();
        return;
    }
    Technique* technique = material->GetTechnique();
    if (!technique)
        return;
    // The same technique as last time needs no new lookup, so ApplyAlpha can rebind each frame
    // cheaply.
    if (binding.hasTechnique && binding.techniqueId == technique->GetId())
        return;
    binding.hasTechnique = true;
    binding.techniqueId = technique->GetId();
    // Looked up without creating: a technique that does not read the variable is faded only by
    // showing and hiding.
    const VariableTable& variables = technique->GetVariables();
    binding.variable = variables.count(kAlphaVariable) ? technique->GetVariable(kAlphaVariable) : nullptr;
}

void StaticVisibilityController::FadeObject::ApplyAlpha()
{
    const bool shown = m_fOpacity > kHiddenOpacity;
    m_pObject->SetVisible(shown, true);
    // The loop is bounded by both counts, so parts added to the object after registration are not
    // touched.
    for (uint32_t i = 0; i < m_Bindings.size() && i < m_pObject->GetNumMeshes(); ++i) {
        AlphaBinding& binding = m_Bindings[i];
        BindAlphaVariable(binding, m_pObject->GetMesh(i)->GetMaterial());
        if (binding.variable)
            WriteOpacity(*binding.variable, m_fOpacity);
    }
}

void StaticVisibilityController::RegisterTuning(TuningControl& tuning, const std::string& prefix)
{
    // Values above 0.5 enable fading. The other three settings first take their current tuning
    // value and are then linked; the links live in m_Links as long as the controller.
    m_Links.emplace_back(tuning.AddParameterLink(prefix + ".Enabled", [this](float value) { SetEnabled(value > 0.5f); }));
    tuning.Get(prefix + ".RenderDistance", m_fRenderDistance);
    m_Links.emplace_back(
        tuning.AddParameterLink(prefix + ".RenderDistance", [this](float value) { m_fRenderDistance = value; }));
    tuning.Get(prefix + ".UnitRadius", m_fUnitRadius);
    m_Links.emplace_back(tuning.AddParameterLink(prefix + ".UnitRadius", [this](float value) { m_fUnitRadius = value; }));
    tuning.Get(prefix + ".FadeSpeed", m_fFadeSpeed);
    m_Links.emplace_back(tuning.AddParameterLink(prefix + ".FadeSpeed", [this](float value) { m_fFadeSpeed = value; }));
}

void StaticVisibilityController::SetEnabled(bool enabled)
{
    // A change resets every object to opacity 1 and shows it. While disabled, Update returns at
    // once, so objects stay fully shown.
    if (enabled == m_bEnabled)
        return;
    m_bEnabled = enabled;
    for (auto& entry : m_Objects) {
        entry->m_fOpacity = 1.0f;
        entry->ApplyAlpha();
    }
}

void StaticVisibilityController::AddObject(GeomObject* object, bool ownCopies)
{
    if (!object || object->GetNumMeshes() == 0)
        return;
    m_Objects.push_back(std::make_unique<FadeObject>(object, ownCopies));
}

void StaticVisibilityController::Update(Camera* camera, bool fading)
{
    if (!m_bEnabled || !camera)
        return;
    // Normalised, so that the unit radius is a distance beyond a plane.
    D3DXPLANE planes[6];
    // Each plane is divided by its normal's length so that the plane equation gives a signed
    // distance. A zero normal is left as it is.
    const D3DXPLANE* frustum = camera->GetFrustum();
    for (int i = 0; i < 6; ++i) {
        const float length = std::sqrt(frustum[i].a * frustum[i].a + frustum[i].b * frustum[i].b +
                                       frustum[i].c * frustum[i].c);
        planes[i] = length > 0.0f ? D3DXPLANE(frustum[i].a / length, frustum[i].b / length, frustum[i].c / length,
                                              frustum[i].d / length)
                                  : frustum[i];
    }
    const float elapsed = m_Timer.GetElapsedTime();
    // Without fading, or with no elapsed time, the step is zero and each object snaps to 1 or 0.
    const float step = fading ? elapsed : 0.0f;
    const D3DXVECTOR3 eye = *camera->GetPosition();
    for (auto& entry : m_Objects) {
        const D3DXVECTOR3& at = *entry->m_pObject->GetPosition();
        const D3DXVECTOR3 offset = at - eye;
        // Distance is measured in three dimensions from the eye to the object's position.
        bool visible = D3DXVec3Length(&offset) < m_fRenderDistance;
        for (int i = 0; visible && i < 6; ++i)
            visible = planes[i].a * at.x + planes[i].b * at.y + planes[i].c * at.z + planes[i].d >= -m_fUnitRadius;
        if (step > 0.0f)
            entry->m_fOpacity = std::clamp(entry->m_fOpacity + (visible ? step : -step) * m_fFadeSpeed, 0.0f, 1.0f);
        else
            entry->m_fOpacity = visible ? 1.0f : 0.0f;
        entry->ApplyAlpha();
    }
}
