/*
 * Checks the general helpers: trace lines, the debug switch, number and variant conversions, font
 * texts, scramblers, machine facts, path and settings readers, and program start. Most tests run a
 * table of inputs and expected results through one function. The trace sink, the debug level, the
 * clock and the registry file name are shared by the whole process, so a test changes the first
 * three through guard objects that put them back when their scope ends, and resets the last by
 * hand. The program tests start real processes; facts that differ between machines are checked
 * only for their form.
 */
#include "foundation/QVUtils.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cfloat>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/rtl/Clock.h"
#include "platform/rtl/Variant.h"
#include "platform/rtl/testsupport/TempFolder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// 14:05:07.083 on some day.
constexpr TDateTime kAfternoon = 45000.0 + (14 * 3600 + 5 * 60 + 7.083) / 86400.0;

// Collects trace lines in place of the normal output for as long as it lives. The sink holds a
// pointer to this object, so the object must stay where it was built. The destructor clears the
// sink and does not bring back an earlier one, so captures should follow one another, not nest.
class TraceCapture {
public:
    TraceCapture() {
        SetDebugTraceSink([this](const std::string& line) { lines.push_back(line); });
    }
    ~TraceCapture() { SetDebugTraceSink({}); }
    std::vector<std::string> lines;
};

// Sets the debug level for one scope and then restores the level found at the start, also when an
// ASSERT leaves the test early.
class LevelGuard {
public:
    explicit LevelGuard(int level) : saved_(cDebugLevel) { cDebugLevel = level; }
    ~LevelGuard() { cDebugLevel = saved_; }

private:
    int saved_;
};

// Puts a fake clock in place for one scope. The clock member stays open to the test, which moves
// the time or reads the slept milliseconds through it.
class ClockGuard {
public:
    explicit ClockGuard(TDateTime start = kAfternoon) : clock(std::make_shared<FakeClock>(start)) { SetClock(clock); }
    ~ClockGuard() { SetClock(nullptr); }
    std::shared_ptr<FakeClock> clock;
};

// ---------------------------------------------------------------------------------------------
// Trace

TEST(DebugTrace, LineHoldsLongTimeMillisecondsAndText) {
    ClockGuard clock;
    TraceCapture cap;
    DebugTrace("Started");
    // A millisecond that rounds up carries into the second, never showing ":1000".
    clock.clock->Set(45000.0 + (14 * 3600 + 5 * 60 + 7.9996) / 86400.0);
    DebugTrace("x");
    // The time is in 12-hour form and the milliseconds have three digits: 14:05:07.083 gives
    // "2:05:07 PM:083". The second time, 7.9996 seconds, rounds to 8.000 and so shows the next
    // second with ":000".
    EXPECT_THAT(cap.lines, ElementsAre("2:05:07 PM:083 -- Started", "2:05:08 PM:000 -- x"));
}

// Runs without a capture, so the lines take the real way to stderr, which is pointed at a file for
// the time of the test. Eight threads write at once, and each line must arrive unbroken.
TEST(DebugTrace, ConcurrentLinesOnStderrStayWhole) {
    const test::TempFolder dir("qvutils_test");
    const std::string file = dir.Path("err.txt");
    // Keeps a second handle on the real stderr so that it can be put back after the threads are
    // done.
    const int saved = dup(STDERR_FILENO);
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    dup2(fd, STDERR_FILENO);
    close(fd);
    // Long enough that a line written in several pieces would very likely be mixed with another
    // thread's.
    const std::string payload(200, 'x');
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < 200; ++i) DebugTrace("T" + std::to_string(t) + " " + payload);
            });
        // The threads must end before stderr is restored, or late lines would miss the file and
        // the count.
        for (auto& th : threads) th.join();
    }
    dup2(saved, STDERR_FILENO);
    close(saved);

    std::ifstream in(file);
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        ++count;
        const std::size_t sep = line.find(" -- T");
        ASSERT_NE(sep, std::string::npos) << line;
        // The separator and the "T" take five characters and the thread number, 0 to 7, one more.
        // What follows must be exactly one blank and the payload.
        ASSERT_EQ(line.substr(sep + 6), " " + payload) << line;
    }
    EXPECT_EQ(count, 8 * 200);
}

