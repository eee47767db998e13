#pragma once
// Shared pieces of the effect tests: a recording device, reading texts, and the log.

#include "Foundation/Log.h"
#include "Graphics/Effect.h"
#include "Graphics/EffectXmlReader.h"
#include "support/RecordingDeviceTest.h"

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

class RecordingDeviceFixture : public RecordingDeviceTest {
protected:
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

    std::vector<std::string> messages;
};

// An effect named "E" with one technique "T" of one pass holding the body.
inline std::string OnePass(const std::string& body)
{
    return "<Effect><Name>E</Name><Technique><Name>T</Name><Pass>" + body + "</Pass></Technique></Effect>";
}
