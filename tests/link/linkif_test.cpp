// The flat link routines on the front-end link, the field conversions, the
// argument kinds, the address word and the port through which the foundation
// reaches the front end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "link/link.hpp"
#include "link/linktest.hpp"
#include "run/link_port.hpp"
#include "run/messages.hpp"
#include "run/run.hpp"

namespace kesta::test {
namespace {

// Link zero is opened as the program opens it, through FrontEndOpen, and the same open link then
// serves the flat routines and the port in turn. The greeting with true is in big-endian order, so
// on a little-endian host every received item goes through the byte swap.
TEST(LinkInterface, FlatRoutinesOnLinkZeroAndThePort) {
    FrontEnd fe;
    ASSERT_TRUE(FrontEndOpen("127.0.0.1", fe.port()));
    ASSERT_TRUE(fe.accept());
    fe.greet(true);

    // The two texts straddle the 34-byte fields that receive them: 5 bytes gain 29 blanks, 40
    // bytes are cut to 34.
    fe.send(fe.frame().put_int(RQ_SETVAR).put_real(0.25).put_text("short").put_text(std::string(40, 'L')));
    // Receiving without waiting returns false until the whole frame is in, hence the polling.
    ASSERT_TRUE(within_ms(3000, [] { return bool(LinkReceive(0, false)); }));
    Int code = -1;
    Real x = 0;
    Text34 a, b;
    LinkGetInt(0, code);
    LinkGetReal(0, x);
    LinkGetText(0, a);
    LinkGetText(0, b);
    EXPECT_EQ(code, RQ_SETVAR);
    EXPECT_EQ(x, 0.25);
    EXPECT_EQ(a.view(), "short" + std::string(29, ' '));
    EXPECT_EQ(b.view(), std::string(34, 'L'));

    // A handle other than 0 names no link.
    Int untouched = 77;
    // 77 marks the variable: a routine that stored a default 0 for a bad handle would show here.
    LinkGetInt(1, untouched);
    EXPECT_EQ(untouched, 77);
    EXPECT_EQ(LinkSend(1), 0);

    LinkPutInt(0, RP_TEXTVALUE);
    // Reals travel as text with four significant digits, in exponent form once the exponent
    // reaches 4: 1234.5678 becomes 1235, 1.0e6 becomes 1e+06, and -0.000123456 still fits the
    // plain form as -0.0001235.
    LinkPutRealText(0, 1.0e6);
    LinkPutRealText(0, 1234.5678);
    LinkPutRealText(0, -0.000123456);
    LinkPutRealText(0, 0.5);
    // The explicit length 8 takes the NUL and "here" into the view. The text on the wire ends at
    // that NUL, so the peer reads "cut".
    LinkPutText(0, std::string_view("cut\0here", 8));
    LinkPutText(0, std::string(600, 'T'));  // at most 511 bytes before the NUL
    EXPECT_GT(LinkSend(0), 0);
    auto f = fe.receive();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->get_int(), RP_TEXTVALUE);
    EXPECT_EQ(f->get_text(), "1e+06");
    EXPECT_EQ(f->get_text(), "1235");
    EXPECT_EQ(f->get_text(), "-0.0001235");
    EXPECT_EQ(f->get_text(), "0.5");
    EXPECT_EQ(f->get_text(), "cut");
    EXPECT_EQ(f->get_text(), std::string(511, 'T'));
    EXPECT_TRUE(f->fully_read());

    // The foundation's messages reach the front end through the installed port.
    ASSERT_NE(LINKPORT.send, nullptr);
    LINKPORT.put_int(RP_COMPMSG);
    LINKPORT.put_real(-2.5);
    // The trailing blanks must arrive too: the port does not trim the text it is given.
    LINKPORT.put_text("via the port   ");
    LINKPORT.send();
    f = fe.receive();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->get_int(), RP_COMPMSG);
    EXPECT_EQ(f->get_real(), -2.5);
    EXPECT_EQ(f->get_text(), "via the port   ");

