/*
 * Keeps translated stages on disk as files named by a 128-bit digest. Digester hashes
 * length-prefixed chunks into two 64-bit lanes, and the key functions build keys from the
 * translator version, file name, macros, source, parameters and stage choice. Store writes a
 * checked header and payload to a temporary file and renames it into place. Load verifies the
 * magic, key, length and payload digest, then touches the file so that Trim, which deletes the
 * oldest-modified entries once the folder passes its limit, keeps it longer. knownBytes_ and
 * scanned_ let Trim skip the directory scan while the bytes stored since the last scan leave the
 * total under the limit.
 */
#include "platform/d3dx9/effect/translation_cache.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace d3dx {

namespace {

// bits must be between 1 and 63; callers here use 17, 27, 31 and 33.
std::uint64_t Rotate(std::uint64_t v, int bits) { return (v << bits) | (v >> (64 - bits)); }

// Spreads every input bit over the whole result with shifts and multiplies. Finish uses it to turn
// the lanes into the digest.
std::uint64_t Mix(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

// An entry: magic, key, payload length, payload digest, payload.
constexpr char kMagic[8] = {'V', 'K', 'F', 'X', 'C', 'A', 'C', '1'};
// The 48-byte header holds magic, key high, key low, payload length, digest high and digest low,
// at offsets 0, 8, 16, 24, 32 and 40.
constexpr std::size_t kHeaderBytes = 8 + 16 + 8 + 16;

// Writes least significant byte first, so the file layout is the same on every host.
void PutU64(std::string* out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out->push_back(char((v >> (8 * i)) & 0xFF));
}

// The caller must ensure at + 8 <= in.size(); Load checks the size before reading the header.
std::uint64_t GetU64(const std::string& in, std::size_t at) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= std::uint64_t(static_cast<unsigned char>(in[at + std::size_t(i)])) << (8 * i);
    return v;
}

// Entry files are exactly the 32 lowercase hex digits CacheDigest::Hex makes, so Trim counts only
// files of that form.
bool IsEntryName(const char* name) {
    std::size_t n = std::strlen(name);
    if (n != 32) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (!std::strchr("0123456789abcdef", name[i])) return false;
    return true;
}

bool IsTemporaryName(const char* name) { return std::strncmp(name, ".tmp-", 5) == 0; }

// Creates each prefix ending at a '/' and then the whole path, with mode 0700, accepting folders
// that already exist. Starting at 1 skips an empty prefix for a leading '/'. Success also requires
// the path to be a directory.
bool MakeFolders(const std::string& path) {
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat s {};
    return stat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

bool ReadWhole(const std::string& path, std::uint64_t limit, std::string* out) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat s {};
    // Rejects anything that is not a regular file, or is larger than limit, before reading.
    bool ok = fstat(fd, &s) == 0 && S_ISREG(s.st_mode) && s.st_size >= 0 && std::uint64_t(s.st_size) <= limit;
    if (ok) {
        out->resize(std::size_t(s.st_size));
        std::size_t got = 0;
        while (got < out->size()) {
            const ssize_t n = read(fd, &(*out)[got], out->size() - got);
            if (n < 0 && errno == EINTR) continue;
            // An early end of file or a read error leaves got short, and the read fails.
            if (n <= 0) break;
            got += std::size_t(n);
        }
        ok = got == out->size();
    }
    close(fd);
    return ok;
}

bool WriteWhole(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte write counts as failure, so the loop cannot spin forever.
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

}  // namespace

// Writes high then low, most significant nibble first, for 32 characters in all.
std::string CacheDigest::Hex() const {
    static const char digits[] = "0123456789abcdef";
    std::string s(32, '0');
    for (int i = 0; i < 16; ++i) {
        s[std::size_t(i)] = digits[(high >> (60 - 4 * i)) & 0xF];
        s[std::size_t(16 + i)] = digits[(low >> (60 - 4 * i)) & 0xF];
    }
    return s;
}

void Digester::Word(std::uint64_t w) {
    a_ = Rotate(a_ ^ (w * 0x87C37B91114253D5ull), 31) * 0x4CF5AD432745937Full;
    b_ = (Rotate(b_, 27) + a_) * 5 + 0x52DCE729 + Rotate(w * 0x4CF5AD432745937Full, 33);
    ++words_;
}

// The length is hashed first, so "ab" then "c" differs from "a" then "bc". Whole 8-byte words are
// read in host byte order, then 0 to 7 trailing bytes are packed into one last word. An 11-byte
// input takes three Word calls: size, one full word and a 3-byte tail.
Digester& Digester::Add(const void* data, std::size_t size) {
    Word(size);
    const unsigned char* p = static_cast<const unsigned char*>(data);
    std::size_t at = 0;
    for (; at + 8 <= size; at += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + at, 8);
        Word(w);
    }
    std::uint64_t tail = 0;
    for (std::size_t i = 0; at + i < size; ++i) tail |= std::uint64_t(p[at + i]) << (8 * i);
    Word(tail);
    return *this;
}

