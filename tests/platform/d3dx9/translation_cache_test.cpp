// Translations kept on disk: found again by what was translated, never
// trusted when damaged, never needed when the folder cannot be written.
#include "platform/d3dx9/effect/translation_cache.h"

#include "platform/d3dx9/effect/compiler.h"
#include "platform/d3dx9/effect/isolated_translation.h"
#include "platform/d3dx9/effect/parser.h"

#include "effect_translation_test_support.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using testing_support::TempFolder;

// Lists the names in a folder, skipping any that begin with a dot, so "." and ".." never appear; a
// folder that cannot be opened gives an empty list rather than a failure.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* d = readdir(dir))
            if (d->d_name[0] != '.') names.push_back(d->d_name);
        closedir(dir);
    }
    return names;
}

// Builds a cache key from one string alone, so the same text always yields the same key and the
// tests can name entries by small labels such as "a" or a number.
d3dx::CacheDigest Key(const std::string& text) { return d3dx::Digester().Add(text).Finish(); }

// Sets both the access and the modification time of a file to the given second, so entries stored
// within the same second still get a fixed order of use for the trimming test.
void SetUsed(const std::string& path, time_t when) {
    timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST(TranslationCache, StoredEntriesReadBackAndDamagedOnesCountAsAbsent) {
    TempFolder temp;
    // The folder three levels down does not exist yet, so the first Store has to create it.
    d3dx::TranslationCache cache(temp / "made/on/demand");
    // The explicit length of 23 keeps the bytes after the embedded zero, so the round trip shows
    // that entries are handled as bytes, not as C strings.
    const std::string value = std::string("stage bytes\0with a zero", 23);
    std::string got;
    EXPECT_FALSE(cache.Load(Key("a"), &got));
    ASSERT_TRUE(cache.Store(Key("a"), value));
    ASSERT_TRUE(cache.Load(Key("a"), &got));
    EXPECT_EQ(got, value);
    EXPECT_FALSE(cache.Load(Key("b"), &got));

    // Each entry is a file named by the hex form of its key, directly inside the cache folder.
    const std::string path = temp / ("made/on/demand/" + Key("a").Hex());
    const std::string whole = testing_support::ReadFileBytes(path);
    struct Damage {
        const char* name;
        std::string bytes;
    };
    std::string flipped = whole;
    // Flipping the lowest bit of the third byte from the end alters the stored translation while
    // the size stays the same, so only a check over the contents can catch it.
    flipped[whole.size() - 3] = char(flipped[whole.size() - 3] ^ 1);
    std::string otherKey = whole;
    // Flipping a bit at offset 9 gives the case named as the entry of another key; Load has to
    // reject it even though the file name still matches key "a".
    otherKey[9] = char(otherKey[9] ^ 1);
    const Damage damages[] = {
        {"a byte of the translation changed", flipped},
        {"cut short", whole.substr(0, whole.size() - 1)},
        {"only the header", whole.substr(0, 48)},
        {"empty", ""},
        {"longer", whole + "x"},
        {"the entry of another key", otherKey},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        // Writing through a truncating stream replaces the whole entry with the damaged bytes; the
        // empty case leaves a zero-length file.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << d.bytes;
        EXPECT_FALSE(cache.Load(Key("a"), &got));
        // Written again, it is whole again.
        ASSERT_TRUE(cache.Store(Key("a"), value));
        ASSERT_TRUE(cache.Load(Key("a"), &got));
        EXPECT_EQ(got, value);
    }
    // No temporary file is left behind.
    EXPECT_EQ(Entries(temp / "made/on/demand"), std::vector<std::string>{Key("a").Hex()});
}

TEST(TranslationCache, AFolderThatCannotBeMadeCostsOnlyTheSaving) {
    TempFolder temp;
    temp.Write("file", "a file where the folder would go");
    // A plain file stands where a parent folder of the cache would go, so the folder can never be
    // made.
    d3dx::TranslationCache cache(temp / "file/fx");
    std::string got;
    EXPECT_FALSE(cache.Store(Key("a"), "bytes"));
    EXPECT_FALSE(cache.Load(Key("a"), &got));
    // Trim on a folder that cannot exist is expected to return quietly; the test only needs it not
    // to crash or throw.
    cache.Trim();

    // The compiler goes on without it.
    effect_test::ScopedEnv on("VANTRELKOR_FX_CACHE", nullptr);
    // Pointing the cache home at the same plain file makes the compiler's own cache folder
    // impossible to create, while the cleared switch leaves caching in use.
    effect_test::ScopedEnv home("XDG_CACHE_HOME", (temp / "file").c_str());
    std::string error;
    // The compile must still succeed: a failed save loses only the saving, not the compiled
    // effect.
    EXPECT_TRUE(d3dx::CompileEffectText(effect_test::kRichEffect, "rich.fx", nullptr, &error)) << error;
}

TEST(TranslationCache, HeldToItsLimitByDroppingTheLeastRecentlyUsed) {
    TempFolder temp;
    const std::string value(1000, 'v');
    // Each entry holds 1000 bytes of value plus whatever the entry adds, so eight fit under the
    // 10000-byte limit but twelve do not.
    d3dx::TranslationCache cache(temp.path(), 10000);
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(cache.Store(Key(std::to_string(i)), value));
        // Entry i is dated 1000000 + i seconds, far in the past, making entry 0 the least recently
        // used and entry 7 the most.
        SetUsed(temp / Key(std::to_string(i)).Hex(), 1000000 + i);
    }
    std::string got;
    ASSERT_TRUE(cache.Load(Key("0"), &got));  // the oldest, used again now
    cache.Trim();                             // 8 entries are within 10000 bytes
    EXPECT_EQ(Entries(temp.path()).size(), 8u);
    // Four more entries, stored now and so the newest, push the total past the limit.
    for (int i = 8; i < 12; ++i) ASSERT_TRUE(cache.Store(Key(std::to_string(i)), value));
    cache.Trim();
    std::uint64_t total = 0;
    for (const std::string& name : Entries(temp.path())) {
        struct stat s {};
        ASSERT_EQ(stat((temp / name).c_str(), &s), 0);
        total += std::uint64_t(s.st_size);
    }
    // The limit bounds the sum of the entry file sizes, whatever each entry adds to its value.
    EXPECT_LE(total, 10000u);
    EXPECT_TRUE(cache.Load(Key("0"), &got));
    EXPECT_TRUE(cache.Load(Key("11"), &got));
    // At more than 1000 bytes each, at most nine entries fit, so at least three are dropped; 1 and
    // 2 are among them because entry 0 was refreshed by its Load and is no longer the oldest.
    EXPECT_FALSE(cache.Load(Key("1"), &got));
    EXPECT_FALSE(cache.Load(Key("2"), &got));
}

