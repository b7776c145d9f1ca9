#include "scenefile/effect_list.h"

#include "platform/win32/text_file.h"
#include "platform/win32/win32.h"
#include "scenefile/level_file.h"
#include "scenefile/line_grammar.h"

namespace {

// Pieces of at most 254 characters, into a buffer that holds them.
constexpr int kEffectListReadLimit = 255;
constexpr std::size_t kFileNameSize = 100;

}  // namespace

int LoadEffectList(ObjectDesc& desc) {
    char fileName[kFileNameSize];
    StringCchCopyA(fileName, sizeof fileName, desc.shader);
    win32::TextFile* file = win32::TextOpen(fileName, "r");
    if (!file) return MessageBoxA(nullptr, fileName, "ERROR", MB_ICONWARNING);

    // Set once per file: an entry that leaves a key out takes it from the one before.
    char entryPath[kDescTextSize] = "";
    char entryTechnique[kDescTextSize] = "standart";
    char entryType[kDescTextSize] = "Microsoft";
    bool inEffect = false;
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
            // An object holds 20 effects: entries past the 20th are read and dropped.
            if (desc.effectCount >= 0 && desc.effectCount < kMaxEffectEntries) {
                const int n = desc.effectCount++;
                StringCchCopyA(desc.effectPaths[n], kDescTextSize, entryPath);
                StringCchCopyA(desc.effectTypes[n], kDescTextSize, entryType);
                StringCchCopyA(desc.effectTechniques[n], kDescTextSize, entryTechnique);
            }
            inEffect = false;
        }
    }
    win32::TextClose(file);
    return 1;
}
