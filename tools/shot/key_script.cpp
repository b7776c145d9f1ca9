/*
 * Turns the --keys text into ScriptEvent values. ParseKeyScript splits the text into lines, reads
 * each line's frame and action, and uses KeyOf to turn a key name into a Windows virtual-key code.
 * The events come out in script order, one per line, and are not sorted by frame.
 */
#include "key_script.h"

#include <cctype>
#include <sstream>
#include <strings.h>

namespace shot {
namespace {

// Named keys are matched first and case is ignored, so "up" gives VK_UP. Only after that is a
// single letter or digit accepted, upper-cased because the virtual-key codes of letters and digits
// are their upper-case ASCII codes: "a" gives 'A'.
bool KeyOf(const std::string& name, BYTE* key) {
    static const struct {
        const char* name;
        BYTE key;
    } kNamed[] = {{"Up", VK_UP},         {"Down", VK_DOWN},         {"Left", VK_LEFT},
                  {"Right", VK_RIGHT},   {"Num0", VK_NUMPAD0},      {"LShift", VK_LSHIFT},
                  {"RCtrl", VK_RCONTROL}, {"Escape", VK_ESCAPE}};
    for (const auto& k : kNamed)
        if (strcasecmp(name.c_str(), k.name) == 0) {
            *key = k.key;
            return true;
        }
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
        *key = static_cast<BYTE>(std::toupper(static_cast<unsigned char>(name[0])));
        return true;
    }
    return false;
}

}  // namespace

bool ParseKeyScript(const std::string& text, std::vector<ScriptEvent>* events, std::string* error) {
    // ';' becomes a line break, so "1 down Up; 30 up Up" reads as two lines.
    std::string lines = text;
    for (char& c : lines)
        if (c == ';') c = '\n';
    std::istringstream in(lines);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string action;
        ScriptEvent e{ScriptEvent::Press, 0, 0, 0, 0};
        if (!(words >> e.frame)) {
            // A line that does not start with a number is skipped only when it holds nothing but
            // blanks. When a later line fails, the events already read stay in `events`.
            if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
            *error = "'" + line + "': a line starts with its frame number";
            return false;
        }
        if (e.frame < 1 || !(words >> action)) {
            *error = "'" + line + "': a frame from 1 and an action";
            return false;
        }
        std::string key;
        if (action == "down" || action == "up") {
            e.kind = action == "down" ? ScriptEvent::KeyDown : ScriptEvent::KeyUp;
            if (!(words >> key) || !KeyOf(key, &e.key)) {
                *error = "'" + line + "': unknown key";
                return false;
            }
        } else if (action == "move") {
            e.kind = ScriptEvent::Move;
            if (!(words >> e.x >> e.y)) {
                *error = "'" + line + "': move X Y";
                return false;
            }
        } else if (action == "press" || action == "release") {
            e.kind = action == "press" ? ScriptEvent::Press : ScriptEvent::Release;
        } else {
            *error = "'" + line + "': unknown action '" + action + "'";
            return false;
        }
        // Any word left over after the action's own arguments makes the line fail.
        std::string rest;
        if (words >> rest) {
            *error = "'" + line + "': unexpected '" + rest + "'";
            return false;
        }
        events->push_back(e);
    }
    return true;
}

}  // namespace shot
