#include "Utils/ObjectInformation.h"

#include <algorithm>

namespace {

std::vector<CObjectInformation*>& Registry()
{
    static std::vector<CObjectInformation*> registry;
    return registry;
}

}  // namespace

CObjectInformation::CObjectInformation() { Registry().push_back(this); }

CObjectInformation::~CObjectInformation()
{
    auto& registry = Registry();
    registry.erase(std::remove(registry.begin(), registry.end(), this), registry.end());
}

const std::vector<CObjectInformation*>& CObjectInformation::GetRegistry() { return Registry(); }
