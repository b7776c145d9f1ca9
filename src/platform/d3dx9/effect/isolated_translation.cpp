#include "platform/d3dx9/effect/isolated_translation.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace d3dx {

namespace {

std::mutex g_settingsMutex;
IsolationSettings g_settings;

std::mutex g_forkMutex;

// The child's exit statuses of its own.
constexpr int kExitWriteFailed = 3;
constexpr int kExitException = 4;
constexpr int kExitOutOfMemory = 5;

constexpr std::uint64_t kMaxAnswer = std::uint64_t(256) << 20;

bool WriteAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= std::size_t(n);
    }
    return true;
}

// The address space the child has now, from /proc (0 when unknown).
std::uint64_t AddressSpaceNow() {
    const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[64] = {};
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return 0;
    return std::strtoull(text, nullptr, 10) * std::uint64_t(sysconf(_SC_PAGESIZE));
}

int Recurse(volatile int* depth) {
    volatile char frame[4096];
    frame[0] = char(*depth);
    *depth = *depth + 1;
    if (*depth < 0) return 0;  // never: the stack runs out first
    return Recurse(depth) + frame[0];
}

void Fault(TranslatorFault fault) {
    switch (fault) {
        case TranslatorFault::kNone:
            return;
        case TranslatorFault::kSegv:
            raise(SIGSEGV);
            return;
        case TranslatorFault::kAbort:
            std::abort();
        case TranslatorFault::kHang:
            for (;;) pause();
        case TranslatorFault::kAllocate: {
            static std::vector<char*> kept;
            for (;;) kept.push_back(new char[std::size_t(64) << 20]);
        }
        case TranslatorFault::kStack: {
            volatile int depth = 0;
            Recurse(&depth);
            return;
        }
        case TranslatorFault::kExit:
            _exit(1);
    }
}

// The child: answers in frames (length, bytes), then _exit. Nothing here may
// return into the caller's frames: they belong to the parent's copy.
[[noreturn]] void Child(int fd, std::size_t count, const std::function<std::string(std::size_t)>& work,
                        const IsolationSettings& settings) {
    // The parent's handlers (a sanitizer's, the viewer's) are not the child's
    // business: a fault ends it by the signal, which the parent reports.
    for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGPIPE, SIGTERM, SIGINT, SIGHUP})
        std::signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (settings.memoryBytes > 0) {
        const std::uint64_t now = AddressSpaceNow();
        if (now > 0) {
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max = rlim_t(now + settings.memoryBytes);
            setrlimit(RLIMIT_AS, &limit);
        }
    }
    int status = 0;
    try {
        Fault(settings.fault);
        for (std::size_t i = 0; i < count && status == 0; ++i) {
            const std::string answer = work(i);
            const std::uint64_t size = answer.size();
            if (!WriteAll(fd, &size, sizeof size) || !WriteAll(fd, answer.data(), answer.size()))
                status = kExitWriteFailed;
        }
    } catch (const std::bad_alloc&) {
        status = kExitOutOfMemory;
    } catch (...) {
        status = kExitException;
    }
    // _exit: no exit-time handlers (the parent's atexit work, a leak check of
    // memory the parent owns) and no flush of stdio buffers the parent will flush.
    _exit(status);
}

std::string Describe(int status) {
    if (WIFSIGNALED(status)) return "the shader translator failed (signal " + std::to_string(WTERMSIG(status)) + ")";
    if (WIFEXITED(status)) {
        if (WEXITSTATUS(status) == kExitOutOfMemory) return "the shader translator ran out of memory";
        if (WEXITSTATUS(status) != 0)
            return "the shader translator failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
    }
    return "the shader translator failed (its answers were cut short)";
}

IsolatedAnswers RunHere(std::size_t count, const std::function<std::string(std::size_t)>& work) {
    IsolatedAnswers out;
    for (std::size_t i = 0; i < count; ++i) out.answers.push_back(work(i));
    return out;
}

}  // namespace

IsolationSettings TranslatorSettings() {
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    return g_settings;
}

void SetTranslatorSettings(const IsolationSettings& settings) {
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    g_settings = settings;
}

bool TranslatorIsolated() {
    const char* setting = std::getenv("VANTRELKOR_FX_ISOLATE");
    return !(setting && (std::strcmp(setting, "0") == 0 || std::strcmp(setting, "off") == 0));
}

void WithoutForking(const std::function<void()>& f) {
    std::lock_guard<std::mutex> lock(g_forkMutex);
    f();
}

IsolatedAnswers RunIsolated(std::size_t count, const std::function<std::string(std::size_t)>& work,
                            const IsolationSettings& settings) {
    if (count == 0) return {};
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return RunHere(count, work);
    pid_t pid;
    {
        std::lock_guard<std::mutex> lock(g_forkMutex);
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            Child(fds[1], count, work, settings);
        }
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return RunHere(count, work);
    }

    IsolatedAnswers out;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(settings.timeoutSeconds);
    std::string pending;  // bytes of the frame being read
    bool timedOut = false, malformed = false;
    char buffer[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, int(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;  // the deadline is checked above
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the child closed its end: done or dead (its _exit follows its last answer)
        pending.append(buffer, std::size_t(n));
        for (;;) {
            if (pending.size() < 8) break;
            std::uint64_t size;
            std::memcpy(&size, pending.data(), 8);
            if (size > kMaxAnswer || out.answers.size() >= count) {
                malformed = true;
                break;
            }
            if (pending.size() - 8 < size) break;
            out.answers.push_back(pending.substr(8, std::size_t(size)));
            pending.erase(0, 8 + std::size_t(size));
        }
        if (malformed) break;
    }
    close(fds[0]);
    if (timedOut || malformed) kill(pid, SIGKILL);
    int status = 0;
    pid_t waited;
    do waited = waitpid(pid, &status, 0);
    while (waited < 0 && errno == EINTR);
    const bool statusKnown = waited == pid;

    // Whole answers are good whatever happened after them; the rest fail.
    if (malformed) {
        out.answers.clear();
        out.failure = "the shader translator's answers were unreadable";
    } else if (out.answers.size() < count && timedOut) {
        out.failure = "the shader translator took longer than " + std::to_string(settings.timeoutSeconds) + " s";
    } else if (out.answers.size() < count) {
        out.failure = statusKnown ? Describe(status) : "the shader translator failed";
    }
    return out;
}

}  // namespace d3dx