    // The earlier frames are used up, so the poll finds nothing until the status request arrives.
    // That frame is left unread when the link closes.
    EXPECT_FALSE(LinkPoll(0));
    fe.send_code(RQ_STATUS);
    EXPECT_TRUE(within_ms(3000, [] { return bool(LinkPoll(0)); }));

    FrontEndClose();
    EXPECT_EQ(TheExchange, nullptr);
    EXPECT_EQ(LINKPORT.send, nullptr);
    EXPECT_TRUE(fe.closed_by_peer());
    EXPECT_FALSE(LinkReceive(0, true));  // no link: nothing to wait on
}

// A component message of several lines keeps its frame open between calls; the
// next message put through the flat routines sends it first, whole.
TEST(LinkInterface, OpenComponentFrameGoesOutBeforeTheNextMessage) {
    FrontEnd fe;
    ASSERT_TRUE(FrontEndOpen("127.0.0.1", fe.port()));
    ASSERT_TRUE(fe.accept());
    fe.greet(false);
    FECONNECT = true;
    // The first call sends 3 as its fourth number but two texts follow in all, so the frame is
    // still open when the status message starts. The second call, with 0 there, adds its text
    // alone.
    COMPMSG(4, 9, 1, 3, "first of three");
    COMPMSG(4, 9, 1, 0, "second");
    LinkPutInt(0, RP_STATUS);
    LinkPutInt(0, 12);
    LinkPutReal(0, 0.5);
    EXPECT_GT(LinkSend(0), 0);

    auto f = fe.receive();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->get_int(), RP_COMPMSG);
    EXPECT_EQ(f->get_int(), 4);
    EXPECT_EQ(f->get_int(), 9);
    EXPECT_EQ(f->get_int(), 1);
    EXPECT_EQ(f->get_int(), 3);
    EXPECT_EQ(f->get_text(), "first of three");
    EXPECT_EQ(f->get_text(), "second");
    // Nothing may follow the second text; status items put into the open frame would be left over
    // here.
    EXPECT_TRUE(f->fully_read());
    f = fe.receive();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->get_int(), RP_STATUS);
    EXPECT_EQ(f->get_int(), 12);
    EXPECT_EQ(f->get_real(), 0.5);
    EXPECT_TRUE(f->fully_read());
    FrontEndClose();
}

TEST(LinkInterface, FailedOpenLeavesNoLinkAndNoPort) {
    int free_port;
    {
        // The probe's port is free again at the end of this block, so the connection is refused.
        FrontEnd probe;
        free_port = probe.port();
    }
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(FrontEndOpen("127.0.0.1", free_port));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(TheExchange, nullptr);
    EXPECT_EQ(LINKPORT.put_int, nullptr);
}

TEST(LinkInterface, BrokenFrontEndEndsAWaitingLoop) {
    FrontEnd fe;
    ASSERT_TRUE(FrontEndOpen("127.0.0.1", fe.port()));
    ASSERT_TRUE(fe.accept());
    fe.greet(false);
    fe.close();
    ::testing::internal::CaptureStderr();
    int loops = 0;
    // Code changes only when a whole frame was read, so it cannot end this loop; the broken link
    // must. The first waiting receive meets the closure, which makes one pass, and the bound of
    // 100 stops a loop that would spin.
    Int code = 0;
    // The closing exchange: wait for the echo, unless the link is gone.
    while (code != LINK_CLOSE && !LinkBroken(0) && loops < 100) {
        if (LinkReceive(0, true)) LinkGetInt(0, code);
        ++loops;
    }
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(LinkBroken(0));
    EXPECT_EQ(loops, 1);
    FrontEndClose();
}

