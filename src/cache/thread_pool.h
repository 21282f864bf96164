// Pooled worker threads for long-running library work (above all the physical layer's
// connection thread). Idle threads are kept for reuse and end after an idle timeout.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "cache/thread_pool_interfaces.h"
#include "platform/event.h"
#include "platform/thread.h"

namespace ThreadPool {

class CThreadPool;

class CJob final : public IIOJob {
public:
    CJob(const char* name, JobCallback callback, uintptr_t userValue);

    int32_t QueryInterface(const ZGUID& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    int32_t Start() override;
    int32_t WaitDone(uint32_t milliseconds) override;
    int32_t IsCurrentThread() override;
    uint32_t GetThreadId() override;

    bool IsValid() const { return startEvent_.IsValid() && doneEvent_.IsValid(); }
    const std::string& Name() const { return name_; }

    // Runs on the pool thread: waits for Start, calls the callback, signals done. A job that
    // nobody holds any more is not started and not run.
    void RunOnThisThread();

private:
    ~CJob() = default;
    uint32_t References() const { return refs_.load(); }

    std::atomic<uint32_t> refs_{1};
    std::string name_;
    JobCallback callback_;
    uintptr_t userValue_;
    std::atomic<uint32_t> threadId_{0};
    platform::Event startEvent_;
    platform::Event doneEvent_;
};

class CThread final : public IUnknown {
public:
    CThread(CThreadPool* pool, uint32_t number);

    int32_t QueryInterface(const ZGUID& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    // Starts the system thread and waits until it runs. Returns 0 or a status.
    int32_t Launch();
    // Gives the thread a job; E_UNEXPECTED when it has one already.
    int32_t Assign(CJob* job, bool startNow);
    // Asks the thread to end once it has no job.
    void RequestExit();
    // Waits at most milliseconds for the system thread to end; true when it has ended and
    // was joined (also when it never started).
    bool WaitEnded(uint32_t milliseconds);
    bool HasEnded() const { return thread_.HasEnded(); }
    bool IsCurrent() const { return thread_.IsCurrent(); }
    // The system's id of the thread once it runs (0 before).
    uint32_t SystemId() const { return systemId_; }
    // True when the thread holds a job that is not this one.
    bool HoldsAnotherJob(const IIOJob* job);
    bool ExitRequested() const { return exit_; }
    // Wakes an idle thread so that it looks at the idle timeout again.
    void Wake() { wake_.Set(); }
    uint32_t Number() const { return number_; }

private:
    ~CThread();
    void Main();
    CJob* CurrentJob();

    std::atomic<uint32_t> refs_{1};
    CThreadPool* pool_; // outlives the thread: the pool is deleted only after joining it
    uint32_t number_;
    std::mutex lock_;
    CJob* job_ = nullptr;
    uint64_t lastActivity_ = 0;
    platform::Event wake_;
    platform::Event started_;
    platform::Thread thread_;
    std::atomic<bool> exit_{false};
    std::atomic<uint32_t> systemId_{0};
};

class CThreadPool final : public IIOThreadRelease {
public:
    CThreadPool();

    int32_t QueryInterface(const ZGUID& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    int32_t SubmitJob(const char* name, JobCallback callback, uintptr_t userValue, int32_t deferred,
                      IIOJob** job) override;
    int32_t AddUser() override;
    int32_t ReleaseUser() override;
    int32_t EndJobThread(IIOJob* job) override;

    static constexpr uint32_t kDefaultIdleTimeoutMs = 7200000;
    // Tests shorten the idle timeout; idle threads look at it again at once.
    void SetIdleTimeout(uint32_t milliseconds);
    uint32_t IdleTimeout() const { return idleTimeoutMs_; }
    size_t IdleCount();
    int32_t Users();

private:
    friend class CThread;
    ~CThreadPool();
    // Called by a thread after its job: back to the idle set, or false when it must end.
    bool ReturnToIdle(CThread* thread);
    // Called by an idle thread whose idle time ran out: true when it left the idle set.
    bool LeaveIdle(CThread* thread);
    // Joins the threads that have ended on their own and forgets them.
    void ReapEndedThreads();
    // Asks every thread to end and joins them, waiting at most kShutdownWaitMs in all; true
    // when all ended. Threads that did not end are kept, so that they can be joined later.
    bool EndAllThreads();

    std::atomic<uint32_t> refs_{1};
    std::mutex lock_;
    std::vector<CThread*> idle_;
    // Every thread started and not yet joined, running or ended. A thread is joined before the
    // pool lets go of it: when the last user leaves, the code of the library that started it
    // may be unloaded right after, and no pool thread may still be running it then.
    std::vector<CThread*> live_;
    uint32_t threadCounter_ = 0;
    int32_t users_ = 1;
    std::atomic<uint32_t> idleTimeoutMs_{kDefaultIdleTimeoutMs};
};

} // namespace ThreadPool
