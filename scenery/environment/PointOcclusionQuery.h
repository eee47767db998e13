#pragma once
// An occlusion query of one screen point: the point is drawn with blending that writes nothing and
// without depth writes, and the pixels that passed the depth test are counted. The lens flares'
// sun and the glow sprites ask it whether their pixel is open.

#include "platform/d3d9/D3D9.h"
#include "scenery/environment/BillBoard.h"

enum class PointQueryResult { Seen, Hidden, NotCreated, Failed, TimedOut };

// Waits only while the device reports the answer not ready, and at most timeoutSeconds.
PointQueryResult QueryScreenPoint(IDirect3DDevice9* device, const SpecularScreenVertex& point, double timeoutSeconds);
