/*
 * Runs a body on a pthread while the Thread object and the new thread share a reference-counted
 * State. The new thread sets the ended event after the body returns, so Join can wait with a time
 * limit and call pthread_join only once the thread is known to have finished. Detach gives up the
 * handle without waiting, and the destructor detaches, so a thread still running keeps State alive
 * through its own reference.
 */
#include "platform/thread.h"

#include <cerrno>
#include <cstring>
#include <pthread.h>

#include "platform/event.h"

namespace platform {

struct Thread::State {
    pthread_t handle{};
    bool joinable = false;
    Event ended{true, false};
    std::function<void()> body;
};

namespace {

void* ThreadMain(void* argument)
{
    // The heap-held shared_ptr is the new thread's own reference. Copying it before deleting the
    // holder keeps State alive even when the Thread detaches or is destroyed first.
    auto* held = static_cast<std::shared_ptr<Thread::State>*>(argument);
    std::shared_ptr<Thread::State> state = *held;
    delete held;
    state->body();
    // Releases whatever the body captured on this thread, before ended is set and a joiner goes
    // on.
    state->body = nullptr;
    state->ended.Set();
    return nullptr;
}

} // namespace

Thread::~Thread() { Detach(); }

int Thread::Start(std::function<void()> body)
{
    if (state_ != nullptr)
        return EBUSY;
    auto state = std::make_shared<State>();
    if (!state->ended.IsValid())
        return EMFILE;
    state->body = std::move(body);
    auto* argument = new std::shared_ptr<State>(state);
    int error = pthread_create(&state->handle, nullptr, ThreadMain, argument);
    if (error != 0) {
        // pthread_create failed, so ThreadMain never runs to delete the holder; it is freed here
        // instead.
        delete argument;
        return error;
    }
    state->joinable = true;
    state_ = std::move(state);
    return 0;
}

bool Thread::Join(uint32_t timeoutMs)
{
    if (state_ == nullptr)
        return true;
    // A thread joining itself would wait forever, so it is detached and Join reports false.
    if (state_->joinable && pthread_equal(state_->handle, pthread_self())) {
        Detach(); // a thread cannot wait for its own end
        return false;
    }
    if (!state_->ended.Wait(timeoutMs))
        return false;
    if (state_->joinable) {
        pthread_join(state_->handle, nullptr);
        state_->joinable = false;
    }
    state_.reset();
    return true;
}

bool Thread::HasEnded() const { return state_ == nullptr || state_->ended.Wait(0); }

bool Thread::IsCurrent() const
{
    return state_ != nullptr && state_->joinable && pthread_equal(state_->handle, pthread_self());
}

void Thread::Detach()
{
    if (state_ == nullptr)
        return;
    if (state_->joinable) {
        pthread_detach(state_->handle);
        state_->joinable = false;
    }
    state_.reset();
}

void SetCurrentThreadName(const char* name)
{
    // 15 characters plus the terminator; strncpy cuts longer names to fit.
    char shortName[16];
    std::strncpy(shortName, name != nullptr ? name : "", sizeof shortName - 1);
    shortName[sizeof shortName - 1] = '\0';
    pthread_setname_np(pthread_self(), shortName);
}

} // namespace platform
