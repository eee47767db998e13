#pragma once
// Shared pieces of the effect tests: a recording device, reading texts, and the log.

#include "Foundation/Log.h"
#include "Graphics/Effect.h"
#include "Graphics/EffectXmlReader.h"
#include "platform/d3d9/RecordingDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The log text written since construction.
class EffectLogWatch {
public:
    EffectLogWatch() : m_Start(g_Log.Position()) {}
    std::string Text() const { return g_Log.TextSince(m_Start); }
    bool Has(const std::string& part) const { return Text().find(part) != std::string::npos; }

private:
    size_t m_Start;
};

class RecordingDeviceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        d3d = new platform::d3d9::RecordingDirect3D();
        ConfigureCaps(d3d->Caps);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = pp.BackBufferHeight = 16;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.Windowed = TRUE;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        IDirect3DDevice9* created = nullptr;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &created), D3D_OK);
        device = static_cast<platform::d3d9::RecordingDevice*>(created);
    }
    void TearDown() override
    {
        if (device)
            device->Release();
        d3d->Release();
    }
    virtual void ConfigureCaps(D3DCAPS9&) {}

    // Reads the text into a fresh effect; the messages land in messages.
    Effect Read(const std::string& text, bool* found = nullptr)
    {
        Effect effect;
        EffectXmlReader reader(device);
        const bool read = reader.ReadEffect(text.data(), text.size(), effect);
        if (found)
            *found = read;
        messages = reader.GetMessages();
        return effect;
    }

    platform::d3d9::RecordingDirect3D* d3d = nullptr;
    platform::d3d9::RecordingDevice* device = nullptr;
    std::vector<std::string> messages;
};

// An effect named "E" with one technique "T" of one pass holding the body.
inline std::string OnePass(const std::string& body)
{
    return "<Effect><Name>E</Name><Technique><Name>T</Name><Pass>" + body + "</Pass></Technique></Effect>";
}
