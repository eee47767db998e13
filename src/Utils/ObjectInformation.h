#pragma once
// Scene objects as a debug overlay lists them. Every instance is entered in a process-wide registry
// from construction to destruction.

#include "platform/d3dx9/D3DX9Math.h"

#include <string>
#include <vector>

class CObjectInformation {
public:
    CObjectInformation();
    virtual ~CObjectInformation();
    virtual std::string GetName() const = 0;
    virtual unsigned GetVertexCount() const = 0;
    virtual unsigned GetFaceCount() const = 0;
    virtual D3DXVECTOR3 GetPosition() const = 0;
    virtual bool HitTest(float screenX, float screenY, float& distance) = 0;
    virtual bool IsVisible() const = 0;

    // In construction order.
    static const std::vector<CObjectInformation*>& GetRegistry();

    CObjectInformation(const CObjectInformation&) = delete;
    CObjectInformation& operator=(const CObjectInformation&) = delete;

private:
    friend class ObjectInformationRegistry;
    size_t m_RegistryIndex = 0;  // own place in the registry, so leaving it costs no search
};
