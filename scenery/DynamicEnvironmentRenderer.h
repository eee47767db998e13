#pragma once
// Something that can draw the surroundings into whatever render target the caller has set, for a
// dynamic environment map.

class CDynamicEnvironmentRenderer {
public:
    virtual ~CDynamicEnvironmentRenderer() = default;
    virtual void RenderDynamicEnvironment() = 0;
};