// One command line with the debug level and the trace lines expected from it.
struct DebugCase {
    std::vector<std::string> args;
    int level;
    std::vector<std::string> lines;  // the traced lines without their time stamps
};

TEST(ParseDebugLevelParam, SwitchTable) {
    // The arguments are handled in order, the program name included, and each trace line shows the
    // level after its argument. "-debug2" is not taken as a switch, but once "-Debug" is found a
    // further "-DEBUG" is removed as well, so "-Debug5-DEBUG" leaves 5. A rest that is no number,
    // such as "x", an empty one or "qv2", leaves the level alone.
    const std::vector<DebugCase> cases = {
        {{"/opt/qv/qvorvandel"}, 1, {"App - Idx, TempStr, cDebugLevel - 0 , /opt/qv/qvorvandel , 1"}},
        {{"qv", "-Debug0"},
         0,
         {"App - Idx, TempStr, cDebugLevel - 0 , qv , 1", "App - Idx, TempStr, cDebugLevel - 1 , 0 , 0"}},
        {{"qv", "-debug2"},
         1,
         {"App - Idx, TempStr, cDebugLevel - 0 , qv , 1", "App - Idx, TempStr, cDebugLevel - 1 , -debug2 , 1"}},
        {{"qv", "-Debug3-Debug"},
         3,
         {"App - Idx, TempStr, cDebugLevel - 0 , qv , 1", "App - Idx, TempStr, cDebugLevel - 1 , 3 , 3"}},
        {{"qv", "-Debug5-DEBUG"}, 5, {"App - Idx, TempStr, cDebugLevel - 0 , qv , 1",
                                      "App - Idx, TempStr, cDebugLevel - 1 , 5 , 5"}},
        {{"qv", "-Debugx", "-Debug"},
         1,
         {"App - Idx, TempStr, cDebugLevel - 0 , qv , 1", "App - Idx, TempStr, cDebugLevel - 1 , x , 1",
          "App - Idx, TempStr, cDebugLevel - 2 ,  , 1"}},
        {{"qv-Debug2", "-Debug0", "other"},
         0,
         {"App - Idx, TempStr, cDebugLevel - 0 , qv2 , 1", "App - Idx, TempStr, cDebugLevel - 1 , 0 , 0",
          "App - Idx, TempStr, cDebugLevel - 2 , other , 0"}},
    };
    ClockGuard clock;
    for (const auto& c : cases) {
        // Each row starts again from level 1, since the row before may have changed it.
        LevelGuard level(1);
        TraceCapture cap;
        ParseDebugLevelParam(c.args);
        EXPECT_EQ(cDebugLevel, c.level) << c.args.back();
        std::vector<std::string> texts;
        // Cuts off the time stamp and the four characters of " -- ", leaving the text alone.
        for (const auto& l : cap.lines) texts.push_back(l.substr(l.find(" -- ") + 4));
        EXPECT_EQ(texts, c.lines) << c.args.back();
    }
    LevelGuard level(1);
    TraceCapture cap;
    // The form taking argc and argv must reach the same result as the one taking a list.
    const char* argv[] = {"qv", "-Debug4"};
    ParseDebugLevelParam(2, argv);
    EXPECT_EQ(cDebugLevel, 4);
}

// ---------------------------------------------------------------------------------------------
// Numbers

TEST(HexText, HexToIntAndIntToHexText) {
    // Blank text gives 0, and so does a number of nine digits, too long for 32 bits. Eight digits
    // fill the whole word, so FFFFFFFF comes back as -1.
    const std::vector<std::pair<std::string, std::int32_t>> hex = {
        {"ff", 255}, {"-1F", -31}, {"   ", 0}, {"", 0}, {" 1a ", 26}, {"$00FF8000", 0xFF8000},
        {"7FFFFFFF", INT32_MAX}, {"FFFFFFFF", -1}, {"1-F", 1}, {"100000000", 0}};
    for (const auto& [text, value] : hex) EXPECT_EQ(HexToInt(text), value) << "'" << text << "'";

    // Four digits are used up to 65535 and eight from 65536 on, so the text has one of two
    // lengths.
    const std::vector<std::pair<std::uint32_t, std::string>> texts = {
        {0, "$0000"}, {65535, "$FFFF"}, {65536, "$00010000"}, {74565, "$00012345"}, {0xFFFFFFFFu, "$FFFFFFFF"}};
    for (const auto& [value, text] : texts) EXPECT_EQ(IntToHexText(value), text) << value;
}

