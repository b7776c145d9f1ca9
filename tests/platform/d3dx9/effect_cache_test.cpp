// The compiled-effect cache: one compiled file for the same file, macros and
// stamp, found again without reading the file; bounded as the picture and
// mesh caches are (least recently used let go first), and a file let go or
// changed is compiled afresh and works.
#include "platform/d3dx9/effect/compiler.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A technique with a fixed-function pass: compiled without the translator.
std::string FixedFile(int colour) {
    return "float4 Colour = float4(" + std::to_string(colour % 10) + ", 0, 0, 1);\n"
           "technique T" + std::to_string(colour) + " { pass P { Lighting = false; } }\n";
}

std::shared_ptr<const d3dx::CompiledEffect> Compile(const std::string& path, const D3DXMACRO* macros = nullptr) {
    std::string error;
    auto effect = d3dx::CompileEffectFile(path.c_str(), macros, nullptr, &error);
    EXPECT_NE(effect, nullptr) << error;
    return effect;
}

std::string TechniqueOf(const d3dx::CompiledEffect& effect) {
    return effect.file.techniques.empty() ? std::string() : effect.file.techniques[0].name;
}

TEST(EffectCache, SameFileMacrosAndStampGiveTheSameCompiledFile) {
    testing_support::TempFolder folder;
    folder.Write("a.fx", FixedFile(1));
    folder.Write("copy.fx", FixedFile(1));
    const auto first = Compile(folder / "a.fx");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Compile(folder / "a.fx"), first);
    const D3DXMACRO macros[] = {{"FAST", "1"}, {nullptr, nullptr}};
    EXPECT_NE(Compile(folder / "a.fx", macros), first);
    EXPECT_NE(Compile(folder / "copy.fx"), first);

    // New bytes under the same size and time are not read: a hit costs a
    // look at the file's stamp, not a read and a hash of its text.
    struct stat before {};
    ASSERT_EQ(stat((folder / "a.fx").c_str(), &before), 0);
    folder.Write("a.fx", FixedFile(2));  // same length
    const struct timespec keep[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, (folder / "a.fx").c_str(), keep, 0), 0);
    EXPECT_EQ(Compile(folder / "a.fx"), first);
    // A new stamp is a new file.
    folder.Write("a.fx", FixedFile(23));
    const auto changed = Compile(folder / "a.fx");
    ASSERT_NE(changed, nullptr);
    EXPECT_NE(changed, first);
    EXPECT_EQ(TechniqueOf(*changed), "T23");
}

TEST(EffectCache, BoundedLeastRecentlyUsedFirstAndReloadedWhenAskedAgain) {
    testing_support::TempFolder folder;
    d3dx::ClearEffectCache();
    // Past the count bound by one file: the one not asked for since the
    // others were made goes; the one asked for again stays.
    constexpr int kFiles = 65;
    std::vector<std::shared_ptr<const d3dx::CompiledEffect>> made;
    for (int i = 0; i < kFiles; ++i) {
        folder.Write("f" + std::to_string(i) + ".fx", FixedFile(i));
        made.push_back(Compile(folder / ("f" + std::to_string(i) + ".fx")));
        if (i == 40) {
            EXPECT_EQ(Compile(folder / "f0.fx"), made[0]);  // f0 is recent again; f1 is the oldest
        }
    }
    EXPECT_EQ(Compile(folder / "f0.fx"), made[0]);
    const auto reloaded = Compile(folder / "f1.fx");
    ASSERT_NE(reloaded, nullptr);
    EXPECT_NE(reloaded, made[1]);
    EXPECT_EQ(TechniqueOf(*reloaded), "T1");
    EXPECT_EQ(Compile(folder / ("f" + std::to_string(kFiles - 1) + ".fx")), made[kFiles - 1]);
    d3dx::ClearEffectCache();
}

}  // namespace
