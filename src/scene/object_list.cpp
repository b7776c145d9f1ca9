#include "scene/object_list.h"

#include "scene/light.h"
#include "scene/shared_content.h"
#include "scene/static_mesh.h"

namespace {

// The last node appended to a list, so that a level of tens of thousands of
// items is not walked from its head for each one. Every change of a list
// passes through this file and keeps it true (or forgets it).
template <class Node>
struct TailHint {
    Node* head = nullptr;
    Node* last = nullptr;
};

template <class Node>
TailHint<Node>& Hint() {
    static TailHint<Node> hint;
    return hint;
}

template <class Node, class Item>
Node* Append(Node*& head, int id, Item* item) {
    Node* node = new Node{id, item, nullptr, nullptr};
    TailHint<Node>& hint = Hint<Node>();
    if (!head) {
        head = node;
        hint = {head, node};
        return node;
    }
    Node* last = hint.head == head && hint.last && !hint.last->next ? hint.last : head;
    while (last->next) last = last->next;
    hint = {head, node};
    last->next = node;
    node->prev = last;
    return node;
}

template <class Node>
int Remove(Node*& head, int id) {
    // The sentinel carries no item: a request for id 0 finds nothing to remove.
    if (!head || id == 0) return -1;
    Node* node = head;
    while (node && node->id != id) node = node->next;
    if (!node) return -1;
    TailHint<Node>& hint = Hint<Node>();
    if (hint.last == node || hint.head == node) hint = {};
    delete node->item;
    if (node == head) {
        head = node->next;
        if (head) head->prev = nullptr;
    } else {
        node->prev->next = node->next;
        if (node->next) node->next->prev = node->prev;
    }
    delete node;
    return id;
}

template <class Node>
void FreeList(Node*& head) {
    Hint<Node>() = {};
    while (head) {
        Node* next = head->next;
        delete head->item;  // null for the sentinel
        delete head;
        head = next;
    }
}

}  // namespace

MAIN_CGObjectNode* AddObject(MAIN_CGObjectNode*& head, int id, IDirect3DDevice9** device) {
    return Append(head, id, new MAIN_CGObject(device));
}

MAIN_CGLightNode* AddLight(MAIN_CGLightNode*& head, int id, IDirect3DDevice9** device) {
    return Append(head, id, new MAIN_CGLight(device));
}

int RemoveObject(MAIN_CGObjectNode*& head, int id) { return Remove(head, id); }
int RemoveLight(MAIN_CGLightNode*& head, int id) { return Remove(head, id); }

void FreeSceneLists() {
    FreeList(g_objectList);
    FreeList(g_lightList);
    scene::ReleaseSharedContent();
    g_objectCount = 0;
    g_lightCount = 0;
}

MAIN_CGLight* FirstLight() { return g_lightList && g_lightList->next ? g_lightList->next->item : nullptr; }
