// mbsim's framings: finding requests in received bytes (split, joined, behind garbage,
// broken) and the frames of its answers, checked against frames written out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mbsim/checksum.h"
#include "mbsim/codec.h"
#include "mbsim/frame_reader.h"
#include "support/hex_bytes.h"

using namespace mbsim;
using testing_support::Hex;

namespace {

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

struct Taken {
    std::vector<RequestFrame> requests;
    std::vector<std::string> garbage;
};

Taken Feed(FramingKind kind, bool cms, const std::vector<Bytes>& chunks, InputEnd last)
{
    auto codec = MakeCodec(kind, cms);
    FrameReader reader(*codec);
    Taken taken;
    auto drain = [&](InputEnd end) {
        while (auto r = reader.Next(end)) {
            if (r->kind == ScanResult::Kind::Request)
                taken.requests.push_back(r->request);
            else
                taken.garbage.push_back(r->reason);
        }
    };
    for (const Bytes& chunk : chunks) {
        reader.Append(chunk);
        drain(InputEnd::Open);
    }
    drain(last);
    return taken;
}

TEST(MbsimChecksum, KnownFrames)
{
    EXPECT_EQ(Crc16(Hex("01 03 00 00 00 0A")), 0xCDC5); // sent C5 CD
    EXPECT_EQ(Lrc(Hex("01 03 00 00 00 0A")), 0xF2);
    EXPECT_EQ(Crc16({}), 0xFFFF);
}

TEST(MbsimRtu, RequestsSplitAndJoinedAreFoundWhole)
{
    // Two requests in one chunk, then one split inside its CRC.
    Taken t = Feed(FramingKind::Rtu, false,
                   {Hex("01 03 00 00 00 0A C5 CD 01 06 00 01 00 03 98 0B 01 03"), Hex("00 00 00 0A C5"), Hex("CD")},
                   InputEnd::Open);
    ASSERT_EQ(t.requests.size(), 3u);
    EXPECT_TRUE(t.garbage.empty());
    EXPECT_EQ(t.requests[0].slave, 1);
    EXPECT_EQ(t.requests[0].pdu, Hex("03 00 00 00 0A"));
    EXPECT_EQ(t.requests[1].pdu, Hex("06 00 01 00 03"));
    EXPECT_EQ(t.requests[2].pdu, Hex("03 00 00 00 0A"));
}

TEST(MbsimRtu, LayoutsOfEveryServedFunctionEndTheFrame)
{
    auto withCrc = [](Bytes b) {
        uint16_t crc = Crc16(b);
        b.push_back(static_cast<uint8_t>(crc));
        b.push_back(static_cast<uint8_t>(crc >> 8));
        return b;
    };
    const std::vector<Bytes> pdus = {
        Hex("07"),
        Hex("0F 00 00 00 0A 02 FF 03"),
        Hex("10 00 00 00 02 04 00 01 00 02"),
        Hex("14 07 06 00 01 00 00 00 02"),
        Hex("15 0B 06 00 01 00 00 00 02 00 0A 00 0B"),
        Hex("41 01 01"),
        Hex("41 03 00 00 00 02"),
    };
    for (const Bytes& pdu : pdus) {
        Bytes frame{0x05};
        frame.insert(frame.end(), pdu.begin(), pdu.end());
        // Followed directly by the next request: only the layout tells where the first ends.
        Bytes both = withCrc(frame);
        Bytes second = withCrc(Hex("05 03 00 00 00 01"));
        both.insert(both.end(), second.begin(), second.end());
        Taken t = Feed(FramingKind::Rtu, false, {both}, InputEnd::Open);
        ASSERT_EQ(t.requests.size(), 2u) << HexText(pdu);
        EXPECT_EQ(t.requests[0].pdu, pdu);
    }
}

TEST(MbsimRtu, GarbageBadCrcAndUnknownFunctions)
{
    // Noise before a request is skipped; the request is found behind it.
    Taken noisy = Feed(FramingKind::Rtu, false, {Hex("AA 01 03 00 00 00 0A C5 CD")}, InputEnd::Open);
    ASSERT_EQ(noisy.requests.size(), 1u);
    EXPECT_EQ(noisy.garbage.size(), 1u);
    // Noise that looks like a function of unknown layout holds the frame up until the silence.
    Taken held = Feed(FramingKind::Rtu, false, {Hex("AA 55 01 03 00 00 00 0A C5 CD 01")}, InputEnd::Silence);
    ASSERT_EQ(held.requests.size(), 1u);
    EXPECT_EQ(held.requests[0].pdu, Hex("03 00 00 00 0A"));
    // A broken CRC gives no request; at the silence what is left is dropped.
    Taken broken = Feed(FramingKind::Rtu, false, {Hex("01 03 00 00 00 0A C5 CE")}, InputEnd::Silence);
    EXPECT_TRUE(broken.requests.empty());
    EXPECT_FALSE(broken.garbage.empty());
    // A function of unknown layout ends at the silence, not before.
    Bytes unknown = Hex("01 2B 0E 01 00");
    uint16_t crc = Crc16(unknown);
    unknown.push_back(static_cast<uint8_t>(crc));
    unknown.push_back(static_cast<uint8_t>(crc >> 8));
    EXPECT_TRUE(Feed(FramingKind::Rtu, false, {unknown}, InputEnd::Open).requests.empty());
    Taken ended = Feed(FramingKind::Rtu, false, {unknown}, InputEnd::Silence);
    ASSERT_EQ(ended.requests.size(), 1u);
    EXPECT_EQ(ended.requests[0].pdu, Hex("2B 0E 01 00"));
    // An incomplete frame is dropped at the silence.
    Taken cut = Feed(FramingKind::Rtu, false, {Hex("01 03 00 00")}, InputEnd::Silence);
    EXPECT_TRUE(cut.requests.empty());
    EXPECT_EQ(cut.garbage.size(), 1u); // one report for the four bytes
}

TEST(MbsimRtu, CmsAddresses)
{
    auto codec = MakeCodec(FramingKind::Rtu, true);
    AnswerFrame a{300, Hex("03 02 00 07")};
    Bytes frame = codec->Encode(a);
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 3), Hex("FF 01 2C"));
    EXPECT_EQ(codec->Encode({254, Hex("07 00")})[0], 0xFE);
    Bytes escaped = codec->Encode({255, Hex("07 00")});
    EXPECT_EQ(Bytes(escaped.begin(), escaped.begin() + 3), Hex("FF 00 FF"));
    // The frame comes back as a request of slave 300.
    Bytes request = Hex("FF 01 2C 03 00 00 00 01");
    uint16_t crc = Crc16(request);
    request.push_back(static_cast<uint8_t>(crc));
    request.push_back(static_cast<uint8_t>(crc >> 8));
    Taken t = Feed(FramingKind::Rtu, true, {request}, InputEnd::Open);
    ASSERT_EQ(t.requests.size(), 1u);
    EXPECT_EQ(t.requests[0].slave, 300);
    EXPECT_EQ(t.requests[0].pdu, Hex("03 00 00 00 01"));
    // Without --cms FFh is address 255 itself.
    Taken plain = Feed(FramingKind::Rtu, false, {request}, InputEnd::Silence);
    EXPECT_TRUE(plain.requests.empty());
}

