/*
 * Checks the file output of CIOLogger with a wall clock that the test sets. SetUp hands the logger
 * a lambda that returns now_, so a test can move the date between calls. Header and OpeningLines
 * rebuild the expected line headers and the two lines written on each opening. Each line is
 * written with its "\r\n" in front, so a file only ends with a line break after Close or after a
 * message that brings its own. The tests cover name macros, joined dump lines, dump modes, closing
 * and redirection, day changes, cut messages, rate limits and concurrent writers.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "log/io_logger.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "support/temp_dir.h"

using testing_support::ReadFile;
using testing_support::TempDir;

namespace {

// A logger whose clock the test sets.
class LoggerTest : public ::testing::Test {
protected:
    // The lambda captures this and reads now_ on each call, so later changes to now_ reach the
    // logger. The logger is freed with Release, not delete.
    void SetUp() override
    {
        logger_ = new CIOLogger();
        now_.year = 2013;
        now_.month = 9;
        now_.day = 27;
        now_.hour = 13;
        now_.minute = 44;
        now_.second = 16;
        now_.millisecond = 5;
        logger_->SetClock([this] { return now_; });
    }
    void TearDown() override { logger_->Release(); }

    // The header of a line written now by the calling thread.
    std::string Header(const char* category, const char* prefix = "") const
    {
        // Day/month/year, the time with milliseconds, the calling thread's id in at least four hex
        // digits, the category, a tab and the prefix. For example: "27/09/2013 13:44:16.005 (id)
        // DRIVER\t".
        char text[128];
        std::snprintf(text, sizeof text, "%02u/%02u/%04u %02u:%02u:%02u.%03u (%04X) %s\t%s", now_.day, now_.month,
                      now_.year, now_.hour, now_.minute, now_.second, now_.millisecond, platform::CurrentThreadId(),
                      category, prefix);
        return text;
    }
    std::string OpeningLines() const
    {
        // Both opening lines start with "\r\n", so a fresh file starts with an empty line and ends
        // without a break.
        return "\r\n" + Header("DRIVER") + "Driver name:  Driver Modicon Modbus v3.0.3 (ZolanLib v2.0.29)" + "\r\n" +
               Header("DRIVER") + "ZolanLib version 2.0.29 of Sep 27 2013 13:44:16";
    }

    TempDir dir_;
    CIOLogger* logger_ = nullptr;
    platform::LocalTime now_;
};

TEST_F(LoggerTest, OpenExpandsMacrosCreatesFoldersAndWritesTheOpeningLines)
{
    char pid[16];
    // The process id in the form that %PROCESS% expands to, with at least four uppercase hex
    // digits.
    std::snprintf(pid, sizeof pid, "%04X", platform::CurrentProcessId());
    // Every %DATE% becomes 2013_09_27, and the missing folders a and b are created.
    logger_->Open((dir_.path() + "/a/b/Modbus_%DATE%_%PROCESS%_%DATE%.log").c_str());
    std::string expected = dir_.path() + "/a/b/Modbus_2013_09_27_" + pid + "_2013_09_27.log";
    EXPECT_EQ(logger_->CurrentFileName(), expected);
    EXPECT_EQ(ReadFile(expected), OpeningLines());
}

TEST_F(LoggerTest, LinesEndTheLastLineAndMessagesKeepTheirOwnLineFeeds)
{
    std::string path = dir_.File("x.log");
    logger_->Open(path.c_str());
    logger_->Log(zlog::DRIVER, zlog::kLevel, "first %d", 1);
    // A message that ends in a line feed ends its own line, so the next header follows with no
    // "\r\n" added.
    logger_->Log(zlog::TAG, zlog::kLevel, "second\n");
    logger_->Log(zlog::ZOLAN, zlog::kLevel, "third");
    EXPECT_EQ(ReadFile(path), OpeningLines() + "\r\n" + Header("DRIVER") + "first 1" + "\r\n" + Header("TAG") +
                                  "second\n" + Header("ZOLAN") + "third");
}

// IO_RX lines show category IO with the prefix "RX: ". Dumps from one thread join into one line,
// while another thread's dump starts its own line. A message that starts with "\r\n" begins a new
// line that " joined" then continues, and DRIVER messages never join.
TEST_F(LoggerTest, JoiningCategoriesContinueTheLineOfTheSameThreadOnly)
{
    std::string path = dir_.File("x.log");
    logger_->Open(path.c_str());
    const uint8_t a[] = {0x01, 0x02};
    const uint8_t b[] = {0xFF};
    logger_->Dump(zlog::IO_RX, zlog::kLevel, a, sizeof a);
    logger_->Dump(zlog::IO_RX, zlog::kLevel, b, sizeof b);
    std::string otherHeader;
    std::thread other([&] {
        logger_->Dump(zlog::IO_RX, zlog::kLevel, b, sizeof b);
        char text[32];
        std::snprintf(text, sizeof text, "(%04X) ", platform::CurrentThreadId());
        otherHeader = text;
    });
    other.join();
    logger_->Log(zlog::IO_RX, zlog::kLevel, "\r\nbreak");
    logger_->Log(zlog::IO_RX, zlog::kLevel, " joined");
    logger_->Log(zlog::DRIVER, zlog::kLevel, "a");
    logger_->Log(zlog::DRIVER, zlog::kLevel, "b");

    std::string text = ReadFile(path);
    std::string rx = Header("IO", "RX: ");
    std::string otherRx = rx;
    // The thread id in the header is swapped for the other thread's, which has the same length.
    otherRx.replace(otherRx.find('('), otherHeader.size(), otherHeader);
    EXPECT_EQ(text, OpeningLines() + "\r\n" + rx + " 01 02 FF" + "\r\n" + otherRx + " FF" + "\r\n" + rx +
                        "break joined" + "\r\n" + Header("DRIVER") + "a" + "\r\n" + Header("DRIVER") + "b");
}

TEST_F(LoggerTest, DumpModesAndAnEmptyDumpEndingTheJoinedLine)
{
    std::string path = dir_.File("x.log");
    logger_->Open(path.c_str());
    const uint8_t bytes[] = {0x3A, 0x30, 0x0D};
    // SetDumpMode returns the previous mode, so the default is hex. Text mode writes printable
    // bytes as they are and others as "[0D]".
    EXPECT_EQ(logger_->SetDumpMode(zlog::kDumpText), zlog::kDumpHex);
    logger_->Dump(zlog::IO_TX, zlog::kLevel, bytes, sizeof bytes);
    // The empty dump writes no bytes but ends the joined line, so the hex dump below starts a new
    // line.
    logger_->Dump(zlog::IO_TX, zlog::kLevel, nullptr, 0);
    EXPECT_EQ(logger_->SetDumpMode(zlog::kDumpHex), zlog::kDumpText);
    logger_->Dump(zlog::IO_TX, zlog::kLevel, bytes, sizeof bytes);
    std::string tx = Header("IO", "TX: ");
    EXPECT_EQ(ReadFile(path), OpeningLines() + "\r\n" + tx + ":0[0D]" + "\r\n" + tx + " 3A 30 0D");
}

TEST_F(LoggerTest, CloseWritesTheSeparatorAndAnEmptyNameCloses)
{
    std::string path = dir_.File("x.log");
    logger_->Open(path.c_str());
    logger_->Log(zlog::DRIVER, zlog::kLevel, "m");
    // An empty name closes the file. The file then ends with the separator of 78 '=' and "\r\n",
    // and the later message is dropped.
    logger_->Open("");
    EXPECT_FALSE(logger_->IsOpen());
    logger_->Log(zlog::DRIVER, zlog::kLevel, "lost");
    EXPECT_EQ(ReadFile(path),
              OpeningLines() + "\r\n" + Header("DRIVER") + "m" + "\r\n" + std::string(78, '=') + "\r\n");
}

TEST_F(LoggerTest, RedirectionIsAnnouncedInTheOldFile)
{
    std::string first = dir_.File("first.log"), second = dir_.File("second.log");
    logger_->Open(first.c_str());
    // Opening another file writes the redirection line into the first one, with no separator.
    logger_->Open(second.c_str());
    EXPECT_EQ(ReadFile(first), OpeningLines() + "\r\n" + Header("DRIVER") + "Log redirected to '" + second + "'.");
    EXPECT_EQ(ReadFile(second), OpeningLines());
}

TEST_F(LoggerTest, TheFirstMessageAfterMidnightGoesToTheFileOfTheNewDay)
{
    logger_->Open((dir_.path() + "/Modbus_%DATE%.log").c_str());
    logger_->Log(zlog::DRIVER, zlog::kLevel, "before");
    std::string before = OpeningLines() + "\r\n" + Header("DRIVER") + "before";
    now_.day = 28;
    now_.hour = 0;
    now_.minute = 0;
    now_.second = 0;
    now_.millisecond = 1;
    // The first message with the new date closes the old file untouched and opens the new day's
    // file, with fresh opening lines.
    logger_->Log(zlog::DRIVER, zlog::kLevel, "after");
    EXPECT_EQ(ReadFile(dir_.File("Modbus_2013_09_27.log")), before);
    EXPECT_EQ(ReadFile(dir_.File("Modbus_2013_09_28.log")), OpeningLines() + "\r\n" + Header("DRIVER") + "after");
    EXPECT_EQ(logger_->CurrentFileName(), dir_.File("Modbus_2013_09_28.log"));
}

TEST_F(LoggerTest, NameWithoutDateKeepsItsFileAcrossDays)
{
    std::string path = dir_.File("fixed.log");
    logger_->Open(path.c_str());
    now_.day = 28;
    // With no %DATE% in the name, a date change keeps writing to the same file.
    logger_->Log(zlog::DRIVER, zlog::kLevel, "next day");
    EXPECT_NE(ReadFile(path).find("next day"), std::string::npos);
}

TEST_F(LoggerTest, CategoriesOutsideTheTableAreNotWrittenAndLongMessagesAreCut)
{
    std::string path = dir_.File("x.log");
    logger_->Open(path.c_str());
    // -1 and kCategoryCount both lie outside the category table and are dropped.
    logger_->Log(-1, zlog::kLevel, "negative");
    logger_->Log(zlog::kCategoryCount, zlog::kLevel, "too high");
    std::string huge(40000, 'x');
    logger_->Log(zlog::DRIVER, zlog::kLevel, "%s", huge.c_str());
    std::string text = ReadFile(path);
    EXPECT_EQ(text.find("negative"), std::string::npos);
    EXPECT_EQ(text.find("too high"), std::string::npos);
    std::string head = "\r\n" + Header("DRIVER");
    size_t start = text.rfind(head);
    ASSERT_NE(start, std::string::npos);
    // The message fills the buffer after the line break and header, less the terminator.
    EXPECT_EQ(text.size() - start, CIOLogger::kBufferSize - 1);
}

TEST_F(LoggerTest, AMessageThatCannotBeFormattedLeavesAMarkerAndNoBufferContents)
{
    // In the C locale a wide text outside ASCII cannot be converted, so formatting fails twice.
    const wchar_t* wide = L"T\u00FCr";
    char probe[64];
    // Fails when the C locale cannot convert the wide text, which this test relies on.
    ASSERT_LT(std::snprintf(probe, sizeof probe, "%ls", wide), 0) << "the test needs the C locale";

    std::string path = dir_.File("x.log");
    logger_->Open(path.c_str());
    logger_->Log(zlog::DRIVER, zlog::kLevel, "earlier %s", "message");
    logger_->Log(zlog::DRIVER, zlog::kLevel, "wide %ls end", wide);
    logger_->Log(zlog::DRIVER, zlog::kLevel, "after");
    std::string text = ReadFile(path);
    EXPECT_EQ(text.find('\0'), std::string::npos);
    // Only the marker is written: no NUL bytes and no leftover text from the earlier message.
    EXPECT_EQ(text, OpeningLines() + "\r\n" + Header("DRIVER") + "earlier message" + "\r\n" + Header("DRIVER") +
                        "<message could not be formatted>" + "\r\n" + Header("DRIVER") + "after");
}

TEST_F(LoggerTest, LongDumpsAreWrittenCompletely)
{
    std::string path = dir_.File("x.log");
    logger_->Open(path.c_str());
    std::vector<uint8_t> bytes(20000, 0xAB);
    logger_->Dump(zlog::IO_TX, zlog::kLevel, bytes.data(), bytes.size());
    std::string text = ReadFile(path);
    std::string tx = Header("IO", "TX: ");
    size_t start = text.rfind(tx);
    ASSERT_NE(start, std::string::npos);
    // Dumps are not cut to the buffer: 20000 bytes become 60000 characters.
    EXPECT_EQ(text.size() - start - tx.size(), bytes.size() * 3);
}

// Moves the monotonic clock for one test and puts it back.
struct ShiftedClock {
    // Setting a shift of 0 puts the clock back even when the test fails early.
    ~ShiftedClock() { platform::ShiftMonotonicClock(0); }
    void By(int64_t ms) { platform::ShiftMonotonicClock(ms); }
};

// The dumped bytes of a value: hexadecimal dumps write each as a space and two digits.
size_t CountDumped(const std::string& text, const char* digits)
{
    const std::string item = std::string(" ") + digits;
    size_t n = 0;
    for (size_t pos = text.find(item); pos != std::string::npos; pos = text.find(item, pos + item.size()))
        ++n;
    return n;
}

// Polling traffic is dumped whole; a device that babbles beyond the budget has the rest of the
// second counted instead, and the count is written once the second is over.
TEST_F(LoggerTest, ReceivedDumpsBeyondTheBudgetOfASecondAreCountedInOneLine)
{
    ShiftedClock clock;
    std::string path = dir_.File("x.log");
    logger_->Open(path.c_str());
    const std::vector<uint8_t> frame(256, 0x5A);
    const size_t frames = 400; // 400 full-sized frames in one second, all of them dumped
    // 400 × 256 = 102400 bytes, which must stay under the per-second byte budget.
    ASSERT_LT(frames * frame.size(), DumpBudget::kBytesPerWindow);
    for (size_t i = 0; i < frames; ++i)
        logger_->Dump(zlog::IO_RX, zlog::kLevel, frame.data(), frame.size());
    EXPECT_EQ(CountDumped(ReadFile(path), "5A"), frames * frame.size());

    // The same second goes on with a flood: the budget ends within the 29th dump.
    const std::vector<uint8_t> noise(1000, 0x5A);
    for (int i = 0; i < 100; ++i)
        logger_->Dump(zlog::IO_RX, zlog::kLevel, noise.data(), noise.size());
    const std::vector<uint8_t> sent(50000, 0xA5); // sent bytes are never held back
    // TX dumps are written whole even though the RX budget is used up.
    logger_->Dump(zlog::IO_TX, zlog::kLevel, sent.data(), sent.size());
    std::string text = ReadFile(path);
    EXPECT_EQ(CountDumped(text, "5A"), DumpBudget::kBytesPerWindow);
    EXPECT_EQ(CountDumped(text, "A5"), sent.size());
    EXPECT_EQ(text.find("not logged"), std::string::npos);

    // The next line after the second is over comes after the count; dumps are written again.
    clock.By(static_cast<int64_t>(DumpBudget::kWindowMs));
    const size_t before = text.size();
    logger_->Log(zlog::DRIVER, zlog::kLevel, "next");
    logger_->Dump(zlog::IO_RX, zlog::kLevel, frame.data(), 2);
    logger_->Dump(zlog::IO_RX, zlog::kLevel, frame.data(), 1);
    // Every RX byte offered, less the budget that was written. The 28 noise dumps before the 29th
    // are written whole, the 29th only in part, so 100 - 28 = 72 dumps are counted.
    const uint64_t leftOut = frames * frame.size() + 100 * noise.size() - DumpBudget::kBytesPerWindow;
    // The two new dumps join into one line, " 5A 5A" followed by " 5A".
    EXPECT_EQ(ReadFile(path).substr(before), "\r\n" + Header("IO", "RX: ") + std::to_string(leftOut) +
                                                 " bytes in 72 dumps not logged (rate limit)" + "\r\n" +
                                                 Header("DRIVER") + "next" + "\r\n" + Header("IO", "RX: ") +
                                                 " 5A 5A 5A");
}

// Many small dumps are held to a number per second too; closing the log writes what the
// current second left out.
TEST_F(LoggerTest, SmallDumpsAreCountedAndCloseWritesWhatWasLeftOut)
{
    ShiftedClock clock;
    std::string path = dir_.File("x.log");
    logger_->Open(path.c_str());
    const uint8_t byte = 0x5A;
    // 500 more one-byte dumps than the per-second dump budget allows.
    const uint32_t dumps = DumpBudget::kDumpsPerWindow + 500;
    for (uint32_t i = 0; i < dumps; ++i) {
        logger_->Dump(zlog::IO_RX, zlog::kLevel, &byte, 1);
        // The ZOLAN message keeps the dumps from joining, so each dump counts on its own.
        logger_->Log(zlog::ZOLAN, zlog::kLevel, "read failed"); // each dump starts a line of its own
    }
    EXPECT_EQ(CountDumped(ReadFile(path), "5A"), DumpBudget::kDumpsPerWindow);
    logger_->Close();
    const std::string text = ReadFile(path);
    const std::string summary = Header("IO", "RX: ") + "500 bytes in 500 dumps not logged (rate limit)";
    // 82 = the two "\r\n" after the summary and after the separator, plus the 78 '=' characters.
    EXPECT_EQ(text.substr(text.size() - summary.size() - 82), summary + "\r\n" + std::string(78, '=') + "\r\n");
}

TEST_F(LoggerTest, AFileThatCannotBeCreatedLeavesTheLoggerWithoutFile)
{
    std::string blocker = dir_.File("plain");
    std::FILE* f = std::fopen(blocker.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // A folder cannot be made under a plain file, so the logger stays closed and the later message
    // has nowhere to go.
    logger_->Open((blocker + "/under-a-file.log").c_str());
    EXPECT_FALSE(logger_->IsOpen());
    logger_->Log(zlog::DRIVER, zlog::kLevel, "discarded");
}

TEST_F(LoggerTest, ConcurrentLinesNeverMix)
{
    std::string path = dir_.File("x.log");
    logger_->Open(path.c_str());
    std::vector<std::thread> threads;
    // 4 threads × 200 messages must give 800 TAG lines.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < 200; ++i)
                logger_->Log(zlog::TAG, zlog::kLevel, "thread %d line %d end", t, i);
        });
    for (auto& thread : threads)
        thread.join();
    std::string text = ReadFile(path);
    size_t lines = 0;
    for (size_t pos = text.find("TAG\t"); pos != std::string::npos; pos = text.find("TAG\t", pos + 1)) {
        size_t end = text.find("\r\n", pos);
        std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        // Each line must end with " end": text from another thread inside a line would break this.
        EXPECT_EQ(line.rfind(" end"), line.size() - 4) << line;
        ++lines;
    }
    EXPECT_EQ(lines, 800u);
}

} // namespace
