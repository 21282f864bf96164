// Handles: the table behind them, reference counting, and the refusal of null, released and
// made-up handles by every kind of call.
#include "handle_table.h"
#include "hv_test_support.h"

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using hvtest::Held;

// Capacity 3 with four objects, so the fourth Insert has a distinct pointer to be refused. A
// refused Insert returns 0 and leaves Live at 3.
TEST(HandleTable, RefusesWhenFullAndReusesFreedSlotsOldestFirst)
{
    int objects[4] = {};
    hv::HandleTable<int> table(3);
    const uint32_t a = table.Insert(&objects[0]);
    const uint32_t b = table.Insert(&objects[1]);
    const uint32_t c = table.Insert(&objects[2]);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    ASSERT_NE(c, 0u);
    EXPECT_EQ(table.Insert(&objects[3]), 0u);
    EXPECT_EQ(table.Live(), 3u);

    int* freed = nullptr;
    // b holds a single reference, so this Release ends it and hands back the stored pointer
    // through freed.
    ASSERT_TRUE(table.Release(b, &freed));
    EXPECT_EQ(freed, &objects[1]);
    ASSERT_TRUE(table.Release(a, &freed));
    EXPECT_EQ(table.Find(a), nullptr);
    EXPECT_EQ(table.Find(b), nullptr);

    // b's slot went first, so it comes back first; the new handles differ from the old ones.
    const uint32_t d = table.Insert(&objects[3]);
    // b was released before a, so d must take b's slot and e takes a's.
    const uint32_t e = table.Insert(&objects[0]);
    // The bits under kIndexMask are the slot. Equal slot bits show that the freed slot was reused.
    EXPECT_EQ(d & hv::HandleTable<int>::kIndexMask, b & hv::HandleTable<int>::kIndexMask);
    EXPECT_EQ(e & hv::HandleTable<int>::kIndexMask, a & hv::HandleTable<int>::kIndexMask);
    // The slot bits match but the whole handles differ, so the bits outside kIndexMask changed. An
    // old handle therefore cannot name the new occupant.
    EXPECT_NE(d, b);
    EXPECT_NE(e, a);
    // b's slot is live again, now as d, yet the stale handle b still finds nothing.
    EXPECT_EQ(table.Find(b), nullptr);
    EXPECT_EQ(table.Find(d), &objects[3]);
    // The two reused slots plus c fill all three places again.
    EXPECT_EQ(table.Insert(&objects[1]), 0u);
}

// After AddRef the count is 2, so the first Release succeeds but frees nothing: freed stays null
// and Find still returns the object.
TEST(HandleTable, CountsReferencesAndRefusesForgedHandles)
{
    int object = 0;
    hv::HandleTable<int> table(4);
    const uint32_t h = table.Insert(&object);
    ASSERT_TRUE(table.AddRef(h));
    EXPECT_EQ(table.References(h), 2u);
    int* freed = nullptr;
    ASSERT_TRUE(table.Release(h, &freed));
    EXPECT_EQ(freed, nullptr);
    EXPECT_EQ(table.Find(h), &object);

    // The right slot with another generation, a slot never used, and 0.
    const uint32_t otherGeneration = h + (1u << hv::HandleTable<int>::kIndexBits);
    // Each forged value must be refused by all three calls, and the loop must not disturb h's
    // count.
    for (uint32_t forged : {otherGeneration, h + 1, 0u, 0xFFFFFFFFu}) {
        EXPECT_EQ(table.Find(forged), nullptr) << std::hex << forged;
        EXPECT_FALSE(table.AddRef(forged));
        EXPECT_FALSE(table.Release(forged, &freed));
    }
    // The count drops from 1 to 0 here, so the pointer comes back. A third Release then fails and
    // the table is empty.
    ASSERT_TRUE(table.Release(h, &freed));
    EXPECT_EQ(freed, &object);
    EXPECT_FALSE(table.Release(h, &freed));
    EXPECT_EQ(table.Live(), 0u);
}

TEST(HandleTable, GenerationsWrapWithoutEverGivingZeroOrReacceptingAFreshlyReleasedHandle)
{
    int object = 0;
    hv::HandleTable<int> table(1);
    std::set<uint32_t> seen;
    // One slot reused 3 * kGenerations times makes the generation wrap around at least twice.
    for (uint32_t round = 0; round < 3 * hv::HandleTable<int>::kGenerations; ++round) {
        const uint32_t h = table.Insert(&object);
        ASSERT_NE(h, 0u);
        seen.insert(h);
        int* freed = nullptr;
        ASSERT_TRUE(table.Release(h, &freed));
        // A just-released handle is refused at once, even though the next round reuses the same
        // slot.
        ASSERT_EQ(table.Find(h), nullptr);
    }
    // With one slot, handles differ only in generation. kGenerations - 1 distinct handles means
    // one generation value never appears.
    EXPECT_EQ(seen.size(), hv::HandleTable<int>::kGenerations - 1);
}

