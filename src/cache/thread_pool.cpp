#include "cache/thread_pool.h"

#include <algorithm>
#include <new>

#include "platform/clock.h"
#include "platform/process.h"
#include "zolan/status.h"

namespace ThreadPool {

namespace {

constexpr uint32_t kIdleWaitMs = 5000;
constexpr uint32_t kShutdownWaitMs = 2000;
// How often a job that waits for its start checks whether anybody still holds it.
constexpr uint32_t kStartCheckMs = 1000;

template <class Interface, class Object> int32_t Answer(Object* self, const ZGUID& iid, const ZGUID& own, void** out)
{
    if (out == nullptr)
        return ZE_POINTER;
    if (iid == own || iid == IID_IUnknown) {
        *out = static_cast<Interface*>(self);
        self->AddRef();
        return ZS_OK;
    }
    *out = nullptr;
    return ZE_NOINTERFACE;
}

} // namespace

// ---- CJob

CJob::CJob(const char* name, JobCallback callback, uintptr_t userValue)
    : name_(name != nullptr ? name : ""), callback_(callback), userValue_(userValue), startEvent_(false, false),
      doneEvent_(true, false)
{
}

int32_t CJob::QueryInterface(const ZGUID& iid, void** out) { return Answer<IIOJob>(this, iid, IID_IIOJob, out); }

uint32_t CJob::AddRef() { return ++refs_; }

uint32_t CJob::Release()
{
    uint32_t left = --refs_;
    if (left == 0)
        delete this;
    return left;
}

int32_t CJob::Start()
{
    startEvent_.Set();
    return ZS_OK;
}

int32_t CJob::WaitDone(uint32_t milliseconds) { return doneEvent_.Wait(milliseconds) ? 0 : platform::kWaitTimeout; }

int32_t CJob::IsCurrentThread() { return threadId_ != 0 && threadId_ == platform::CurrentThreadId() ? 1 : 0; }

uint32_t CJob::GetThreadId() { return threadId_; }

void CJob::RunOnThisThread()
{
    threadId_ = platform::CurrentThreadId();
    // The thread holds one reference; when it is the only one left, the submitter gave the
    // job up without starting it.
    while (!startEvent_.Wait(kStartCheckMs)) {
        if (References() <= 1) {
            doneEvent_.Set();
            return;
        }
    }
    platform::SetCurrentThreadName(name_.c_str());
    callback_(userValue_);
    doneEvent_.Set();
}

// ---- CThread

CThread::CThread(CThreadPool* pool, uint32_t number) : pool_(pool), number_(number), wake_(false), started_(false)
{
    lastActivity_ = platform::TickCount64();
}

CThread::~CThread() = default;

int32_t CThread::QueryInterface(const ZGUID& iid, void** out) { return Answer<IUnknown>(this, iid, IID_CThread, out); }

uint32_t CThread::AddRef() { return ++refs_; }

uint32_t CThread::Release()
{
    uint32_t left = --refs_;
    if (left == 0)
        delete this;
    return left;
}

int32_t CThread::Launch()
{
    if (!wake_.IsValid() || !started_.IsValid())
        return ZE_OUTOFMEMORY;
    AddRef(); // held by the running thread
    int error = thread_.Start([this] { Main(); });
    if (error != 0) {
        Release();
        return ZE_FROM_ERRNO(error);
    }
    started_.Wait(platform::kInfinite);
    return ZS_OK;
}

int32_t CThread::Assign(CJob* job, bool startNow)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (job_ != nullptr)
        return ZE_UNEXPECTED;
    job->AddRef();
    job_ = job;
    wake_.Set();
    if (startNow)
        job->Start();
    return ZS_OK;
}

void CThread::RequestExit()
{
    exit_ = true;
    wake_.Set();
}

bool CThread::WaitEnded(uint32_t milliseconds) { return thread_.Join(milliseconds); }

CJob* CThread::CurrentJob()
{
    std::lock_guard<std::mutex> guard(lock_);
    return job_;
}

