#pragma once
// The fixed-function pipeline as GLSL: a key holding every state that changes the generated code,
// and the generator of the vertex and fragment stages for a key (internal to the OpenGL back end).

#include "platform/d3d9/D3D9Types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform::d3d9 {

// Fixed attribute locations of the generated vertex stage.
enum FixedAttribute : unsigned {
    kAttrPosition = 0,
    kAttrNormal = 1,
    kAttrDiffuse = 2,
    kAttrSpecular = 3,
    kAttrTexCoord0 = 4,  // 4..11
    kAttrPointSize = 12,
    kAttrCount = 13,
};

struct FixedStageKey {
    uint8_t ColorOp, ColorArg0, ColorArg1, ColorArg2;
    uint8_t AlphaOp, AlphaArg0, AlphaArg1, AlphaArg2;
    uint8_t ResultTemp;   // RESULTARG is TEMP
    uint8_t Texture;      // 0 none, 1 2D, 2 cube
    uint8_t TexGen;       // D3DTSS_TCI_* >> 16
    uint8_t TexIndex;     // source coordinate set
    uint8_t TransformCount;  // D3DTTFF count, 0 when disabled
    uint8_t Projected;       // divided by component Divisor (0-based) before sampling
    uint8_t InputSize;    // components of the source coordinate set in the vertex (0: missing)
    uint8_t Divisor;
};

// Plain bytes, compared and hashed as such: fill with zeros before setting fields.
struct FixedFunctionKey {
    uint8_t PreTransformed;
    uint8_t HasNormal, HasDiffuse, HasSpecular;
    uint8_t Lighting, NormalizeNormals, LocalViewer, SpecularEnable;
    uint8_t DiffuseSource, AmbientSource, SpecularSource, EmissiveSource;  // D3DMCS_*, already
                                                                           // resolved for COLORVERTEX
    uint8_t LightTypes[8];   // D3DLIGHTTYPE of enabled lights in order, 0 after the last
    uint8_t FogMode;         // D3DFOG_* in effect, 0 for no fog
    uint8_t FogTable;        // per pixel (table) rather than per vertex
    uint8_t FogRange;        // vertex fog on the eye distance rather than depth
    uint8_t FogFromSpecular; // fog factor is the specular alpha
    uint8_t FogUseZ;         // table fog on device depth (orthographic projection)
    uint8_t AlphaFunc;       // D3DCMP_* when the alpha test is on, else 0
    uint8_t ClipPlanes;      // enabled user clip planes
    uint8_t Flat;
    FixedStageKey Stages[8];
};

// GLSL 3.30 sources of both stages for a key.
// Paired with a translated pixel shader, the vertex stage also writes the varyings that shader reads
// ("vary_COLOR0" diffuse, "vary_COLOR1" specular, "vary_TEXCOORDn" stage n's coordinate, "vary_FOG"
// the fog factor; any other reads (0, 0, 0, 1)).
std::string GenerateFixedVertexShader(const FixedFunctionKey& key,
                                      const std::vector<std::string>& shaderVaryings = {});
// Paired with a translated vertex shader, the fragment stage reads that shader's varyings by the
// same names instead of its own.
std::string GenerateFixedFragmentShader(const FixedFunctionKey& key, bool fromVertexShader = false);
// The varyings such a fragment stage reads.
std::vector<std::string> FixedFragmentVaryings(const FixedFunctionKey& key);

// The stage operations the generator cannot express; D3D_OK when every enabled stage is fine.
HRESULT ValidateFixedStages(const FixedFunctionKey& key);

}  // namespace platform::d3d9
