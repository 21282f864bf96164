/*
 * Tests the pool's job lifecycle: deferred and immediate jobs, reuse of idle threads, the idle
 * timeout, ending a job's thread on request, and shutdown after the last user is released. Each
 * fixture test owns a pool that starts with one user, and TearDown drops that user and then the
 * pool reference. Probe records the run count, the pool thread's id and its system name from
 * inside the job. Further tests cover registering services with the provider and how globals share
 * one pool through host services.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <pthread.h>
#include <string>
#include <thread>

#include "cache/io_service_provider.h"
#include "cache/thread_pool.h"
#include "core/io_globals.h"
#include "platform/process.h"
#include "support/wait_until.h"
#include "zolan/status.h"

using testing_support::WaitUntil;

namespace {

struct Probe {
    std::atomic<int> runs{0};
    std::atomic<uint32_t> thread{0};
    std::string name;
};

// Runs on the pool thread and fills in the probe passed as the user word: the thread's name and id
// first, then the run count.
uint32_t Record(uintptr_t user)
{
    auto* probe = reinterpret_cast<Probe*>(user);
    // The 32-byte buffer is larger than the 16 bytes a Linux thread name can hold, so the buffer
    // never cuts the name.
    char name[32] = "";
    pthread_getname_np(pthread_self(), name, sizeof name);
    probe->name = name;
    probe->thread = platform::CurrentThreadId();
    ++probe->runs;
    return 0;
}

class ThreadPoolTest : public ::testing::Test {
protected:
    // Drops the user the pool was created with, then the reference that new gave.
    void TearDown() override
    {
        pool_->ReleaseUser();
        pool_->Release();
    }
    IIOJob* Submit(Probe& probe, bool deferred, const char* name = "TestJob")
    {
        IIOJob* job = nullptr;
        // A deferred job is submitted with the flag 1 and waits for Start; 0 makes it run at once.
        EXPECT_EQ(pool_->SubmitJob(name, Record, reinterpret_cast<uintptr_t>(&probe), deferred ? 1 : 0, &job), ZS_OK);
        return job;
    }
    ThreadPool::CThreadPool* pool_ = new ThreadPool::CThreadPool();
};

// Cases where pool threads end or are reused while others look on: the ThreadSanitizer run
// selects them by this name.
using ThreadPoolConcurrentTest = ThreadPoolTest;

TEST_F(ThreadPoolTest, ADeferredJobWaitsForItsStart)
{
    Probe probe;
    IIOJob* job = Submit(probe, true, "PhysicalLayerThread");
    ASSERT_NE(job, nullptr);
    // A 50 ms wait must time out because the deferred job has not been started.
    EXPECT_EQ(job->WaitDone(50), platform::kWaitTimeout);
    EXPECT_EQ(probe.runs, 0);
    job->Start();
    EXPECT_EQ(job->WaitDone(5000), 0);
    EXPECT_EQ(probe.runs, 1);
    EXPECT_EQ(job->GetThreadId(), probe.thread.load());
    // The test thread is not the job's thread, so IsCurrentThread answers 0.
    EXPECT_EQ(job->IsCurrentThread(), 0);
    // The system keeps the first 15 characters of the name.
    EXPECT_EQ(probe.name, "PhysicalLayerTh");
    job->Release();
}

TEST_F(ThreadPoolConcurrentTest, IdleThreadsAreReusedAndEndAfterTheIdleTimeout)
{
    Probe first, second;
    IIOJob* job = Submit(first, false);
    ASSERT_EQ(job->WaitDone(5000), 0);
    job->Release();
    // The thread joins the idle set some time after WaitDone returns, so the count is polled
    // rather than checked at once.
    ASSERT_TRUE(WaitUntil([&] { return pool_->IdleCount() == 1; }));
    job = Submit(second, false);
    ASSERT_EQ(job->WaitDone(5000), 0);
    job->Release();
    // Equal thread ids show that the second job ran on the idle thread left by the first.
    EXPECT_EQ(first.thread.load(), second.thread.load());
    ASSERT_TRUE(WaitUntil([&] { return pool_->IdleCount() == 1; }));
    // Shortening the idle timeout to 50 ms lets the idle thread end within the 3000 ms poll.
    pool_->SetIdleTimeout(50);
    EXPECT_TRUE(WaitUntil([&] { return pool_->IdleCount() == 0; }, 3000));
}

// A finished job's thread can be ended and joined at once, whether it is back in the idle set
// or still on its way there; a later job gets a new thread.
TEST_F(ThreadPoolConcurrentTest, TheThreadOfAFinishedJobEndsOnRequest)
{
    void* out = nullptr;
    ASSERT_EQ(pool_->QueryInterface(IID_IIOThreadRelease, &out), ZS_OK);
    auto* release = static_cast<IIOThreadRelease*>(out);
    // The first pass ends the thread while it may still be returning to the idle set, the second
    // only once it is idle; both passes must join it.
    for (bool waitForIdle : {false, true}) {
        SCOPED_TRACE(waitForIdle ? "idle" : "returning");
        Probe probe;
        IIOJob* job = Submit(probe, false);
        ASSERT_EQ(job->WaitDone(5000), 0);
        if (waitForIdle) {
            ASSERT_TRUE(WaitUntil([&] { return pool_->IdleCount() == 1; }));
        }
        EXPECT_EQ(release->EndJobThread(job), ZS_OK);
        job->Release();
        // After EndJobThread the thread is neither idle nor alive; the /proc task entry is looked
        // up by the Linux thread id that the job recorded.
        EXPECT_EQ(pool_->IdleCount(), 0u);
        // Joined: the system thread is gone.
        EXPECT_FALSE(std::filesystem::exists("/proc/self/task/" + std::to_string(probe.thread.load())));
    }
    // A thread that has moved on to another job is left to it.
    Probe first, second;
    IIOJob* job = Submit(first, false);
    ASSERT_EQ(job->WaitDone(5000), 0);
    ASSERT_TRUE(WaitUntil([&] { return pool_->IdleCount() == 1; }));
    // The deferred job takes the idle thread that ran the first job, so EndJobThread on the old
    // job finds that thread bound to another job and returns ZS_FALSE.
    IIOJob* next = Submit(second, true);
    EXPECT_EQ(release->EndJobThread(job), ZS_FALSE);
    next->Start();
    ASSERT_EQ(next->WaitDone(5000), 0);
    EXPECT_EQ(first.thread.load(), second.thread.load());
    EXPECT_TRUE(WaitUntil([&] { return pool_->IdleCount() == 1; }));
    // The old job is released only after the check, so its handle stays valid for EndJobThread.
    job->Release();
    next->Release();
    release->Release();
}

TEST_F(ThreadPoolConcurrentTest, AfterTheLastUserJobsStillRunOnThreadsThatThenEnd)
{
    Probe before;
    IIOJob* job = Submit(before, false);
    ASSERT_EQ(job->WaitDone(5000), 0);
    job->Release();
    ASSERT_TRUE(WaitUntil([&] { return pool_->IdleCount() == 1; }));
    // Releasing the last user ends the idle thread at once, without waiting for the idle timeout.
    pool_->ReleaseUser();
    EXPECT_EQ(pool_->Users(), 0);
    EXPECT_EQ(pool_->IdleCount(), 0u);
    Probe after;
    job = Submit(after, false);
    ASSERT_EQ(job->WaitDone(5000), 0);
    job->Release();
    EXPECT_EQ(after.runs, 1);
    // A job submitted with no user left gets a new thread, and 100 ms later that thread has not
    // joined the idle set.
    EXPECT_NE(after.thread.load(), before.thread.load());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(pool_->IdleCount(), 0u);
}

TEST_F(ThreadPoolTest, AJobGivenUpBeforeItsStartNeverRuns)
{
    Probe probe;
    IIOJob* job = Submit(probe, true);
    // A deferred job released without Start is dropped; the thread set aside for it becomes idle
    // again, and the 3000 ms poll after the 1300 ms wait allows time for that.
    job->Release();
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    EXPECT_EQ(probe.runs, 0);
    EXPECT_TRUE(WaitUntil([&] { return pool_->IdleCount() == 1; }, 3000));
}

// Set at the very end of a pool thread's life: a thread-local object's destructor runs when
// the thread exits, after everything the pool does on it.
std::atomic<bool> threadFinished{false};

struct SlowThreadExit {
    ~SlowThreadExit()
    {
        // The 30 ms delay makes the exit slow, so a check that passes shows the pool waited for
        // the thread to finish exiting and not just for the job to end.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        threadFinished = true;
    }
};

// The job: arms the thread's exit and works for the given number of milliseconds.
uint32_t WorkThenLeaveSlowly(uintptr_t milliseconds)
{
    // The thread_local is built on the first call in each thread, so its destructor runs only when
    // that pool thread exits.
    thread_local SlowThreadExit atExit;
    (void)&atExit;
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return 0;
}

// A host may unload the library as soon as its last user has gone, and a driver stops its
// pool threads just before: every pool thread must have ended by then, idle or busy.
TEST(ThreadPoolConcurrentShutdown, NoThreadOutlivesTheLastUserOrThePool)
{
    // Three orders of events: the last user leaves while the job runs, after its thread is idle,
    // or before the job is submitted.
    enum When { kBusyAtLastUser, kIdleAtLastUser, kStartedAfterLastUser };
    for (When when : {kBusyAtLastUser, kIdleAtLastUser, kStartedAfterLastUser}) {
        SCOPED_TRACE(when);
        threadFinished = false;
        auto* pool = new ThreadPool::CThreadPool();
        if (when == kStartedAfterLastUser)
            pool->ReleaseUser();
        IIOJob* job = nullptr;
        // The user word is the job's work time: 100 ms when the user is released mid-job, 0
        // otherwise.
        ASSERT_EQ(pool->SubmitJob("Short", WorkThenLeaveSlowly, when == kBusyAtLastUser ? 100 : 0, 0, &job), ZS_OK);
        if (when == kBusyAtLastUser) {
            pool->ReleaseUser(); // while the job still works
            // ReleaseUser has already waited for the busy thread, so the job is done and a zero
            // wait succeeds.
            EXPECT_EQ(job->WaitDone(0), 0);
        } else {
            ASSERT_EQ(job->WaitDone(5000), 0);
        }
        if (when == kIdleAtLastUser) {
            ASSERT_TRUE(WaitUntil([&] { return pool->IdleCount() == 1; }));
            pool->ReleaseUser();
        }
        job->Release();
        // When no user is left before submission, this case is checked only after the pool is
        // released.
        if (when != kStartedAfterLastUser) {
            EXPECT_TRUE(threadFinished) << "after the last user";
        }
        pool->Release();
        EXPECT_TRUE(threadFinished) << "after the pool";
    }
}

TEST_F(ThreadPoolTest, RefusesNullArguments)
{
    IIOJob* job = nullptr;
    // A null function or a null output pointer is refused with ZE_POINTER.
    EXPECT_EQ(pool_->SubmitJob("x", nullptr, 0, 0, &job), ZE_POINTER);
    EXPECT_EQ(pool_->SubmitJob("x", Record, 0, 0, nullptr), ZE_POINTER);
}

TEST(ServiceProvider, RegistersRevokesAndAnswersQueries)
{
    auto* provider = new CIOServiceProvider();
    auto* pool = new ThreadPool::CThreadPool();
    void* out = reinterpret_cast<void*>(1);
    // A query before any registration fails with ZE_FAIL, and registering null is refused.
    EXPECT_EQ(provider->QueryService(IID_IIOThreadPool, IID_IIOThreadPool, &out), ZE_FAIL);
    EXPECT_EQ(provider->RegisterService(IID_IIOThreadPool, nullptr), ZE_POINTER);
    EXPECT_EQ(provider->RegisterService(IID_IIOThreadPool, pool), ZS_OK);
    EXPECT_EQ(provider->QueryService(IID_IIOThreadPool, IID_IIOThreadPool, nullptr), ZE_POINTER);
    ASSERT_EQ(provider->QueryService(IID_IIOThreadPool, IID_IIOThreadPool, &out), ZS_OK);
    EXPECT_EQ(out, static_cast<IIOThreadPool*>(pool));
    // A successful query adds a reference, which the caller releases.
    static_cast<IIOThreadPool*>(out)->Release();
    // Asking a registered service for an interface it lacks gives ZE_NOINTERFACE.
    EXPECT_EQ(provider->QueryService(IID_IIOThreadPool, IID_IIOServiceProvider, &out), ZE_NOINTERFACE);
    EXPECT_EQ(provider->RevokeService(IID_IIOThreadPool), ZS_OK);
    // A second revoke finds nothing and returns ZS_FALSE.
    EXPECT_EQ(provider->RevokeService(IID_IIOThreadPool), ZS_FALSE);
    // After the revoke the provider holds no reference, so the pool's own reference is the last
    // one.
    EXPECT_EQ(pool->Release(), 0u);
    provider->Release();
}

// Host services that hand out one service provider.
class HostServices : public IUnknown {
public:
    explicit HostServices(IIOServiceProvider* provider) : provider_(provider) {}
    // Only the provider interface is answered, by forwarding to the provider; any other iid clears
    // out and fails.
    int32_t QueryInterface(const ZGUID& iid, void** out) override
    {
        if (iid == IID_IIOServiceProvider)
            return provider_->QueryInterface(iid, out);
        *out = nullptr;
        return ZE_NOINTERFACE;
    }
    // The counts never delete the object, so it can live on the stack, and the test can check at
    // the end that the globals gave back every reference they took.
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override { return --refs_; }
    std::atomic<uint32_t> refs_{1};

private:
    IIOServiceProvider* provider_;
};

TEST(GlobalsThreadPool, DriversWhoseHostGivesOneProviderShareOnePool)
{
    auto* provider = new CIOServiceProvider();
    HostServices services(provider);
    CIOGlobals* a = CIOGlobals::Create(&services);
    CIOGlobals* b = CIOGlobals::Create(&services);
    IIOThreadPool* poolA = nullptr;
    IIOThreadPool* poolB = nullptr;
    ASSERT_EQ(a->GetThreadPool(&poolA), ZS_OK);
    ASSERT_EQ(b->GetThreadPool(&poolB), ZS_OK);
    EXPECT_EQ(poolA, poolB);
    // Both globals reached the same pool through the host's provider, and each holds one user on
    // it.
    EXPECT_EQ(static_cast<ThreadPool::CThreadPool*>(poolA)->Users(), 2);
    poolB->Release();
    b->Release();
    // Releasing one globals drops its user and leaves the pool to the other.
    EXPECT_EQ(static_cast<ThreadPool::CThreadPool*>(poolA)->Users(), 1);
    poolA->Release();
    a->Release();
    // The count is back at its initial 1, so every reference the globals took on the host services
    // was returned.
    EXPECT_EQ(services.refs_, 1u);
    provider->Release();

    // Without host services each globals has a pool of its own.
    CIOGlobals* c = CIOGlobals::Create(nullptr);
    CIOGlobals* d = CIOGlobals::Create(nullptr);
    IIOThreadPool* poolC = nullptr;
    IIOThreadPool* poolD = nullptr;
    ASSERT_EQ(c->GetThreadPool(&poolC), ZS_OK);
    ASSERT_EQ(d->GetThreadPool(&poolD), ZS_OK);
    // Without host services there is no provider to share through, so each globals creates its own
    // pool.
    EXPECT_NE(poolC, poolD);
    poolC->Release();
    poolD->Release();
    c->Release();
    d->Release();
}

TEST(ThreadPoolConcurrent, ManySubmittersShareThePool)
{
    auto* pool = new ThreadPool::CThreadPool();
    std::atomic<int> runs{0};
    // A local struct supplies a plain function the pool can call; the user word carries the shared
    // counter.
    struct Counter {
        static uint32_t Run(uintptr_t user)
        {
            ++*reinterpret_cast<std::atomic<int>*>(user);
            return 0;
        }
    };
    std::vector<std::thread> submitters;
    // Four threads each submit and wait for 20 jobs, so 80 runs are expected once all are joined.
    for (int t = 0; t < 4; ++t)
        submitters.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                IIOJob* job = nullptr;
                ASSERT_EQ(pool->SubmitJob("Concurrent", Counter::Run, reinterpret_cast<uintptr_t>(&runs), 0, &job),
                          ZS_OK);
                EXPECT_EQ(job->WaitDone(5000), 0);
                job->Release();
            }
        });
    for (auto& s : submitters)
        s.join();
    EXPECT_EQ(runs, 80);
    pool->ReleaseUser();
    pool->Release();
}

} // namespace
