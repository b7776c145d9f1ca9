// loadref FOLDER: assimp's raw import (aiImportFile, no post-processing) of
// the meshes a scene folder's level names, as the viewer's loading would
// need them: once per object in the level's order, and once per distinct
// file. Prints one JSON line. Run it in a fresh process per measurement, as
// the viewer's parsed-file cache lives per process too.
//
// It also times the floor under any loader: reading the bytes of every
// distinct file the scene reaches (settings, level, the meshes, textures and
// effect lists the level names, and what lies in textures\ and fx\, where
// the materials' and lists' names lead), once each, into memory.
#include <assimp/cimport.h>
#include <assimp/scene.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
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

// Every distinct file the viewer could read for this folder, as above.
std::vector<std::string> SceneFiles(const std::string& folder) {
    std::set<std::string> files = {folder + "/ini.txt", folder + "/levels/map_new.txt"};
    std::ifstream level(folder + "/levels/map_new.txt");
    std::string line;
    while (std::getline(level, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t close = line.find("]=");
        if (line.empty() || line[0] != '[' || close == std::string::npos) continue;
        const std::string key = line.substr(1, close - 1), value = line.substr(close + 2);
        const bool names = key == "name" || key == "shader" ||
                           (key.size() > 8 && key.compare(key.size() - 8, 8, "_texture") == 0 && value != "none");
        if (!names) continue;
        std::string path = value;
        for (char& c : path)
            if (c == '\\') c = '/';
        files.insert(folder + "/" + path);
    }
    for (const char* sub : {"/textures", "/fx"}) {
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder + sub, error))
            if (entry.is_regular_file()) files.insert(entry.path().string());
    }
    std::vector<std::string> out;
    for (const std::string& f : files)
        if (std::filesystem::is_regular_file(f)) out.push_back(f);
    return out;
}

// Milliseconds to read every file's bytes into memory; the bytes read.
double ReadAll(const std::vector<std::string>& files, unsigned long long* bytes) {
    const Clock::time_point start = Clock::now();
    *bytes = 0;
    std::vector<char> data;
    for (const std::string& f : files) {
        std::FILE* file = std::fopen(f.c_str(), "rb");
        if (!file) continue;
        std::fseek(file, 0, SEEK_END);
        const long size = std::ftell(file);
        std::fseek(file, 0, SEEK_SET);
        data.resize(size > 0 ? std::size_t(size) : 0);
        *bytes += std::fread(data.data(), 1, data.size(), file);
        std::fclose(file);
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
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
    unsigned long long floorBytes = 0;
    const std::vector<std::string> sceneFiles = SceneFiles(argv[1]);
    const double floorMs = ReadAll(sceneFiles, &floorBytes);
    std::printf("{\"objects\": %zu, \"distinct_files\": %zu, \"per_object_ms\": %.3f, \"per_object_faces\": %llu, "
                "\"distinct_ms\": %.3f, \"distinct_faces\": %llu, \"floor_files\": %zu, \"floor_bytes\": %llu, "
                "\"floor_ms\": %.3f}\n",
                perObject.size(), distinct.size(), objectMs, objectFaces, uniqueMs, uniqueFaces, sceneFiles.size(),
                floorBytes, floorMs);
    return 0;
}
