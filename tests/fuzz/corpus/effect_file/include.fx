1#include "a.fxh"
#ifdef USE_SPECULAR_PLANAR_TEXTURE
float4 X : Y = {1,2,3,4};
#endif
technique { pass { ZWrite = 1; } }
