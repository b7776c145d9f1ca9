/*
 * Defines both scene list heads, null until made, with counts at zero.
 */
#include "globals/scene_lists.h"

MAIN_CGObjectNode* g_objectList = nullptr;
MAIN_CGLightNode* g_lightList = nullptr;
int g_objectCount = 0;
int g_lightCount = 0;
