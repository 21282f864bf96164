#include "platform/process.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

uint32_t CurrentThreadId()
{
    thread_local uint32_t id = static_cast<uint32_t>(syscall(SYS_gettid));
    return id;
}

uint32_t CurrentProcessId() { return static_cast<uint32_t>(getpid()); }

} // namespace platform
