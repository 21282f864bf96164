#include "platform/event.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/clock.h"

// ThreadSanitizer does not see an eventfd as synchronisation: what a thread did before it set
// an event is told to happen before what the thread that takes the event does next.
#if defined(__SANITIZE_THREAD__)
#define ZOLAN_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZOLAN_THREAD_SANITIZER 1
#endif
#endif
#if defined(ZOLAN_THREAD_SANITIZER)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#define ZOLAN_EVENT_RELEASE(event) __tsan_release(event)
#define ZOLAN_EVENT_ACQUIRE(event) __tsan_acquire(event)
#else
#define ZOLAN_EVENT_RELEASE(event) (void)(event)
#define ZOLAN_EVENT_ACQUIRE(event) (void)(event)
#endif

namespace platform {
namespace {

// The time left of a wait that started at start, for poll(); -1 for no limit.
int Remaining(uint32_t timeoutMs, uint64_t start)
{
    if (timeoutMs == kInfinite)
        return -1;
    uint64_t elapsed = TickCount64() - start;
    return elapsed >= timeoutMs ? 0 : static_cast<int>(timeoutMs - elapsed);
}

} // namespace

Event::Event(bool manualReset, bool initiallySet) : manualReset_(manualReset)
{
    fd_ = eventfd(initiallySet ? 1 : 0, EFD_NONBLOCK | EFD_CLOEXEC);
}

Event::~Event()
{
    if (fd_ >= 0)
        close(fd_);
}

void Event::Set()
{
    if (fd_ < 0)
        return;
    ZOLAN_EVENT_RELEASE(this);
    uint64_t one = 1;
    // The counter only needs to be nonzero; a full counter means it is set already.
    while (write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void Event::Reset()
{
    if (fd_ < 0)
        return;
    uint64_t value;
    while (read(fd_, &value, sizeof value) < 0 && errno == EINTR) {
    }
}

bool Event::TryConsume()
{
    if (fd_ < 0)
        return false;
    if (manualReset_) {
        pollfd p{fd_, POLLIN, 0};
        const bool set = poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
        if (set)
            ZOLAN_EVENT_ACQUIRE(this);
        return set;
    }
    uint64_t value;
    for (;;) {
        if (read(fd_, &value, sizeof value) == sizeof value) {
            ZOLAN_EVENT_ACQUIRE(this);
            return true;
        }
        if (errno != EINTR)
            return false;
    }
}

bool Event::Wait(uint32_t timeoutMs)
{
    Event* self = this;
    return WaitForAny(&self, 1, -1, timeoutMs) == 0;
}

int WaitForAny(Event* const* events, size_t count, int descriptor, uint32_t timeoutMs)
{
    constexpr size_t kMax = 8;
    if (count > kMax)
        return kWaitFailed;
    pollfd fds[kMax + 1];
    const uint64_t start = TickCount64();
    for (;;) {
        size_t n = 0;
        for (size_t i = 0; i < count; ++i)
            fds[n++] = pollfd{events[i]->Descriptor(), POLLIN, 0};
        if (descriptor >= 0)
            fds[n++] = pollfd{descriptor, POLLIN, 0};
        int ready = poll(fds, n, Remaining(timeoutMs, start));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return kWaitFailed;
        }
        if (ready == 0)
            return kWaitTimeout;
        for (size_t i = 0; i < count; ++i)
            if ((fds[i].revents & POLLIN) != 0 && events[i]->TryConsume())
                return static_cast<int>(i);
        if (descriptor >= 0 && (fds[count].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            return static_cast<int>(count);
        // Another waiter took the event first: wait again for what is left of the time.
        if (Remaining(timeoutMs, start) == 0)
            return kWaitTimeout;
    }
}

} // namespace platform