Digester& Digester::Add(const std::string& text) { return Add(text.data(), text.size()); }

// Hashes the value's 8 bytes in host order, so digests from hosts of different byte order differ.
Digester& Digester::Add(std::uint64_t value) { return Add(&value, sizeof value); }

// Finish leaves the state unchanged, so it can be called again or after more Adds.
CacheDigest Digester::Finish() const {
    CacheDigest d;
    d.high = Mix(a_ + Rotate(b_, 17) + words_);
    d.low = Mix(b_ ^ Mix(a_ ^ 0x2545F4914F6CDD1Dull));
    return d;
}

CacheDigest EffectTranslationKey(const std::string& translatorVersion, const std::string& fileName,
                                 const std::string& macros, const FxFile& file) {
    Digester d;
    d.Add(std::string("vantrelkor effect stage")).Add(translatorVersion).Add(fileName).Add(macros).Add(file.hlsl);
    d.Add(std::uint64_t(file.parameters.size()));
    // A samplerRegister of -1 is hashed as its sign-extended 64-bit form.
    for (const FxParameter& p : file.parameters) d.Add(p.name).Add(std::uint64_t(std::int64_t(p.samplerRegister)));
    return d.Finish();
}

CacheDigest StageTranslationKey(const CacheDigest& effectKey, bool wholeFile, bool vertex, const std::string& entry,
                                const std::string& wrapper) {
    return Digester()
        .Add(effectKey.high)
        .Add(effectKey.low)
        .Add(std::uint64_t(wholeFile))
        .Add(std::uint64_t(vertex))
        .Add(entry)
        .Add(wrapper)
        .Finish();
}

TranslationCache::TranslationCache(std::string folder, std::uint64_t limitBytes)
    : folder_(std::move(folder)), limit_(limitBytes) {}

// An empty result disables caching, since Load, Store and Trim all return at once on an empty
// folder. The setting variable set to "0" or "off" gives empty, and so does having neither an
// absolute XDG_CACHE_HOME nor an absolute HOME.
std::string TranslationCache::UserFolder() {
    const char* setting = std::getenv("VANTRELKOR_FX_CACHE");
    if (setting && (std::strcmp(setting, "0") == 0 || std::strcmp(setting, "off") == 0)) return {};
    std::string base;
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    if (xdg && xdg[0] == '/')  // the base directory rules: a relative path is to be ignored
        base = xdg;
    else if (home && home[0] == '/')
        base = std::string(home) + "/.cache";
    else
        return {};
    return base + "/vantrelkor/fx";
}

std::string TranslationCache::PathOf(const CacheDigest& key) const { return folder_ + "/" + key.Hex(); }

