// Operating-system threads: start, name, join with a time limit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

class Thread {
public:
    Thread() = default;
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts body on a new thread. Returns 0 or the system error number.
    int Start(std::function<void()> body);
    bool IsStarted() const { return state_ != nullptr; }
    // Waits at most timeoutMs (kInfinite: no limit) for the thread to end; true when it ended
    // (the thread is then joined).
    bool Join(uint32_t timeoutMs);
    // True when the thread's body has returned, or no thread was started; does not join.
    bool HasEnded() const;
    // True when called on this thread itself.
    bool IsCurrent() const;
    // Lets the thread end on its own.
    void Detach();

    struct State;

private:
    std::shared_ptr<State> state_;
};

// Names the calling thread; the system keeps the first 15 characters.
void SetCurrentThreadName(const char* name);

} // namespace platform
