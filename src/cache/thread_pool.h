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
    // Asks an idle thread to end, and waits at most milliseconds for it.
    void RequestExit();
    bool WaitEnded(uint32_t milliseconds);
    // Wakes an idle thread so that it looks at the idle timeout again.
    void Wake() { wake_.Set(); }
    uint32_t Number() const { return number_; }

private:
    ~CThread();
    void Main();

    std::atomic<uint32_t> refs_{1};
    CThreadPool* pool_;
    uint32_t number_;
    std::mutex lock_;
    CJob* job_ = nullptr;
    uint64_t lastActivity_ = 0;
    platform::Event wake_;
    platform::Event started_;
    platform::Thread thread_;
    std::atomic<bool> exit_{false};
};

class CThreadPool final : public IIOThreadPool {
public:
    CThreadPool();

    int32_t QueryInterface(const ZGUID& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    int32_t SubmitJob(const char* name, JobCallback callback, uintptr_t userValue, int32_t deferred,
                      IIOJob** job) override;
    int32_t AddUser() override;
    int32_t ReleaseUser() override;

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
    void ShutDownIdleThreads();

    std::atomic<uint32_t> refs_{1};
    std::mutex lock_;
    std::vector<CThread*> idle_;
    uint32_t threadCounter_ = 0;
    int32_t users_ = 1;
    std::atomic<uint32_t> idleTimeoutMs_{kDefaultIdleTimeoutMs};
};

} // namespace ThreadPool
