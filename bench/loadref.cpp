// loadref FOLDER: assimp's raw import (aiImportFile, no post-processing) of
// the meshes a scene folder's level names, as the viewer's loading would
// need them: once per object in the level's order, and once per distinct
// file. Prints one JSON line. Run it in a fresh process per measurement, as
// the viewer's parsed-file cache lives per process too.
#include <assimp/cimport.h>
#include <assimp/scene.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The mesh of every [name]= line of the level, with Windows separators turned round.
std::vector<std::string> LevelMeshes(const std::string& folder) {
    std::ifstream level(folder + "/levels/map_new.txt");
    std::vector<std::string> meshes;
    std::string line;
    while (std::getline(level, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("[name]=", 0) != 0) continue;
        std::string path = line.substr(7);
        for (char& c : path)
            if (c == '\\') c = '/';
        meshes.push_back(folder + "/" + path);
    }
    return meshes;
}

// Milliseconds to import every file of the list; false when one fails.
bool Import(const std::vector<std::string>& files, double* ms, unsigned long long* faces) {
    const Clock::time_point start = Clock::now();
    *faces = 0;
    for (const std::string& f : files) {
        const aiScene* scene = aiImportFile(f.c_str(), 0);
        if (!scene) {
            std::fprintf(stderr, "loadref: %s: %s\n", f.c_str(), aiGetErrorString());
            return false;
        }
        for (unsigned m = 0; m < scene->mNumMeshes; ++m) *faces += scene->mMeshes[m]->mNumFaces;
        aiReleaseImport(scene);
    }
    *ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: loadref FOLDER\n");
        return 2;
    }
    const std::vector<std::string> perObject = LevelMeshes(argv[1]);
    if (perObject.empty()) {
        std::fprintf(stderr, "loadref: %s/levels/map_new.txt names no mesh\n", argv[1]);
        return 1;
    }
    const std::set<std::string> distinct(perObject.begin(), perObject.end());
    double uniqueMs = 0, objectMs = 0;
    unsigned long long uniqueFaces = 0, objectFaces = 0;
    if (!Import({distinct.begin(), distinct.end()}, &uniqueMs, &uniqueFaces) ||
        !Import(perObject, &objectMs, &objectFaces))
        return 1;
    std::printf("{\"objects\": %zu, \"distinct_files\": %zu, \"per_object_ms\": %.3f, \"per_object_faces\": %llu, "
                "\"distinct_ms\": %.3f, \"distinct_faces\": %llu}\n",
                perObject.size(), distinct.size(), objectMs, objectFaces, uniqueMs, uniqueFaces);
    return 0;
}
