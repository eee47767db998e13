#include "Scene/ObjectPattern.h"

#include "Foundation/Log.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "platform/system/Regex.h"

using platform::system::MakeRegex;
using platform::system::RegexMatch;

bool ForEachMatchingGeomObject(const Scene& scene, const std::string& pattern,
                               const std::function<void(GeomObject*)>& f)
{
    std::regex expression;
    try {
        expression = MakeRegex(pattern, std::regex::ECMAScript);
    } catch (const std::regex_error& error) {
        LogPrintf(g_Log, "ERROR: invalid object name pattern %s: %s\n", pattern.c_str(), error.what());
        return false;
    }
    for (const auto& [name, object] : scene.m_Objects)
        if (object && object->GetType() == Object::kGeomObject && RegexMatch(name, expression))
            f(static_cast<GeomObject*>(object));
    return true;
}
