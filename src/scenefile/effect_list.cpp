#include "scenefile/effect_list.h"

#include "platform/win32/text_file.h"
#include "platform/win32/win32.h"
#include "scenefile/level_file.h"
#include "scenefile/line_grammar.h"
#include "scene/shared_content.h"

#include "platform/win32/file_path.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Pieces of at most 254 characters, into a buffer that holds them.
constexpr int kEffectListReadLimit = 255;
constexpr std::size_t kFileNameSize = 100;
// Distinct lists kept during one level; past it they are all forgotten.
constexpr std::size_t kMaxKeptLists = 1024;

struct ListEntry {
    std::string path, type, technique;
};

// The lists read during this level, by resolved path: the entries an object
// takes from each, at most 20.
std::unordered_map<std::string, std::vector<ListEntry>>& KeptLists() {
    static std::unordered_map<std::string, std::vector<ListEntry>> lists;
    return lists;
}

void Append(ObjectDesc& desc, const std::vector<ListEntry>& entries) {
    for (const ListEntry& e : entries) {
        // An object holds 20 effects: entries past the 20th are dropped.
        if (desc.effectCount < 0 || desc.effectCount >= kMaxEffectEntries) break;
        const int n = desc.effectCount++;
        StringCchCopyA(desc.effectPaths[n], kDescTextSize, e.path.c_str());
        StringCchCopyA(desc.effectTypes[n], kDescTextSize, e.type.c_str());
        StringCchCopyA(desc.effectTechniques[n], kDescTextSize, e.technique.c_str());
    }
}

}  // namespace

void ForgetEffectLists() { KeptLists().clear(); }

int LoadEffectList(ObjectDesc& desc) {
    char fileName[kFileNameSize];
    StringCchCopyA(fileName, sizeof fileName, desc.shader);
    const std::string resolved = scene::AbsolutePathOf(fileName);
    auto kept = KeptLists().find(resolved);
    if (kept != KeptLists().end()) {
        Append(desc, kept->second);
        return 1;
    }
    win32::TextFile* file = win32::TextOpen(fileName, "r");
    if (!file) return MessageBoxA(nullptr, fileName, "ERROR", MB_ICONWARNING);

    // Set once per file: an entry that leaves a key out takes it from the one before.
    char entryPath[kDescTextSize] = "";
    char entryTechnique[kDescTextSize] = "standart";
    char entryType[kDescTextSize] = "Microsoft";
    bool inEffect = false;
    std::vector<ListEntry> entries;
    char piece[kEffectListReadLimit];
    while (win32::TextGets(piece, kEffectListReadLimit, file)) {
        KeyLine line;
        if (!ParseSceneLine(piece, &line)) continue;
        if (!inEffect && KeyMatches(line.key, kEffectListKeys[effect_list_key::kEffect])) {
            inEffect = true;
        } else if (inEffect && KeyMatches(line.key, kEffectListKeys[effect_list_key::kPath])) {
            StringCchCopyA(entryPath, sizeof entryPath, line.value);
        } else if (inEffect && KeyMatches(line.key, kEffectListKeys[effect_list_key::kType])) {
            StringCchCopyA(entryType, sizeof entryType, line.value);
        } else if (inEffect && KeyMatches(line.key, kEffectListKeys[effect_list_key::kTechnique])) {
            StringCchCopyA(entryTechnique, sizeof entryTechnique, line.value);
        } else if (inEffect && KeyMatches(line.key, kEffectListKeys[effect_list_key::kEndEffect])) {
            entries.push_back({entryPath, entryType, entryTechnique});
            inEffect = false;
            // Nothing after the 20th entry reaches an object.
            if (entries.size() >= std::size_t(kMaxEffectEntries)) break;
        }
    }
    win32::TextClose(file);
    Append(desc, entries);
    if (KeptLists().size() >= kMaxKeptLists) KeptLists().clear();
    KeptLists().emplace(resolved, std::move(entries));
    return 1;
}
