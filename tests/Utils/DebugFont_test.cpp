#include "Utils/DebugFont.h"

#include "Foundation/Storage.h"
#include "Utils/Font.h"

#include <gtest/gtest.h>

#include <strings.h>

namespace {

// Asked first by the main storage: counts the requests for one name and serves none of them.
class CountingStorage : public Storage::IStorage {
public:
    explicit CountingStorage(const char* name) : m_Name(name) {}
    Storage::IStorageFile* OpenFile(const std::string& name) override
    {
        opens += ::strcasecmp(name.c_str(), m_Name) == 0;
        return nullptr;
    }
    void CloseFile(Storage::IStorageFile*) override {}
    bool FindFiles(const std::string&, std::vector<std::string>*) override { return false; }

    int opens = 0;

private:
    const char* m_Name;
};

// The first call loads the debug font from "NewFont.fnt"; every later call gives the same font
// without reading the file again.
TEST(DebugFont, LoadsNewFontOnceForTheProcess)
{
    CountingStorage counter("NewFont.fnt");
    Storage::CMainStorage::Get()->AddStorage(&counter, true);
    Font* first = GetDebugFont();
    Font* second = GetDebugFont();
    Storage::CMainStorage::Get()->RemoveStorage(&counter);

    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(counter.opens, 1);
    Font reference;
    reference.Load("NewFont.fnt");
    ASSERT_GT(reference.GetLineHeight(), 0) << "the shipped NewFont.fnt is there to compare with";
    EXPECT_EQ(first->GetLineHeight(), reference.GetLineHeight());
}

}  // namespace
