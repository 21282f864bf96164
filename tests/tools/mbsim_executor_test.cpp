// mbsim's request executor (each function, its exceptions, writes read back) and the fault
// rules as the responder applies them to answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mbsim/codec.h"
#include "mbsim/executor.h"
#include "mbsim/fault_injector.h"
#include "mbsim/map_parser.h"
#include "mbsim/responder.h"
#include "support/hex_bytes.h"

using namespace mbsim;
using testing_support::Hex;

namespace {

// A value list shorter than its range repeats over it, so coils 0-19 read 1,0,0,1,0,0,1,... and
// record 1 of file 4 is 0x2222. Packed low bit first, coils 0-7 give 0x49 and coils 8-9 (0,1) give
// 0x02, which the first case below expects.
const char* const kMap = "co:1:0-19=1,0,0\n"
                         "di:1:100-109=0,1\n"
                         "ir:1:0-1=0x0102,0x0304\n"
                         "hr:1:10-14=0xA,0xB,0xC,0xD,0xE\n"
                         "mr:1:0-1=0xBEEF,2\n"
                         "file:1:4:0-9=0x1111,0x2222\n"
                         "file:1:5:100=7\n"
                         "status:1=0x6D\n"
                         "meter-status:1=0\n";

class MbsimExecutor : public ::testing::Test {
protected:
    // A fatal assertion here makes gtest skip the test body, so a broken map stops the test before
    // Run dereferences slave 1.
    void SetUp() override
    {
        MapParser parser;
        std::vector<MapStatement> statements;
        std::string error;
        ASSERT_TRUE(parser.ParseText(kMap, "map", statements, error)) << error;
        ASSERT_TRUE(parser.Apply(statements, {1}, device_, error)) << error;
    }
    // Find(1) is dereferenced unchecked; it relies on SetUp having applied the map to slave list
    // {1}.
    Bytes Run(const std::string& pdu) { return Execute(*device_.Find(1), Hex(pdu)); }
    Device device_;
};

// Each request PDU is run against slave 1 and the answer is compared as hex text, so a failure
// prints both byte strings. Exception answers carry the function code with its high bit set, for
// example 0x03 becomes 0x83 and 0x41 becomes 0xC1, followed by the exception code.
TEST_F(MbsimExecutor, EveryFunctionAnswers)
{
    struct Case {
        const char* request;
        const char* answer;
    };
    const Case cases[] = {
        {"01 00 00 00 0A", "01 02 49 02"},       // 1,0,0,1,0,0,1,0 | 0,1
        {"01 00 13 00 01", "01 01 00"},          // the last coil
        {"02 00 64 00 03", "02 01 02"},          // 0,1,0
        {"03 00 0A 00 02", "03 04 00 0A 00 0B"}, //
        {"04 00 00 00 02", "04 04 01 02 03 04"}, //
        {"07", "07 6D"},
        {"14 07 06 00 04 00 01 00 02", "14 06 05 06 22 22 11 11"},
        {"14 0E 06 00 04 00 00 00 01 06 00 05 00 64 00 01", "14 08 03 06 11 11 03 06 00 07"},
        {"41 01 01", "41 01 00"},
        {"41 02 01", "41 02 00"},
        {"41 03 00 00 00 02", "41 03 04 BE EF 00 02"},
        // Exceptions: unknown functions, unmapped addresses, wrong quantities and values.
        {"08 00 00 00 00", "88 01"},
        {"2B 0E 01 00", "AB 01"},
        {"41 04 01", "C1 01"},
        {"03 00 0A 00 06", "83 02"},          // runs past the last register
        {"03 00 09 00 01", "83 02"},          // before the first
        {"03 00 0A 00 00", "83 03"},          // quantity 0
        {"03 00 0A 00 7E", "83 03"},          // 126 registers
        {"01 00 00 07 D1", "81 03"},          // 2001 coils
        {"02 00 00 00 01", "82 02"},          // discrete input 0 not mapped
        {"04 00 00", "84 03"},                // too short
        {"05 00 00 12 34", "85 03"},          // coil value neither FF00 nor 0000
        {"05 00 14 FF 00", "85 02"},          //
        {"06 00 20 00 01", "86 02"},          //
        {"0F 00 00 00 0A 01 FF", "8F 03"},    // byte count does not fit the quantity
        {"10 00 0A 00 02 04 00 01", "90 03"}, // fewer value bytes than counted
        {"10 00 0E 00 02 04 00 01 00 02", "90 02"},
        {"14 07 06 00 06 00 00 00 01", "94 02"}, // no such file
        {"14 07 07 00 04 00 00 00 01", "94 02"}, // reference type
        {"14 07 06 00 04 00 09 00 02", "94 02"}, // past the last record
        {"14 07 06 00 04 00 00 00 00", "94 03"}, // no records
        {"14 06 06 00 04 00 00 00", "94 03"},    // byte count not a multiple of 7
        {"15 09 06 00 04 00 00 00 01 00", "95 03"},
        {"41 01 02", "C1 03"},
        {"41 03 00 01 00 02", "C1 02"},
    };
    // The request text is streamed on failure because many cases share the same expected answer.
    for (const Case& c : cases)
        EXPECT_EQ(HexText(Run(c.request)), HexText(Hex(c.answer))) << c.request;
}

// The tests run in order on one device, so each read-back sees the writes before it.
TEST_F(MbsimExecutor, WritesAreReadBack)
{
    EXPECT_EQ(Run("05 00 01 FF 00"), Hex("05 00 01 FF 00"));
    EXPECT_EQ(Run("06 00 0A 12 34"), Hex("06 00 0A 12 34"));
    // Ten coils from 8: byte FF sets coils 8-15 and byte 02 sets coil 17 and clears coil 16.
    EXPECT_EQ(Run("0F 00 08 00 0A 02 FF 02"), Hex("0F 00 08 00 0A"));
    EXPECT_EQ(Run("10 00 0B 00 02 04 AB CD 00 01"), Hex("10 00 0B 00 02"));
    // Byte count 0x0D covers one reference of 7 header bytes and 3 registers; a successful file
    // write echoes the whole request.
    EXPECT_EQ(Run("15 0D 06 00 04 00 07 00 03 00 01 00 02 00 03"), Hex("15 0D 06 00 04 00 07 00 03 00 01 00 02 00 03"));
    // Coil 1 was set by the 05 request, so coils 0-7 are 1,1,0,1,0,0,1,0 = 0x4B, coils 8-15 are
    // FF, and coils 16-19 are 0,1,1,0 = 0x06.
    EXPECT_EQ(HexText(Run("01 00 00 00 14")), "01 03 4B FF 06");
    // Register 10 holds the 0x1234 from function 06; registers 11 and 12 hold AB CD and 00 01 from
    // function 10.
    EXPECT_EQ(HexText(Run("03 00 0A 00 03")), "03 06 12 34 AB CD 00 01");
    EXPECT_EQ(HexText(Run("14 07 06 00 04 00 07 00 03")), "14 08 07 06 00 01 00 02 00 03");
}

TEST_F(MbsimExecutor, ARefusedWriteChangesNothing)
{
    // The second reference fails: the first one must not have been written either.
    EXPECT_EQ(HexText(Run("15 12 06 00 04 00 00 00 01 55 55 06 00 09 00 00 00 01 66 66")), "95 02");
    // Record 0 of file 4 still holds its mapped 0x1111, not the 0x5555 of the refused request.
    EXPECT_EQ(HexText(Run("14 07 06 00 04 00 00 00 01")), "14 04 03 06 11 11");
    EXPECT_EQ(HexText(Run("10 00 0E 00 02 04 00 01 00 02")), "90 02");
    // Register 14 keeps its mapped 0xE because register 15 is unmapped and the whole write was
    // refused.
    EXPECT_EQ(HexText(Run("03 00 0E 00 01")), "03 02 00 0E");
}

// The responder with a map of two slaves, the RTU framing and the given fault rules.
class MbsimResponder : public ::testing::Test {
protected:
    // Start must run before Ask or Frame, since codec_ and responder_ stay null until here. "hr:*"
    // with slave list {1, 2} gives both slaves registers 0-9 holding 0x0100.
    void Start(FramingKind framing, const std::vector<std::string>& faults)
    {
        MapParser parser;
        std::vector<MapStatement> statements;
        std::string error;
        ASSERT_TRUE(parser.ParseText("hr:*:0-9=0x100", "map", statements, error));
        ASSERT_TRUE(parser.Apply(statements, {1, 2}, device_, error));
        std::vector<FaultRule> rules;
        for (const std::string& text : faults) {
            auto rule = ParseFaultRule(text, error);
            ASSERT_TRUE(rule) << error;
            rules.push_back(*rule);
        }
        codec_ = MakeCodec(framing, false);
        injector_ = FaultInjector(rules);
        responder_ = std::make_unique<Responder>(device_, *codec_, injector_, log_, false);
    }
    // An empty result means no answer at all. session_ is the same object for every call in a
    // test, so one answer can depend on requests before it, as the late fault shows.
    std::vector<Outgoing> Ask(uint16_t slave, const std::string& pdu, uint16_t tid = 0)
    {
        return responder_->Answer({slave, Hex(pdu), tid}, session_);
    }
    // Expected answers are encoded by the same codec, so comparisons cover the whole frame
    // including its checksum.
    Bytes Frame(uint16_t slave, const std::string& pdu, uint16_t tid = 0)
    {
        return codec_->Encode({slave, Hex(pdu), tid});
    }

