// Several threads at once on shared and private values, and one thread using handles that
// another releases. Meant to run under ThreadSanitizer as well.
#include "hv_test_support.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using hvtest::Held;

constexpr int kWorkers = 4;
constexpr int kRounds = 1500;
constexpr uint16_t kSlots = 8;

// Creates, sets, clones and copies its own values, swaps them into a shared array and a
// shared list, and reads what other workers put there. Counts its own failures.
void Worker(int id, HVALUE board, HVALUE shared, std::atomic<int>& failures)
{
    for (int round = 0; round < kRounds; ++round) {
        const int32_t number = id * 100000 + round;
        Held mine;
        if (!hvSetI32(mine, number) || !hvSetQuality(mine, static_cast<uint8_t>(id)))
            ++failures;
        Held clone(hvClone(mine));
        int32_t back = 0;
        if (!hvGetI32(clone, &back) || back != number || hvGetQuality(clone) != id)
            ++failures;
        Held copy;
        if (!hvCopy(copy, mine) || !hvSetStr(copy, std::to_string(number).c_str()))
            ++failures;
        if (!hvGetI32(copy, &back) || back != number)
            ++failures;

        const uint16_t slot = static_cast<uint16_t>((round + id) % kSlots);
        if (!hvSetElemValue(board, slot, round % 2 == 0 ? mine.get() : copy.get()))
            ++failures;
        // What another worker put in a slot: held while it is read.
        Held seen(hvGetElemValue(board, static_cast<uint16_t>((slot + 3) % kSlots)));
        const char* text = nullptr;
        if (seen.get() == 0 || (hvGetType(seen) != HV_NULL && !hvGetStr(seen, &text)))
            ++failures;
        if (text != nullptr && std::string(text).empty())
            ++failures;
        if (round % 50 == 0) {
            if (!hvListAppend(shared, clone))
                ++failures;
            Held snapshot(hvClone(board));
            if (hvGetCount(snapshot) != kSlots || hvGetFlatSize(snapshot) == 0)
                ++failures;
        }
        if (round % 10 == 0 && !hvSetElemU16(board, slot, static_cast<uint16_t>(round)))
            ++failures;
    }
}

// Publishes each new value's handle, then releases it while the reader may be using it.
void Producer(std::atomic<HVALUE>& published, std::atomic<bool>& done)
{
    for (int round = 0; round < 3000; ++round) {
        const HVALUE v = hvCreate();
        hvMakeArray(v, HV_STR, 4);
        hvSetElemStr(v, 1, "short-lived");
        published.store(v);
        if (round % 3 == 0)
            std::this_thread::yield();
        hvRelease(v);
    }
    done.store(true);
}

// Uses whatever handle is published, live or already released. Calls on a released handle
// must fail cleanly; only reads and balanced references are made, since a released handle
// may by then name somebody else's value.
void Reader(std::atomic<HVALUE>& published, std::atomic<bool>& done, std::atomic<int>& failures)
{
    while (!done.load()) {
        const HVALUE v = published.load();
        if (v == 0)
            continue;
        hvGetType(v);
        hvGetCount(v);
        Held element(hvGetElemValue(v, 1));
        // A clone is complete and private, whatever happens to its source meanwhile.
        Held clone(hvClone(v));
        if (clone.get() != 0 && hvGetFlatSize(clone) == 0)
            ++failures;
        if (hvAddRef(v)) {
            const char* text = nullptr;
            if (hvGetType(v) == (HV_STR | HV_ARRAY) && hvGetElemStr(v, 1, &text) && text == nullptr)
                ++failures;
            hvRelease(v);
        }
    }
}

TEST(ConcurrentValues, ThreadsShareValuesAndSurviveHandlesReleasedUnderThem)
{
    Held board;
    ASSERT_TRUE(hvMakeArray(board, HV_HVAL, kSlots));
    Held shared;
    ASSERT_TRUE(hvMakeArray(shared, HV_LIST, 0));
    std::atomic<int> failures{0};
    std::atomic<HVALUE> published{0};
    std::atomic<bool> done{false};

    std::vector<std::thread> threads;
    for (int id = 0; id < kWorkers; ++id)
        threads.emplace_back(Worker, id + 1, board.get(), shared.get(), std::ref(failures));
    threads.emplace_back(Producer, std::ref(published), std::ref(done));
    threads.emplace_back(Reader, std::ref(published), std::ref(done), std::ref(failures));
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(hvGetCount(board), kSlots);
    EXPECT_EQ(hvListCount(shared), kWorkers * ((kRounds + 49) / 50));
    // The list's items are the workers' clones, alive through the list's references.
    uintptr_t pos = 0;
    for (HVALUE item = hvListFirst(shared, &pos); item != 0; item = hvListNext(shared, &pos)) {
        int32_t number = 0;
        ASSERT_TRUE(hvGetI32(item, &number));
        EXPECT_EQ(number % 100000 % 50, 0);
    }
}

// Two threads set the elements of one value (each its own half, and both element 0) while a
// third reads them, as numbers and as texts (which sends the setters the general way for a
// while). Every call succeeds, every reading is a number some writer wrote, and each element
// ends with its writer's last number.
TEST(ConcurrentValues, TwoThreadsSetElementsOfOneValueWhileAThirdReadsThem)
{
    constexpr uint16_t kElements = 125;
    constexpr uint16_t kLast = 400;
    for (uint8_t type : {uint8_t(HV_U16), uint8_t(HV_HVAL)}) {
        Held v;
        ASSERT_TRUE(hvMakeArray(v, type, kElements));
        // Null elements of an array of values would read as nothing.
        for (uint16_t i = 0; i < kElements; ++i)
            ASSERT_TRUE(hvSetElemU16(v, i, 0));
        std::atomic<int> failures{0};
        std::atomic<int> writing{2};
        auto writer = [&](uint16_t first) {
            for (uint16_t round = 1; round <= kLast; ++round)
                for (uint16_t i = first; i < kElements; i += 2)
                    if (!hvSetElemU16(v, i, round) || !hvSetElemU16(v, 0, round))
                        ++failures;
            --writing;
        };
        auto reader = [&] {
            for (int pass = 0; writing.load() > 0; ++pass) {
                for (uint16_t i = 0; i < kElements; ++i) {
                    uint16_t x = 0;
                    if (!hvGetElemU16(v, i, &x) || x > kLast)
                        ++failures;
                }
                const char* text = nullptr;
                if (pass % 8 == 0 &&
                    (!hvGetElemStr(v, static_cast<uint16_t>(pass % kElements), &text) || text == nullptr))
                    ++failures;
            }
        };
        std::thread first(writer, uint16_t(1));
        std::thread second(writer, uint16_t(2));
        std::thread third(reader);
        first.join();
        second.join();
        third.join();
        EXPECT_EQ(failures.load(), 0) << int(type);
        for (uint16_t i = 0; i < kElements; ++i) {
            uint16_t x = 0;
            ASSERT_TRUE(hvGetElemU16(v, i, &x)) << int(type) << " " << i;
            EXPECT_EQ(x, kLast) << int(type) << " " << i;
        }
    }
}

} // namespace
