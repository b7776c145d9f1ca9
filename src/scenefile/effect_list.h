// Effect list files, named by a level block's "shader" key: entries of
// effect file path, type and technique.
#pragma once

struct ObjectDesc;

// Reads the list named by desc.shader into desc's effect texts and
// effectCount: 1, or the warning box's result when the file cannot be opened.
// Entries beyond the 20th are ignored. A list is read once while one level
// is read: the objects after the first that name it take its entries as read.
int LoadEffectList(ObjectDesc& desc);

// Forgets the lists read (the level reader calls it when a level is done).
void ForgetEffectLists();
