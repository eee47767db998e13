#pragma once
// Composite shapes several districts share: houses, animated doors, simple figures.

#include <string>
#include <vector>

#include "City.h"
#include "Geometry.h"

namespace CityGen {

// A house: walls, a pitched roof. Local origin at the middle of its ground floor.
std::vector<MeshDesc> House(const std::string& walls, const std::string& roof, float halfX, float halfY, float height);

// A town house with a door on its -y side, its walls panels of a facade picture (walls), its roof
// with eaves. The house's number picks its shape within the outline: a block, or a block with a
// lower wing in front on the left, the right or the middle.
std::vector<MeshDesc> Home(const std::string& walls, const std::string& roof, float halfX, float halfY, float height, int number);

// Keys of a door part that opens by moving by the offset over frames 0-19 and closes over 19-39
// (1/30 s a frame), at the given place.
std::vector<PackWriter::Key> DoorKeys(const Matrix4& closed, const V3& openOffset);

// Adds name as a dummy (no geometry) to the pack.
void AddDummy(PackWriter::PackBuilder& pack, const std::string& name, const V3& at, const std::string& parent = "");

// Adds a geometry object with one mesh frame, its meshes of one material joined.
void AddGeom(PackWriter::PackBuilder& pack, const std::string& name, const Matrix4& matrix, std::vector<MeshDesc> meshes,
             const std::string& parent = "");

// An object turning about its local z once every period (keys every quarter turn).
void AddSpinning(PackWriter::PackBuilder& pack, const std::string& name, const V3& at, std::vector<MeshDesc> meshes,
                 int periodMs, const std::string& parent = "", const Matrix4& tilt = PackWriter::Identity());

}  // namespace CityGen
