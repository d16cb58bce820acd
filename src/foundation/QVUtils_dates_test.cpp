/*
 * Checks the date, time and number text conversions, the program's date format and the
 * protected-value reader through their public calls. The fixture gives each test its own settings
 * store, a clock standing at 1 June 2024 and a list of caught traces. A test that changes the
 * locale or a stored value writes it to the store and then triggers a reload, because the
 * formatting calls work from settings already held by the process. The closing tests feed damaged
 * texts and impossible dates to the same functions and mostly ask that they return or raise
 * qv::Exception.
 */
#include "foundation/QVUtils_dates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <random>

#include "foundation/ProtectedValue.h"
#include "foundation/QVUtils.h"
#include "foundation/ShortDateFormat.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Day 5 and month 3 are different single digits, so swapped fields and lost leading zeros both
// show in the expected texts.
const TDateTime k5Mar2024 = EncodeDate(2024, 3, 5);  // a Tuesday, serial 45356

// A settings store in a temporary folder, a fake clock, and traces caught; the user locale and the
// program's date format start as en-US and "System".
class DatesTest : public ::testing::Test {
protected:
    // The order matters: the store must be in place before LoadUserLocale reads it, otherwise the
    // locale would come from whatever store was set before.
    void SetUp() override {
        // mkdtemp writes the folder name over the X characters, so the template has to be a
        // writable array and not a pointer to a literal.
        char tmpl[] = "/tmp/qv_dates_XXXXXX";
        dir_ = mkdtemp(tmpl);
        SetRegistryFileName(dir_ + "/registry.ini");
        // Noon on 1 June 2024 fixes "this year", on which the two-digit year window depends.
        clock_ = std::make_shared<FakeClock>(EncodeDateTime(2024, 6, 1, 12, 0, 0, 0));
        SetClock(clock_);
        // The sink holds this fixture's address, which is why TearDown must take it out before the
        // object dies.
        SetDebugTraceSink([this](const std::string& line) { traces_.push_back(line); });
        LoadUserLocale();
        SetQVShortDateFmt("System");
    }
    // Undoes the process-wide state that SetUp and the tests changed. The folder goes first and
    // the store name is reset after the reload, so LoadUserLocale still looks at the removed file
    // and finds no locale name.
    void TearDown() override {
        fs::remove_all(dir_);
        LoadUserLocale();  // the store is gone: back to en-US
        SetQVShortDateFmt("");
        SetRegistryFileName("");
        SetDebugTraceSink(nullptr);
        SetClock(nullptr);
    }
    // Writing alone changes nothing in the running settings; LoadUserLocale or LoadQVShortDateFmt
    // has to follow. A failed ASSERT_TRUE leaves only this helper, and the calling test goes on.
    void SetServerValue(std::string_view name, std::string_view value) {
        Registry reg(KEY_ALL_ACCESS);
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey("\\Software\\Quorvel\\SrvConfig", true));
        reg.WriteString(name, value);
    }
    void UseLocale(std::string_view name) {
        SetServerValue("Locale", name);
        LoadUserLocale();
    }
    std::string dir_;
    std::shared_ptr<FakeClock> clock_;
    // Lines in the order they were traced; StrToFmtDateTracesEveryCallAtAnyLevel relies on that
    // order.
    std::vector<std::string> traces_;
};

// ---- formats and choices