    Device device_;
    Logger log_{false};
    std::unique_ptr<Codec> codec_;
    FaultInjector injector_;
    std::unique_ptr<Responder> responder_;
    Session session_;
};

// Only reads of function 3 to slave 1 fit the rule. skip=1 passes the first of them, every=2 then
// takes every second one, and count=2 stops after two.
TEST_F(MbsimResponder, SkipEveryAndCountPickTheRequests)
{
    Start(FramingKind::Rtu, {"silence@fc=3,slave=1,skip=1,every=2,count=2"});
    std::string answered;
    for (int i = 1; i <= 8; ++i) {
        answered += Ask(1, "03 00 00 00 01").empty() ? '-' : 'a';
        // Requests that do not fit the rule do not advance its skip or every counting.
        EXPECT_EQ(Ask(2, "03 00 00 00 01").size(), 1u); // another slave does not fit
        EXPECT_EQ(Ask(1, "06 00 00 00 01").size(), 1u); // another function neither
    }
    // Fitting requests 1..8: skip the first, then every second, two times: 3 and 5.
    EXPECT_EQ(answered, "aa-a-aaa");
}

TEST_F(MbsimResponder, AddressConditionMatchesTheTouchedRange)
{
    // The condition matches when the touched range overlaps 5-6. Reading 0-4 passes, reading 0-5
    // touches 5, and writing 6 is refused.
    Start(FramingKind::Rtu, {"exception=4@addr=5-6"});
    // Five registers of 0x0100 each give byte count 0x0A.
    EXPECT_EQ(Ask(1, "03 00 00 00 05")[0].bytes, Frame(1, "03 0A 01 00 01 00 01 00 01 00 01 00"));
    EXPECT_EQ(Ask(1, "03 00 00 00 06")[0].bytes, Frame(1, "83 04"));
    EXPECT_EQ(Ask(1, "06 00 06 00 01")[0].bytes, Frame(1, "86 04"));
    // The refused write did not happen.
    EXPECT_EQ(Ask(1, "03 00 07 00 01")[0].bytes, Frame(1, "03 02 01 00"));
}

TEST_F(MbsimResponder, AnswerFaultsChangeTheFrame)
{
    // Each rule has count=1 and a skip one higher than the one before, so the seven reads below
    // each meet one rule in turn.
    Start(FramingKind::Rtu,
          {"wrong-slave@count=1", "wrong-function@skip=1,count=1", "wrong-slave=9@skip=2,count=1",
           "delay=250@skip=3,count=1", "cut=3@skip=4,count=1", "noise=6@skip=5,count=1", "corrupt-crc@skip=6,count=1"});
    const std::string read = "03 00 00 00 01";
    const Bytes good = Frame(1, "03 02 01 00");
    // wrong-slave without a value answers as slave 2 here, and wrong-function answers with 04
    // instead of 03.
    EXPECT_EQ(Ask(1, read)[0].bytes, Frame(2, "03 02 01 00"));
    EXPECT_EQ(Ask(1, read)[0].bytes, Frame(1, "04 02 01 00"));
    EXPECT_EQ(Ask(1, read)[0].bytes, Frame(9, "03 02 01 00"));
    auto delayed = Ask(1, read);
    EXPECT_EQ(delayed[0].delayMs, 250u);
    EXPECT_EQ(delayed[0].bytes, good);
    auto cut = Ask(1, read);
    // cut=3 keeps the first three bytes of the good frame and asks for the connection to be closed
    // afterwards.
    EXPECT_EQ(cut[0].bytes, Bytes(good.begin(), good.begin() + 3));
    EXPECT_TRUE(cut[0].closeAfter);
    auto noisy = Ask(1, read)[0].bytes;
    // noise=6 puts six bytes in front of the untouched frame.
    ASSERT_EQ(noisy.size(), good.size() + 6);
    EXPECT_EQ(Bytes(noisy.begin() + 6, noisy.end()), good);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_NE(noisy[i], 0x01); // never the slave address the master looks for
        EXPECT_NE(noisy[i], 0xFF);
    }
    auto corrupt = Ask(1, read)[0].bytes;
    EXPECT_NE(corrupt, good);
    // corrupt-crc changes only the last two bytes, the CRC.
    EXPECT_EQ(Bytes(corrupt.begin(), corrupt.end() - 2), Bytes(good.begin(), good.end() - 2));
    EXPECT_EQ(Ask(1, read)[0].bytes, good); // every rule used up
}

