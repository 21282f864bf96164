/*
 * Checks the text that CIOLog writes through a real CIOLogger for one request, by reading the log
 * file back after each trace. SetUp opens the logger on a file in a fresh temporary folder, and
 * TearDown closes it and removes both. Trace builds a CIOLog from pointers to the request, value
 * handle and result, runs an optional step while the trace is open, and then closes it. NewLines
 * rereads the whole file and keeps only the TAG lines that no earlier call returned, with the
 * elapsed time replaced by "(T)". Each check must therefore read right after its own trace. A
 * table of cases covers the forms of the closing line.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "log/io_log.h"
#include "log/io_logger.h"
#include "log/value_helpers.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "support/trace_prefix.h"
#include "zolan/status.h"

using tracetest::MakeU8Array;
using tracetest::Stamp;
using tracetest::TodayAt;
using tracetest::Value;

namespace {

IORequest Request(uint16_t service, uint16_t n1 = 1, uint16_t n2 = 2, uint16_t n3 = 3, uint16_t n4 = 4)
{
    IORequest request{};
    request.version = ZREQ_VERSION_CURRENT;
    request.service = service;
    request.n1 = n1;
    request.n2 = n2;
    request.n3 = n3;
    request.n4 = n4;
    return request;
}

// The value of most cases: "(10:20:30) -5".
void MinusFive(HVALUE value)
{
    hvSetI32(value, -5);
    Stamp(value, TodayAt(10, 20, 30, 0));
}

// The status text of most cases: "(11:00:00) 'ok'".
void OkStatus(HVALUE status)
{
    hvSetStr(status, "ok");
    Stamp(status, TodayAt(11, 0, 0, 0));
}

// A parsed TAG line, split so that expected texts do not depend on how long the request took.
struct TraceLine {
    std::string message; // with the elapsed time replaced by "T"
    double seconds;      // the elapsed time, -1 when the line has none
};

// Writes the trace of requests into a real log file and reads the TAG lines back.
class IOLogTest : public ::testing::Test {
protected:
    // mkdtemp rewrites the X characters in place, so the pattern must be a writable array and not
    // a string literal. A failed ASSERT here ends the test before any trace runs.
    void SetUp() override
    {
        char folder[] = "/tmp/io_log_test_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        path_ = folder_ + "/trace.log";
        logger_ = new CIOLogger();
        ASSERT_EQ(logger_->Open(path_.c_str()), ZS_OK);
    }

    // The clock shift is reset first so that one test's shift cannot change the elapsed times of
    // the next. The file is unlinked before rmdir because rmdir only removes an empty folder.
    void TearDown() override
    {
        platform::ShiftMonotonicClock(0);
        logger_->Close();
        logger_->Release();
        unlink(path_.c_str());
        rmdir(folder_.c_str());
    }

    // Traces one request; during runs between opening and closing the trace.
    void Trace(const IORequest& request, HVALUE value, int32_t result, const std::function<void()>& during = {})
    {
        // CIOLog keeps the addresses of value and result. Both are parameters of this function, so
        // they stay valid until the explicit Close below.
        CIOLog trace(logger_, &request, &value, &result);
        if (during)
            during();
        // Closing here writes the line before Trace returns. The destructor then adds nothing, as
        // ClosesOnceAndOnDestruction shows.
        trace.Close();
    }

    // The TAG lines written since the last call.
    std::vector<TraceLine> NewLines()
    {
        // The whole file is read on each call and split on "\r\n". A final piece with no line
        // break is still taken, because the logger writes the break before a line and not after
        // it.
        std::string content;
        EXPECT_TRUE(platform::ReadWholeFile(path_, content));
        std::vector<TraceLine> lines;
        size_t index = 0;
        for (size_t start = 0; start < content.size();) {
            size_t end = content.find("\r\n", start);
            if (end == std::string::npos)
                end = content.size();
            const std::string line = content.substr(start, end - start);
            // Skipping two characters passes the "\r\n". When the last piece ran to the end, start
            // goes past the size and the loop stops.
            start = end + 2;
            const size_t tab = line.find('\t');
            // A line is a TAG line when " TAG" stands right before its first tab. Checking tab < 4
            // first keeps tab - 4 from wrapping around.
            if (tab == std::string::npos || tab < 4 || line.compare(tab - 4, 4, " TAG") != 0)
                continue;
            // index counts TAG lines from the start of the file. For example, with two lines seen
            // before and three in the file, only the third is returned.
            if (index++ < linesSeen_)
                continue;
            lines.push_back(Split(line.substr(tab + 1)));
        }
        linesSeen_ = index;
        return lines;
    }

    std::vector<std::string> NewMessages()
    {
        std::vector<std::string> messages;
        for (const TraceLine& line : NewLines())
            messages.push_back(line.message);
        return messages;
    }

    CIOLogger* logger_ = nullptr;

private:
    // When the elapsed-time prefix parses, the message is rebuilt as arrow + " (T) " + the rest.
    // Otherwise it is kept whole, with seconds set to -1.
    static TraceLine Split(const std::string& message)
    {
        testing_support::TracePrefix prefix;
        if (!testing_support::ParseTracePrefix(message, prefix))
            return {message, -1};
        return {prefix.arrow + " (T) " + message.substr(prefix.length), prefix.seconds};
    }

    std::string folder_;
    std::string path_;
    size_t linesSeen_ = 0;
};

// One closing form. An empty value builder leaves the handle 0, and an empty status builder leaves
// request.status unset.
struct CloseCase {
    const char* name;
    IORequest request;
    std::function<void(HVALUE)> value;
    std::function<void(HVALUE)> status; // no status value when empty
    int32_t result;
    std::vector<std::string> expected;
};

// Address 65535.0.0.1. The cases show that a successful fast read of it writes nothing, while a
// failed read, a write, a list or a slow read is traced.
IORequest LibraryTag(uint16_t service) { return Request(service, 0xFFFF, 0, 0, 1); }

// Traced as "[8].2;and=00FF;or=0100": the block size, then the element, then the masks in four hex
// digits.
IORequest MaskedElement()
{
    IORequest request = Request(ZSVC_MASK_WRITE_BLOCK_ELEMENT);
    request.blockSize = 8;
    request.element = 2;
    request.andMask = 0x00FF;
    request.orMask = 0x0100;
    return request;
}

// The block size appears in brackets, "[3]". A block service with no size set shows "[0]".
IORequest Block(uint16_t service)
{
    IORequest request = Request(service);
    request.blockSize = 3;
    return request;
}

// kNone is empty, so no status is attached. kNullStatus is callable but sets nothing, so
// request.status refers to an unset Value, and the write line then shows no status part.
const std::function<void(HVALUE)> kNone;
const std::function<void(HVALUE)> kNullStatus = [](HVALUE) {};

// Reads are traced as "<== ... = value" and writes as "==> ... value = result". A positive result
// such as ZS_FALSE counts as success, and a failure shows the result as eight hex digits. Writes
// append the status on both success and failure, while reads never show it. Unknown services print
// their number in decimal and in hex, for example 0x41 as 65,0041.
const CloseCase kCloseCases[] = {
    {"ReadSuccess",
     Request(ZSVC_READ_VALUE),
     MinusFive,
     kNone,
     ZS_OK,
     {"<== (T) Tag(1.2.3.4).ReadValue = (10:20:30) -5"}},
    {"ReadPositiveStatusIsSuccess",
     Request(ZSVC_READ_VALUE),
     MinusFive,
     kNone,
     ZS_FALSE,
     {"<== (T) Tag(1.2.3.4).ReadValue = (10:20:30) -5"}},
    {"ReadIgnoresStatusValue",
     Request(ZSVC_READ_VALUE),
     MinusFive,
     OkStatus,
     ZS_OK,
     {"<== (T) Tag(1.2.3.4).ReadValue = (10:20:30) -5"}},
    {"ReadFailure",
     Request(ZSVC_READ_VALUE),
     MinusFive,
     OkStatus,
     ZE_FAIL,
     {"<== (T) Tag(1.2.3.4).ReadValue = ERROR (hr=80004005)"}},
    {"ReadBlockArray",
     Block(ZSVC_READ_BLOCK),
     [](HVALUE v) {
         // The extra argument to Stamp shows up as the leading "0;" in "(0; 10:20:30)".
         MakeU8Array(v, {1, 2, 3});
         Stamp(v, TodayAt(10, 20, 30, 0), 0);
     },
     kNone,
     ZS_OK,
     {"<== (T) Tag(1.2.3.4[3]).ReadBlock = (0; 10:20:30) array(3;U8) {1,2,3}"}},
    {"ReadBlockTimeout",
     Block(ZSVC_READ_BLOCK),
     MinusFive,
     kNone,
     ZE_TIMEOUT,
     {"<== (T) Tag(1.2.3.4[3]).ReadBlock = ERROR (hr=8004E000)"}},
    {"WriteSuccess",
     Request(ZSVC_WRITE_VALUE),
     MinusFive,
     kNone,
     ZS_OK,
     {"==> (T) Tag(1.2.3.4).WriteValue (10:20:30) -5 = SUCCESS"}},
    {"WriteSuccessWithStatus",
     Request(ZSVC_WRITE_VALUE),
     MinusFive,
     OkStatus,
     ZS_OK,
     {"==> (T) Tag(1.2.3.4).WriteValue (10:20:30) -5 = SUCCESS (status = (11:00:00) 'ok')"}},
    {"WriteSuccessWithNullStatus",
     Request(ZSVC_WRITE_VALUE),
     MinusFive,
     kNullStatus,
     ZS_OK,
     {"==> (T) Tag(1.2.3.4).WriteValue (10:20:30) -5 = SUCCESS"}},
    {"WriteFailureWithStatus",
     Request(ZSVC_WRITE_VALUE),
     MinusFive,
     OkStatus,
     ZE_FAIL,
     {"==> (T) Tag(1.2.3.4).WriteValue (10:20:30) -5 = ERROR (hr=80004005) (status = (11:00:00) 'ok')"}},
    {"WriteFailureWithoutStatus",
     Request(ZSVC_WRITE_BLOCK),
     MinusFive,
     kNullStatus,
     ZE_OUTOFMEMORY,
     {"==> (T) Tag(1.2.3.4[0]).WriteBlock (10:20:30) -5 = ERROR (hr=8007000E)"}},
    {"MaskedWrite",
     MaskedElement(),
     MinusFive,
     kNone,
     ZS_OK,
     {"==> (T) Tag(1.2.3.4[8].2;and=00FF;or=0100).MaskWriteBlockElement (10:20:30) -5 = SUCCESS"}},
    {"UnknownReadService",
     Request(0x41),
     MinusFive,
     kNone,
     ZS_OK,
     {"<== (T) Tag(1.2.3.4).<unknown driver service(65,0041)> = (10:20:30) -5"}},
    {"UnknownWriteService",
     Request(0x242),
     MinusFive,
     kNone,
     ZS_OK,
     {"==> (T) Tag(1.2.3.4).<unknown driver service(578,0242)> (10:20:30) -5 = SUCCESS"}},
    {"ReadOfNullHandle", Request(ZSVC_READ_VALUE), {}, kNone, ZS_OK, {"<== (T) Tag(1.2.3.4).ReadValue = <null>"}},
    {"FastLibraryTagReadWritesNothing", LibraryTag(ZSVC_READ_VALUE), MinusFive, kNone, ZS_OK, {}},
    {"FastLibraryTagReadFailure",
     LibraryTag(ZSVC_READ_VALUE),
     MinusFive,
     kNone,
     ZE_NOTIMPL,
     {"<== (T) Tag(65535.0.0.1).ReadValue = ERROR (hr=80004001)"}},
    {"FastLibraryTagWrite",
     LibraryTag(ZSVC_WRITE_VALUE),
     MinusFive,
     kNone,
     ZS_OK,
     {"==> (T) Tag(65535.0.0.1).WriteValue (10:20:30) -5 = SUCCESS"}},
};

} // namespace

// SCOPED_TRACE names the failing case. The Values are fresh on each pass, so no case sees data
// from the one before.
TEST_F(IOLogTest, ClosingForms)
{
    for (const CloseCase& c : kCloseCases) {
        SCOPED_TRACE(c.name);
        Value storage;
        Value status;
        // The handle stays 0 when the case has no builder, which is traced as "<null>".
        HVALUE value = 0;
        if (c.value) {
            c.value(storage);
            value = storage;
        }
        IORequest request = c.request;
        if (c.status) {
            c.status(status);
            request.status = status;
        }
        Trace(request, value, c.result);
        // Because NewMessages returns only lines not seen before, each comparison covers this case
        // alone. An empty expected list means nothing was written.
        EXPECT_EQ(NewMessages(), c.expected);
    }
}

// An empty list writes nothing. One item is written inline after "list(1)". More items get a
// header line plus one indented line each, stamped 30 + i seconds.
TEST_F(IOLogTest, ListReads)
{
    auto list = [](int count) {
        return [count](HVALUE v) {
            // The list starts with no items, so list(0) stays empty.
            hvMakeArray(v, HV_LIST, 0);
            for (int i = 0; i < count; ++i) {
                Value item;
                hvSetI32(item, 10 + i);
                Stamp(item, TodayAt(10, 20, 30 + i, 0));
                hvListAppend(v, item);
            }
        };
    };
    struct Case {
        IORequest request;
        std::function<void(HVALUE)> build;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {Request(ZSVC_READ_VALUE), list(0), {}},
        {Request(ZSVC_READ_VALUE), list(1), {"<== (T) Tag(1.2.3.4).ReadValue = list(1) (10:20:30) 10"}},
        {Request(ZSVC_READ_VALUE),
         list(3),
         {"<== (T) Tag(1.2.3.4).ReadValue = list(3)", "    - list[0] (10:20:30) 10", "    - list[1] (10:20:31) 11",
          "    - list[2] (10:20:32) 12"}},
        // Lists are traced before the library-tag rule applies.
        {LibraryTag(ZSVC_READ_VALUE), list(1), {"<== (T) Tag(65535.0.0.1).ReadValue = list(1) (10:20:30) 10"}},
    };
    for (const Case& c : cases) {
        Value value;
        c.build(value);
        Trace(c.request, value, ZS_OK);
        EXPECT_EQ(NewMessages(), c.expected);
    }
}

TEST_F(IOLogTest, ElapsedTimeInSecondsWithThreeDecimals)
{
    Value value;
    MinusFive(value);
    Trace(Request(ZSVC_READ_VALUE), value, ZS_OK, [] { platform::ShiftMonotonicClock(1500); });
    const std::vector<TraceLine> lines = NewLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "<== (T) Tag(1.2.3.4).ReadValue = (10:20:30) -5");
    EXPECT_GE(lines[0].seconds, 1.5);
    EXPECT_LT(lines[0].seconds, 1.6);
}

// The first trace sees 90 ms pass and writes nothing.
TEST_F(IOLogTest, SlowLibraryTagReadIsTraced)
{
    Value value;
    MinusFive(value);
    Trace(LibraryTag(ZSVC_READ_VALUE), value, ZS_OK, [] { platform::ShiftMonotonicClock(90); });
    EXPECT_TRUE(NewLines().empty());
    // The shift is given as a total, so this trace sees 100 ms pass.
    Trace(LibraryTag(ZSVC_READ_VALUE), value, ZS_OK, [] { platform::ShiftMonotonicClock(90 + 100); });
    const std::vector<TraceLine> lines = NewLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "<== (T) Tag(65535.0.0.1).ReadValue = (10:20:30) -5");
    EXPECT_GE(lines[0].seconds, 0.1);
}

// The handle and result are changed after the trace opens. The line shows the values present at
// Close, not those at construction.
TEST_F(IOLogTest, ReadValueAndResultAreTakenWhenClosing)
{
    Value value;
    const IORequest request = Request(ZSVC_READ_VALUE);
    HVALUE handle = 0;
    int32_t result = ZE_FAIL;
    CIOLog trace(logger_, &request, &handle, &result);
    handle = value;
    MinusFive(value);
    result = ZS_OK;
    trace.Close();
    EXPECT_EQ(NewMessages(), std::vector<std::string>{"<== (T) Tag(1.2.3.4).ReadValue = (10:20:30) -5"});
}

// The value is changed to 99 while the trace is open, yet the line shows -5, because a written
// value is taken when the trace opens.
TEST_F(IOLogTest, WrittenValueIsTakenWhenOpening)
{
    Value value;
    MinusFive(value);
    Trace(Request(ZSVC_WRITE_VALUE), value, ZS_OK, [&] { hvSetI32(value, 99); });
    EXPECT_EQ(NewMessages(), std::vector<std::string>{"==> (T) Tag(1.2.3.4).WriteValue (10:20:30) -5 = SUCCESS"});
}

// Two Close calls on one trace and a destruction without Close on another give exactly two lines.
TEST_F(IOLogTest, ClosesOnceAndOnDestruction)
{
    Value value;
    MinusFive(value);
    const IORequest request = Request(ZSVC_READ_VALUE);
    const HVALUE handle = value;
    const int32_t result = ZS_OK;
    {
        CIOLog trace(logger_, &request, &handle, &result);
        trace.Close();
        trace.Close();
    }
    {
        CIOLog trace(logger_, &request, &handle, &result);
    }
    EXPECT_EQ(NewMessages(), std::vector<std::string>(2, "<== (T) Tag(1.2.3.4).ReadValue = (10:20:30) -5"));
}

// A null result pointer is traced as a failure and not read.
TEST_F(IOLogTest, MissingStatusCountsAsFailure)
{
    const IORequest request = Request(ZSVC_READ_VALUE);
    const HVALUE handle = 0;
    CIOLog trace(logger_, &request, &handle, nullptr);
    trace.Close();
    EXPECT_EQ(NewMessages(), std::vector<std::string>{"<== (T) Tag(1.2.3.4).ReadValue = ERROR (hr=80004003)"});
}

// The 500 unstamped zeros make the request text longer than kTagTextCapacity. The cut text plus
// "..." takes exactly that many characters, and " = SUCCESS" still follows.
TEST_F(IOLogTest, LongRequestTextIsCut)
{
    Value value;
    hvMakeArray(value, HV_U32, 500);
    Trace(Request(ZSVC_WRITE_BLOCK), value, ZS_OK);
    const std::vector<std::string> messages = NewMessages();
    ASSERT_EQ(messages.size(), 1u);
    const std::string head = "==> (T) ";
    const std::string tail = "... = SUCCESS";
    ASSERT_EQ(messages[0].size(), head.size() + ztrace::kTagTextCapacity + tail.size() - 3);
    const std::string start = head + "Tag(1.2.3.4[0]).WriteBlock (1970.01.01 00:00:00) array(500;U32) {0,0,";
    EXPECT_EQ(messages[0].substr(0, start.size()), start);
    EXPECT_EQ(messages[0].substr(messages[0].size() - tail.size()), tail);
}
