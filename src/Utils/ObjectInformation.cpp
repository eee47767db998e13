#include "Utils/ObjectInformation.h"

// Leaving the registry only empties the object's entry: a scene of tens of thousands of objects
// would take quadratic time if each one searched and shifted the list. The holes are closed when
// the registry is read or when they are half of it.
class ObjectInformationRegistry {
public:
    static ObjectInformationRegistry& Get()
    {
        static ObjectInformationRegistry registry;
        return registry;
    }
    void Add(CObjectInformation* object)
    {
        object->m_RegistryIndex = m_Entries.size();
        m_Entries.push_back(object);
    }
    void Remove(CObjectInformation* object)
    {
        m_Entries[object->m_RegistryIndex] = nullptr;
        if (++m_Holes * 2 > m_Entries.size())
            Compact();
    }
    const std::vector<CObjectInformation*>& Entries()
    {
        Compact();
        return m_Entries;
    }

private:
    void Compact()
    {
        if (m_Holes == 0)
            return;
        size_t kept = 0;
        for (CObjectInformation* object : m_Entries)
            if (object) {
                object->m_RegistryIndex = kept;
                m_Entries[kept++] = object;
            }
        m_Entries.resize(kept);
        m_Holes = 0;
    }

    std::vector<CObjectInformation*> m_Entries;
    size_t m_Holes = 0;
};

CObjectInformation::CObjectInformation() { ObjectInformationRegistry::Get().Add(this); }

CObjectInformation::~CObjectInformation() { ObjectInformationRegistry::Get().Remove(this); }

const std::vector<CObjectInformation*>& CObjectInformation::GetRegistry()
{
    return ObjectInformationRegistry::Get().Entries();
}
