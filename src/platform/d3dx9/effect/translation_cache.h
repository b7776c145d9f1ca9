// Translated stages kept on disk between runs, one file per entry point,
// named by a digest of everything the translation read. Nothing depends on
// it: a folder that cannot be made or written costs the saving only, and an
// entry that does not read back whole and unchanged counts as absent (and is
// written again). Entries are written to a temporary file and renamed, so a
// reader never sees half of one; the folder is held to a size by dropping
// the entries used longest ago.
#pragma once

#include "platform/d3dx9/effect/parser.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace d3dx {

struct CacheDigest {
    std::uint64_t high = 0, low = 0;
    std::string Hex() const;
    bool operator==(const CacheDigest& o) const { return high == o.high && low == o.low; }
};

// A 128-bit digest of a sequence of texts (each added with its length, so
// ("ab", "c") and ("a", "bc") differ). Not for secrets: for telling inputs apart.
class Digester {
public:
    Digester& Add(const void* data, std::size_t size);
    Digester& Add(const std::string& text);
    Digester& Add(std::uint64_t value);
    CacheDigest Finish() const;

private:
    void Word(std::uint64_t w);
    std::uint64_t a_ = 0x9E3779B97F4A7C15ull, b_ = 0xC2B2AE3D27D4EB4Full, words_ = 0;
};

// What a stage's translation reads, in two parts: the effect's (the
// translator's version, the file's name as its messages give it, the macros,
// the HLSL, and the parameters' names and sampler registers, which decide
// the block layout and the texture units), computed once per file...
CacheDigest EffectTranslationKey(const std::string& translatorVersion, const std::string& fileName,
                                 const std::string& macros, const FxFile& file);
// ...and the stage's: its generated entry point and its source, which also
// decides the cut to reachable functions, unless the whole file is translated.
CacheDigest StageTranslationKey(const CacheDigest& effectKey, bool wholeFile, bool vertex, const std::string& entry,
                                const std::string& wrapper);

class TranslationCache {
public:
    static constexpr std::uint64_t kDefaultLimit = std::uint64_t(64) << 20;

    // `folder` is made when the first entry is written.
    explicit TranslationCache(std::string folder, std::uint64_t limitBytes = kDefaultLimit);

    // The user's folder for translations: $XDG_CACHE_HOME/vantrelkor/fx, else
    // ~/.cache/vantrelkor/fx; empty when VANTRELKOR_FX_CACHE=0 turns caching off
    // or there is no home to put it in.
    static std::string UserFolder();

    const std::string& folder() const { return folder_; }

    // The bytes stored under `key`; false when absent or damaged.
    bool Load(const CacheDigest& key, std::string* value) const;
    // Best effort: false when the entry could not be written.
    bool Store(const CacheDigest& key, const std::string& value);
    // Drops the entries used longest ago while the folder holds more than the
    // limit. Scans the folder on its first call and when the entries written
    // since may have filled it.
    void Trim();

private:
    std::string PathOf(const CacheDigest& key) const;

    std::string folder_;
    std::uint64_t limit_;
    bool scanned_ = false;
    std::uint64_t knownBytes_ = 0;  // the folder's entries at the last scan, plus those written since
};

}  // namespace d3dx