bool CThread::HoldsAnotherJob(const IIOJob* job)
{
    std::lock_guard<std::mutex> guard(lock_);
    return job_ != nullptr && static_cast<const IIOJob*>(job_) != job;
}

void CThread::Main()
{
    systemId_ = platform::CurrentThreadId();
    platform::SetCurrentThreadName("ZolanPool");
    started_.Set();
    for (;;) {
        // A job handed over runs even when the thread was asked to end meanwhile: its
        // submitter waits for it.
        CJob* job = CurrentJob();
        if (job == nullptr) {
            if (exit_)
                break;
            wake_.Wait(std::min<uint32_t>(kIdleWaitMs, std::max<uint32_t>(1, pool_->IdleTimeout())));
            job = CurrentJob();
        }
        if (job != nullptr) {
            job->RunOnThisThread();
            {
                std::lock_guard<std::mutex> guard(lock_);
                job_ = nullptr;
            }
            job->Release();
            platform::SetCurrentThreadName("ZolanPool");
            lastActivity_ = platform::TickCount64();
            if (number_ == 0 || !pool_->ReturnToIdle(this))
                exit_ = true;
        } else if (platform::TickCount64() - lastActivity_ >= pool_->IdleTimeout()) {
            if (pool_->LeaveIdle(this))
                exit_ = true;
        }
    }
    Release();
}

// ---- CThreadPool

CThreadPool::CThreadPool() = default;

CThreadPool::~CThreadPool() = default;

int32_t CThreadPool::QueryInterface(const ZGUID& iid, void** out)
{
    if (out != nullptr && iid == IID_IIOThreadRelease) {
        *out = static_cast<IIOThreadRelease*>(this);
        AddRef();
        return ZS_OK;
    }
    return Answer<IIOThreadPool>(this, iid, IID_IIOThreadPool, out);
}

uint32_t CThreadPool::AddRef() { return ++refs_; }

uint32_t CThreadPool::Release()
{
    uint32_t left = --refs_;
    // A thread that does not end in time still uses the pool, which is then left in memory
    // rather than freed under it.
    if (left == 0 && EndAllThreads())
        delete this;
    return left;
}

int32_t CThreadPool::SubmitJob(const char* name, JobCallback callback, uintptr_t userValue, int32_t deferred,
                               IIOJob** out)
{
    if (out == nullptr || callback == nullptr)
        return ZE_POINTER;
    *out = nullptr;
    CJob* job = new (std::nothrow) CJob(name, callback, userValue);
    if (job == nullptr)
        return ZE_OUTOFMEMORY;
    if (!job->IsValid()) {
        job->Release();
        return ZE_OUTOFMEMORY;
    }
    ReapEndedThreads();
    CThread* thread = nullptr;
    uint32_t number = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!idle_.empty()) {
            thread = idle_.back(); // the idle set's reference passes to this call
            idle_.pop_back();
        } else {
            number = users_ >= 1 ? ++threadCounter_ : 0;
        }
    }
    if (thread == nullptr) {
        thread = new (std::nothrow) CThread(this, number);
        if (thread == nullptr) {
            job->Release();
            return ZE_OUTOFMEMORY;
        }
        int32_t status = thread->Launch();
        if (Z_FAILED(status)) {
            thread->Release();
            job->Release();
            return status;
        }
        // Listed only once it runs: another submitter reaps listed threads that have ended,
        // and a thread that has not started yet would look ended to it.
        {
            std::lock_guard<std::mutex> guard(lock_);
            thread->AddRef();
            live_.push_back(thread);
        }
    }
    int32_t status = thread->Assign(job, deferred == 0);
    thread->Release();
    if (Z_FAILED(status)) {
        job->Release();
        return status;
    }
    *out = job;
    return ZS_OK;
}

int32_t CThreadPool::AddUser()
{
    std::lock_guard<std::mutex> guard(lock_);
    ++users_;
    return ZS_OK;
}