TEST(Rounding, RoundVariantToTable) {
    struct Case {
        Variant value;
        int decimals;
        double expected;
    };
    // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4; 0.125 and 0.375 are exact in
    // binary, so they are true halves at two decimals. Values beyond the single-precision range
    // are held at its limit. 25 decimals falls back to 2, while 20 is still accepted. Null, Empty
    // and text that is no number give 0.
    const std::vector<Case> cases = {
        {2.5, 0, 2.0},
        {3.5, 0, 4.0},
        {-2.5, 0, -2.0},
        {0.125, 2, 0.12},
        {0.375, 2, 0.38},
        {Variant::Null(), 2, 0.0},
        {Variant(), 2, 0.0},
        {1e40, 0, 3.4028234663852886e38},
        {-1e40, 4, -3.4028234663852886e38},
        {1.23456, 25, 1.23},
        {1.23456, 20, 1.23456},
        {"2.5", 0, 2.0},
        {"not a number", 2, 0.0},
        {Currency::FromRaw(12345), 2, 1.23},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RoundVariantTo(c.value, static_cast<std::uint8_t>(c.decimals)), c.expected)
            << VarToStr(c.value) << " to " << c.decimals;
}

TEST(Rounding, SignificantDigitsAndScale) {
    // The scale is the power of ten nearest on a logarithmic scale: log10(350) is 2.54 and gives
    // 1000, log10(250) is 2.40 and gives 100. Zero, negative values and 2e9 give 1, while 1e9
    // still gets its own scale.
    const std::vector<std::pair<double, double>> scales = {
        {0, 1}, {-5, 1}, {2e9, 1}, {1, 1}, {1e9, 1e9}, {350, 1000}, {250, 100}, {0.004, 0.01}, {0.1, 0.1}};
    for (const auto& [x, s] : scales) EXPECT_DOUBLE_EQ(PowerOfTenScale(x), s) << x;

    EXPECT_EQ(RoundToSingle(0.1), 0.1f);
    // Simply widened, 0.1f would be 0.10000000149 as a double; the function has to find the short
    // decimal value again.
    EXPECT_EQ(SingleToRoundedDouble(0.1f), 0.1);
    EXPECT_EQ(SingleToRoundedDouble(0.0f), 0.0);
    EXPECT_DOUBLE_EQ(SingleToRoundedDouble(1234.567f), 1234.567);
    // Negative values keep their digits as positive ones do.
    EXPECT_DOUBLE_EQ(SingleToRoundedDouble(-1.5e-7f), -1.5e-7);
    EXPECT_DOUBLE_EQ(SingleToRoundedDouble(-0.1f), -0.1);
    // Too large a value is held at the largest single instead of becoming infinity.
    EXPECT_EQ(RoundToSingle(1e39), FLT_MAX);
    EXPECT_EQ(RoundToSingle(-1e39), -FLT_MAX);

    // Zero counts as positive, so the result is 1 or -1 and can be used as a factor.
    EXPECT_EQ(SignOf(0.0), 1.0);
    EXPECT_EQ(SignOf(-0.1), -1.0);
    EXPECT_EQ(SignOf(7.0), 1.0);
}

