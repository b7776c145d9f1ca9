// Scripted input for the shot tool: "FRAME ACTION", separated by ';' or new
// lines. Actions: "down KEY", "up KEY", "move X Y" (cursor in the client
// area), "press" and "release" (left button at the cursor). KEY is a letter
// or digit, Up, Down, Left, Right, Num0, LShift, RCtrl or Escape. Events of a
// frame are delivered before it is drawn; frames count from 1.
#pragma once

#include "platform/win32/win32.h"

#include <string>
#include <vector>

namespace shot {

struct ScriptEvent {
    enum Kind { KeyDown, KeyUp, Move, Press, Release } kind;
    int frame;
    BYTE key;  // KeyDown, KeyUp
    int x, y;  // Move
};

// False with the reason in `error` when a line cannot be read.
bool ParseKeyScript(const std::string& text, std::vector<ScriptEvent>* events, std::string* error);

}  // namespace shot