// A new value is null-typed with good quality, timestamp 0 and count 0.
TEST(HandleLifetime, LastReleaseEndsTheHandle)
{
    const HVALUE v = hvCreate();
    ASSERT_NE(v, 0u);
    EXPECT_EQ(hvGetType(v), HV_NULL);
    EXPECT_EQ(hvGetQuality(v), HV_QUALITY_GOOD);
    EXPECT_EQ(hvGetTimestamp(v), 0.0);
    EXPECT_EQ(hvGetCount(v), 0);
    ASSERT_TRUE(hvSetU32(v, 9));
    // AddRef then Release leaves the one reference from hvCreate, so the value still reads 9. The
    // next Release ends the handle, and a later Release fails.
    ASSERT_TRUE(hvAddRef(v));
    ASSERT_TRUE(hvRelease(v));
    uint32_t x = 0;
    EXPECT_TRUE(hvGetU32(v, &x));
    EXPECT_EQ(x, 9u);
    ASSERT_TRUE(hvRelease(v));
    EXPECT_FALSE(hvGetU32(v, &x));
    EXPECT_FALSE(hvRelease(v));
}

// Every call, given a handle that is not live, fails and leaves its outputs and the other
// (good) value alone.
TEST(HandleLifetime, EveryCallRefusesNullReleasedAndUnknownHandles)
{
    // The released handle once held a string, so refusal cannot depend on the value being empty.
    const HVALUE released = hvCreate();
    ASSERT_TRUE(hvSetStr(released, "gone"));
    ASSERT_TRUE(hvRelease(released));

    // good and list are checked after the loops, showing that no refused call wrote into them.
    Held good;
    ASSERT_TRUE(hvSetI32(good, 42));
    Held list;
    ASSERT_TRUE(hvMakeArray(list, HV_LIST, 0));

    using Call = std::function<bool(HVALUE)>; // true when the call reported failure
    // Each entry pairs a name for the failure message with a call. Getters preset a sentinel
    // output and also require it to be unchanged.
    const std::vector<std::pair<const char*, Call>> calls = {
        {"hvAddRef", [](HVALUE b) { return !hvAddRef(b); }},
        {"hvRelease", [](HVALUE b) { return !hvRelease(b); }},
        {"hvClone", [](HVALUE b) { return hvClone(b) == 0; }},
        {"hvCopy to", [&](HVALUE b) { return !hvCopy(b, good); }},
        {"hvCopy from", [&](HVALUE b) { return !hvCopy(good, b); }},
        {"hvClear", [](HVALUE b) { return !hvClear(b); }},
        {"hvGetType", [](HVALUE b) { return hvGetType(b) == HV_NULL; }},
        {"hvIsArray", [](HVALUE b) { return !hvIsArray(b); }},
        {"hvGetCount", [](HVALUE b) { return hvGetCount(b) == 0; }},
        {"hvMakeArray", [](HVALUE b) { return !hvMakeArray(b, HV_U8, 3); }},
        {"hvGetElemI32",
         [](HVALUE b) {
             int32_t x = 5;
             return !hvGetElemI32(b, 0, &x) && x == 5;
         }},
        {"hvSetElemR64", [](HVALUE b) { return !hvSetElemR64(b, 0, 1.5); }},
        {"hvGetElemStr",
         [](HVALUE b) {
             const char* s = "kept";
             return !hvGetElemStr(b, 0, &s) && std::string(s) == "kept";
         }},
        {"hvSetElemStr", [](HVALUE b) { return !hvSetElemStr(b, 0, "x"); }},
        {"hvGetElemValue", [](HVALUE b) { return hvGetElemValue(b, 0) == 0; }},
        {"hvSetElemValue into", [&](HVALUE b) { return !hvSetElemValue(b, 0, good); }},
        {"hvSetElemValue of", [&](HVALUE b) { return !hvSetElemValue(good, 0, b); }},
        {"hvGetU8",
         [](HVALUE b) {
             uint8_t x = 7;
             return !hvGetU8(b, &x) && x == 7;
         }},
        {"hvSetU16", [](HVALUE b) { return !hvSetU16(b, 1); }},
        {"hvGetR64",
         [](HVALUE b) {
             double x = 2.5;
             return !hvGetR64(b, &x) && x == 2.5;
         }},
        {"hvGetStr",
         [](HVALUE b) {
             // s starts null and must stay null. A refused call may not point it anywhere.
             const char* s = nullptr;
             return !hvGetStr(b, &s) && s == nullptr;
         }},
        {"hvSetStr", [](HVALUE b) { return !hvSetStr(b, "x"); }},
        {"hvGetTime",
         [](HVALUE b) {
             HVTIME t{1, 2};
             return !hvGetTime(b, &t) && t.seconds == 1 && t.milliseconds == 2;
         }},
        {"hvListAppend to", [&](HVALUE b) { return !hvListAppend(b, good); }},
        {"hvListAppend of", [&](HVALUE b) { return !hvListAppend(list, b) && hvListCount(list) == 0; }},
        {"hvListCount", [](HVALUE b) { return hvListCount(b) == 0; }},
        {"hvListFirst",
         [](HVALUE b) {
             // pos is preset to 3, and a refused call must not reset it.
             uintptr_t pos = 3;
             return hvListFirst(b, &pos) == 0 && pos == 3;
         }},
        {"hvListNext",
         [](HVALUE b) {
             uintptr_t pos = 0;
             return hvListNext(b, &pos) == 0;
         }},
        {"hvGetQuality", [](HVALUE b) { return hvGetQuality(b) == 0; }},
        {"hvSetQuality", [](HVALUE b) { return !hvSetQuality(b, 0); }},
        {"hvGetTimestamp", [](HVALUE b) { return hvGetTimestamp(b) == 0.0; }},
        {"hvSetTimestamp", [](HVALUE b) { return !hvSetTimestamp(b, 1.0); }},
        {"hvSetTimestampTime",
         [](HVALUE b) {
             const HVTIME t{1, 0};
             return !hvSetTimestampTime(b, &t);
         }},
        {"hvGetFlatSize", [](HVALUE b) { return hvGetFlatSize(b) == 0; }},
        {"hvWriteFlat",
         [](HVALUE b) {
             // Only the first byte is 0xAA; checking it proves nothing was written at the front of
             // the buffer.
             uint8_t buffer[64] = {0xAA};
             return !hvWriteFlat(b, buffer, sizeof buffer) && buffer[0] == 0xAA;
         }},
    };
    // The four bad handles are 0, a released handle, and two made-up values.
    for (HVALUE bad : {HVALUE{0}, released, HVALUE{0xDEADBEEF}, HVALUE{0xFFFFFFFF}}) {
        for (const auto& [name, refused] : calls)
            EXPECT_TRUE(refused(bad)) << name << " with handle " << std::hex << bad;
    }
    // good still holds 42 and good quality, and list is still empty. So neither copying into good
    // nor appending to list took effect.
    int32_t x = 0;
    EXPECT_TRUE(hvGetI32(good, &x));
    EXPECT_EQ(x, 42);
    EXPECT_EQ(hvGetQuality(good), HV_QUALITY_GOOD);
    EXPECT_EQ(hvListCount(list), 0);
}