TEST_F(DatesTest, UserDateFollowsTheProgramFormat) {
    SetQVShortDateFmt("dd/MM/yyyy");
    EXPECT_EQ(FormatUserDate(k5Mar2024), "05/03/2024");
    // The words for the system format match in either case, and a blank text counts as one of
    // them.
    for (const char* system : {"System", "SYSTEM", "velmark_config", "", "   "}) {
        SetQVShortDateFmt(system);
        EXPECT_EQ(FormatUserDate(k5Mar2024), "03/05/2024") << system;
    }
    UseLocale("en-GB");
    SetQVShortDateFmt("System");
    EXPECT_EQ(FormatUserDate(k5Mar2024), "05/03/2024");
    SetQVShortDateFmt("yyyy");  // a format that drops the day still shows something
    EXPECT_EQ(FormatUserDate(k5Mar2024), "2024");
    SetQVShortDateFmt("System");
    EXPECT_EQ(SerialTextToUserDate("45356"), "05/03/2024");
    // "x" is no integer, so serial 0 is shown, which is 30 December 1899, day zero of TDateTime.
    EXPECT_EQ(SerialTextToUserDate("x"), "30/12/1899");
}

TEST_F(DatesTest, SystemShortDateFormatWidensSingleLetters) {
    // This local hides the file system alias fs for the rest of the test.
    FormatSettings fs;
    EXPECT_EQ(GetSystemShortDateFormat(fs, 0), "MM/dd/yyyy");
    EXPECT_EQ(fs.ShortDateFormat, "MM/dd/yyyy");
    EXPECT_EQ(GetSystemShortDateFormat(fs, 2), "MM/dd/yy");
    UseLocale("de-DE");
    EXPECT_EQ(GetSystemShortDateFormat(fs, 0), "dd.MM.yyyy");
    // The call fills the whole settings object from the locale, so the German decimal comma
    // arrives together with the date format.
    EXPECT_EQ(fs.DecimalSeparator, ',');

    EXPECT_EQ(NormalizeDateFormat("M/d/yyyy"), "MM/dd/yyyy");
    EXPECT_EQ(NormalizeDateFormat("d-M-yyyy"), "dd-MM-yyyy");
    // The text is lower-cased first. Here "dd" and "mm" are both present, so nothing is widened
    // and the month stays in small letters, while "M/d/yyyy" lacks "mm" and gets a capital "MM"
    // back.
    EXPECT_EQ(NormalizeDateFormat("dd/MM/yyyy"), "dd/mm/yyyy");
    // With mixed separators the first one in the text wins.
    EXPECT_EQ(DateSeparatorOf("yyyy-MM.dd"), '-');
    EXPECT_EQ(DateSeparatorOf("yyyyMMdd"), '\0');
    EXPECT_EQ(DateFormatToEditMask("dd/MM/yyyy"), "99/99/9999");
}

TEST_F(DatesTest, InitFormatSettingsTakesFormatAndSeparators) {
    // 'x' is no accepted thousand separator, so the counterpart of the decimal comma is used, a
    // point.
    FormatSettings fs = InitFormatSettings("yyyy-MM-dd", ',', 'x');
    EXPECT_EQ(fs.ShortDateFormat, "yyyy-MM-dd");
    EXPECT_EQ(fs.DateSeparator, '-');
    EXPECT_EQ(fs.DecimalSeparator, ',');
    EXPECT_EQ(fs.ThousandSeparator, '.');
    // A blank format keeps the locale's own one, and it stays "M/d/yyyy" because this call does
    // not widen single letters.
    fs = InitFormatSettings("  ", '.', ' ');
    EXPECT_EQ(fs.ShortDateFormat, "M/d/yyyy");
    EXPECT_EQ(fs.ThousandSeparator, ' ');
    // ';' is refused as a decimal separator, which leaves the en-US point in place.
    fs = InitFormatSettings({}, ';', ';');
    EXPECT_EQ(fs.DecimalSeparator, '.');
    EXPECT_EQ(GetLocaleInfoVar("de-DE", LOCALE_SSHORTDATE).AsString(), "dd.MM.yyyy");
    EXPECT_EQ(GetLocaleInfoVar("", LOCALE_SDECIMAL).AsString(), ".");
    EXPECT_EQ(GetLocaleInfoVar("xx-XX", LOCALE_SSHORTDATE).AsString(), "");
}

