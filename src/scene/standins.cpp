// Stand-ins for the object lists and scene loading until their own modules
// land: the scene stays empty, so there is never an object to remove.
#include "scene/object_list.h"
#include "scene/scene_loading.h"

MAIN_CGObjectNode* g_objectList = nullptr;
MAIN_CGLightNode* g_lightList = nullptr;
int g_objectCount = 0;
int g_lightCount = 0;

int RemoveObject(MAIN_CGObjectNode*&, int) { return -1; }
int LoadScene() { return 0; }