TEST(LinkInterface, PaddedAndWireTextConversions) {
    char field[12];
    // A width above 0 pads or cuts to exactly that many bytes and adds no NUL, so the result is
    // read back by length. Width 0 copies the text with its NUL.
    TextToPadded(field, "ab", 10);
    EXPECT_EQ(std::string(field, 10), "ab        ");
    TextToPadded(field, "abcdefghijkl", 10);
    EXPECT_EQ(std::string(field, 10), "abcdefghij");
    TextToPadded(field, "whole", 0);
    EXPECT_STREQ(field, "whole");

    char text[16];
    struct {
        const char* field;
        int n;
        const char* text;
    } const rows[] = {
        {"ab        ", 10, "ab"},
        {"a b       ", 10, "a b"},
        {"abcdefghij", 10, "abcdefghij"},
        {"ab\0cd     ", 10, "ab"},  // a NUL ends the copy; no trimming then
        {"ab  \0     ", 10, "ab  "},
        {"with nul", 0, "with nul"},
    };
    for (const auto& r : rows) {
        PaddedToText(text, r.field, r.n);
        EXPECT_STREQ(text, r.text) << r.field;
    }
}

TEST(LinkInterface, ArgumentKinds) {
    unsigned char bytes[8] = {};
    SetIntArg(bytes, 2, 70000);  // 2 bytes keep 70000 mod 65536
    // 70000 - 65536 is 4464, which is below 32768 and so reads back positive.
    EXPECT_EQ(GetIntArg(bytes, 2), 70000 - 65536);
    SetIntArg(bytes, 4, -123456789);
    EXPECT_EQ(GetIntArg(bytes, 4), -123456789);
    // Size 0 reads the same 4-byte integer as size 4.
    EXPECT_EQ(GetIntArg(bytes, 0), -123456789);
    SetRealArg(bytes, 4, 0.1);
    // The 4-byte form rounds 0.1 to a float, and widening it again does not give the double 0.1.
    EXPECT_EQ(GetRealArg(bytes, 4), static_cast<double>(0.1f));
    SetRealArg(bytes, 8, 0.1);
    EXPECT_EQ(GetRealArg(bytes, 8), 0.1);
}

TEST(LinkInterface, ExtractBitsAndAddressWords) {
    const Int word = 9 * (1 << 24) + 2 * 65536 + 5;
    EXPECT_EQ(ExtractBits(word, 24, 7), 9);
    EXPECT_EQ(ExtractBits(word, 0, 16), 5);
    EXPECT_EQ(ExtractBits(word, 16, 8), 2);
    // -16 shifted right by 2 is -4, or 0xfffffffc; the 31-bit mask clears the top bit.
    EXPECT_EQ(ExtractBits(-16, 2, 31), 0x7ffffffc);  // arithmetic shift, then the mask
    EXPECT_EQ(ExtractBits(word, 56, 7), 9);           // shift and width are taken mod 32
    // Width 32 becomes 0, so the mask is empty and nothing is left of the word.
    EXPECT_EQ(ExtractBits(word, 0, 32), 0);

    const VarAddrFields node = SplitVarAddr(var_address(VT_VNODE, 5, 2));
    EXPECT_EQ(node.type, VT_VNODE);
    EXPECT_EQ(node.index, 5);
    EXPECT_EQ(node.index2, 2);
    // For this type the low 24 bits are one index. Split as for VT_VNODE, the same bits would give
    // 0x3456 and 0x12.
    const VarAddrFields ocn = SplitVarAddr(var_address(VT_OCN, 0x123456));
    EXPECT_EQ(ocn.type, VT_OCN);
    EXPECT_EQ(ocn.index, 0x123456);
    EXPECT_EQ(ocn.index2, 0);
}

TEST(LinkInterface, ComputerNameFillsTheFieldWithoutNul) {
    char host[256] = {};
    // One byte less than the zeroed buffer is offered, so the name ends in a NUL even when it is
    // cut.
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    const std::string name(host);
    FText<16> field;
    ComputerName(field);
    // The limit is 15 bytes although the field holds 16; a name of exactly 16 already counts as
    // too long.
    if (name.size() <= 15) {
        EXPECT_EQ(field.trimmed(), name);
    } else {
        EXPECT_EQ(field.view(), std::string(16, ' '));  // too long: unchanged
    }
    EXPECT_EQ(std::memchr(field.c.data(), 0, 16), nullptr);
}

}  // namespace
}  // namespace kesta::test