// Entry 0 is "System", so the 30 formats sit at 1 to 30. The positions checked are where the
// separator changes and where the list ends: "/" up to 10, "-" from 11, "." at 30.
TEST_F(DatesTest, FormatChoiceLists) {
    const auto all = DateFormatChoices();
    ASSERT_EQ(all->Count(), 31);
    EXPECT_EQ(all->Strings(0), "System");
    EXPECT_EQ(all->Strings(1), "MM/dd/yy");
    EXPECT_EQ(all->Strings(10), "dd/MMM/yyyy");
    EXPECT_EQ(all->Strings(11), "MM-dd-yy");
    EXPECT_EQ(all->Strings(30), "dd.MMM.yyyy");
    // The same layout with shorter groups: "/" ends at 6, "-" starts at 7 and "." ends at 18.
    const auto shortOnes = ShortDateFormatChoices();
    ASSERT_EQ(shortOnes->Count(), 19);
    EXPECT_EQ(shortOnes->Strings(6), "yyyy/MM/dd");
    EXPECT_EQ(shortOnes->Strings(7), "MM-dd-yy");
    EXPECT_EQ(shortOnes->Strings(18), "yyyy.MM.dd");
}

TEST_F(DatesTest, ProgramFormatIsLoadedFromTheServerSettings) {
    EXPECT_EQ(LoadQVShortDateFmt(), "mm/dd/yyyy");  // absent: the normalised system format
    // The stored text is normalised and then has to be one of the accepted formats. "M/d/yy"
    // passes as "MM/dd/yy", while "yyyy-dd-MM" falls back to the system format.
    const std::pair<const char*, const char*> cases[] = {
        {"dd/MM/yyyy", "dd/mm/yyyy"}, {"SYSTEM", "mm/dd/yyyy"}, {"  ", "mm/dd/yyyy"},
        {"M/d/yy", "MM/dd/yy"},       {"yyyy.MM.dd", "yyyy.mm.dd"}, {"yyyy-dd-MM", "mm/dd/yyyy"},
        {"dd/MMM/yyyy", "mm/dd/yyyy"},  // offered for display, not as the program format
    };
    for (const auto& [stored, expected] : cases) {
        SetServerValue("ShortDateFmt", stored);
        // The call both returns the format and makes it the current one, so it must come before
        // the QVShortDateFmt check.
        EXPECT_EQ(LoadQVShortDateFmt(), expected) << stored;
        EXPECT_EQ(QVShortDateFmt(), expected);
    }
    SetServerValue("ShortDateFmt", "dd/MM/yyyy");
    LoadQVShortDateFmt();
    // The format is held as "dd/mm/yyyy", and its small "mm" still prints the month, not minutes.
    EXPECT_EQ(FormatUserDate(k5Mar2024), "05/03/2024");
}

// ---- dates to texts

