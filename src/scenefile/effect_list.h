// Effect list files, named by a level block's "shader" key: entries of
// effect file path, type and technique.
#pragma once

struct ObjectDesc;

// The key words of an effect list, in the order the reader tests them: a
// shortened key is taken by the first word it begins.
namespace effect_list_key {
enum : int { kEffect, kPath, kType, kTechnique, kEndEffect, kCount };
}  // namespace effect_list_key
inline constexpr const char* kEffectListKeys[effect_list_key::kCount] = {"Effect", "path", "type", "technique",
                                                                         "/Effect"};

// Reads the list named by desc.shader into desc's effect texts and
// effectCount: 1, or the warning box's result when the file cannot be opened.
// Entries beyond the 20th are ignored. A list is read once while one level
// is read: the objects after the first that name it take its entries as read.
int LoadEffectList(ObjectDesc& desc);

// Forgets the lists read (the level reader calls it when a level is done).
void ForgetEffectLists();
