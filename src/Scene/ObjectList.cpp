/*
 * Load replaces the pattern list from a file. With a filter set, Resolve adds every matched object
 * the filter accepts to m_Objects.
 */
#include "Scene/ObjectList.h"

#include "Foundation/StringsFile.h"
#include "Scene/ObjectPattern.h"

void CObjectList::Load(const std::string& fileName)
{
    std::vector<std::string> lines;
    if (ReadStringsFile(fileName, lines))
        m_Names = std::move(lines);
    if (m_Filter)
        Resolve();
}

void CObjectList::Resolve()
{
    if (!m_pScene)
        return;
    for (const std::string& pattern : m_Names)
        m_pScene->MatchGeomObjects(pattern, [this](GeomObject* object) {
            // Objects already held skip the filter; nothing is ever removed.
            if (!m_Objects.count(object) && m_Filter && m_Filter(object))
                m_Objects.insert(object);
        });
}
