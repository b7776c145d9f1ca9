// Running the shader translator where its faults cannot reach the viewer.
// glslang and SPIRV-Cross are large third-party code that some inputs crash,
// abort, exhaust or send into a loop; run in the viewer's process, one bad
// effect file would end the whole run. Here the work runs in a child process
// with a memory limit that answers requests over a socket; a child that dies,
// fails or takes too long costs only the answers it did not give, and the
// next request starts a new one.
//
// The child lives as long as its parent and serves every request, so the
// fork is paid once: started first thing in main, it copies a small process
// (a fork after the GL driver has loaded copies all of the driver's mappings,
// tens of milliseconds). It is a copy of the caller at the moment of the fork
// with only the calling thread: its handler must only compute and answer,
// touching no lock another thread might have held, and it ends with _exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace d3dx {

// What a child does before a request's work: tests prove the containment with these.
enum class TranslatorFault { kNone, kSegv, kAbort, kHang, kAllocate, kStack, kExit };

struct IsolationSettings {
    int timeoutSeconds = 20;                              // for all the work of one request
    std::uint64_t memoryBytes = std::uint64_t(2) << 30;   // address space a child may add to what it had at its start
    TranslatorFault fault = TranslatorFault::kNone;
};

IsolationSettings TranslatorSettings();
void SetTranslatorSettings(const IsolationSettings& settings);

// False when VANTRELKOR_FX_ISOLATE=0 asks for translation in the process
// (debugging, fuzzing).
bool TranslatorIsolated();

// What the child does with one request: calls `answer` once for each answer,
// in order, and stops early when it returns false (the parent has gone). The
// child's first call, before any request, has an empty one: its warm-up.
using TranslatorHandler = void (*)(const std::string& request,
                                   const std::function<bool(const std::string& answer)>& answer);

// Starts the child for `handler` now, unless one runs already or isolation
// is off. Optional: the first request starts it otherwise.
void StartTranslator(TranslatorHandler handler);

struct IsolatedAnswers {
    std::vector<std::string> answers;  // as far as the child got
    std::string failure;               // when fewer than asked: why, e.g. "the shader translator failed (signal 11)"
};

// Sends `request` to the child running `handler` (starting one when none
// runs, or when the one running has another handler or memory limit) and
// returns up to `expected` answers. When no child can be started, the
// handler runs here instead. Calls from several threads take turns.
IsolatedAnswers AskTranslator(TranslatorHandler handler, const std::string& request, std::size_t expected,
                              const IsolationSettings& settings);

// Runs `f` while no child is being forked: for work on the translator's
// shared state in this process, which a child must not inherit half done.
void WithoutForking(const std::function<void()>& f);

}  // namespace d3dx
