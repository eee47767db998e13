#pragma once
// Fading people in and out: each frame every registered object is judged visible (nearer than the
// render distance and inside the camera's frustum widened by the unit radius) and its opacity moves
// toward 1 or 0 at the fade speed. The opacity reaches the shaders through the "AlphaValue"
// variable of each part's technique; an object at 0.01 or less is hidden.
//
// The objects belong to the scene and must outlive the controller (it restores their materials).

#include "Utils/Timer.h"
#include "Utils/TuningControl.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Camera;
class EffectVariable;
class GeomObject;
class Material;

class StaticVisibilityController {
public:
    // The timer gives the frame time of the fade steps (the global timer when null).
    explicit StaticVisibilityController(CTimer* global = nullptr);
    StaticVisibilityController(const StaticVisibilityController&) = delete;
    StaticVisibilityController& operator=(const StaticVisibilityController&) = delete;
    ~StaticVisibilityController();

    class FadeObject {
    public:
        struct AlphaBinding {
            Material* material = nullptr;
            uint64_t techniqueId = 0;
            bool hasTechnique = false;
            std::shared_ptr<EffectVariable> variable;
        };

        // With own copies every part gets a copy of its material named "<name>_UVC<n>", kept here.
        FadeObject(GeomObject* object, bool ownCopies);
        // Parts drawing with an own copy get their material back: the object outlives its entry.
        ~FadeObject();
        FadeObject(const FadeObject&) = delete;
        FadeObject& operator=(const FadeObject&) = delete;
        static void BindAlphaVariable(AlphaBinding& binding, Material* material);
        void ApplyAlpha();

        GeomObject* m_pObject;
        std::vector<AlphaBinding> m_Bindings;
        struct OwnCopy {
            uint32_t part;
            Material* original;
            std::unique_ptr<Material> copy;
        };
        std::vector<OwnCopy> m_OwnCopies;
        float m_fOpacity = 1.0f;
    };

    void RegisterTuning(TuningControl& tuning, const std::string& prefix);
    // Objects without parts are ignored.
    void AddObject(GeomObject* object, bool ownCopies);
    // Without fading every object takes its final state at once.
    void Update(Camera* camera, bool fading);

    const std::vector<std::unique_ptr<FadeObject>>& GetObjects() const { return m_Objects; }
    float m_fRenderDistance = 100.0f;
    float m_fUnitRadius = 5.0f;
    float m_fFadeSpeed = 2.0f;
    bool m_bEnabled = true;

private:
    void SetEnabled(bool enabled);

    std::vector<std::unique_ptr<FadeObject>> m_Objects;
    CLocalTimer m_Timer;
    std::vector<TuningControl::CScopedLink> m_Links;
};
