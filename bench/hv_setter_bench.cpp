// Cost of the value library's element accessors, for an instruction counter
// (valgrind --tool=callgrind). Each round calls one accessor once per element of a
// 125-element value; run it twice with R and 2R rounds and divide the difference by R * 125,
// so that start-up and set-up drop out:
//
//   hv_setter_bench <accessor> <kind> <rounds>
//
// accessor: setU16 setI16 setU8 setI8 setU32 setI32 setR32 setR64 setTime
//           getU16 getI16 getU8 getI8 getU32 getI32 getR32 getR64 getTime
// kind:     typed (an array of the accessor's own type), values (an array of values, 0x8A),
//           scalar (a scalar, element 0 only)
#include "hv.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint16_t kElements = 125;

template <class T> using Setter = int (*)(HVALUE, uint16_t, T);
template <class T> using Getter = int (*)(HVALUE, uint16_t, T*);

struct Accessor {
    const char* name;
    uint8_t type;
    long (*run)(HVALUE value, uint16_t count, long rounds);
};

template <class T, Setter<T> set> long RunSet(HVALUE value, uint16_t count, long rounds)
{
    long failures = 0;
    T x{};
    for (long r = 0; r < rounds; ++r)
        for (uint16_t i = 0; i < count; ++i)
            failures += set(value, i, x) == 0;
    return failures;
}

template <class T, Getter<T> get> long RunGet(HVALUE value, uint16_t count, long rounds)
{
    long failures = 0;
    T x{};
    for (long r = 0; r < rounds; ++r)
        for (uint16_t i = 0; i < count; ++i)
            failures += get(value, i, &x) == 0;
    return failures;
}

const Accessor kAccessors[] = {
    {"setU16", HV_U16, RunSet<uint16_t, hvSetElemU16>},  {"setI16", HV_I16, RunSet<int16_t, hvSetElemI16>},
    {"setU8", HV_U8, RunSet<uint8_t, hvSetElemU8>},      {"setI8", HV_I8, RunSet<int8_t, hvSetElemI8>},
    {"setU32", HV_U32, RunSet<uint32_t, hvSetElemU32>},  {"setI32", HV_I32, RunSet<int32_t, hvSetElemI32>},
    {"setR32", HV_R32, RunSet<float, hvSetElemR32>},     {"setR64", HV_R64, RunSet<double, hvSetElemR64>},
    {"setTime", HV_TIME, RunSet<HVTIME, hvSetElemTime>}, {"getU16", HV_U16, RunGet<uint16_t, hvGetElemU16>},
    {"getI16", HV_I16, RunGet<int16_t, hvGetElemI16>},   {"getU8", HV_U8, RunGet<uint8_t, hvGetElemU8>},
    {"getI8", HV_I8, RunGet<int8_t, hvGetElemI8>},       {"getU32", HV_U32, RunGet<uint32_t, hvGetElemU32>},
    {"getI32", HV_I32, RunGet<int32_t, hvGetElemI32>},   {"getR32", HV_R32, RunGet<float, hvGetElemR32>},
    {"getR64", HV_R64, RunGet<double, hvGetElemR64>},    {"getTime", HV_TIME, RunGet<HVTIME, hvGetElemTime>},
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <accessor> <typed|values|scalar> <rounds>\n", argv[0]);
        return 2;
    }
    const Accessor* accessor = nullptr;
    for (const Accessor& a : kAccessors)
        if (std::strcmp(a.name, argv[1]) == 0)
            accessor = &a;
    const long rounds = std::atol(argv[3]);
    if (accessor == nullptr || rounds < 0) {
        std::fprintf(stderr, "unknown accessor or bad round count\n");
        return 2;
    }
    const HVALUE value = hvCreate();
    uint16_t count = kElements;
    if (std::strcmp(argv[2], "typed") == 0) {
        if (!hvMakeArray(value, accessor->type, kElements))
            return 1;
    } else if (std::strcmp(argv[2], "values") == 0) {
        // Elements kept in place by a first set, as a tag read leaves them.
        if (!hvMakeArray(value, HV_HVAL, kElements))
            return 1;
        const HVTIME zero{0, 0};
        for (uint16_t i = 0; i < kElements; ++i)
            if (!(accessor->type == HV_TIME ? hvSetElemTime(value, i, zero) : hvSetElemU8(value, i, 0)))
                return 1;
    } else if (std::strcmp(argv[2], "scalar") == 0) {
        count = 1;
        if (!(accessor->type == HV_TIME ? hvSetElemTime(value, 0, HVTIME{0, 0}) : hvSetElemU8(value, 0, 0)))
            return 1;
    } else {
        std::fprintf(stderr, "unknown kind\n");
        return 2;
    }
    const long failures = accessor->run(value, count, rounds);
    hvRelease(value);
    std::printf("%s %s: %ld calls, %ld failed\n", argv[1], argv[2], rounds * count, failures);
    return failures == 0 ? 0 : 1;
}
