// The water's object lists ("UnderwaterObjects.txt", "AbovewaterObjects.txt"): a file of whole-name
// patterns read through the main storage and resolved against a scene's objects.

#include "Foundation/Storage.h"
#include "Scene/ObjectList.h"
#include "fuzz/FuzzScene.h"
#include "fuzz/FuzzSupport.h"
#include "support/BytesStorage.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::HoldBackLog();
    if (size > INT_MAX)
        return 0;
    Scene& scene = fuzz::NamedObjectsScene();
    testing_support::BytesStorage storage;
    storage.Add("UnderwaterObjects.txt", std::string(reinterpret_cast<const char*>(data), size));
    Storage::CMainStorage::Get()->AddStorage(&storage, true);
    {
        CObjectList list(&scene);
        list.m_Filter = [](GeomObject* object) { return object->GetName().size() % 2 == 0; };
        list.Load("UnderwaterObjects.txt");
        list.Resolve();  // a second resolve only adds
    }
    Storage::CMainStorage::Get()->RemoveStorage(&storage);
    return 0;
}
