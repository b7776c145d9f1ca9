// The scene's objects and lights, in doubly linked lists headed by a sentinel.
#pragma once

class MAIN_CGObject;
class MAIN_CGLight;

struct MAIN_CGObjectNode {
    int id;
    MAIN_CGObject* item;
    MAIN_CGObjectNode* next;
    MAIN_CGObjectNode* prev;
};

struct MAIN_CGLightNode {
    int id;
    MAIN_CGLight* item;
    MAIN_CGLightNode* next;
    MAIN_CGLightNode* prev;
};

extern MAIN_CGObjectNode* g_objectList;
extern MAIN_CGLightNode* g_lightList;
extern int g_objectCount;
extern int g_lightCount;

// Destroys the object with this id and frees its node; its id, or -1 when
// there is none.
int RemoveObject(MAIN_CGObjectNode*& head, int id);