TEST(MbsimRtu, AnswerFrameAndCorruptedCrc)
{
    auto codec = MakeCodec(FramingKind::Rtu, false);
    EXPECT_EQ(codec->Encode({1, Hex("03 00 00 00 0A")}), Hex("01 03 00 00 00 0A C5 CD"));
    AnswerFrame bad{1, Hex("03 00 00 00 0A")};
    bad.corruptChecksum = true;
    Bytes frame = codec->Encode(bad);
    EXPECT_NE(frame, Hex("01 03 00 00 00 0A C5 CD"));
    EXPECT_EQ(Bytes(frame.begin(), frame.end() - 2), Hex("01 03 00 00 00 0A"));
}

TEST(MbsimAscii, FramesInBothDirections)
{
    auto codec = MakeCodec(FramingKind::Ascii, false);
    EXPECT_EQ(codec->Encode({1, Hex("03 00 00 00 0A")}), Text(":01030000000AF2\r\n"));
    // Lower-case digits, junk before ':', and a frame in two pieces.
    Taken t = Feed(FramingKind::Ascii, false, {Text("xx:0103000000"), Text("0af2\r\n")}, InputEnd::Open);
    ASSERT_EQ(t.requests.size(), 1u);
    EXPECT_EQ(t.requests[0].pdu, Hex("03 00 00 00 0A"));
    EXPECT_EQ(t.garbage.size(), 1u);
    // ASCII frames do not end at a short silence.
    EXPECT_TRUE(Feed(FramingKind::Ascii, false, {Text(":0103")}, InputEnd::Silence).garbage.empty());
}

