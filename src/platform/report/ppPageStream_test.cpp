/*
 * Checks that a page survives being written to bytes and read back, and that bytes which are no
 * whole page are refused with EArchiveFormatError. Most tests write a page with WritePageObject,
 * inspect or alter the bytes, and compare what ReadPageObject makes of them with the expected
 * page. The shared sample page and the byte-level renumbering come from the archive test support.
 * Some tests pin the exact byte layout on which renumbering in place depends, so a change of
 * format shows up here first.
 */
#include "platform/report/ppPageStream.h"

#include <gtest/gtest.h>

#include "platform/report/testsupport/ArchiveTestSupport.h"

namespace qv {
namespace {

TEST(PageStream, EveryFieldOfThePageAndItsCommandsRoundTrips) {
    const TppPage page = test::PageOfEveryKind();
    std::string bytes;
    WritePageObject(page, bytes);
    ASSERT_EQ(bytes.substr(0, 4), "TPF0");
    test::ExpectSamePage(ReadPageObject(bytes), page);

    // A new command keeps its defaults; a page of them reads back the same.
    TppPage plain;
    plain.DrawCommands.resize(3);
    // A fresh string is needed: WritePageObject appends, so reusing the first one would leave two
    // objects where the reader accepts exactly one.
    std::string small;
    WritePageObject(plain, small);
    test::ExpectSamePage(ReadPageObject(small), plain);
    EXPECT_LT(small.size(), 200u) << "defaults are not written";
}

TEST(PageStream, APageNumberTextEndsWithItsTextAndKind) {
    TppDrawCommand cmd;
    cmd.Text = "Page 1 of 1";
    cmd.Width = 2;
    cmd.SystemVarType = vtPageSetDesc;
    TppPage page;
    page.DrawCommands = {cmd};
    std::string bytes;
    WritePageObject(page, bytes);
    // Then the zero bytes ending the properties, the command and the page.
    const std::string tail("\x04Text\x06\x0bPage 1 of 1\x07VarType\x07\x0dvtPageSetDesc\0\0\0", 44);
    // Checked first because the subtraction on the next line would wrap around if the output were
    // shorter than the tail.
    ASSERT_GE(bytes.size(), tail.size());
    EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail);
}

TEST(PageStream, OnlyThePageNumberKindsHoldTheLettersVtpage) {
    const TppPage page = test::PageOfEveryKind();
    int kinds = 0;
    for (const TppDrawCommand& c : page.DrawCommands) kinds += c.SystemVarType ? 1 : 0;
    // Guards against an empty check: with no page-number command in the sample, the two counts
    // could agree at zero.
    ASSERT_GT(kinds, 0);
    std::string bytes;
    WritePageObject(page, bytes);
    EXPECT_EQ(test::CountVtPage(bytes), kinds);
}

TEST(PageStream, RenumberingByTheByteRuleStillReads) {
    // The page of a one-page report becomes page 12 of 20: the text grows from 11 to 13 bytes.
    TppPage page = test::PageOfEveryKind();
    std::string bytes;
    WritePageObject(page, bytes);
    // Only the bytes are changed here, without going through the writer, so this holds the reader
    // to the rule that a text and its length byte may be swapped alone.
    const std::string renumbered = test::RenumberPageBytes(bytes, 12, 20);
    ASSERT_EQ(renumbered.size(), bytes.size() + 2 * 2);  // both page-number texts of the page grow
    const TppPage read = ReadPageObject(renumbered);
    for (std::size_t i = 0; i < page.DrawCommands.size(); ++i) {
        const TppDrawCommand& c = read.DrawCommands[i];
        if (!c.SystemVarType) continue;
        EXPECT_EQ(c.Text, *c.SystemVarType == vtPageSetDesc ? "Page 12 of 20" : "12 of 20");
        EXPECT_EQ(c.Lines, std::vector<std::string>{c.Text}) << "lines follow the new text";
        // The new texts and lines are copied into the expected page, so the final comparison
        // proves that renumbering altered nothing else.
        page.DrawCommands[i].Text = c.Text;
        page.DrawCommands[i].Lines = c.Lines;
    }
    test::ExpectSamePage(read, page);
}

TEST(PageStream, APageNumberTextTooLongForAShortStringIsKeptWhole) {
    TppDrawCommand cmd;
    // A short string has one length byte and so holds at most 255 characters; 300 forces the other
    // form.
    cmd.Text = std::string(300, 'x');
    cmd.Lines = {cmd.Text};
    cmd.SystemVarType = vtPageNo;
    TppPage page;
    page.DrawCommands = {cmd};
    std::string bytes;
    WritePageObject(page, bytes);
    const TppPage read = ReadPageObject(bytes);
    EXPECT_EQ(read.DrawCommands.at(0).Text, cmd.Text);
    EXPECT_EQ(read.DrawCommands.at(0).Lines, cmd.Lines);
    EXPECT_FALSE(read.DrawCommands.at(0).SystemVarType) << "not renumbered: no longer a page-number text";
}

TEST(PageStream, EveryCutAndEveryBrokenByteFailsCleanly) {
    std::string bytes;
    WritePageObject(test::PageOfEveryKind(), bytes);
    // Each proper prefix is tried, from the empty one to the one lacking only the last byte, so no
    // cut may pass for a whole page.
    for (std::size_t n = 0; n < bytes.size(); ++n)
        EXPECT_THROW(ReadPageObject(std::string_view(bytes).substr(0, n)), EArchiveFormatError) << n;
    EXPECT_THROW(ReadPageObject(bytes + "x"), EArchiveFormatError);
    // A changed byte either still reads or is refused; nothing else may happen.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Each byte is replaced in turn by these five values on a new copy, so the faults do not
        // add up. Any exception other than EArchiveFormatError escapes the catch and fails the
        // test.
        for (std::uint8_t v : {0x00, 0x06, 0x0C, 0x7F, 0xFF}) {
            std::string broken = bytes;
            broken[i] = static_cast<char>(v);
            try {
                (void)ReadPageObject(broken);
            } catch (const EArchiveFormatError&) {
            }
        }
    }
    for (const std::string& foreign : {std::string("TPF0"), std::string("TPF1\x07TppPage\x00\x00\x00", 13),
                                       std::string("TPF0\x07TppBand\x00\x00\x00", 13)}) {
        EXPECT_THROW(ReadPageObject(foreign), EArchiveFormatError);
    }
}

