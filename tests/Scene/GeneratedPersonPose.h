#pragma once
// A generated person posed the way the people's controller poses one: the named clip of its age
// group started so that the given frame shows, the scene updated so the CPU skinning has run.

#include "Scene/AnimationController.h"
#include "Scene/Scene.h"
#include "Utils/Timer.h"

#include "People.h"

#include <memory>
#include <string>

namespace SceneTest {

// A frame below 0 is the clip's first. Null when the clip is unknown or will not start. The controller keeps the pose; keep it alive
// while the scene is drawn.
inline std::unique_ptr<AnimationController> PoseGeneratedPerson(Scene& scene, const std::string& model,
                                                                 const std::string& clipName, int frame)
{
    CityGen::Clip clip{};
    for (const auto& candidate : CityGen::PersonClips(CityGen::BuildOf(model).age == CityGen::Age::Child))
        if (clipName == candidate.name)
            clip = candidate;
    if (!clip.name)
        return nullptr;
    if (frame < 0)
        frame = clip.first;
    // The skinning binds to the bones as they stand at its first update: the rest pose.
    auto controller = std::make_unique<AnimationController>();
    GetGlobalTimer()->SetTime(100.0f);
    controller->AddSkeletalAnimation(clipName, clip.first, clip.last, &scene, model + "_armature", model);
    scene.Update();
    GetGlobalTimer()->SetTime(100.01f);
    scene.Update();
    if (!controller->Start(clipName, -1, float(frame - clip.first) / 30.0f, true, false))
        return nullptr;
    for (const float t : {100.02f, 100.03f}) {
        GetGlobalTimer()->SetTime(t);
        scene.Update();
    }
    return controller;
}

}  // namespace SceneTest