// Whatever changes what the translator reads or how it translates, the
// version above all, gives another key: an entry never outlives its inputs.
TEST(TranslationCache, KeysFollowEverythingTheTranslationReads) {
    // Two parameters, the second with a sampler register, so the key can be shown to depend on
    // names, registers and their order.
    d3dx::FxFile file;
    file.hlsl = "float4 PS() : COLOR { return 1; }";
    file.parameters.resize(2);
    file.parameters[0].name = "a";
    file.parameters[1].name = "s";
    file.parameters[1].samplerRegister = 2;
    // Chains the two steps: the effect-wide key from version, file name, macro text and parsed
    // file, then the key of one stage from it with the whole-file flag, vertex flag, entry point
    // and wrapper, so each input can be varied alone.
    auto key = [](const std::string& version, const std::string& name, const std::string& macros, const d3dx::FxFile& f,
                  bool whole, bool vertex, const std::string& entry, const std::string& wrapper) {
        return d3dx::StageTranslationKey(d3dx::EffectTranslationKey(version, name, macros, f), whole, vertex, entry,
                                         wrapper);
    };
    const d3dx::CacheDigest base = key("v1", "a.fx", "", file, false, false, "e", "w");
    // Computing the same inputs twice must give an equal digest, or no entry would ever be found
    // again.
    EXPECT_TRUE(base == key("v1", "a.fx", "", file, false, false, "e", "w"));
    d3dx::FxFile otherSource = file, otherRegister = file, otherName = file, otherOrder = file;
    otherSource.hlsl += " ";
    otherRegister.parameters[1].samplerRegister = 3;
    otherName.parameters[0].name = "b";
    // Swapping the two parameters keeps the same set of names and registers, so a key that only
    // summed them would miss this change.
    std::swap(otherOrder.parameters[0], otherOrder.parameters[1]);
    // The last case moves the "e" from the entry point into the wrapper: the joined text "ew" is
    // the same, so the fields must be kept apart in the digest for the keys to differ.
    const d3dx::CacheDigest others[] = {
        key("v2", "a.fx", "", file, false, false, "e", "w"),          key("v1", "b.fx", "", file, false, false, "e", "w"),
        key("v1", "a.fx", "X=1;", file, false, false, "e", "w"),      key("v1", "a.fx", "", otherSource, false, false, "e", "w"),
        key("v1", "a.fx", "", otherRegister, false, false, "e", "w"), key("v1", "a.fx", "", otherName, false, false, "e", "w"),
        key("v1", "a.fx", "", otherOrder, false, false, "e", "w"),    key("v1", "a.fx", "", file, true, false, "e", "w"),
        key("v1", "a.fx", "", file, false, true, "e", "w"),           key("v1", "a.fx", "", file, false, false, "f", "w"),
        key("v1", "a.fx", "", file, false, false, "e", "w2"),         key("v1", "a.fx", "", file, false, false, "", "ew"),
    };
    // Hex is printed on failure to show which variant collided with the base.
    for (const d3dx::CacheDigest& other : others) EXPECT_FALSE(other == base) << other.Hex();
}