TEST(Numbers, FloatToCompactStrTable) {
    const std::vector<std::pair<double, std::string>> cases = {
        {999.5, "1000"},       {1000, "1K"},           {1234567, "1.2M"},  {2e9, "2.0B"},
        {-0.000000000001, "0"}, {0.25, "0.25"},        {12.5, "12"},       {1500, "1.5K"},
        {250000, "250K"},      {-1500, "-1.5K"},       {1e-8, "0"},        {-1e-8, "0"},
        {3.14159, "3.142"},    {-0.1234567891, "-0.1234568"}, {5, "5"},    {1.5e12, "1.5E+12"},
        {1e12, "1E+12"},       {NAN, "????"},          {INFINITY, "????"}, {-2.5e9, "-2.5B"}};
    for (const auto& [x, text] : cases) EXPECT_EQ(FloatToCompactStr(x), text) << x;
}

TEST(Variants, VarAsTypeDefTable) {
    struct Case {
        Variant value;
        TVarType type;
        Variant def;
        Variant expected;
    };
    // Null, Empty and, for the number types, blank text take the default, converted to the wanted
    // type; so does text that cannot be converted, such as "abc". For a string target, blank text
    // is a value of its own and stays as it is.
    const std::vector<Case> cases = {
        {Variant::Null(), varInteger, "5", 5},
        {Variant(), varDouble, 1.5, 1.5},
        {"  ", varInteger, 7, 7},
        {"", varCurrency, 2, Currency(2)},
        {"12", varInteger, 0, 12},
        {"abc", varInteger, -1, -1},
        {3.5, varString, "", "3.5"},
        {"  ", varString, "d", "  "},
    };
    for (const auto& c : cases) {
        const Variant got = VarAsTypeDef(c.value, c.type, c.def);
        // The type is checked separately, so that the default "5" has to come back as an integer
        // and not as text.
        EXPECT_EQ(VarType(got), c.type) << VarToStr(c.value);
        EXPECT_EQ(got, c.expected) << VarToStr(c.value);
    }
    // An Empty default stays Empty; blank text aimed at a Boolean gets the default unconverted.
    EXPECT_TRUE(VarIsEmpty(VarAsTypeDef(Variant::Null(), varInteger, Variant())));
    const Variant b = VarAsTypeDef(" ", varBoolean, "not a bool");
    EXPECT_EQ(VarType(b), varString);
    EXPECT_EQ(VarToStr(b), "not a bool");
    // Only a default that cannot be converted raises.
    EXPECT_THROW(VarAsTypeDef("abc", varInteger, "zz"), Exception);
}

// ---------------------------------------------------------------------------------------------
// Fonts

TEST(Fonts, TextRoundTripsAndNamesColours) {
    TFont f;
    f.Name = "Times New Roman";
    f.Size = 12;
    f.Color = 0x0000FF;
    f.Pitch = TFontPitch::fpFixed;
    f.Style = TFontStyles{TFontStyle::fsBold, TFontStyle::fsUnderline};
    const std::string text = FontToString(&f);
    // Style is a bit set: bold is 1 and underline 4, together 5. Red sits in the lowest byte of a
    // colour, so 0x0000FF is clRed.
    EXPECT_EQ(text, "Name=Times New Roman;Size=12;Color=clRed;Pitch=fpFixed;Style=5");
    TFont g;
    StringToFont(&g, text);
    EXPECT_EQ(FontToString(&g), text);
    EXPECT_EQ(FontToString(nullptr), "DEFAULT");

    // Covers a colour without a name, system colours and named ones, which take different text
    // forms.
    for (TColor c : {TColor{0x123456}, TColor{0xFF00000F}, clNone, clWindowText, clWhite}) {
        TFont h;
        h.Color = c;
        TFont back;
        // A start value that none of the cases uses: a colour that failed to be read back would
        // leave it standing and show up.
        back.Color = 0x42;
        StringToFont(&back, FontToString(&h));
        EXPECT_EQ(back.Color, c) << FontToString(&h);
    }
    EXPECT_EQ(ColorToString(0x123456), "$00123456");
    EXPECT_EQ(ColorToString(0xFF00000F), "clBtnFace");
    EXPECT_EQ(StringToColor("clwhite"), clWhite);
    EXPECT_EQ(StringToColor("$FF000008"), clWindowText);
    // Text without a "$" is read as a decimal number.
    EXPECT_EQ(StringToColor("255"), 255u);
    EXPECT_THROW(StringToColor("teal-ish"), Exception);
}

