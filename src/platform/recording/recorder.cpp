/*
 * Holds the one Recorder that every recording object shares, and turns call arguments into the
 * text of log lines. Recording objects append lines through Log, ask Fails and PathFails whether
 * the script refuses a call, and take labels from NextLabel's per-kind counters. Each Labeled
 * object is entered in a live list when constructed and removed when destroyed, which LiveObjects
 * reads. Install resets the recorder and points Direct3DCreate9 and the D3DX creation functions at
 * the recording implementations. The remaining functions read the log back for tests.
 */
#include "platform/recording/recorder.h"

#include "platform/d3d9/create_hook.h"
#include "platform/d3d9/names.h"
#include "platform/d3dx9/d3dx9factory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace recording {

IDirect3D9* CreateRecordingDirect3D(UINT sdkVersion);  // recording_device.cpp

// Created on first use and shared by every caller in the process.
Recorder& TheRecorder() {
    static Recorder recorder;
    return recorder;
}

// Lines are dropped while any Muted guard is alive; the count nests, so a call muted twice stays
// silent until both guards end.
void Log(const std::string& line) {
    Recorder& r = TheRecorder();
    if (r.muted == 0) r.log.push_back(line);
}

bool Fails(const char* call) { return TheRecorder().script.failingCalls.count(call) != 0; }

// A null path always fails, and a path in failingPaths fails even when it is also in
// loadablePaths; otherwise, with onlyListedPathsLoad set, every path missing from loadablePaths
// fails.
bool PathFails(const char* path) {
    const RecordingScript& s = TheRecorder().script;
    if (!path) return true;
    if (s.failingPaths.count(path)) return true;
    return s.onlyListedPathsLoad && !s.loadablePaths.count(path);
}

// A kind seen for the first time starts at 0 in the map, so the first label is "tex1"; counters
// survive Clear and are reset only by Install.
std::string NextLabel(const char* kind) { return kind + std::to_string(++TheRecorder().counters[kind]); }

std::string Text(LPCSTR text, INT count) {
    if (!text) return "null";
    // A negative count means a NUL-terminated text; a count of 0 gives an empty literal even when
    // text is not empty.
    std::size_t n = count < 0 ? std::strlen(text) : std::size_t(count);
    std::string out = "\"";
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02X", c);
            out += esc;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string Floats(const float* values, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (i) out += ' ';
        out += d3d9::FloatText(values[i]);
    }
    return out;
}

std::string Matrix(const D3DMATRIX* m) {
    if (!m) return "null";
    std::string out = "[";
    for (int r = 0; r < 4; ++r) {
        if (r) out += "; ";
        out += Floats(m->m[r], 4);
    }
    return out + "]";
}

std::string Colour(const D3DCOLORVALUE& c) {
    return "(" + d3d9::FloatText(c.r) + "," + d3d9::FloatText(c.g) + "," + d3d9::FloatText(c.b) + "," +
           d3d9::FloatText(c.a) + ")";
}

std::string Vector(const D3DVECTOR& v) {
    return "(" + d3d9::FloatText(v.x) + "," + d3d9::FloatText(v.y) + "," + d3d9::FloatText(v.z) + ")";
}

namespace {
// Every recording object alive, oldest first.
std::vector<Labeled*>& LiveSet() {
    // Created on first use, so the first Labeled ever constructed still finds it.
    static std::vector<Labeled*> live;
    return live;
}
}  // namespace

Labeled::Labeled() { LiveSet().push_back(this); }

Labeled::~Labeled() {
    std::vector<Labeled*>& live = LiveSet();
    // Erase-remove by pointer keeps the others in creation order.
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

std::string Label(IUnknown* object) {
    if (!object) return "null";
    // Anything not derived from Labeled prints as "foreign"; LabelOf gives an empty string for the
    // same case.
    Labeled* labeled = dynamic_cast<Labeled*>(object);
    return labeled ? labeled->label : "foreign";
}

std::string Result(HRESULT hr) { return " -> " + d3d9::ResultName(hr); }

std::string Pointer(const void* p) { return p ? "ptr" : "null"; }

// ---- Public API ----

void Install(const RecordingScript& script) {
    Recorder& r = TheRecorder();
    r.script = script;
    r.log.clear();
    // Clearing the counters makes labels restart at tex1, mesh1 and so on after each Install.
    r.counters.clear();
    r.muted = 0;
    r.lastPresentation = D3DPRESENT_PARAMETERS{};
    d3d9::SetDirect3DCreateHook(&CreateRecordingDirect3D);
    SetD3DXFactory(RecordingFactory());
}

// The log and script stay as they are, so CallLog still reads the last run after uninstalling.
void Uninstall() {
    d3d9::SetDirect3DCreateHook(nullptr);
    SetD3DXFactory(nullptr);
}

void SetScript(const RecordingScript& script) { TheRecorder().script = script; }

// A copy: later calls do not change the returned vector.
std::vector<std::string> CallLog() { return TheRecorder().log; }

std::vector<std::string> LiveObjects() {
    std::vector<std::string> labels;
    for (const Labeled* object : LiveSet()) labels.push_back(object->label);
    return labels;
}

std::string LogText() {
    std::string out;
    for (const std::string& line : TheRecorder().log) out += line + "\n";
    return out;
}

void Clear() { TheRecorder().log.clear(); }

// A line shorter than the prefix never matches, since compare reads at most the line's own length.
std::vector<std::string> CallsStartingWith(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : TheRecorder().log)
        if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    return out;
}

D3DPRESENT_PARAMETERS LastPresentParameters() { return TheRecorder().lastPresentation; }

std::string LabelOf(IUnknown* object) {
    Labeled* labeled = object ? dynamic_cast<Labeled*>(object) : nullptr;
    return labeled ? labeled->label : std::string();
}

}  // namespace recording
