// The viewer's two logs, alive for the whole run.
#pragma once

#include "log/main_log_writer.h"

extern Main_Log_Writer g_startupLog;   // "StartupLog.txt": start-up and exit
extern Main_Log_Writer g_graphicLog;   // "GraphicLog.txt": device setup and scene loading