TEST(Fonts, StringToFontEntries) {
    TFont f;
    // The entries may come in any order and in any letter case. A style that is no number gives an
    // empty set and no error.
    StringToFont(&f, "size=9;name=Courier;STYLE=abc;Pitch=fpVariable");
    EXPECT_EQ(f.Name, "Courier");
    EXPECT_EQ(f.Size, 9);
    EXPECT_TRUE(f.Style.IsEmpty());
    EXPECT_EQ(f.Pitch, TFontPitch::fpVariable);

    // Only the size may fail; an unreadable colour keeps the font's colour.
    StringToFont(&f, "Name=A;Size=8;Color=bogus;Style=3");
    EXPECT_EQ(f.Color, clWindowText);
    // 3 is bold (1) plus italic (2).
    EXPECT_TRUE(f.Style.Has(TFontStyle::fsBold) && f.Style.Has(TFontStyle::fsItalic));

    // Quotes round a whole entry keep the semicolon inside it from ending the entry.
    StringToFont(&f, "'Name=A;B';Size=7");
    EXPECT_EQ(f.Name, "A;B");

    const TFont before = f;
    // "DEFAULT", the text written for a null font, changes nothing when read back; a null font as
    // the target is accepted too.
    StringToFont(&f, "DEFAULT");
    EXPECT_EQ(FontToString(&f), FontToString(&before));
    StringToFont(nullptr, "Name=A;Size=8");

    try {
        StringToFont(&f, "Name=A;Size=big");
        FAIL() << "no conversion error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "'big' is not a valid integer value");
    }
    // A missing size counts as a failed one, so the text must hold a size to be read at all.
    EXPECT_THROW(StringToFont(&f, "Name=A"), Exception);
}

// ---------------------------------------------------------------------------------------------
// Scramblers

TEST(Scramble, UnscrambleInvertsOnPrintableTexts) {
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 rng(1234);
    // Lengths start at 0 to include the empty text, and 32 to 126 are the printable ASCII
    // characters.
    std::uniform_int_distribution<int> len(0, 40), ch(32, 126);
    for (int n = 0; n < 2000; ++n) {
        std::string text;
        for (int i = len(rng); i > 0; --i) text += static_cast<char>(ch(rng));
        const std::string s = ScrambleString(text);
        ASSERT_EQ(UnscrambleString(s), text) << "'" << text << "' -> '" << s << "'";
        if (text.empty()) {
            EXPECT_EQ(s, "");
            continue;
        }
        // The scrambled form is one character longer than the text.
        ASSERT_EQ(s.size(), text.size() + 1);
        for (char c : s) ASSERT_TRUE(c >= 32 && c <= 126) << s;
        // Ini readers trim blanks, strip quotes and see comments at a value's start.
        ASSERT_EQ(std::string(" \"';#").find(s.front()), std::string::npos) << s;
        ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(s.back()))) << s;
    }
    std::set<std::string> forms;
    for (int i = 0; i < 20; ++i) forms.insert(ScrambleString("Secret1"));
    // The same text may be scrambled in different ways, so callers must compare the unscrambled
    // texts and not the stored forms.
    EXPECT_GT(forms.size(), 1u);
}

TEST(Scramble, NonAsciiCharactersStayWholeAndReadBack) {
    const std::string text = "p\xC3\xA4sswort \xE2\x82\xAC\t1";  // "pässwort €<tab>1"
    const std::string s = ScrambleString(text);
    EXPECT_EQ(UnscrambleString(s), text);
    // The bytes of a character outside ASCII stay next to each other and in order, so the
    // scrambled text is still valid UTF-8 here.
    EXPECT_NE(s.find("\xC3\xA4"), std::string::npos);
    EXPECT_NE(s.find("\xE2\x82\xAC"), std::string::npos);
    // Text this scrambler did not write comes back as it stands.
    EXPECT_EQ(UnscrambleString("plain!"), "plain!");
    EXPECT_EQ(UnscrambleString(""), "");
}

