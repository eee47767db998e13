/*
 * Registers each object with the graphics device helper from its constructor until its destructor.
 */
#include "Utils/DeviceObject.h"

#include "Utils/GraphicsDevice.h"

CDeviceObject::CDeviceObject() { CGraphicsDevice::Instance()->RegisterDeviceObject(this); }

CDeviceObject::~CDeviceObject() { CGraphicsDevice::Instance()->UnregisterDeviceObject(this); }
