#include "scene/object_list.h"

#include "scene/light.h"
#include "scene/static_mesh.h"

namespace {

template <class Node, class Item>
Node* Append(Node*& head, int id, Item* item) {
    Node* node = new Node{id, item, nullptr, nullptr};
    if (!head) {
        head = node;
        return node;
    }
    Node* last = head;
    while (last->next) last = last->next;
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
    g_objectCount = 0;
    g_lightCount = 0;
}

MAIN_CGLight* FirstLight() { return g_lightList && g_lightList->next ? g_lightList->next->item : nullptr; }