// Each case changes one value of a one-command page. The pairs show that the bounds are inclusive:
// a left of -1000 is read while a top of -1001 is refused, and a paper height of 200 is read while
// 201 is refused.
TEST(PageStream, MeasuresBeyondAnyPageAreRefused) {
    struct Case {
        const char* what;
        void (*change)(TppPage&);
        const char* error;  // empty: still read
    };
    const Case cases[] = {
        {"a far left", [](TppPage& p) { p.DrawCommands[0].Left = 1e17f; }, "a measure out of range"},
        {"a far negative top", [](TppPage& p) { p.DrawCommands[0].Top = -1001; }, "a measure out of range"},
        {"a huge width", [](TppPage& p) { p.DrawCommands[0].Width = 1e9f; }, "a measure out of range"},
        {"a huge clip", [](TppPage& p) { p.DrawCommands[0].Clip = {0, 0, 1e6f, 1}; }, "a measure out of range"},
        {"a measure at the bound", [](TppPage& p) { p.DrawCommands[0].Left = -1000; }, ""},
        {"a huge paper", [](TppPage& p) { p.PaperWidth = 300; }, "a paper size out of range"},
        {"a long paper", [](TppPage& p) { p.PaperHeight = 201; }, "a paper size out of range"},
        {"a paper at the bound", [](TppPage& p) { p.PaperHeight = 200; }, ""},
        {"a huge font", [](TppPage& p) { p.DrawCommands[0].Font.Size = 1e30f; }, "a font size out of range"},
        {"a font at the bound", [](TppPage& p) { p.DrawCommands[0].Font.Size = 1638; }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TppPage page;
        page.DrawCommands.resize(1);
        page.DrawCommands[0].Kind = dkShape;
        c.change(page);
        std::string bytes;
        // Writing stands outside the try, so an exception from it fails the test: the ranges are
        // to be enforced on reading.
        WritePageObject(page, bytes);
        if (*c.error == '\0') {
            test::ExpectSamePage(ReadPageObject(bytes), page);
            continue;
        }
        try {
            ReadPageObject(bytes);
            // Reached only if the bad measure was accepted; it records the failure and lets the
            // remaining cases run.
            ADD_FAILURE() << "read";
        } catch (const EArchiveFormatError& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
}

TEST(PageStream, ErrorsSayWhatAndWhere) {
    std::string bytes;
    WritePageObject(test::PageOfEveryKind(), bytes);
    try {
        // Thirty bytes end inside the object, so the reader has to name the place where it ran
        // out.
        ReadPageObject(bytes.substr(0, 30));
        FAIL();
    } catch (const EArchiveFormatError& e) {
        EXPECT_NE(std::string(e.what()).find("at byte"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace qv
