#pragma once
// Base of every object that owns default-pool resources. It is listed with the graphics device
// helper from construction to destruction; before the device is reset the helper calls
// OnLostDevice, and the object re-creates what it needs on its next use.

class CDeviceObject {
public:
    CDeviceObject();
    virtual ~CDeviceObject();

    // Release every D3DPOOL_DEFAULT resource and remember to rebuild it.
    virtual void OnLostDevice() = 0;

    CDeviceObject(const CDeviceObject&) = delete;
    CDeviceObject& operator=(const CDeviceObject&) = delete;
};