bool TranslationCache::Load(const CacheDigest& key, std::string* value) const {
    if (folder_.empty()) return false;
    const std::string path = PathOf(key);
    std::string bytes;
    // The read limit matches Store's payload cap plus the header, so no larger file is loaded.
    if (!ReadWhole(path, limit_ / 4 + kHeaderBytes, &bytes) || bytes.size() < kHeaderBytes) return false;
    if (std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0 || GetU64(bytes, 8) != key.high ||
        GetU64(bytes, 16) != key.low || GetU64(bytes, 24) != bytes.size() - kHeaderBytes)
        return false;
    const CacheDigest sum = Digester().Add(bytes.data() + kHeaderBytes, bytes.size() - kHeaderBytes).Finish();
    if (GetU64(bytes, 32) != sum.high || GetU64(bytes, 40) != sum.low) return false;
    value->assign(bytes, kHeaderBytes, std::string::npos);
    // Null times set both access and modification time to now, and Trim sorts entries by
    // modification time.
    utimensat(AT_FDCWD, path.c_str(), nullptr, 0);  // used now: the last to be dropped
    return true;
}

bool TranslationCache::Store(const CacheDigest& key, const std::string& value) {
    // A payload over a quarter of the limit is never stored.
    if (folder_.empty() || value.size() > limit_ / 4 || !MakeFolders(folder_)) return false;
    std::string bytes(kMagic, sizeof kMagic);
    PutU64(&bytes, key.high);
    PutU64(&bytes, key.low);
    PutU64(&bytes, value.size());
    const CacheDigest sum = Digester().Add(value).Finish();
    PutU64(&bytes, sum.high);
    PutU64(&bytes, sum.low);
    bytes += value;

    static std::atomic<unsigned> counter{0};
    // The process id plus a per-process counter makes each temporary name unique across threads
    // and processes, and O_EXCL refuses an existing file.
    const std::string temporary =
        folder_ + "/.tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1)) + "-" + key.Hex();
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool written = WriteWhole(fd, bytes);
    const bool closed = close(fd) == 0;
    // rename replaces any existing entry in one step, so readers see either the old file or the
    // new one. On any failure the temporary file is removed.
    if (!written || !closed || rename(temporary.c_str(), PathOf(key).c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    knownBytes_ += bytes.size();
    return true;
}

void TranslationCache::Trim() {
    // After the first scan, the folder is rescanned only once the bytes stored since then push the
    // estimate over the limit.
    if (folder_.empty() || (scanned_ && knownBytes_ <= limit_)) return;
    scanned_ = true;
    DIR* dir = opendir(folder_.c_str());
    if (!dir) return;
    struct Entry {
        std::string path;
        std::uint64_t bytes;
        timespec used;
    };
    std::vector<Entry> entries;
    std::uint64_t total = 0;
    const time_t now = time(nullptr);
    while (dirent* d = readdir(dir)) {
        const bool entry = IsEntryName(d->d_name), temporary = IsTemporaryName(d->d_name);
        if (!entry && !temporary) continue;
        const std::string path = folder_ + "/" + d->d_name;
        struct stat s {};
        // lstat skips symbolic links and anything else that is not a regular file.
        if (lstat(path.c_str(), &s) != 0 || !S_ISREG(s.st_mode)) continue;
        if (temporary) {
            // Left by a writer that died before renaming it; one still writing is younger.
            if (now - s.st_mtim.tv_sec > 3600) unlink(path.c_str());
            continue;
        }
        entries.push_back({path, std::uint64_t(s.st_size), s.st_mtim});
        total += std::uint64_t(s.st_size);
    }
    closedir(dir);
    knownBytes_ = total;
    if (total <= limit_) return;
    // Oldest modification first, with nanoseconds breaking ties within a second.
    std::sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) {
        return x.used.tv_sec != y.used.tv_sec ? x.used.tv_sec < y.used.tv_sec : x.used.tv_nsec < y.used.tv_nsec;
    });
    // Down to three quarters, so that the next few entries do not each start a scan.
    const std::uint64_t target = limit_ / 4 * 3;
    for (const Entry& e : entries) {
        if (total <= target) break;
        // An entry that cannot be removed stays counted in the total.
        if (unlink(e.path.c_str()) == 0) total -= e.bytes;
    }
    knownBytes_ = total;
}

}  // namespace d3dx