TEST_F(MbsimResponder, LateAnswerGoesOutBeforeTheNextOne)
{
    // The late rule holds back the first answer (tid 10). wrong-tid and wrong-length both skip two
    // requests, so they change the same third answer.
    Start(FramingKind::Mbap, {"late@count=1", "wrong-tid@skip=2,count=1", "wrong-length@skip=2,count=1"});
    EXPECT_TRUE(Ask(1, "03 00 00 00 01", 10).empty());
    // The held-back answer goes out with the next one and ahead of it, so this call returns two
    // frames.
    auto next = Ask(1, "03 00 01 00 02", 11);
    ASSERT_EQ(next.size(), 2u);
    EXPECT_EQ(next[0].bytes, Frame(1, "03 02 01 00", 10)); // the old transaction's answer
    EXPECT_EQ(next[1].bytes, Frame(1, "03 04 01 00 01 00", 11));
    auto wrong = Ask(1, "03 00 00 00 01", 12);
    ASSERT_EQ(wrong.size(), 1u);
    // Request tid 12 is answered as 0x0D = 13, and the length field says 6 where the unit and PDU
    // 01 03 02 01 00 are 5 bytes.
    EXPECT_EQ(HexText(wrong[0].bytes), "00 0D 00 00 00 06 01 03 02 01 00");
}

