// Any byte string given to the .x reader either fails with a reason or gives
// a mesh whose indices and subsets all point at something that exists.
#include "platform/formats/xfile_reader.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    xfile::Mesh mesh;
    std::string error;
    if (!xfile::ReadXFile(data, size, mesh, error)) {
        if (error.empty()) {
            std::fprintf(stderr, "failure without a reason\n");
            std::abort();
        }
        return 0;
    }
    if (mesh.indices.size() % 3 != 0 || mesh.attributes.size() * 3 != mesh.indices.size() ||
        mesh.materials.empty()) {
        std::fprintf(stderr, "inconsistent mesh shape\n");
        std::abort();
    }
    for (std::uint32_t index : mesh.indices)
        if (index >= mesh.vertices.size()) {
            std::fprintf(stderr, "index %u past %zu vertices\n", index, mesh.vertices.size());
            std::abort();
        }
    for (std::uint32_t subset : mesh.attributes)
        if (subset >= mesh.materials.size()) {
            std::fprintf(stderr, "subset %u past %zu materials\n", subset, mesh.materials.size());
            std::abort();
        }
    return 0;
}
