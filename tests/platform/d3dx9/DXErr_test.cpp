/*
 * Checks that DXGetErrorString gives the symbolic name of known result codes, "Unknown" for codes
 * it has no entry for, and that DXGetErrorDescription gives real text for a Direct3D error.
 */
#include "platform/d3d9/D3D9Types.h"
#include "platform/d3dx9/D3DX9Core.h"
#include "platform/d3dx9/DXErr.h"

#include <gtest/gtest.h>

namespace {

TEST(DXErr, NamesAndDescribesResultCodes)
{
    EXPECT_STREQ(DXGetErrorString(D3DERR_DEVICELOST), "D3DERR_DEVICELOST");
    EXPECT_STREQ(DXGetErrorString(D3DXERR_INVALIDDATA), "D3DXERR_INVALIDDATA");
    EXPECT_STREQ(DXGetErrorString(E_OUTOFMEMORY), "E_OUTOFMEMORY");
    // This value matches no listed code, so the name lookup falls back to "Unknown".
    EXPECT_STREQ(DXGetErrorString(static_cast<HRESULT>(0x81234567u)), "Unknown");
    EXPECT_STRNE(DXGetErrorDescription(D3DERR_NOTAVAILABLE), "n/a");
}

}  // namespace
