// The categories of log lines. A message names its category by index.
#pragma once

namespace zlog {

enum Category : int {
    DRIVER = 0,
    FRAMES = 1,
    ZOLAN = 2,
    SERIAL = 3,
    TAPI = 4,
    SOCKET = 5,
    RAS = 6,
    IO_TX = 7,
    IO_RX = 8,
    CACHE = 9,
    TAG = 10,
    SUPERBLOCK = 11,
    DEBUG = 12,
    QUEUE = 13,
};

constexpr int kCategoryCount = 14;

// The level argument of the library's calls; it has no effect.
constexpr int kLevel = 14;

// The dump modes of byte dumps.
constexpr unsigned kDumpHex = 1;
constexpr unsigned kDumpText = 2;

} // namespace zlog