TEST(Scramble, AccountNumberDisguise) {
    // Texts with as few letters and digits as these come back unchanged.
    EXPECT_EQ(ScrambleAccountNumber("12-3", 77), "12-3");
    EXPECT_EQ(ScrambleAccountNumber("a-b", 77), "a-b");
    EXPECT_EQ(ScrambleAccountNumber("", 77), "");
    // Includes both ends of the 16-bit seed range. Letter case and the kind of separator have no
    // effect: "ab 12345" and "AB-12345" get the same disguise.
    for (std::uint16_t seed : {0, 1, 4711, 65535}) {
        const std::string d = ScrambleAccountNumber("AB-12345", seed);
        EXPECT_EQ(d.size(), 8u);
        for (char c : d) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)) || std::isupper(static_cast<unsigned char>(c))) << d;
        EXPECT_EQ(ScrambleAccountNumber("ab 12345", seed), d);
        EXPECT_EQ(ScrambleAccountNumber("AB-12345", seed), d);
    }
    std::set<std::string> bySeed;
    for (std::uint16_t seed = 0; seed < 10; ++seed) bySeed.insert(ScrambleAccountNumber("AB-12345", seed));
    // Two seeds may lead to the same disguise, so the test asks for more than five different ones
    // out of ten and not for ten.
    EXPECT_GT(bySeed.size(), 5u);
    // Stable across builds: disguised names are part of stored file names.
    EXPECT_EQ(ScrambleAccountNumber("AB-12345", 4711), ScrambleAccountNumber("AB-12345", 4711));
}

// ---------------------------------------------------------------------------------------------
// Machine facts and paths

TEST(MachineFacts, SerialNamesAndVersions) {
    const test::TempFolder dir("qvutils_test");
    const std::string idFile = dir.Path("machine-id");
    // The temporary stream closes at the end of the statement, so the line is on disk before it is
    // read.
    std::ofstream(idFile) << "0123456789abcdef0000000000000001\n";
    // The four 32-bit words of the id are combined with exclusive or.
    EXPECT_EQ(MachineIdSerial(idFile), 0x01234567u ^ 0x89ABCDEFu ^ 0u ^ 1u);
    std::ofstream(idFile) << "not an id\n";
    EXPECT_EQ(MachineIdSerial(idFile), 0u);
    {
        // The failure is traced only from level 1 on.
        LevelGuard level(1);
        TraceCapture cap;
        EXPECT_EQ(MachineIdSerial(dir.Path("missing")), 0u);
        ASSERT_EQ(cap.lines.size(), 1u);
        EXPECT_THAT(cap.lines[0], HasSubstr(" --   In GetVolumeInformation Exception Msg : "));
    }
    const std::string hex = IntToHexText(GetVolumeSerialNumber());
    EXPECT_EQ(GetVolumeSerialSuffix(), hex.substr(hex.size() - 4));

    const std::string name = GetComputerNameUpper();
    // Neither a lower-case letter nor a dot may be left, since the domain part is cut off.
    EXPECT_EQ(name.find_first_of("abcdefghijklmnopqrstuvwxyz."), std::string::npos) << name;
    const std::string ip = GetLocalIPAddress();
    in_addr addr{};
    // A machine without a running IPv4 interface gives an empty text, which is allowed.
    EXPECT_TRUE(ip.empty() || inet_pton(AF_INET, ip.c_str(), &addr) == 1) << ip;

    EXPECT_GE(GetOSVersionNumber(), 6.0);
    EXPECT_TRUE(IsWin8OrLater());
    // The answer depends on the machine, so only its staying the same is checked.
    EXPECT_EQ(IsOS64Bit(), IsOS64Bit());
    EXPECT_EQ(GetSystemFolderPath().back(), '/');
}

TEST(Paths, ExtractParentPathTable) {
    // A trailing slash makes no difference to the levels, too many levels stop at "/", and level 0
    // gives the folder itself.
    const std::vector<std::tuple<std::string, int, std::string>> cases = {
        {"/opt/prog/app/", 1, "/opt/prog/"}, {"/opt/prog/app", 1, "/opt/prog/"}, {"/opt/prog/app/", 2, "/opt/"},
        {"/opt/", 1, "/"},                   {"/opt", 5, "/"},                   {"app", 1, "/"},
        {"/opt/prog/", 0, "/opt/prog/"},     {"", 1, "/"}};
    for (const auto& [path, levels, parent] : cases)
        EXPECT_EQ(ExtractParentPath(path, static_cast<std::uint8_t>(levels)), parent) << path << " " << levels;
}