TEST_F(DatesTest, FormatDateByPatternRules) {
    // December gives a two-digit month number, to set beside March, which is written without a
    // leading zero.
    const TDateTime dec31 = EncodeDate(2024, 12, 31);
    struct Case {
        const char* pattern;
        TDateTime date;
        const char* expected;
    };
    // "MM/yyyy" gives "3-2024": the month number keeps its place but is joined by "-" whatever the
    // pattern's separator. "m/yy" has no "mm" and so loses the month, and "dd/yyyy" shows only the
    // year although it names a day.
    const Case cases[] = {
        {"YYMMDD", k5Mar2024, "240305"},   {"yyyy-MM", dec31, "2024-12"},    {"yyyy-MM", k5Mar2024, "2024-3"},
        {"MM/yyyy", k5Mar2024, "3-2024"},  {"YYYY", k5Mar2024, "2024"},      {"yy", k5Mar2024, "2024"},
        {"dd/yyyy", k5Mar2024, "2024"},    {"mmmm", dec31, "December"},      {"m/yy", k5Mar2024, "2024"},
        {"yyyy_mm_dd", k5Mar2024, "2024_03_05"},                            {"dd.MM.yyyy", k5Mar2024, "05.03.2024"},
        {"yyyy-mm-dd", k5Mar2024, "2024-03-05"},                            {"mmm d, yyyy", k5Mar2024, "Mar 5, 2024"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatDateByPattern(c.pattern, c.date), c.expected) << c.pattern;
    SetQVShortDateFmt("dd/MM/yyyy");
    EXPECT_EQ(FormatDateByPattern("", k5Mar2024), "05/03/2024");
}

TEST_F(DatesTest, PeriodLabels) {
    // "ddd" is not a placeholder of its own: its first two letters become "05" and the third
    // stays, hence "05d". Letters outside the placeholders pass through unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"mmm yyyy", "Mar 2024"}, {"yyyy-qq", "2024-Q1"}, {"dddd", "Tuesday"},      {"MMMM YY", "March 24"},
        {"dd/mm", "05/03"},       {"QQ yy", "Q1 24"},     {"Week of ddd", "Week of 05d"}, {"plain", "plain"},
    };
    for (const auto& [label, expected] : cases) EXPECT_EQ(FormatPeriodLabel(label, k5Mar2024), expected) << label;
    EXPECT_EQ(FormatPeriodLabel("yyyy-qq", EncodeDate(2024, 12, 1)), "2024-Q4");
    UseLocale("de-DE");
    // The a-umlaut is spelled as its two UTF-8 bytes. A hex escape takes in every hex digit that
    // follows, so this works only because the next letter, "r", is not one.
    EXPECT_EQ(FormatPeriodLabel("dddd, mmmm", k5Mar2024), "Dienstag, M\xC3\xA4rz");
}

TEST_F(DatesTest, SmallDateTexts) {
    EXPECT_EQ(DateToDigitsStr(false, true, k5Mar2024), "20240305");
    EXPECT_EQ(DateToDigitsStr(false, false, k5Mar2024), "240305");
    EXPECT_EQ(DateToDigitsStr(true, true, k5Mar2024), "03052024");
    EXPECT_EQ(DateToDigitsStr(true, false, k5Mar2024), "030524");
    EXPECT_EQ(FormatDateMDY(false, k5Mar2024), "03/05/24");
    EXPECT_EQ(FormatDateMDY(true, k5Mar2024), "03/05");
    EXPECT_EQ(MonthDayCountText(2, k5Mar2024), "03/05x2");
    // Zero counts as no date here, just like a negative value; the blank text is as wide as a
    // filled one with a one-digit count.
    EXPECT_EQ(MonthDayCountText(2, 0.0), "  /  x  ");
    EXPECT_EQ(MonthDayCountText(2, -5.0), "  /  x  ");
    EXPECT_EQ(TwoDigitMonthText(3), "03");
    EXPECT_EQ(TwoDigitMonthText(11), "11");
    // The last day of June and the first of July lie on the two sides of a quarter change.
    EXPECT_EQ(QuarterLabel(EncodeDate(2024, 6, 30)), "Q2");
    EXPECT_EQ(QuarterLabel(EncodeDate(2024, 7, 1)), "Q3");
    EXPECT_EQ(DateToSerialStr(45657.75), "45657");
    // The fraction is cut towards zero, so -1.5 gives -1; rounding down would give -2.
    EXPECT_EQ(DateToSerialStr(-1.5), "-1");
    EXPECT_EQ(DateTimeToFloatStr(45356.5), "45356.5");
    UseLocale("de-DE");
    EXPECT_EQ(DateTimeToFloatStr(45356.5), "45356,5");
}

