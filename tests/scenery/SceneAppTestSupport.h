#pragma once
// The scene application on the recording device, its scene folder a test's own directory, with
// small packs and lists written there.

#include "D3DApplication/Shell/ShellTestDirs.h"
#include "Foundation/Log.h"
#include "scenery/Vellmoor.h"
#include "support/EndingApp.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace scenery_test {

class TestVellmoor : public testing_support::EndIsAFailure<Vellmoor> {
public:
    explicit TestVellmoor(std::string sceneDir, bool recordingDevice = true)
        : EndIsAFailure(""), m_SceneDir(std::move(sceneDir))
    {
        SetUseRecordingDevice(recordingDevice);
    }
    std::string GetDiskStoragePath() override { return m_SceneDir + "/"; }

private:
    std::string m_SceneDir;
};

inline void WriteTextFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Position of each text in the log, searched in order after the previous one; npos for the first
// missing (the caller names it).
inline size_t FindInOrder(const std::string& log, const std::vector<std::string>& texts, std::string* missing)
{
    size_t at = 0;
    for (const std::string& text : texts) {
        const size_t found = log.find(text, at);
        if (found == std::string::npos) {
            *missing = text;
            return std::string::npos;
        }
        at = found + text.size();
    }
    return at;
}

}  // namespace scenery_test