TEST(MbsimAscii, BrokenFramesAreDropped)
{
    const std::vector<std::string> broken = {
        ":01030000000AF3\r\n", // LRC
        ":01030000000AG2\r\n", // not a digit
        ":01030000000AF\r\n",  // odd number of digits
        ":0103\r\n",           // too short
        ":01030000000AF2\rX",  // CR without LF
    };
    for (const std::string& frame : broken) {
        Taken t = Feed(FramingKind::Ascii, false, {Text(frame + ":01030000000AF2\r\n")}, InputEnd::Open);
        EXPECT_FALSE(t.garbage.empty()) << frame;
        // The good frame behind it is still found.
        ASSERT_EQ(t.requests.size(), 1u) << frame;
    }
    AnswerFrame bad{1, Hex("03 00 00 00 0A")};
    bad.corruptChecksum = true;
    EXPECT_EQ(MakeCodec(FramingKind::Ascii, false)->Encode(bad), Text(":01030000000AF3\r\n"));
}

TEST(MbsimMbap, HeaderLengthAndUnit)
{
    Taken t =
        Feed(FramingKind::Mbap, false,
             {Hex("00 07 00 00 00 06 11 03 00 00 00 0A 00 08 00"), Hex("00 00 06 11 03 00 01 00 01")}, InputEnd::Open);
    ASSERT_EQ(t.requests.size(), 2u);
    EXPECT_EQ(t.requests[0].transactionId, 7);
    EXPECT_EQ(t.requests[0].slave, 0x11);
    EXPECT_EQ(t.requests[1].transactionId, 8);
    EXPECT_EQ(t.requests[1].pdu, Hex("03 00 01 00 01"));

    auto codec = MakeCodec(FramingKind::Mbap, true);
    AnswerFrame a{300, Hex("03 02 00 07"), 0x1234};
    EXPECT_EQ(codec->Encode(a), Hex("12 34 00 00 00 07 FF 01 2C 03 02 00 07"));
    a.lengthError = 1;
    EXPECT_EQ(codec->Encode(a)[5], 0x08);

    // Protocol identifier other than 0; a length that makes no sense.
    EXPECT_TRUE(
        Feed(FramingKind::Mbap, false, {Hex("00 01 00 01 00 06 01 03 00 00 00 01")}, InputEnd::Open).requests.empty());
    Taken nonsense = Feed(FramingKind::Mbap, false, {Hex("00 01 00 00 FF FF 01 03")}, InputEnd::Open);
    EXPECT_TRUE(nonsense.requests.empty());
    EXPECT_EQ(nonsense.garbage.size(), 1u);
}

TEST(MbsimFrameReader, EndlessNoiseIsBounded)
{
    auto codec = MakeCodec(FramingKind::Ascii, false);
    FrameReader reader(*codec, 100);
    Bytes colonRun = Text(":");
    colonRun.resize(600, '1');
    reader.Append(colonRun);
    auto r = reader.Next(InputEnd::Open);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, ScanResult::Kind::Garbage);
    EXPECT_TRUE(reader.Empty());
}

} // namespace
