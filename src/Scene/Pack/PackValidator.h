#pragma once
// What a scene pack must hold for its readers, checked rather than trusted: vertex and index blobs
// that fit their counts and format, indices inside the vertex list, 16-value matrices, at least one
// key per object with rising times, consistent mesh frames, lists within their 16-bit counts.

#include <string>
#include <vector>

namespace ScenePack {

class Mesh;
class Scene;

enum class Severity { Warning, Error };

struct Problem {
    Severity severity = Severity::Error;
    std::string where;  // e.g. object "Ground" mesh frame 0 mesh 1
    std::string what;
};

struct ValidateOptions {
    // Materials, textures, parents and bone objects may also come from packs loaded earlier or from
    // the storage. True: names this pack does not hold are errors; false: warnings.
    bool localReferences = true;
};

// Every problem of the pack, in pack order. Errors make the pack broken: either a reader would drop
// the item (DropUnsoundItems) or loading it would fail or misbehave.
std::vector<Problem> ValidatePack(const Scene& pack, const ValidateOptions& options = {});

// Removes what readers could not use without reading outside its data: unsound meshes, mesh frames
// that do not match the first frame, matrix frames with bad matrices or times, objects left without
// a key, list entries past the 16-bit counts. Logs "ERROR: scene file %s, %s: %s; %s\n" for each.
// Returns the number of removals.
int DropUnsoundItems(Scene* pack, const std::string& fileName);

// Why the mesh cannot be read within its own data; empty when it can.
std::string CheckMesh(const Mesh& mesh);

}  // namespace ScenePack
