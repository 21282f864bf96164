#include "platform/process.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

uint32_t CurrentThreadId()
{
    // Initial-exec: the id lives in the static TLS block of the thread, not in a block that
    // the loader allocates on first use and frees when a host unloads the library while the
    // thread goes on (a stale block that leak checkers then walk).
    static thread_local uint32_t id __attribute__((tls_model("initial-exec"))) =
        static_cast<uint32_t>(syscall(SYS_gettid));
    return id;
}

uint32_t CurrentProcessId() { return static_cast<uint32_t>(getpid()); }

} // namespace platform