int32_t CThreadPool::ReleaseUser()
{
    bool shutDown = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        --users_;
        shutDown = users_ == 0;
    }
    if (shutDown)
        EndAllThreads();
    return ZS_OK;
}

void CThreadPool::SetIdleTimeout(uint32_t milliseconds)
{
    idleTimeoutMs_ = milliseconds;
    std::lock_guard<std::mutex> guard(lock_);
    for (CThread* thread : idle_)
        thread->Wake();
}

int32_t CThreadPool::Users()
{
    std::lock_guard<std::mutex> guard(lock_);
    return users_;
}

size_t CThreadPool::IdleCount()
{
    std::lock_guard<std::mutex> guard(lock_);
    return idle_.size();
}

int32_t CThreadPool::EndJobThread(IIOJob* job)
{
    if (job == nullptr)
        return ZE_POINTER;
    const uint32_t id = job->GetThreadId();
    CThread* thread = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = std::find_if(live_.begin(), live_.end(), [id](CThread* t) { return id != 0 && t->SystemId() == id; });
        if (it == live_.end() || (*it)->IsCurrent() || (*it)->HoldsAnotherJob(job))
            return ZS_FALSE;
        thread = *it;
        live_.erase(it);
        // Under the lock: the thread does not go back to the idle set from now on, and one
        // that is there already leaves it (the set's reference goes with it).
        thread->RequestExit();
        auto idle = std::find(idle_.begin(), idle_.end(), thread);
        if (idle != idle_.end()) {
            idle_.erase(idle);
            thread->Release();
        }
    }
    // Its job has returned: the thread only has to leave its loop.
    if (thread->WaitEnded(kShutdownWaitMs)) {
        thread->Release();
        return ZS_OK;
    }
    std::lock_guard<std::mutex> guard(lock_);
    live_.push_back(thread);
    return ZS_FALSE;
}

bool CThreadPool::ReturnToIdle(CThread* thread)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (users_ <= 0 || thread->ExitRequested())
        return false;
    thread->AddRef();
    idle_.push_back(thread);
    return true;
}

bool CThreadPool::LeaveIdle(CThread* thread)
{
    CThread* removed = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = std::find(idle_.begin(), idle_.end(), thread);
        if (it == idle_.end())
            return false;
        removed = *it;
        idle_.erase(it);
    }
    removed->Release(); // the running thread still holds its own reference
    return true;
}

void CThreadPool::ReapEndedThreads()
{
    std::vector<CThread*> ended;
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto running = std::partition(live_.begin(), live_.end(), [](CThread* t) { return !t->HasEnded(); });
        ended.assign(running, live_.end());
        live_.erase(running, live_.end());
    }
    for (CThread* thread : ended) {
        thread->WaitEnded(platform::kInfinite); // its body has returned: only the join is left
        thread->Release();
    }
}

bool CThreadPool::EndAllThreads()
{
    std::vector<CThread*> idle;
    std::vector<CThread*> threads;
    {
        std::lock_guard<std::mutex> guard(lock_);
        idle.swap(idle_);
        threads.swap(live_);
        // Under the lock, so that no thread returns to the idle set from now on. Idle threads
        // end at once; a busy one after its job.
        for (CThread* thread : threads)
            thread->RequestExit();
    }
    for (CThread* thread : idle)
        thread->Release();
    std::vector<CThread*> remaining;
    const uint64_t start = platform::TickCount64();
    for (CThread* thread : threads) {
        uint64_t elapsed = platform::TickCount64() - start;
        uint32_t left = elapsed >= kShutdownWaitMs ? 0 : static_cast<uint32_t>(kShutdownWaitMs - elapsed);
        // The thread that runs this (a job ending the last use) cannot wait for itself.
        if (!thread->IsCurrent() && thread->WaitEnded(left))
            thread->Release();
        else
            remaining.push_back(thread);
    }
    if (remaining.empty())
        return true;
    std::lock_guard<std::mutex> guard(lock_);
    live_.insert(live_.end(), remaining.begin(), remaining.end());
    return false;
}

} // namespace ThreadPool