// The compiler through the cache: a second load translates nothing (a
// translator process that would crash is never started) and gives the same
// code; an entry damaged on disk is translated and written again.
TEST(TranslationCache, ASecondLoadTranslatesNothing) {
    TempFolder temp;
    // With the switch cleared and the cache home moved into the temporary folder, entries land in
    // the folder built below and nothing from earlier runs is seen.
    effect_test::ScopedEnv on("VANTRELKOR_FX_CACHE", nullptr);
    effect_test::ScopedEnv home("XDG_CACHE_HOME", temp.path().c_str());
    // saved() returns the translator settings in force at the start, which the test later copies
    // and puts back.
    const effect_test::KeepTranslatorSettings keep;
    const d3dx::IsolationSettings saved = keep.saved();
    const std::string folder = temp / "vantrelkor/fx";

    std::string error;
    auto first = d3dx::CompileEffectText(effect_test::kRichEffect, "rich.fx", nullptr, &error);
    ASSERT_TRUE(first) << error;
    const auto entries = Entries(folder);
    EXPECT_EQ(entries.size(), 2u);  // one per entry point

    // A copy of those settings that makes the translator process fault with a segmentation fault,
    // so any stage not served from the cache fails the compile.
    d3dx::IsolationSettings crashing = saved;
    crashing.fault = d3dx::TranslatorFault::kSegv;
    d3dx::SetTranslatorSettings(crashing);
    auto second = d3dx::CompileEffectText(effect_test::kRichEffect, "rich.fx", nullptr, &error);
    ASSERT_TRUE(second) << error;
    // The cached stages must give the same code as the freshly translated ones, stage by stage.
    const auto a = effect_test::Stages(*first), b = effect_test::Stages(*second);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) effect_test::ExpectSameCode(*a[i], *b[i]);

    // Other macros: other keys, so a miss, which the crashing translator fails.
    const D3DXMACRO macros[] = {{"UNUSED", "1"}, {nullptr, nullptr}};
    EXPECT_FALSE(d3dx::CompileEffectText(effect_test::kRichEffect, "rich.fx", macros, &error));
    EXPECT_NE(error.find("the shader translator failed"), std::string::npos) << error;

    // A damaged entry is a miss: translated again and rewritten whole.
    const std::string damaged = folder + "/" + entries[0];
    const std::string whole = testing_support::ReadFileBytes(damaged);
    // Only the first half of the entry is left, as a cut-short write would leave it.
    std::ofstream(damaged, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() / 2);
    // The translator still crashes: the damaged entry counts as absent, so its stage is translated
    // and the compile fails.
    EXPECT_FALSE(d3dx::CompileEffectText(effect_test::kRichEffect, "rich.fx", nullptr, &error));
    d3dx::SetTranslatorSettings(saved);
    ASSERT_TRUE(d3dx::CompileEffectText(effect_test::kRichEffect, "rich.fx", nullptr, &error)) << error;
    // After a translation with the working settings, the entry is byte for byte what the first
    // compile wrote, so both the translation and the entry layout repeat exactly.
    EXPECT_EQ(testing_support::ReadFileBytes(damaged), whole);

    // Off is off: nothing read (the crash shows) and nothing written.
    effect_test::ScopedEnv off("VANTRELKOR_FX_CACHE", "0");
    d3dx::SetTranslatorSettings(crashing);
    EXPECT_FALSE(d3dx::CompileEffectText(effect_test::kRichEffect, "rich.fx", nullptr, &error));
}

}  // namespace
