// The heads and counters of the scene's two lists: static mesh objects and
// lights, each a doubly linked list behind a sentinel head (id 0, no item).
#pragma once

class MAIN_CGObject;
class MAIN_CGLight;

struct MAIN_CGObjectNode {
    int id;
    MAIN_CGObject* item;  // owned; the sentinel has none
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
// Objects and lights created so far, which is also the last id given; a
// removal does not lower them, so a list may hold fewer items.
extern int g_objectCount;
extern int g_lightCount;