TEST_F(MbsimResponder, BroadcastIsCarriedOutOnEverySlaveAndNotAnswered)
{
    Start(FramingKind::Rtu, {});
    // Slave 0 writes 0xBEEF into register 3 of both served slaves and gets no answer.
    EXPECT_TRUE(Ask(0, "06 00 03 BE EF").empty());
    EXPECT_TRUE(Ask(3, "03 00 03 00 01").empty()); // not served
    EXPECT_EQ(Ask(1, "03 00 03 00 01")[0].bytes, Frame(1, "03 02 BE EF"));
    EXPECT_EQ(Ask(2, "03 00 03 00 01")[0].bytes, Frame(2, "03 02 BE EF"));
}

TEST(MbsimFaultRules, ParseErrors)
{
    const std::pair<const char*, const char*> cases[] = {
        {"explode", "unknown fault 'explode'"},
        {"delay", "delay needs a value"},
        {"delay=x", "delay value"},
        {"silence=3", "takes no value"},
        {"cut=-1", "cut value"},
        {"exception=0", "exception value"},
        {"silence@color=red", "unknown condition 'color'"},
        {"silence@every=0", "every needs a number"},
        {"silence@addr=9-3", "condition addr"},
        {"silence@fc=300", "fc needs a number"},
    };
    // Each bad text must fail and its error must contain the listed reason.
    for (const auto& [text, reason] : cases) {
        std::string error;
        EXPECT_FALSE(ParseFaultRule(text, error)) << text;
        EXPECT_NE(error.find(reason), std::string::npos) << text << " -> " << error;
    }
    std::string error;
    // A noise rule without a value gets 4 bytes.
    auto noise = ParseFaultRule("noise@slave=2", error);
    ASSERT_TRUE(noise);
    EXPECT_EQ(noise->value, 4u);
    EXPECT_EQ(noise->slave, 2);
}

} // namespace