TEST_F(DatesTest, TimeTexts) {
    const TDateTime t = EncodeTime(13, 5, 9, 0);
    EXPECT_EQ(FormatTimeByPattern("hh:nn", t), "13:05");
    EXPECT_EQ(FormatTimeByPattern("hh-nn-ss", t), "13-05-09");
    EXPECT_EQ(FormatTimeByPattern("h:nn ampm", t), "1:05 PM");
    EXPECT_EQ(FormatTimeByPattern("", t), "1:05 PM");  // the en-US short time format
    // After hours, "mm" is read as minutes, as "nn" would be.
    EXPECT_DOUBLE_EQ(StrToTimeByPattern("07:50:00", "hh:mm:ss", -1.0), EncodeTime(7, 50, 0, 0));
    EXPECT_DOUBLE_EQ(StrToTimeByPattern("07-50", "hh-mm", -1.0), EncodeTime(7, 50, 0, 0));
    EXPECT_DOUBLE_EQ(StrToTimeByPattern("7:50 PM", "", -1.0), EncodeTime(19, 50, 0, 0));
    // The default -1 is not a time of day, so it cannot be mistaken for a parsed result.
    EXPECT_DOUBLE_EQ(StrToTimeByPattern("later", "hh:mm", -1.0), -1.0);

    // The en-US long format gives "12:05:07 AM". "12:" becomes "00:", the text is cut after its
    // first blank, and the suffix brings its own blank, hence two blanks here and one in the
    // 24-hour en-GB text.
    EXPECT_EQ(ElapsedTimeText(EncodeTime(0, 5, 7, 0)), "00:05:07  hr:min:sec");  // 12-hour en-US
    UseLocale("en-GB");
    EXPECT_EQ(ElapsedTimeText(EncodeTime(1, 2, 3, 0)), "01:02:03 hr:min:sec");
}

// ---- texts to dates