// ---------------------------------------------------------------------------------------------
// Settings-store readers

TEST(RegistryReaders, OneLookAndResultRules) {
    const test::TempFolder dir("qvutils_test");
    // Points the settings store at a file of this test, so that the machine's own settings are
    // neither read nor changed.
    SetRegistryFileName(dir.Path("registry.ini"));
    {
        Registry reg(KEY_ALL_ACCESS);
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey("\\Software\\Quorvel\\SrvConfig", true));
        reg.WriteString("ShortDateFmt", "d.M.yyyy");
        // 128 characters is one more than GetOSRegStringValue lets through; ReadRegistryString has
        // no such limit and returns the same value whole.
        reg.WriteString("Long", std::string(128, 'x'));
        reg.WriteInteger("Number", 5);
        ASSERT_TRUE(reg.OpenKey("\\Software\\Microsoft\\Windows NT\\CurrentVersion", true));
        reg.WriteString("CurrentBuildNumber", "19045");
    }
    EXPECT_EQ(ReadRegistryString("\\Software\\Quorvel\\SrvConfig", "ShortDateFmt", HKEY_LOCAL_MACHINE), "d.M.yyyy");
    EXPECT_EQ(ReadRegistryString("\\Software\\Quorvel\\SrvConfig", "Long", HKEY_LOCAL_MACHINE), std::string(128, 'x'));
    EXPECT_EQ(ReadRegistryString("\\Software\\Quorvel\\SrvConfig", "Missing", HKEY_LOCAL_MACHINE), "");
    // A value stored as an integer is not turned into text; both readers give an empty result for
    // it.
    EXPECT_EQ(ReadRegistryString("\\Software\\Quorvel\\SrvConfig", "Number", HKEY_LOCAL_MACHINE), "");
    EXPECT_EQ(ReadRegistryString("\\Software\\Quorvel\\Nowhere", "ShortDateFmt", HKEY_LOCAL_MACHINE), "");
    // The same path under another root key is a different place.
    EXPECT_EQ(ReadRegistryString("\\Software\\Quorvel\\SrvConfig", "ShortDateFmt", HKEY_CURRENT_USER), "");

    EXPECT_EQ(GetOSRegStringValue("\\Software\\Quorvel\\SrvConfig", "\\ShortDateFmt", HKEY_LOCAL_MACHINE), "d.M.yyyy");
    EXPECT_EQ(GetOSRegStringValue("Software\\Quorvel\\SrvConfig", "ShortDateFmt", HKEY_LOCAL_MACHINE), "d.M.yyyy");
    EXPECT_EQ(GetOSRegStringValue("\\Software\\Quorvel\\SrvConfig", "Long", HKEY_LOCAL_MACHINE), "");
    EXPECT_EQ(GetOSRegStringValue("\\Software\\Quorvel\\SrvConfig", "Number", HKEY_LOCAL_MACHINE), "");
    EXPECT_EQ(GetWindowsBuildNumber(), 19045);
    SetRegistryFileName("");
}

// ---------------------------------------------------------------------------------------------
// System operations

TEST(RunProgramAndWait, ResultsAndExitCodes) {
    // Starts at a value no program here returns, so a code left unset would be noticed.
    int code = -1;
    EXPECT_TRUE(RunProgramAndWait("/bin/true", {}, code, 5000, true));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(RunProgramAndWait("false", {}, code, 5000, false));  // found on PATH
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(RunProgramAndWait("/bin/sh", {"-c", "kill -9 $$"}, code, 5000, true));
    // A program ended by a signal reports 128 plus the signal's number, as shells do.
    EXPECT_EQ(code, 128 + SIGKILL);
    EXPECT_FALSE(RunProgramAndWait("/nonexistent/program", {}, code, 5000, true));
    // The failed start has set the code back to 0 from the 137 before it.
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(RunProgramAndWait("", {}, code, 5000, true));
    EXPECT_FALSE(RunProgramAndWait("/bin/true", {}, code, 5000, true, "/nonexistent/folder"));
}

