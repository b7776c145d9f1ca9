/*
 * Names both run logs; Write records nothing in either until its Open succeeds.
 */
#include "log/logs.h"

Main_Log_Writer g_startupLog("StartupLog.txt");
Main_Log_Writer g_graphicLog("GraphicLog.txt");
