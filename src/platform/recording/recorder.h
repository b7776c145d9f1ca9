// The recorder behind recording.h: the script, the log, object labels and
// the formatting shared by every recording object.
#pragma once

#include "platform/recording/recording.h"

#include <atomic>
#include <map>
#include <string>

class D3DXFactory;

namespace recording {

struct Recorder {
    RecordingScript script;
    std::vector<std::string> log;
    std::map<std::string, int> counters;
    int muted = 0;
    D3DPRESENT_PARAMETERS lastPresentation{};
};

Recorder& TheRecorder();
void Log(const std::string& line);
// Whether the script makes `call` fail.
bool Fails(const char* call);
bool PathFails(const char* path);
// "tex" -> "tex1", "tex2", ...
std::string NextLabel(const char* kind);

// Inner work of a recording object (a mesh's buffers) is not the caller's call: not logged.
struct Muted {
    Muted() { ++TheRecorder().muted; }
    ~Muted() { --TheRecorder().muted; }
};

// Every recording object has a label, and is counted live from its
// construction to its destruction (LiveObjects).
class Labeled {
public:
    Labeled();
    Labeled(const Labeled&) = delete;
    Labeled& operator=(const Labeled&) = delete;
    virtual ~Labeled();
    std::string label;
};

// Reference counting that logs "<label>.Release()".
template <class Interface>
class RecordingObject : public Interface, public Labeled {
public:
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        Log(label + ".Release()");
        ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

private:
    std::atomic<ULONG> refs_{1};
};

std::string Text(LPCSTR text, INT count = -1);  // "quoted", or null
std::string Floats(const float* values, std::size_t count);  // "1 2.5 -3"
std::string Matrix(const D3DMATRIX* m);         // [1 0 0 0; 0 1 0 0; 0 0 1 0; 0 0 0 1] or null
std::string Colour(const D3DCOLORVALUE& c);     // (r,g,b,a)
std::string Vector(const D3DVECTOR& v);         // (x,y,z)
std::string Label(IUnknown* object);            // label or null
std::string Result(HRESULT hr);                 // " -> E_FAIL"
std::string Pointer(const void* p);             // null or ptr

D3DXFactory* RecordingFactory();

}  // namespace recording