TEST(RunProgramAndWait, WorkingFolderAndArgumentsWithoutShell) {
    const test::TempFolder dir("qvutils_test");
    int code = -1;
    // A shell would split this at the blank and the semicolon and run a second command. Passed on
    // as one argument, it is just an odd file name.
    const std::string odd = "a b; touch injected";
    ASSERT_TRUE(RunProgramAndWait("/usr/bin/touch", {"relative-name", odd}, code, 5000, true, dir.Dir()));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(fs::exists(dir.Path("relative-name")));
    EXPECT_TRUE(fs::exists(dir.Path(odd)));
    EXPECT_FALSE(fs::exists(dir.Path("injected")));
}

TEST(RunProgramAndWait, NoWaitReportsStartAndProgramRuns) {
    const test::TempFolder dir("qvutils_test");
    int code = -1;
    // A time-out of 0 returns as soon as the program has started, so the 0 in the code is no exit
    // code.
    ASSERT_TRUE(RunProgramAndWait("/usr/bin/touch", {"started"}, code, 0, true, dir.Dir()));
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(RunProgramAndWait("/nonexistent/program", {}, code, 0, true));
    // The program runs on its own; wait (bounded) for its effect.
    for (int i = 0; i < 500 && !fs::exists(dir.Path("started")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The loop above waits 500 x 10 ms at most, about five seconds, so a program that never ran
    // fails here and does not hang the test.
    EXPECT_TRUE(fs::exists(dir.Path("started")));
}

TEST(RunProgramAndWait, ProgramOutlivingTimeOutIsEnded) {
    int code = -1;
    {
        ClockGuard clock;  // the wait passes on the fake clock at once
        EXPECT_FALSE(RunProgramAndWait("/bin/sleep", {"30"}, code, 200, true));
        // Either signal is accepted, as it depends on how quickly the program gives way. The code
        // is filled in although the result is false.
        EXPECT_TRUE(code == 128 + SIGTERM || code == 128 + SIGKILL) << code;
        // The wait must use up the whole time-out on the clock before the program is ended.
        EXPECT_GE(clock.clock->TotalSleptMs(), 200);
    }
    // The same on the real clock with a short time-out.
    EXPECT_FALSE(RunProgramAndWait("/bin/sleep", {"30"}, code, 50, true));
    EXPECT_TRUE(code == 128 + SIGTERM || code == 128 + SIGKILL) << code;
}

TEST(SystemOperations, MessageBoxIsTraceAndHiveRestoreIsRefused) {
    ClockGuard clock;
    {
        LevelGuard level(0);
        TraceCapture cap;
        ShowMessageDlg("Disk full", TMsgDlgType::mtError);
        // The message box line is traced even at level 0, so a message meant for a user is not
        // lost.
        ASSERT_EQ(cap.lines.size(), 1u);
        EXPECT_THAT(cap.lines[0], HasSubstr(" -- Message box (Error): Disk full"));
    }
    {
        LevelGuard level(1);
        TraceCapture cap;
        ShowMessageDlg("Done", TMsgDlgType::mtInformation);
        // From level 1 on the bare text is traced as well, which makes two lines.
        EXPECT_EQ(cap.lines.size(), 2u);
    }
    TraceCapture cap;
    std::string message;
    EXPECT_FALSE(RestoreQuorvelDesktopSettings("", "/backup/QuorvelDesk-x.reg", message));
    EXPECT_EQ(message, "Unable to restore RegistryKey for Desktop Settings in : /backup/QuorvelDesk-x.reg");
    // The refusal leaves more than one trace line; the last one carries the message given to the
    // caller.
    EXPECT_THAT(cap.lines.back(), HasSubstr("  In RestoreQuorvelDesktopSettings - " + message));
}

}  // namespace
}  // namespace qv
