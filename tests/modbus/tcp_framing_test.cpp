// The Modbus TCP framing over a scripted channel: the MBAP header on the wire, the transaction
// identifier, and the checks of the answer's header and length.
#include <gtest/gtest.h>

#include "modbus/modbus_tcp_layer.h"
#include "modbus_fixture.h"

using namespace testing_support;

namespace {

// The header of a frame: transaction identifier, protocol 0, and the length of the body.
Bytes Mbap(uint16_t transaction, const Bytes& body, int length = -1, uint16_t protocol = 0)
{
    const uint16_t n = static_cast<uint16_t>(length < 0 ? body.size() : static_cast<size_t>(length));
    Bytes frame;
    frame.reserve(6 + body.size());
    for (uint16_t field : {transaction, protocol, n}) {
        frame.push_back(static_cast<uint8_t>(field >> 8));
        frame.push_back(static_cast<uint8_t>(field));
    }
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

uint16_t TransactionOf(const Bytes& frame)
{
    return frame.size() < 2 ? 0 : static_cast<uint16_t>(frame[0] << 8 | frame[1]);
}

class TcpFramingTest : public FramingTest {
protected:
    // A TCP framing on the scripted channel, which answers every request with the body behind
    // a header that carries the request's transaction identifier (or transactionDelta less).
    void MakeTcp()
    {
        Make(0);
        auto tcp = std::make_unique<ModbusLayer::CModbusTCPLayer>(log_.globals(), host_, false);
        tcp->SetExceptionReporter(&reporter_);
        tcp_ = tcp.get();
        host_->framing = tcp.get();
        framing_ = std::move(tcp);
        layer_->responder = [this](const Bytes& frame) {
            sent_.push_back(frame);
            if (body_.empty())
                return extra_;
            Bytes answer = Mbap(static_cast<uint16_t>(TransactionOf(frame) - transactionDelta_), body_, length_);
            answer.insert(answer.end(), extra_.begin(), extra_.end());
            return answer;
        };
    }

    ModbusLayer::CModbusTCPLayer* tcp_ = nullptr;
    Bytes body_;
    Bytes extra_;
    int length_ = -1;
    uint16_t transactionDelta_ = 0;
};

TEST_F(TcpFramingTest, ReadFrameAndTransactionIdentifiers)
{
    MakeTcp();
    body_ = {0x01, 0x03, 0x14};
    for (uint8_t i = 0; i < 20; ++i)
        body_.push_back(i);
    DataBuffer data;
    ASSERT_EQ(framing_->ExecuteRead(Read(1, 3, 0, 10), data), ZS_OK);
    EXPECT_EQ(LastSent(), (Bytes{0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x00, 0x00, 0x00, 0x0A}));
    ASSERT_EQ(data.Length(), 20u);
    EXPECT_EQ(data.At(19), 19);
    ASSERT_EQ(framing_->ExecuteRead(Read(1, 3, 0, 10), data), ZS_OK);
    EXPECT_EQ(TransactionOf(LastSent()), 1);
    EXPECT_EQ(tcp_->NextTransactionId(), 2);
    EXPECT_EQ(tcp_->GetMode(), 2u);
}

TEST_F(TcpFramingTest, WriteFrames)
{
    MakeTcp();
    body_ = {0x01, 0x06, 0x00, 0x64, 0x12, 0x34};
    DataBuffer value;
    value.Append("\x12\x34", 2);
    ASSERT_EQ(framing_->ExecuteWrite(Read(1, 6, 100, 1), value), ZS_OK);
    EXPECT_EQ(LastSent(), Mbap(0, {0x01, 0x06, 0x00, 0x64, 0x12, 0x34}));
    body_ = {0x01, 0x10, 0x00, 0x0A, 0x00, 0x02};
    DataBuffer values;
    values.Append("\x00\x01\x00\x02", 4);
    ASSERT_EQ(framing_->ExecuteWrite(Read(1, 16, 10, 2), values), ZS_OK);
    EXPECT_EQ(LastSent(), Mbap(1, {0x01, 0x10, 0x00, 0x0A, 0x00, 0x02, 0x04, 0x00, 0x01, 0x00, 0x02}));
}

// An answer is taken from the channel as its header and its body, not field by field: the
// body in one read when the header announces the length of the request's answer (or the
// three bytes of an exception). A header with another length is read on by what the body
// says, and fails by its length as before.
TEST_F(TcpFramingTest, AnAnswerIsReadAsHeaderAndBody)
{
    MakeTcp();
    // No wait for silence after the failures: it would read the channel too.
    framing_->SetWaitSilenceOnError(false);
    Bytes registers = {0x01, 0x03, 0x14};
    for (uint8_t i = 0; i < 20; ++i)
        registers.push_back(i);
    DataBuffer one;
    one.Append("\x12\x34", 2);
    const struct {
        const char* name;
        Bytes body;
        int length;
        uint32_t function;
        int32_t status;
        int reads;
    } cases[] = {
        {"ten registers", registers, -1, 3, ZS_OK, 2},
        {"coils", {0x01, 0x01, 0x02, 0xA5, 0x01}, -1, 1, ZS_OK, 2},
        {"write echo", {0x01, 0x06, 0x00, 0x64, 0x12, 0x34}, -1, 6, ZS_OK, 2},
        {"exception", {0x01, 0x83, 0x02}, -1, 3, ZE_FAIL, 2},
        // Header, the first three body bytes, then the data the byte count asks for.
        {"longer length", registers, 25, 3, ZE_FAIL, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        body_ = c.body;
        length_ = c.length;
        layer_->readCalls = 0;
        DataBuffer data;
        const uint16_t quantity = c.function == 1 ? 9 : 10;
        const int32_t status = c.function == 6 ? framing_->ExecuteWrite(Read(1, 6, 100, 1), one)
                                               : framing_->ExecuteRead(Read(1, c.function, 0, quantity), data);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(layer_->readCalls, c.reads);
        EXPECT_EQ(layer_->Pending(), 0u);
        if (c.status == ZS_OK && c.function != 6) {
            EXPECT_EQ(data.Length(), c.body.size() - 3);
        }
    }
}

// Every request uses up an identifier, broadcasts and failures too; after FFFFh comes 0.
TEST_F(TcpFramingTest, TheIdentifierWrapsAfter65536Requests)
{
    MakeTcp();
    DataBuffer value;
    value.Append("\x00\x07", 2);
    for (uint32_t i = 0; i < 65535; ++i)
        ASSERT_EQ(framing_->ExecuteWrite(Read(0, 6, 1, 1), value), ZS_OK) << i;
    EXPECT_EQ(TransactionOf(LastSent()), 0xFFFE);
    DataBuffer data;
    body_.clear();
    EXPECT_EQ(framing_->ExecuteRead(Read(1, 3, 0, 1), data), ZE_TIMEOUT);
    EXPECT_EQ(TransactionOf(LastSent()), 0xFFFF);
    body_ = {0x01, 0x03, 0x02, 0xAB, 0xCD};
    ASSERT_EQ(framing_->ExecuteRead(Read(1, 3, 0, 1), data), ZS_OK);
    EXPECT_EQ(TransactionOf(LastSent()), 0x0000);
}

// A late answer carries the identifier of an earlier request: it is passed over by its length
// and the request takes its own answer behind it. Without an answer of its own, the request
// times out.
TEST_F(TcpFramingTest, AnAnswerToAnotherTransactionIsSkipped)
{
    MakeTcp();
    DataBuffer data;
    body_ = {0x01, 0x03, 0x02, 0x00, 0x05};
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(framing_->ExecuteRead(Read(1, 3, 0, 1), data), ZS_OK);
    // The answers of the two requests before, then this request's own.
    layer_->responder = [this](const Bytes& frame) {
        sent_.push_back(frame);
        const uint16_t id = TransactionOf(frame);
        Bytes answers = Mbap(static_cast<uint16_t>(id - 2), {0x01, 0x03, 0x04, 0xEE, 0xEE, 0xEE, 0xEE});
        const Bytes previous = Mbap(static_cast<uint16_t>(id - 1), {0x01, 0x03, 0x02, 0xDD, 0xDD});
        const Bytes own = Mbap(id, {0x01, 0x03, 0x02, 0x12, 0x34});
        answers.insert(answers.end(), previous.begin(), previous.end());
        answers.insert(answers.end(), own.begin(), own.end());
        return answers;
    };
    ASSERT_EQ(framing_->ExecuteRead(Read(1, 3, 0, 1), data), ZS_OK);
    ASSERT_EQ(data.Length(), 2u);
    EXPECT_EQ(data.At(0), 0x12);
    EXPECT_EQ(data.At(1), 0x34);
    EXPECT_EQ(LastError(), "");
    EXPECT_TRUE(log_.Contains("Skipping an answer to transaction 4 (7 bytes) while waiting for transaction 6", "DRIVER"));
    EXPECT_TRUE(log_.Contains("Skipping an answer to transaction 5 (5 bytes) while waiting for transaction 6", "DRIVER"));
    EXPECT_EQ(layer_->Pending(), 0u);

    // Only a late answer: the request times out, within its receive limit.
    layer_->responder = [this](const Bytes& frame) {
        sent_.push_back(frame);
        return Mbap(static_cast<uint16_t>(TransactionOf(frame) - 1), {0x01, 0x03, 0x02, 0x00, 0x05});
    };
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(framing_->ExecuteRead(Read(1, 3, 0, 1), data), ZE_TIMEOUT);
    EXPECT_LT(ElapsedMs(start), static_cast<long>(framing_->ReceiveLimitMs(150)) + 1000);
    EXPECT_EQ(LastError(), "1 TIMEOUT ERROR: slave device does not respond!");
}

// A header that cannot be skipped safely fails the request as a broken stream, and the line is
// drained: another protocol identifier, or a length no frame can have (a hostile length is
// never read as such).
TEST_F(TcpFramingTest, AHeaderThatCannotBeSkippedIsRefused)
{
    MakeTcp();
    DataBuffer data;
    const struct {
        const char* name;
        int transactionDelta;
        uint16_t protocol;
        int length;
    } cases[] = {
        {"another protocol", 0, 1, -1},
        {"late answer of length 0", 1, 0, 0},
        {"late answer of length 255", 1, 0, 255},
        {"late answer of length FFFFh", 1, 0, 0xFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        layer_->responder = [this, c](const Bytes& frame) {
            sent_.push_back(frame);
            Bytes answer = Mbap(static_cast<uint16_t>(TransactionOf(frame) - c.transactionDelta),
                                {0x01, 0x03, 0x02, 0x00, 0x05}, c.length, c.protocol);
            answer.insert(answer.end(), {0xEE, 0xEE, 0xEE});
            return answer;
        };
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(framing_->ExecuteRead(Read(1, 3, 0, 1), data), ZE_FAIL);
        EXPECT_LT(ElapsedMs(start), static_cast<long>(framing_->ReceiveLimitMs(150)) + 1000);
        EXPECT_EQ(LastError(), "2 ERROR: inconsistent Header or wrong transaction!");
        EXPECT_EQ(layer_->Pending(), 0u);
    }
}

// A device that sends nothing but a byte of noise every few milliseconds: the broken header
// is followed by a wait for silence that ends at the receive's deadline, not after 502 bytes.
TEST_F(TcpFramingTest, ANoisyStreamEndsTheRequestAtItsDeadline)
{
    MakeTcp();
    body_.clear();
    long elapsed = 0;
    EXPECT_EQ(ReadThroughNoise(0x07, elapsed), ZE_FAIL);
    EXPECT_LT(elapsed, static_cast<long>(framing_->ReceiveLimitMs(150)) + 1000);
    EXPECT_EQ(LastError(), "2 ERROR: inconsistent Header or wrong transaction!");
}

// The length must count the unit identifier, the function code and the data that came.
TEST_F(TcpFramingTest, TheLengthMustMatchTheBody)
{
    MakeTcp();
    body_ = {0x01, 0x03, 0x04, 0x00, 0x01, 0x00, 0x02};
    DataBuffer data;
    length_ = 7;
    EXPECT_EQ(framing_->ExecuteRead(Read(1, 3, 0, 2), data), ZS_OK);
    length_ = 9;
    EXPECT_EQ(framing_->ExecuteRead(Read(1, 3, 0, 2), data), ZE_FAIL);
    EXPECT_EQ(LastError(), "2 ERROR: invalid size on Modbus TCP header(size=9/received=7)!");
    length_ = 2;
    EXPECT_EQ(framing_->ExecuteRead(Read(1, 3, 0, 2), data), ZE_FAIL);
    EXPECT_EQ(LastError(), "2 ERROR: invalid size on Modbus TCP header(size=2/received=7)!");
    // An exception answer counts three bytes.
    length_ = -1;
    body_ = {0x01, 0x83, 0x02};
    EXPECT_EQ(framing_->ExecuteRead(Read(1, 3, 0, 2), data), ZE_FAIL);
    EXPECT_EQ(LastError(), "7 MODBUS exception response - type 2(ILLEGAL DATA ADDRESS)!");
    EXPECT_EQ(reporter_.Current(1).code, 2);
}

// The unit identifier is checked like the slave address of a serial frame.
TEST_F(TcpFramingTest, UnitIdentifiers)
{
    MakeTcp();
    DataBuffer data;
    body_ = {0x02, 0x03, 0x02, 0x00, 0x05};
    EXPECT_EQ(framing_->ExecuteRead(Read(1, 3, 0, 1), data), ZE_FAIL);
    EXPECT_TRUE(log_.Contains("ERROR: packet received from wrong Cpu (expected=01h, received=02)!", "DRIVER"));

    framing_->SetCmsAddressing(true);
    body_ = {0xFF, 0x01, 0x2C, 0x03, 0x02, 0x12, 0x34};
    ASSERT_EQ(framing_->ExecuteRead(Read(300, 3, 0, 1), data), ZS_OK);
    Bytes sent = LastSent();
    EXPECT_EQ(Bytes(sent.begin() + 4, sent.end()), (Bytes{0x00, 0x08, 0xFF, 0x01, 0x2C, 0x03, 0x00, 0x00, 0x00, 0x01}));
    EXPECT_EQ(data.At(0), 0x12);
}

// Nothing, or a header and then nothing: a time-out, without draining.
TEST_F(TcpFramingTest, SilenceIsATimeOut)
{
    MakeTcp();
    DataBuffer data;
    body_.clear();
    EXPECT_EQ(framing_->ExecuteRead(Read(1, 3, 0, 1), data), ZE_TIMEOUT);
    EXPECT_EQ(LastError(), "1 TIMEOUT ERROR: slave device does not respond!");
    layer_->responder = [this](const Bytes& frame) {
        sent_.push_back(frame);
        Bytes half = Mbap(TransactionOf(frame), {0x01, 0x03, 0x04, 0x00});
        return half;
    };
    EXPECT_EQ(framing_->ExecuteRead(Read(1, 3, 0, 2), data), ZE_TIMEOUT);
    EXPECT_EQ(LastError(), "1 TIMEOUT ERROR: slave device does not respond!");
}

} // namespace
