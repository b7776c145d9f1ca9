// Both readers start from the file name and end with the meshes in memory:
// ours reads the bytes and builds the merged mesh, assimp imports with no
// post-processing steps (its raw import).
#include "platform/formats/file_bytes.h"
#include "platform/formats/xfile_reader.h"

#include <assimp/cimport.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A grid of `columns` x `rows` vertices, two triangles per quad, with
// normals, texture coordinates and one material, in the text format.
std::string WriteGeneratedMesh(int columns, int rows, const char* name) {
    const std::string folder = std::string(VIEWER_BINARY_DIR) + "/tmp";
    mkdir(folder.c_str(), 0755);
    const std::string path = folder + "/" + name;
    // Every case runs in a process of its own (table.py): the file is written
    // once, and only the process that finds it missing writes it, under
    // another name first so that no process reads it half written.
    struct stat existing;
    if (stat(path.c_str(), &existing) == 0 && existing.st_size > 0) return path;
    const std::string partial = path + "." + std::to_string(getpid());
    std::FILE* f = std::fopen(partial.c_str(), "wb");
    if (!f) return "";
    const int vertices = columns * rows;
    const int quads = (columns - 1) * (rows - 1);
    std::fprintf(f, "xof 0303txt 0032\nFrame Root {\n FrameTransformMatrix {\n  1.000000,0.000000,0.000000,0.000000,0.000000,1.000000,0.000000,0.000000,0.000000,0.000000,1.000000,0.000000,0.000000,0.000000,0.000000,1.000000;;\n }\n Mesh grid {\n  %d;\n", vertices);
    for (int i = 0; i < vertices; ++i)
        std::fprintf(f, "  %.6f;%.6f;%.6f;%s\n", (i % columns) * 0.1, 0.05 * ((i / columns) % 3), (i / columns) * 0.1,
                     i + 1 < vertices ? "," : ";");
    std::fprintf(f, "  %d;\n", quads * 2);
    for (int q = 0; q < quads; ++q) {
        const int x = q % (columns - 1), z = q / (columns - 1), v = z * columns + x;
        std::fprintf(f, "  3;%d,%d,%d;,\n  3;%d,%d,%d;%s\n", v, v + columns, v + 1, v + 1, v + columns,
                     v + columns + 1, q + 1 < quads ? "," : ";");
    }
    std::fprintf(f, "  MeshNormals {\n   1;\n   0.000000;1.000000;0.000000;;\n   %d;\n", quads * 2);
    for (int t = 0; t < quads * 2; ++t) std::fprintf(f, "   3;0,0,0;%s\n", t + 1 < quads * 2 ? "," : ";");
    std::fprintf(f, "  }\n  MeshTextureCoords {\n   %d;\n", vertices);
    for (int i = 0; i < vertices; ++i)
        std::fprintf(f, "   %.6f;%.6f;%s\n", (i % columns) / double(columns - 1), (i / columns) / double(rows - 1),
                     i + 1 < vertices ? "," : ";");
    std::fprintf(f, "  }\n  MeshMaterialList {\n   1;\n   1;\n   0;;\n   Material {\n    1.0;1.0;1.0;1.0;;\n    0.0;\n    0.0;0.0;0.0;;\n    0.0;0.0;0.0;;\n    TextureFilename { \"grid.bmp\"; }\n   }\n  }\n }\n}\n");
    if (std::fclose(f) != 0 || std::rename(partial.c_str(), path.c_str()) != 0) return "";
    return path;
}

// Every .x file of the test data folders, by name.
std::vector<std::string> TestDataMeshes(const std::string& data) {
    std::vector<std::string> files;
    for (const char* folder : {"x", "sdk"}) {
        DIR* dir = opendir((data + "/" + folder).c_str());
        if (!dir) continue;
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 2 && strcasecmp(name.c_str() + name.size() - 2, ".x") == 0)
                files.push_back(std::string(folder) + "/" + name);
        }
        closedir(dir);
    }
    std::sort(files.begin(), files.end());
    return files;
}

void ReadWithOurs(benchmark::State& state, const std::string& path) {
    std::size_t triangles = 0;
    for (auto _ : state) {
        formats::ByteBuffer bytes;
        std::string error;
        xfile::Mesh mesh;
        if (!formats::ReadFileBytes(path, bytes, error) || !xfile::ReadXFile(bytes.data(), bytes.size(), mesh, error)) {
            state.SkipWithError(("refused: " + error.substr(0, 200)).c_str());
            return;
        }
        triangles = mesh.indices.size() / 3;
        benchmark::DoNotOptimize(mesh.vertices.data());
    }
    state.counters["triangles"] = double(triangles);
}

void ImportWithAssimp(benchmark::State& state, const std::string& path) {
    std::size_t faces = 0;
    for (auto _ : state) {
        const aiScene* scene = aiImportFile(path.c_str(), 0);
        if (!scene) {
            state.SkipWithError(std::string(aiGetErrorString()).substr(0, 200).c_str());
            return;
        }
        faces = 0;
        for (unsigned m = 0; m < scene->mNumMeshes; ++m) faces += scene->mMeshes[m]->mNumFaces;
        aiReleaseImport(scene);
    }
    state.counters["faces"] = double(faces);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string data = VIEWER_TESTDATA_DIR;
    std::vector<std::pair<std::string, std::string>> cases;
    for (const std::string& f : TestDataMeshes(data)) cases.emplace_back(f, data + "/" + f);
    // 500 x 200 and 1000 x 500 quads.
    const std::pair<std::string, std::string> generated[] = {
        {"generated_200k_triangles.x", WriteGeneratedMesh(501, 201, "xbench_200k_triangles.x")},
        {"generated_1m_triangles.x", WriteGeneratedMesh(1001, 501, "xbench_1m_triangles.x")}};
    for (const auto& g : generated) {
        if (g.second.empty()) {
            std::fprintf(stderr, "cannot write the generated meshes under %s/tmp\n", VIEWER_BINARY_DIR);
            return 1;
        }
        cases.push_back(g);
    }
    for (const auto& [name, path] : cases) {
        benchmark::RegisterBenchmark(("ours/" + name).c_str(), ReadWithOurs, path)->Unit(benchmark::kMicrosecond);
        // assimp 5.2 writes out of bounds on this file (it is malformed on purpose).
        if (name != "x/malformed_skinweights_oob.x")
            benchmark::RegisterBenchmark(("assimp/" + name).c_str(), ImportWithAssimp, path)->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
