// Interfaces of the thread pool that library components share through the service provider.
#pragma once

#include <cstdint>

#include "zolan/interfaces.h"

// {516BC290-8F3E-4E47-AB72-55CBA6001DCB}
inline constexpr ZGUID IID_IIOJob =
    ZGUID_INIT(0x516BC290, 0x8F3E, 0x4E47, 0xAB, 0x72, 0x55, 0xCB, 0xA6, 0x00, 0x1D, 0xCB);
// {61B8E09F-4DA6-4DB6-A47A-FF0BF9738666}
inline constexpr ZGUID IID_CThread =
    ZGUID_INIT(0x61B8E09F, 0x4DA6, 0x4DB6, 0xA4, 0x7A, 0xFF, 0x0B, 0xF9, 0x73, 0x86, 0x66);

// The work of a job: called once with the job's user value. The user value is pointer-sized so
// that a component can pass itself.
using JobCallback = uint32_t (*)(uintptr_t userValue);

struct IIOJob : IUnknown {
    virtual int32_t Start() = 0;
    // Waits at most milliseconds for the job to finish: 0 when it did, platform::kWaitTimeout.
    virtual int32_t WaitDone(uint32_t milliseconds) = 0;
    virtual int32_t IsCurrentThread() = 0;
    virtual uint32_t GetThreadId() = 0;
};

struct IIOThreadPool : IUnknown {
    virtual int32_t SubmitJob(const char* name, JobCallback callback, uintptr_t userValue, int32_t deferred,
                              IIOJob** job) = 0;
    virtual int32_t AddUser() = 0;
    virtual int32_t ReleaseUser() = 0;
};

// {0E6F1C1B-57A4-4F0B-9C3E-2B8D6A41F7E5}
inline constexpr ZGUID IID_IIOThreadRelease =
    ZGUID_INIT(0x0E6F1C1B, 0x57A4, 0x4F0B, 0x9C, 0x3E, 0x2B, 0x8D, 0x6A, 0x41, 0xF7, 0xE5);

// Asked of a pool through QueryInterface by a component whose long job has ended (a channel
// that stopped): the thread that ran the job ends now instead of idling for reuse, so that
// the memory of its stack goes back at once. Pools without it keep their threads.
struct IIOThreadRelease : IIOThreadPool {
    // The job has finished. Its thread ends and is joined: S_OK; S_FALSE when the thread was
    // not found or has been given another job meanwhile (it is then left to the pool).
    virtual int32_t EndJobThread(IIOJob* job) = 0;
};
