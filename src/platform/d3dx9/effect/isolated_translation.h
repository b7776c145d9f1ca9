// Running the shader translator where its faults cannot reach the viewer.
// glslang and SPIRV-Cross are large third-party code that some inputs crash,
// abort, exhaust or send into a loop; run in the viewer's process, one bad
// effect file would end the whole run. Here the work runs in a forked child
// process with a memory limit, its answers come back over a pipe, and a child
// that dies, fails or takes too long costs only the answers it did not give.
//
// The child is a copy of the caller at the moment of the fork, but with only
// the calling thread: it must only compute and write its answers, touching no
// lock another thread might have held (devices, logs, caches), then _exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace d3dx {

// What a child does before its work: tests prove the containment with these.
enum class TranslatorFault { kNone, kSegv, kAbort, kHang, kAllocate, kStack, kExit };

struct IsolationSettings {
    int timeoutSeconds = 20;                              // for all the work of one child
    std::uint64_t memoryBytes = std::uint64_t(2) << 30;   // address space a child may add to what it inherits
    TranslatorFault fault = TranslatorFault::kNone;
};

IsolationSettings TranslatorSettings();
void SetTranslatorSettings(const IsolationSettings& settings);

// False when VANTRELKOR_FX_ISOLATE=0 asks for translation in the process
// (debugging, fuzzing).
bool TranslatorIsolated();

struct IsolatedAnswers {
    std::vector<std::string> answers;  // work(0), work(1), ... as far as the child got
    std::string failure;               // when fewer than asked: why, e.g. "the shader translator failed (signal 11)"
};

// Runs work(0) .. work(count - 1) in one child process and returns their
// results in order. When no child can be started, runs them here instead.
// Calls from several threads are safe; the forks themselves take turns.
IsolatedAnswers RunIsolated(std::size_t count, const std::function<std::string(std::size_t)>& work,
                            const IsolationSettings& settings);

// Runs `f` while no child is being forked: for work on the translator's
// shared state in this process (its set-up), which a child must not inherit
// half done.
void WithoutForking(const std::function<void()>& f);

}  // namespace d3dx
