// Script variables, expressions, scraped numbers and dates, escapes.
#include "download/HTMLScrapeDL_values.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"

namespace qv {
namespace scrapevalues_test {

// Checks how texts scraped from pages become stored values: numbers, dates, expressions, script
// variables and URL escapes. Page texts go through the normalising, parsing, evaluating and
// expanding routines or a TScriptVariables list, and the result is compared together with its
// result code where there is one. DotContext supplies a fixed day, so expected years do not depend
// on when the tests run. A list needs InitScriptVariables before SetVariable can find a script's
// names. The process clock is shared state, so the test that installs a fake one removes it again.
constexpr double kToday = 46374;  // Friday 18 December 2026

// A short-date format that reads none of the page texts below (its separator is "."), so the
// flexible reading decides.
TScriptContext DotContext(DownloadDataType type = DownloadDataType::dl_Historic) {
    TScriptContext ctx;
    ctx.DownloadType = type;
    // Noon, so the download time has a fraction that Today lacks; "defaultdate" is written from it
    // and must come out as the bare day.
    ctx.DownloadTime = kToday + 0.5;
    ctx.Today = kToday;
    ctx.DateFormat.DateSeparator = '.';
    ctx.DateFormat.ShortDateFormat = "yyyy.MM.dd";
    return ctx;
}

StringList Entries(const std::vector<std::string>& lines) {
    StringList list;
    for (const auto& l : lines) list.Add(l);
    return list;
}

TEST(ScrapedValues, TodayIsTheClocksDay) {
    auto clock = std::make_shared<FakeClock>(EncodeDate(2025, 7, 4) + 0.75);
    SetClock(clock);
    const TScriptContext ctx = MakeScriptContext(DownloadDataType::dl_Current, 45000.25);
    // The context holds its own copy of the day, so the fake clock can go before the values are
    // checked.
    SetClock(nullptr);
    EXPECT_EQ(ctx.Today, EncodeDate(2025, 7, 4));
    EXPECT_EQ(ctx.DownloadTime, 45000.25);
    // A date without a year takes the clock's year.
    EXPECT_EQ(ParseScrapedDate("Mar 2nd", false, ctx), EncodeDate(2025, 3, 2));
}

TEST(ScrapedValues, NumbersNormalise) {
    struct Case {
        const char* in;
        TFieldType type;
        const char* out;
        int code;
    };
    // Code 2 leaves these texts as they were, while a blank number becomes empty with code 1; for
    // a text field empty is good, code 0. A suffix multiplies, 2.5M being 2.5 * 1000000, and a
    // colon divides: 3:2 gives 1.5, but 3:0 has no quotient and is unreadable.
    const std::vector<Case> cases = {
        {"1,234.5", ftFloat, "1234.5", 0},
        {" $12% ", ftFloat, "12", 0},
        {"2.5M", ftFloat, "2500000", 0},
        {"1.5b", ftFloat, "1500000000", 0},
        {"3k", ftInteger, "3000", 0},
        {"3:2", ftFloat, "1.5", 0},
        {"1:3", ftFloat, "0.333333333", 0},
        {"-0.25%", ftFloat, "-0.25", 0},
        {"3:0", ftFloat, "3:0", 2},
        {"1.5", ftInteger, "1.5", 2},
        {"1,234", ftInteger, "1234", 0},
        {"0x10", ftInteger, "0x10", 2},
        // Out of the column's range: the store could not hold it.
        {"3000000000", ftInteger, "3000000000", 2},
        {"3000000000", ftLargeint, "3000000000", 0},
        {"-2147483648", ftInteger, "-2147483648", 0},
        {"40000", ftSmallint, "40000", 2},
        {"-32768", ftSmallint, "-32768", 0},
        {"65535", ftWord, "65535", 0},
        {"-1", ftWord, "-1", 2},
        {"16:00", ftTime, "16:00", 0},
        {"4:00PM EDT", ftTime, "4:00PM EDT", 2},
        {"n/a", ftFloat, "n/a", 2},
        {"BOOM", ftFloat, "BOOM", 2},
        {"  ", ftFloat, "", 1},
        {"  text ", ftString, "text", 0},
        {"", ftString, "", 0},
    };
    const TScriptContext ctx = DotContext();
    for (const Case& c : cases) {
        std::string v = c.in;
        EXPECT_EQ(NormalizeVariableValue(v, c.type, ctx), c.code) << c.in;
        EXPECT_EQ(v, c.out) << c.in;
    }
    TScriptContext eu = DotContext();
    eu.ThousandsSep = '.';
    eu.DecimalPoint = ',';
    // Here the point groups thousands and the comma marks decimals; the stored form still has a
    // decimal point and no grouping.
    std::string v = "1.234,5";
    EXPECT_EQ(NormalizeVariableValue(v, ftFloat, eu), 0);
    EXPECT_EQ(v, "1234.5");
}

TEST(ScrapedValues, DatesFromPages) {
    const TScriptContext ctx = DotContext();
    struct Case {
        const char* in;
        TDateTime out;
    };
    // A number is placed by what it can be: 99 and 7 become the years 1999 and 2007, but in
    // "15-Mar-24" the 24 passes for a day after 15 has taken that place, and the whole text is
    // rejected with 0.
    const std::vector<Case> cases = {
        {"Mar 15th, 2024", EncodeDate(2024, 3, 15)},
        {"15-Mar-2024", EncodeDate(2024, 3, 15)},
        {"March 15 2024", EncodeDate(2024, 3, 15)},
        {"1st Feb 2024", EncodeDate(2024, 2, 1)},
        {"12/5", EncodeDate(2026, 5, 12)},  // day, then month; the year from today
        {"5 jan 99", EncodeDate(1999, 1, 5)},
        {"5 jan 7", EncodeDate(2007, 1, 5)},
        {"2024.03.15", EncodeDate(2024, 3, 15)},  // the short-date format
        {"15-Mar-24", 0},                         // 24 is a second day
        {"2024/2023/5", 0},                       // two years
        {"31/2/2024", 0},                         // no such day
        {"Mar Apr 2024", 0},
        {"32nd Mar", 0},
        {"soon", 0},
        {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseScrapedDate(c.in, false, ctx), c.out) << c.in;

    // The process's own short-date format reads month/day/year first.
    TScriptContext us = ctx;
    // "12/5" above read day first as 12 May. This text is month first and still gives 15 March,
    // because the short-date format is tried before the flexible reading.
    us.DateFormat = FormatSettings{};
    EXPECT_EQ(ParseScrapedDate("3/15/2024", false, us), EncodeDate(2024, 3, 15));
}

TEST(ScrapedValues, WeekendsMoveToFridayInCurrentPrices) {
    const TScriptContext ctx = DotContext();
    // 15 March 2024 is a Friday: the 16th goes back one day and the 17th two, while Monday the
    // 18th stays at friday + 3.
    const TDateTime friday = EncodeDate(2024, 3, 15);
    EXPECT_EQ(ParseScrapedDate("Mar 16th, 2024", true, ctx), friday);
    EXPECT_EQ(ParseScrapedDate("Mar 17th, 2024", true, ctx), friday);
    EXPECT_EQ(ParseScrapedDate("Mar 18th, 2024", true, ctx), friday + 3);
    EXPECT_EQ(ParseScrapedDate("Mar 17th, 2024", false, ctx), friday + 2);

    std::string v = "Sunday, Mar 17, 2024";  // the day name is a part of its own: unreadable
    EXPECT_EQ(NormalizeVariableValue(v, ftDate, DotContext(DownloadDataType::dl_Current)), 2);
    // The download type decides the shift: with dl_Current Sunday the 17th is stored as Friday the
    // 15th, with dl_Historic it stays the 17th.
    v = "17-Mar-2024";
    EXPECT_EQ(NormalizeVariableValue(v, ftDate, DotContext(DownloadDataType::dl_Current)), 0);
    EXPECT_EQ(v, "2024.03.15");
    v = "17-Mar-2024";
    EXPECT_EQ(NormalizeVariableValue(v, ftDate, DotContext(DownloadDataType::dl_Historic)), 0);
    EXPECT_EQ(v, "2024.03.17");
}

TEST(ScrapedValues, UnreadableDateGetsCodeTwoAndReadsAsDayZero) {
    const TScriptContext ctx = DotContext();
    for (const char* in : {"15-Mar-24", "2024/2023/5", "tomorrow"}) {
        std::string v = in;
        EXPECT_EQ(NormalizeVariableValue(v, ftDate, ctx), 2) << in;
        // The text left behind by the failure is parsed once more: whoever reads the variable
        // later must get day 0 from it and not a real date.
        EXPECT_EQ(ParseScrapedDate(v, false, ctx), 0) << in << " held as " << v;
    }
}

TEST(ScrapedValues, VariablesOfAScript) {
    const TScriptContext ctx = DotContext(DownloadDataType::dl_Current);
    TScriptVariables vars;
    // A name ends at a blank or at the colon of ":=", so the last entry yields both
    // slc_priceearningsratio and numb_third.
    vars.InitScriptVariables(DownloadDataType::dl_Current,
                             Entries({"10=extract strg_first to=\"<\" numb_second", "20=set numb_third := strg_fourth",
                                      "30=extract SLF_Description to=\"<\"", "40=set slc_priceearningsratio:=numb_third"}),
                             ctx);
    ASSERT_GE(vars.Count(), 2);
    EXPECT_EQ(vars.Name(0), "none");
    EXPECT_EQ(vars.Name(1), "defaultdate");
    EXPECT_EQ(vars[1].ValueStr, "2026.12.18");
    EXPECT_EQ(vars[1].ErrStr, "0");
    // The price-history fields follow, in field order, under their own record type.
    EXPECT_EQ(vars.Name(2), "sph_sequence");
    const TVariableRec* close = vars.Find("SPH_Close");
    ASSERT_NE(close, nullptr);
    // dl_Current defaults to record type 23, whose fields are registered without being mentioned
    // in an entry.
    EXPECT_EQ(close->RecType, 23);
    EXPECT_EQ(close->FieldId, 9);
    EXPECT_EQ(close->FldType, ftFloat);
    // Field names of other record types that the script mentions.
    const TVariableRec* desc = vars.Find("slf_description");
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->RecType, 19);
    EXPECT_EQ(desc->FieldId, 20);
    const TVariableRec* pe = vars.Find("slc_priceearningsratio");
    ASSERT_NE(pe, nullptr);
    EXPECT_EQ(pe->RecType, 20);
    EXPECT_EQ(pe->FieldId, 58);
    // A "strg_" name before a "numb_" name in one entry is not registered; after one it is.
    EXPECT_EQ(vars.Find("strg_first"), nullptr);
    ASSERT_NE(vars.Find("numb_second"), nullptr);
    EXPECT_EQ(vars.Find("numb_second")->FldType, ftFloat);
    ASSERT_NE(vars.Find("numb_third"), nullptr);
    ASSERT_NE(vars.Find("strg_fourth"), nullptr);
    EXPECT_EQ(vars.Find("strg_fourth")->FldType, ftString);
    EXPECT_EQ(vars.Find("strg_fourth")->FieldId, 0);

    // Without a default record type only named fields and the first two exist.
    TScriptVariables relevant;
    // numb_x finds no record type: dl_RelevantInfo has no default and "numb_" is no record prefix.
    // That leaves none, defaultdate and slf_description, three in all.
    relevant.InitScriptVariables(DownloadDataType::dl_RelevantInfo, Entries({"1=set numb_x := slf_description"}), ctx);
    EXPECT_EQ(relevant.Find("numb_x"), nullptr);
    EXPECT_NE(relevant.Find("slf_description"), nullptr);
    EXPECT_EQ(relevant.Count(), 3);
}

TEST(ScrapedValues, FieldLookupComesFromTheContext) {
    TScriptContext ctx = DotContext(DownloadDataType::dl_Fundamentals);
    std::vector<int> asked;
    // Offers two fields of record type 25 and notes each index asked for, so the test sees where
    // the look-up begins and stops.
    ctx.GetDSVariable = [&](std::uint8_t rt, int idx, std::string& name, TFieldType& type) {
        asked.push_back(idx);
        if (rt != 25 || idx > 2) return false;
        name = idx == 1 ? "SFH_Sequence" : "SFH_Symbol";
        type = idx == 1 ? ftInteger : ftString;
        return true;
    };
    TScriptVariables vars;
    vars.InitScriptVariables(DownloadDataType::dl_Fundamentals, Entries({}), ctx);
    // Indexes start at 1, and the first false answer, at 3, ends the look-up; a further question
    // would add a number here.
    EXPECT_EQ(asked, (std::vector<int>{1, 2, 3}));
    ASSERT_EQ(vars.Count(), 4);
    EXPECT_EQ(vars.Name(3), "sfh_symbol");
    EXPECT_EQ(vars[3].RecType, 25);
}

TEST(ScrapedValues, SetVariableAndReset) {
    const TScriptContext ctx = DotContext(DownloadDataType::dl_Current);
    TScriptVariables vars;
    vars.InitScriptVariables(DownloadDataType::dl_Current,
                             Entries({"1=set numb_a := 1", "2=set numb_b := 2", "3=set strg_s := 'x'",
                                      "4=extract slf_exdivdates to=x", "5=extract slf_paymentdates to=x"}),
                             ctx);
    EXPECT_EQ(vars.SetVariable("numb_missing", "1", false, ctx), 18);
    EXPECT_EQ(vars.Find("numb_missing"), nullptr);

    // Tags and line ends are removed before the number is read, and the trailing zero goes.
    EXPECT_EQ(vars.SetVariable("NUMB_A", "<b>1,234.50</b>\r\n", false, ctx), 0);
    EXPECT_EQ(vars.Find("numb_a")->ValueStr, "1234.5");
    EXPECT_EQ(vars.Find("numb_a")->ErrStr, "0");
    // Unreadable text still returns 0, because the return value only tells whether the name was
    // known; how the value was read is in ErrStr.
    EXPECT_EQ(vars.SetVariable("sph_close", "n/a", false, ctx), 0);
    EXPECT_EQ(vars.Find("sph_close")->ErrStr, "2");
    EXPECT_EQ(vars.SetVariable("sph_open", "", false, ctx), 0);
    EXPECT_EQ(vars.Find("sph_open")->ErrStr, "1");

    // Number expressions: left to right; a blank after a name makes it no name.
    EXPECT_EQ(vars.SetVariable("numb_b", "numb_a*2+1", true, ctx), 0);
    EXPECT_EQ(vars.Find("numb_b")->ValueStr, "2470");
    EXPECT_EQ(vars.SetVariable("numb_b", "numb_a +1", true, ctx), 0);
    // "numb_a " with its blank matches no variable and counts as 0, which leaves 0 + 1.
    EXPECT_EQ(vars.Find("numb_b")->ValueStr, "1");
    // Text expressions join the pieces; numbers keep their digits.
    EXPECT_EQ(vars.SetVariable("strg_s", "'p='+numb_a+\"&q\"", true, ctx), 0);
    EXPECT_EQ(vars.Find("strg_s")->ValueStr, "p=1234.5&q");
    EXPECT_EQ(vars.SetVariable("strg_s", "&amp;x", false, ctx), 0);
    EXPECT_EQ(vars.Find("strg_s")->ValueStr, "&x");

    // Date lists of the security record: month/day of the date and "x4".
    EXPECT_EQ(vars.SetVariable("slf_exdivdates", "Mar 15, 2024", false, ctx), 0);
    EXPECT_EQ(vars.Find("slf_exdivdates")->ValueStr, "03/15x4");
    EXPECT_EQ(vars.Find("slf_exdivdates")->ErrStr, "0");
    EXPECT_EQ(vars.SetVariable("slf_paymentdates", "1-Jun", false, ctx), 0);
    EXPECT_EQ(vars.Find("slf_paymentdates")->ValueStr, "06/01x4");
    EXPECT_EQ(vars.SetVariable("slf_paymentdates", "quarterly", false, ctx), 0);
    EXPECT_EQ(vars.Find("slf_paymentdates")->ErrStr, "2");

    vars.ResetVariables();
    EXPECT_EQ(vars[1].ValueStr, "2026.12.18");
    EXPECT_EQ(vars[1].ErrStr, "0");
    // An empty ErrStr means unassigned, unlike the "1" that an empty page text leaves.
    EXPECT_EQ(vars.Find("numb_a")->ValueStr, "");
    EXPECT_EQ(vars.Find("numb_a")->ErrStr, "");

    // Registering an existing name again keeps its place and clears its value.
    vars.SetVariable("numb_a", "5", false, ctx);
    const int at = vars.IndexOf("numb_a");
    vars.AddScriptVariable(-1, "Numb_A", ftFloat);
    EXPECT_EQ(vars.IndexOf("numb_a"), at);
    EXPECT_EQ(vars.Find("numb_a")->FieldId, -1);
    EXPECT_EQ(vars.Find("numb_a")->ErrStr, "");
}

TEST(ScrapedValues, NumberExpressionReadsInThePagesDecimalPoint) {
    TScriptContext ctx = DotContext(DownloadDataType::dl_Current);
    ctx.ThousandsSep = '.';
    ctx.DecimalPoint = ',';
    TScriptVariables vars;
    vars.InitScriptVariables(DownloadDataType::dl_Current, Entries({"1=set numb_a := 1"}), ctx);
    // 3/2 computes to 1.5. On this page a point separates thousands, so a result passed on as
    // "1.5" would be stored as 15; the check guards the step between computing and normalising.
    EXPECT_EQ(vars.SetVariable("numb_a", "3/2", true, ctx), 0);
    EXPECT_EQ(vars.Find("numb_a")->ValueStr, "1.5");
}

TEST(ScrapedValues, Expressions) {
    const TScriptContext ctx = DotContext(DownloadDataType::dl_Current);
    TScriptVariables vars;
    // numb_x stands before strg_y because a "strg_" name ahead of the entry's first "numb_" name
    // is not registered.
    vars.InitScriptVariables(DownloadDataType::dl_Current, Entries({"1=numb_x strg_y", "2=numb_bad"}), ctx);
    vars.SetVariable("numb_x", "4", false, ctx);
    // The hyphen inside this value is no operator: strg_y+'!' gives a-b! without cutting the
    // value.
    vars.SetVariable("strg_y", "a-b", false, ctx);
    vars.SetVariable("numb_bad", "n/a", false, ctx);
    struct Case {
        const char* expr;
        bool number;
        const char* out;
    };
    // In number mode 1+2*3 is (1+2)*3 = 9 and numb_x^2/8 is 16/8 = 2. Dividing by zero keeps the
    // left side, 6. A piece that is no number counts as 0, as does the empty piece before a
    // leading minus, so -numb_x is 0 - 4. numb_bad holds "n/a" and joins a text as 0.
    const std::vector<Case> cases = {
        {"1+2*3", true, "9"},
        {"numb_x^2/8", true, "2"},
        {"6/0", true, "6"},
        {"-numb_x", true, "-4"},
        {"numb_x-1.5", true, "2.5"},
        {"NUMB_X +1", true, "1"},
        {" numb_x ", true, "4"},  // the whole text is trimmed, pieces are not
        {"'a-b'*2", true, "0"},
        {"strg_y+'!'", false, "a-b!"},
        {"'it''s'", false, "its"},
        {"'say \"hi\"'", false, "say \"hi\""},  // only the first kind of quote goes
        {"\"it's\"", false, "it's"},
        {"'1+1'", false, "1+1"},
        {"x +y", false, "x y"},
        {"'open+1", false, "open+1"},  // a quote left open runs to the end
        {"strg_y+numb_x+numb_bad", false, "a-b40"},  // floats join as their numbers
    };
    for (const Case& c : cases) EXPECT_EQ(EvaluateExpression(c.expr, c.number, vars), c.out) << c.expr;
}

TEST(ScrapedValues, Escapes) {
    TEscapeValues v;
    v.SymbolText = "Ibm,Msft";
    v.SecType = "Cs";
    v.FromDate = EncodeDate(2024, 1, 5);
    v.ToDate = EncodeDate(2024, 11, 30);
    struct Case {
        const char* in;
        const char* out;
    };
    // \f.m-1 is one escape, giving 0 and not 1-1. \S[3] cuts the symbol text to Ibm; the later
    // \s[2] inserts the whole text and its [2] stays as plain text. A length past the end takes
    // everything, and unknown escapes or a lone last backslash are copied unchanged.
    const std::vector<Case> cases = {
        {"a=\\f.m-1&b=\\f.d&c=\\f.y", "a=0&b=5&c=2024"},
        {"d=\\t.m-1&e=\\t.d&f=\\t.y&g=\\t.m", "d=10&e=30&f=2024&g=11"},
        {"\\f.m/\\f.m-1", "1/0"},
        {"q=\\s&Q=\\S&t=\\t&T=\\T", "q=ibm,msft&Q=IBM,MSFT&t=cs&T=CS"},
        {"s=\\S[3]/\\s[2]", "s=Ibm/ibm,msft[2]"},  // only the first cut, case kept
        {"s=\\s[20]", "s=Ibm,Msft"},
        {"\\S[x]", "IBM,MSFT[x]"},
        {"plain \\n text\\", "plain \\n text\\"},
    };
    for (const Case& c : cases) EXPECT_EQ(ExpandScriptEscapes(c.in, v), c.out) << c.in;

    // Inserted texts are not expanded again; a cut never splits a character.
    TEscapeValues odd;
    // The \T inside the symbol would turn into X if inserted text were expanded again. \xC3\xA9 is
    // one character in two bytes: a cut at 4 keeps a, the backslash, T and both bytes, where four
    // bytes would end in its middle.
    odd.SymbolText = "a\\T\xC3\xA9z";
    odd.SecType = "x";
    EXPECT_EQ(ExpandScriptEscapes("\\S", odd), "A\\T\xC3\xA9Z");
    EXPECT_EQ(ExpandScriptEscapes("\\S[4]", odd), "a\\T\xC3\xA9");
    // No current symbol: empty texts, day 0.
    EXPECT_EQ(ExpandScriptEscapes("[\\s|\\T|\\f.d.\\f.m.\\f.y]", TEscapeValues{}), "[||30.12.1899]");
}

}  // namespace scrapevalues_test
}  // namespace qv