// A live value with null pointers for output or input is refused, and hvReadFlat of null bytes
// gives handle 0. The value still reads 3 at the end.
TEST(HandleLifetime, NullOutputPointersAreRefused)
{
    Held v;
    ASSERT_TRUE(hvSetU32(v, 3));
    EXPECT_FALSE(hvGetU32(v, nullptr));
    EXPECT_FALSE(hvGetElemU32(v, 0, nullptr));
    EXPECT_FALSE(hvGetStr(v, nullptr));
    EXPECT_FALSE(hvGetElemStr(v, 0, nullptr));
    EXPECT_FALSE(hvGetTime(v, nullptr));
    EXPECT_FALSE(hvSetStr(v, nullptr));
    EXPECT_FALSE(hvSetElemStr(v, 0, nullptr));
    EXPECT_FALSE(hvSetTimestampTime(v, nullptr));
    EXPECT_FALSE(hvWriteFlat(v, nullptr, 1000));
    EXPECT_EQ(hvReadFlat(nullptr, 100), 0u);
    EXPECT_FALSE(hvGetCurrentTime(nullptr));
    EXPECT_FALSE(hvTimeToX(nullptr, nullptr));
    EXPECT_FALSE(hvXToTime(nullptr, nullptr));
    uint32_t x = 0;
    EXPECT_TRUE(hvGetU32(v, &x));
    EXPECT_EQ(x, 3u);
}

} // namespace
