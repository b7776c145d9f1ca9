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
#include <sys/socket.h>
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

bool ReadAll(int fd, void* data, std::size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= std::size_t(n);
    }
    return true;
}

// The parent's writes: a child that has died must not end the parent by SIGPIPE.
bool SendAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= std::size_t(n);
    }
    return true;
}

// Every descriptor but the standard ones and `keep` is the parent's business
// (its end of this socket among them: the child learns of its parent's end
// by reading end of file).
void CloseAllBut(int keep) {
    if (keep > 3) close_range(3, unsigned(keep - 1), 0);
    close_range(unsigned(keep + 1), ~0U, 0);
}

// A request: its length, the fault to act out, then its bytes.
struct RequestHeader {
    std::uint64_t size;
    std::uint32_t fault;
};
constexpr std::size_t kHeaderBytes = 12;
constexpr std::uint64_t kMaxRequest = std::uint64_t(1) << 30;

// The child: serves requests until its parent closes the socket, then _exit.
// Nothing here may return into the caller's frames: they belong to the
// parent's copy.
[[noreturn]] void Serve(int fd, TranslatorHandler handler, std::uint64_t memoryBytes) {
    CloseAllBut(fd);
    // The parent's handlers (a sanitizer's, the viewer's) are not the child's
    // business: a fault ends it by the signal, which the parent reports.
    for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGPIPE, SIGTERM, SIGINT, SIGHUP})
        std::signal(s, SIG_DFL);
    // Ctrl-C at the terminal reaches the whole process group; the child ends
    // when its parent does, and not before it.
    std::signal(SIGINT, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (memoryBytes > 0) {
        const std::uint64_t now = AddressSpaceNow();
        if (now > 0) {
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max = rlim_t(now + memoryBytes);
            setrlimit(RLIMIT_AS, &limit);
        }
    }
    int status = 0;
    try {
        handler(std::string(), [](const std::string&) { return true; });  // the warm-up, before any request
        for (;;) {
            unsigned char head[kHeaderBytes];
            if (!ReadAll(fd, head, sizeof head)) break;  // the parent is done
            RequestHeader header;
            std::memcpy(&header.size, head, 8);
            std::memcpy(&header.fault, head + 8, 4);
            if (header.size > kMaxRequest) {
                status = kExitWriteFailed;
                break;
            }
            std::string request(std::size_t(header.size), '\0');
            if (!ReadAll(fd, &request[0], request.size())) break;
            Fault(TranslatorFault(header.fault));
            bool written = true;
            handler(request, [&](const std::string& answer) {
                const std::uint64_t size = answer.size();
                written = written && WriteAll(fd, &size, sizeof size) && WriteAll(fd, answer.data(), answer.size());
                return written;
            });
            if (!written) {
                status = kExitWriteFailed;
                break;
            }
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

IsolatedAnswers RunHere(TranslatorHandler handler, const std::string& request) {
    IsolatedAnswers out;
    handler(request, [&](const std::string& answer) {
        out.answers.push_back(answer);
        return true;
    });
    return out;
}

// The running child, if any. Guarded by g_serverMutex.
struct Translator {
    pid_t pid = -1;
    int fd = -1;
    TranslatorHandler handler = nullptr;
    std::uint64_t memoryBytes = 0;
};
std::mutex g_serverMutex;
Translator g_translator;

// Ends the child and collects its exit; `status` gets it when known.
bool Stop(Translator* t, bool kill_, int* status) {
    if (t->pid < 0) return false;
    if (kill_) kill(t->pid, SIGKILL);
    if (t->fd >= 0) close(t->fd);
    int s = 0;
    pid_t waited;
    do waited = waitpid(t->pid, &s, 0);
    while (waited < 0 && errno == EINTR);
    *t = Translator();
    if (status) *status = s;
    return waited > 0;
}

bool Start(Translator* t, TranslatorHandler handler, std::uint64_t memoryBytes) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
    pid_t pid;
    {
        std::lock_guard<std::mutex> lock(g_forkMutex);
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            Serve(fds[1], handler, memoryBytes);
        }
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return false;
    }
    *t = Translator{pid, fds[0], handler, memoryBytes};
    return true;
}

bool Running(const Translator& t, TranslatorHandler handler, std::uint64_t memoryBytes) {
    return t.pid >= 0 && t.handler == handler && t.memoryBytes == memoryBytes;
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

void StartTranslator(TranslatorHandler handler) {
    if (!TranslatorIsolated()) return;
    const std::uint64_t memoryBytes = TranslatorSettings().memoryBytes;
    std::lock_guard<std::mutex> lock(g_serverMutex);
    if (!Running(g_translator, handler, memoryBytes)) {
        Stop(&g_translator, true, nullptr);
        Start(&g_translator, handler, memoryBytes);
    }
}

IsolatedAnswers AskTranslator(TranslatorHandler handler, const std::string& request, std::size_t expected,
                              const IsolationSettings& settings) {
    if (expected == 0) return {};
    std::lock_guard<std::mutex> lock(g_serverMutex);
    Translator& t = g_translator;
    unsigned char head[kHeaderBytes];
    const std::uint64_t size = request.size();
    const std::uint32_t fault = std::uint32_t(settings.fault);
    std::memcpy(head, &size, 8);
    std::memcpy(head + 8, &fault, 4);
    // A child that ended since its last answer (killed from outside, say) is
    // found at the first write; the request then goes to a new one.
    bool sent = false;
    for (int attempt = 0; attempt < 2 && !sent; ++attempt) {
        if (attempt > 0 || !Running(t, handler, settings.memoryBytes)) {
            Stop(&t, true, nullptr);
            if (!Start(&t, handler, settings.memoryBytes)) return RunHere(handler, request);
        }
        sent = SendAll(t.fd, head, sizeof head) && SendAll(t.fd, request.data(), request.size());
    }
    if (!sent) {
        Stop(&t, true, nullptr);
        IsolatedAnswers out;
        out.failure = "the shader translator could not be reached";
        return out;
    }

    IsolatedAnswers out;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(settings.timeoutSeconds);
    std::string pending;  // bytes of the frame being read
    bool timedOut = false, malformed = false, ended = false;
    char buffer[65536];
    while (out.answers.size() < expected) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{t.fd, POLLIN, 0};
        const int ready = poll(&p, 1, int(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;  // the deadline is checked above
        const ssize_t n = read(t.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {  // the child closed its end: it has died
            ended = true;
            break;
        }
        pending.append(buffer, std::size_t(n));
        for (;;) {
            if (pending.size() < 8) break;
            std::uint64_t frame;
            std::memcpy(&frame, pending.data(), 8);
            if (frame > kMaxAnswer || out.answers.size() >= expected) {
                malformed = true;
                break;
            }
            if (pending.size() - 8 < frame) break;
            out.answers.push_back(pending.substr(8, std::size_t(frame)));
            pending.erase(0, 8 + std::size_t(frame));
        }
        if (malformed) break;
    }
    if (!timedOut && !malformed && !ended && pending.empty()) return out;  // the child waits for the next request

    // Whole answers are good whatever happened after them; the rest fail.
    int status = 0;
    const bool statusKnown = Stop(&t, !ended, &status);
    if (malformed || (!pending.empty() && out.answers.size() >= expected)) {
        out.answers.clear();
        out.failure = "the shader translator's answers were unreadable";
    } else if (out.answers.size() < expected && timedOut) {
        out.failure = "the shader translator took longer than " + std::to_string(settings.timeoutSeconds) + " s";
    } else if (out.answers.size() < expected) {
        out.failure = statusKnown ? Describe(status) : "the shader translator failed";
    }
    return out;
}

}  // namespace d3dx
