// citygen: writes the generated city into a directory.
//
//   citygen <output directory>
//
// Exit status: 0 written, 1 the city breaks its triangle budget, holds content the scene's readers
// would trip on (ContentFaults), a camera flight that loses its subject or flies too close to the
// ground or a solid object (AddCameraFaults, naming the camera and the time) or a file cannot be written,
// 2 bad arguments.

#include <cstdio>
#include <exception>
#include <fstream>

#include "CameraRules.h"
#include "City.h"

namespace {

constexpr long kTriangleBudget = 60000;

bool WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(file);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: citygen <output directory>\n");
        return 2;
    }
    try {
        const CityGen::City city = CityGen::GenerateCity();
        std::vector<std::string> faults = CityGen::ContentFaults(city);
        CityGen::AddDoorFaults(city, faults);
        CityGen::AddCameraFaults(city, faults);
        for (const std::string& fault : faults)
            std::fprintf(stderr, "citygen: %s\n", fault.c_str());
        if (!faults.empty())
            return 1;
        const long triangles = CityGen::EstimateTrianglesPerFrame(city);
        std::printf("citygen: at most %ld triangles per frame\n", triangles);
        if (triangles > kTriangleBudget) {
            std::fprintf(stderr, "citygen: the city needs %ld triangles, more than the budget of %ld\n", triangles,
                         kTriangleBudget);
            return 1;
        }
        for (const auto& [name, bytes] : CityGen::CityOutputs(city)) {
            const std::string path = std::string(argv[1]) + "/" + name;
            if (!WriteFile(path, bytes)) {
                std::fprintf(stderr, "citygen: cannot write %s\n", path.c_str());
                return 1;
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "citygen: %s\n", error.what());
        return 1;
    }
    return 0;
}