TEST_F(DatesTest, IntegerSerialTexts) {
    // The limit is six digits: "-123456" passes with seven characters because of its sign,
    // "1234567" does not.
    const std::pair<const char*, bool> cases[] = {
        {"-123456", true}, {"123456", true},  {"1234567", false}, {"-1234567", false}, {"12.5", false},
        {"3/5", false},    {"1-2", false},    {"", false},        {"abc", false},      {"0", true},
        {"-", false},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(IsIntegerSerialText(text), expected) << text;
    EXPECT_EQ(StrToIntDefAsFloat("42", 7.9), 42.0);
    // "4.2" is no integer, so the default is used, and 7.9 is cut to 7.
    EXPECT_EQ(StrToIntDefAsFloat("4.2", 7.9), 7.0);
}

TEST_F(DatesTest, StrToFmtDateWindowFollowsTheClockYear) {
    // The fraction .75 shows whether a returned default has been cut to whole days.
    const TDateTime def = 45000.75;
    // A serial text is taken as it stands, before the format gets a say.
    EXPECT_EQ(QVStrToFmtDateDef("45356", "dd/MM/yyyy", def), 45356.0);
    EXPECT_EQ(QVStrToFmtDateDef("03/05/24", "MM/dd/yy", def), k5Mar2024);
    EXPECT_EQ(QVStrToFmtDateDef("05.03.2024", "dd.MM.yyyy", def), k5Mar2024);
    EXPECT_EQ(QVStrToFmtDateDef("garbage", "MM/dd/yy", def), 45000.0);
    EXPECT_EQ(QVStrToFmtDateDef("", "", def), 45000.0);

    // The window runs from 50 years before this year to 49 after.
    EXPECT_EQ(QVStrToFmtDateDef("01/01/74", "MM/dd/yy", def), EncodeDate(1974, 1, 1));
    // In 2024 the window is 1974 to 2073, so "73" falls in the next century while "74" one line
    // above stays in this one's past.
    EXPECT_EQ(QVStrToFmtDateDef("01/01/73", "MM/dd/yy", def), EncodeDate(2073, 1, 1));
    EXPECT_EQ(QVStrToFmtDateDef("01/01/99", "MM/dd/yy", def), EncodeDate(1999, 1, 1));
    // Moving the clock to 2050 shifts the window to 2000 to 2099, so "99" and "74" now land in the
    // 2000s.
    clock_->Set(EncodeDate(2050, 6, 1));
    EXPECT_EQ(QVStrToFmtDateDef("01/01/99", "MM/dd/yy", def), EncodeDate(2099, 1, 1));
    EXPECT_EQ(QVStrToFmtDateDef("01/01/00", "MM/dd/yy", def), EncodeDate(2000, 1, 1));
    EXPECT_EQ(QVStrToFmtDateDef("01/01/74", "MM/dd/yy", def), EncodeDate(2074, 1, 1));
}

TEST_F(DatesTest, StrToFmtDateTracesEveryCallAtAnyLevel) {
    // The level is process-wide. It is put back before the first assertion that could leave the
    // test early.
    const int level = cDebugLevel;
    cDebugLevel = 0;
    QVStrToFmtDateDef("03/05/24", "MM/dd/yy", 0.0);
    QVStrToFmtDateDef("45356", "MM/dd/yy", 0.0);
    cDebugLevel = level;
    // Three lines for two calls: the date text traces its start and its result, the serial text
    // returns after the start line.
    ASSERT_EQ(traces_.size(), 3u);
    EXPECT_TRUE(traces_[0].ends_with(" -- QVStrToFmtDateDef 03/05/24 MM/dd/yy")) << traces_[0];
    EXPECT_TRUE(traces_[1].ends_with(" -- QVStrToFmtDateDef done result=45356")) << traces_[1];
    EXPECT_TRUE(traces_[2].ends_with(" -- QVStrToFmtDateDef 45356 MM/dd/yy")) << traces_[2];
}

TEST_F(DatesTest, NumberTextsToDatesAndTheirRangeErrors) {
    EXPECT_DOUBLE_EQ(StrToDateTimeDef("45356.5", 1.0), 45356.5);
    EXPECT_DOUBLE_EQ(StrToDateTimeDef("soon", 1.5), 1.5);
    EXPECT_DOUBLE_EQ(StrToDateDefNonNeg("45356.75", 1.0), 45356.0);
    EXPECT_DOUBLE_EQ(StrToDateDefNonNeg("-5", 1.0), 0.0);
    EXPECT_DOUBLE_EQ(StrToDateDefNonNeg("x", 45000.9), 45000.0);
    // Negative values become 0 even when they come from the default.
    EXPECT_DOUBLE_EQ(StrToDateDefNonNeg("x", -3.0), 0.0);
    // The message shows the number and not the text typed: "1e10" appears as 10000000000.
    const std::pair<const char*, const char*> errors[] = {
        {"1e10", "'10000000000' is not a valid date and time"},
        {"-1e9", "'-1000000000' is not a valid date and time"},
        {"3000000", "'3000000' is not a valid date and time"},
    };
    for (const auto& [text, message] : errors) {
        try {
            StrToDateTimeDef(text, 0.0);
            ADD_FAILURE() << text;
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
    EXPECT_THROW(StrToDateDefNonNeg("3000000", 0.0), Exception);
    EXPECT_THROW(StrToDateDefNonNeg("x", 1e300), Exception);
    // A huge negative number gives 0 and does not raise, unlike a huge positive one.
    EXPECT_DOUBLE_EQ(StrToDateDefNonNeg("-1e300", 0.0), 0.0);
    UseLocale("de-DE");
    EXPECT_DOUBLE_EQ(StrToDateTimeDef("45356,5", 1.0), 45356.5);
}

// ---- robustness: every parser takes any text

std::string RandomText(std::mt19937& rng) {
    // Besides digits, separators and format letters there are bytes above ASCII: a stray
    // continuation byte, one whole two-byte character and 0xFF, which never occurs in UTF-8.
    static const std::string alphabet = "0123456789/-.:, +eE$xAPMampmydhns'\"_\t\x80\xC3\xA9\xFF";
    std::uniform_int_distribution<int> len(0, 24);
    // Both bounds of the distribution are inclusive, hence size minus one.
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string s;
    for (int n = len(rng); n > 0; --n) s += alphabet[pick(rng)];
    return s;
}

TEST_F(DatesTest, ParsersGiveDefaultsOrErrorsForAnyText) {
    // Replaces the collecting sink, since thousands of calls would otherwise fill traces_.
    SetDebugTraceSink([](const std::string&) {});
    // The fixed seed repeats the same inputs from run to run with the same library, so a failure
    // can be reproduced.
    std::mt19937 rng(20240305);
    const std::vector<std::string> seeds = {"03/05/24", "45356.5", "07:50:00 PM", "2024-03-05", "-123456",
                                            "1e308",    "$7FFFFFFF", "nan", "inf", "12/31/9999 23:59:59.999"};
    std::vector<std::string> inputs;
    for (const std::string& s : seeds)
        for (std::size_t n = 0; n <= s.size(); ++n) inputs.push_back(s.substr(0, n));  // every truncation
    const std::string sealed = ProtectValue("a secret");
    // Stops one short of the full length: the complete sealed value would decrypt and trip the
    // check further down.
    for (std::size_t n = 0; n < sealed.size(); ++n) inputs.push_back(sealed.substr(0, n));
    for (int i = 0; i < 1500; ++i) inputs.push_back(RandomText(rng));
    const char* formats[] = {"MM/dd/yy", "dd.MM.yyyy", "yyyy-MM-dd", "", "yyyyMMdd", "d/m"};
    // The range reaches past both ends of the calendar, so the formatters also meet dates they
    // cannot split.
    std::uniform_real_distribution<double> anyDate(-800000.0, 3100000.0);
    for (const std::string& text : inputs) {
        for (const char* f : formats) {
            const TDateTime d = QVStrToFmtDateDef(text, f, 45000.5);
            // Inputs such as "nan", "inf" and "1e308" must end in the default, never in a value
            // that is not finite.
            EXPECT_TRUE(std::isfinite(d)) << text;
        }
        try {
            const TDateTime v = StrToDateTimeDef(text, 1.0);
            EXPECT_TRUE(v >= kMinDateTime && v <= kMaxDateTime) << text;
        } catch (const Exception&) {
        }
        try {
            EXPECT_GE(StrToDateDefNonNeg(text, 1.0), 0.0);
        } catch (const Exception&) {
        }
        // The results of these calls are dropped; the check is that they come back without an
        // exception.
        StrToTimeByPattern(text, "hh:mm:ss", 0.0);
        StrToIntDefAsFloat(text, 3.0);
        SerialTextToUserDate(text);
        if (IsIntegerSerialText(text)) {
            EXPECT_LE(text.size(), 7u);
        }
        // Patterns and labels come from settings and files too.
        const TDateTime date = anyDate(rng);
        FormatDateByPattern(text, date);
        FormatPeriodLabel(text, date);
        FormatTimeByPattern(text, date);
        // Tries each text bare and behind the protection prefix. Both must raise, so a text
        // without a valid seal is never handed back as if it were plain.
        for (const std::string& stored : {text, std::string(kProtectedValuePrefix) + text}) {
            try {
                UnprotectValue(stored);
                ADD_FAILURE() << "decrypted a damaged value: " << stored;
            } catch (const Exception&) {
            }
        }
    }
    const double inf = std::numeric_limits<double>::infinity();
    // 2958465 is 31 December 9999 and -693593 is 1 January of year 1, so the last two values lie
    // one day outside each end.
    for (const TDateTime odd : {std::nan(""), inf, -inf, 1e300, -1e300, 2958466.0, -693594.0}) {
        FormatUserDate(odd);
        FormatDateMDY(true, odd);
        FormatPeriodLabel("dddd mmmm yyyy qq", odd);
        DateToDigitsStr(true, true, odd);
        MonthDayCountText(1, odd);
        QuarterLabel(odd);
        ElapsedTimeText(odd);
        DateToSerialStr(odd);
        DateTimeToFloatStr(odd);
    }
}

}  // namespace
}  // namespace qv
