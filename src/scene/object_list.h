// Adding to, removing from and walking the scene's two lists.
#pragma once

#include "globals/scene_lists.h"
#include "platform/d3d9/d3d9.h"

// Creates a MAIN_CGObject on the device pointer and links it at the end of
// the list under `id`; a null head makes the new node the head.
MAIN_CGObjectNode* AddObject(MAIN_CGObjectNode*& head, int id, IDirect3DDevice9** device);
MAIN_CGLightNode* AddLight(MAIN_CGLightNode*& head, int id, IDirect3DDevice9** device);

// Destroys the item with this id and frees its node: the id, or -1 when the
// list is empty or holds no such item. The sentinel (id 0) is never removed.
int RemoveObject(MAIN_CGObjectNode*& head, int id);
int RemoveLight(MAIN_CGLightNode*& head, int id);

// Frees both lists with their items and sentinels; heads null, counters 0;
// lets go of the content the objects shared (scene/shared_content.h).
void FreeSceneLists();

// The one walk every part of the system uses: from the node after the
// sentinel, at most `count` visits, stopping at the list's end. `visit`
// receives the item and the visit number (1, 2, ...).
template <class Node, class Visit>
void WalkList(Node* head, int count, Visit visit) {
    if (!head) return;
    Node* node = head->next;
    for (int i = 1; i <= count && node; ++i) {
        visit(node->item, i);
        node = node->next;
    }
}

// The first light after the sentinel, or null.
MAIN_CGLight* FirstLight();
