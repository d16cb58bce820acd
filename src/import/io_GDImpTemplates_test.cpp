// Generic import templates written by the tests (the General settings, the translation-rule list, field
// sections read by position and their failures) and the job's filter terms (parsing, refusal of words
// the engine cannot index, rendering).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "import/io_GDImpTemplates.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/testsupport/TempFolder.h"

namespace qv::gdimp_test {
namespace {

using Texts = std::vector<std::string>;

// Joins the lines with CRLF and returns the path. Cases in a loop reuse the default name within
// one folder, so each write replaces the template before it; a test that needs two templates at
// once passes a second name.
std::string WriteTemplate(const test::TempFolder& dir, const Texts& lines, const std::string& name = "template.ini") {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    const std::string path = dir.Path(name);
    test::PutFile(path, text);
    return path;
}

// A field section of six lines under arbitrary key names.
Texts FieldSection(const std::string& name, const Texts& values) {
    Texts lines = {"[" + name + "]"};
    const char* keys[] = {"Default", "Column", "From", "Len", "XML", "Format"};
    // The modulo keeps the key index inside the six names. Fewer than six values give a short
    // section, which the five-line failure case relies on.
    for (std::size_t i = 0; i < values.size(); ++i) lines.push_back(std::string(keys[i % 6]) + "=" + values[i]);
    return lines;
}

// Lets a template be put together from sections, each a list of lines; their order in the file is
// the order of the arguments.
Texts Concat(std::initializer_list<Texts> parts) {
    Texts all;
    for (const Texts& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Turns a throw into its message so that a table of cases can compare texts. Only Exception is
// caught, so another type escapes to the test framework, and a missing throw shows up as "(no
// error)" against the expected message.
std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& e) {
        return e.what();
    }
    return "(no error)";
}

// ---- General

TEST(GDITemplate, GeneralSettingsAndTheirDefaults) {
    test::TempFolder dir("qv_gdi");
    struct Case {
        const char* what;
        Texts general;
        int table;
        TImportTypes format;
        std::string delimiter;
        TAltDateSources dateSrc;
        std::string dateFmt, start, end, recEnd;
    };
    // The first case sets one key, so its other expectations are the defaults passed to the ini
    // reader. In the last, 268 would wrap to 268 - 256 = 12, a plausible table number, if it were
    // cast without the range check.
    const Case cases[] = {
        {"only a table: delimited layout and comma", {"TableType=12"}, 12, TImportTypes::imDelimited, ",",
         TAltDateSources::asInRecord, "", "", "", ""},
        {"every key",
         {"TableType=4", "ImportFormat=0", "ImportDelimiter=#9", "AlterSource=1",
          "AlterDateExtFmt=AS OF@1,mm/dd/yyyy@7", "DataStart=BEGIN@2", "DataEnd=END", "RecEnd=EOR"},
         4, TImportTypes::imFixed, "#9", TAltDateSources::asInHeader, "AS OF@1,mm/dd/yyyy@7", "BEGIN@2", "END",
         "EOR"},
        {"an empty delimiter stays empty", {"TableType=19", "ImportFormat=2", "ImportDelimiter=", "AlterSource=3"},
         19, TImportTypes::imXML, "", TAltDateSources::asExtractDate, "", "", "", ""},
        {"ordinals beyond a byte name nothing", {"TableType=268", "ImportFormat=-1"}, 255,
         static_cast<TImportTypes>(255), ",", TAltDateSources::asInRecord, "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh object for each case, so that a value loaded by one cannot pass for a default in
        // the next.
        TGDIParams params;
        params.LoadFromTemplate(WriteTemplate(dir, Concat({{"[General]"}, c.general})));
        EXPECT_EQ(params.CurrTable, c.table);
        EXPECT_EQ(params.AImportFormat, c.format);
        EXPECT_EQ(params.ImportDelimiter, c.delimiter);
        EXPECT_EQ(params.ADateSrc, c.dateSrc);
        EXPECT_EQ(params.AltDateExtFormat, c.dateFmt);
        EXPECT_EQ(params.ADataStartTag, c.start);
        EXPECT_EQ(params.ADataEndTag, c.end);
        EXPECT_EQ(params.ARecordEndTag, c.recEnd);
        // No case names TranslateRules or ImportFields, and an empty text for either must give an
        // empty list rather than one empty item.
        EXPECT_EQ(params.TranslateLists.Count(), 0);
        EXPECT_EQ(params.AImpFldsList.Count(), 0);
    }
}

TEST(GDITemplate, WithoutGeneralOrFileNothingLoads) {
    test::TempFolder dir("qv_gdi");
    // Apart from its section name this template is complete, with a field section of six lines, so
    // only the missing "General" can stop it from loading.
    const std::string noGeneral =
        WriteTemplate(dir, Concat({{"[Settings]", "TableType=12", "ImportFields=PTR_TAC"},
                                   FieldSection("PTR_TAC", {"BUY", "1", "0", "0", "", ""})}));
    for (const std::string& path : {noGeneral, dir.Path("absent.ini")}) {
        SCOPED_TRACE(path);
        TGDIParams params;
        params.LoadFromTemplate(path);
        EXPECT_EQ(params.CurrTable, 0);
        EXPECT_EQ(params.AImportFormat, TImportTypes::imDelimited);
        EXPECT_EQ(params.ADateSrc, TAltDateSources::asInRecord);
        // This tells an untouched object from a loaded one: a load with "General" present but no
        // delimiter key would have set a comma here.
        EXPECT_EQ(params.ImportDelimiter, "");
        EXPECT_EQ(params.AImpFldsList.Count(), 0);
    }
}

// ---- TranslateRules

TEST(GDITemplate, TranslateRulesSplitAtSemicolonsAndBlanksOutsideQuotes) {
    test::TempFolder dir("qv_gdi");
    struct Case {
        std::string rules;
        Texts items;
    };
    // A blank separates rules just as the semicolon does, so B X=BUY falls into two items unless
    // it is quoted. Inside quotes a doubled quote stands for one: "say ""hi""=DIV" gives say
    // "hi"=DIV.
    const Case cases[] = {
        {"PTR_TAC;B=BUY;S=SLL;****;CalcCommissions", {"PTR_TAC", "B=BUY", "S=SLL", "****", "CalcCommissions"}},
        {"B X=BUY", {"B", "X=BUY"}},
        {"PTR_TAC;\"B X=BUY\";****", {"PTR_TAC", "B X=BUY", "****"}},
        {"PTR_TAC;\"say \"\"hi\"\"=DIV\";CASHFLOWONLY", {"PTR_TAC", "say \"hi\"=DIV", "CASHFLOWONLY"}},
        {"Options=CRLFeoln CONSOLIDATE=0.01BUYSLL", {"Options=CRLFeoln", "CONSOLIDATE=0.01BUYSLL"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rules);
        TGDIParams params;
        params.LoadFromTemplate(WriteTemplate(dir, {"[General]", "TableType=12", "TranslateRules=" + c.rules}));
        EXPECT_EQ(params.TranslateLists.ToVector(), c.items);
        // The list is filled as a local and then moved, so this checks that its delimiter came
        // along with its items.
        EXPECT_EQ(params.TranslateLists.Delimiter(), ';');
    }
}

// ---- field sections

struct SpecTexts {
    std::string name, def;
    int col, from, len;
    std::string xml, fmt;
};

// Besides the six values read from the file, checks that two members left to the engine, FldId and
// TranslateList, are still unset after a load.
void ExpectSpec(const TFieldImpSpec& spec, const SpecTexts& want) {
    EXPECT_EQ(spec.FieldName, want.name);
    EXPECT_EQ(spec.DefValueStr, want.def);
    EXPECT_EQ(spec.SrcColNum, want.col);
    EXPECT_EQ(spec.FromPos, want.from);
    EXPECT_EQ(spec.FieldLen, want.len);
    EXPECT_EQ(spec.XMLtag, want.xml);
    EXPECT_EQ(spec.FormatStr, want.fmt);
    EXPECT_EQ(spec.FldId, 0);
    EXPECT_EQ(spec.TranslateList, nullptr);
}

TEST(GDITemplate, FieldSectionLinesAreTakenByPosition) {
    test::TempFolder dir("qv_gdi");
    // Longer than the 255 kept of a field line, so the expected format below is the cut one.
    const std::string longFormat(300, 'f');
    // ImportFields separates its three names once by a comma and once by a blank; the quotes hold
    // "Trade Date" together. The sections follow in the same order, but they are found by name.
    const std::string path = WriteTemplate(
        dir, Concat({{"[General]", "TableType=12", "ImportFields=PTR_Quantity,\"Trade Date\" PTR_Symbol"},
                     // Keys in another order than the lines mean: only the position counts.
                     {"[PTR_Quantity]", "Length=10", "Format=3", "DefValue=-1", "SrcCol=0",
                      "Skip=skip=\"\"", "FromPos=" + longFormat},
                     FieldSection("Trade Date", {"", "-1", "5", "8", "", "mm/dd/yyyy"}),
                     // A value keeps everything after the first "="; a line without one is taken whole.
                     {"[PTR_Symbol]", "Default=@=7", "Column = 2", "From=+0", "Len=12", "XML=skip=CASH=",
                      "SLF_Cusip"}}));
    TGDIParams params;
    params.LoadFromTemplate(path);
    // Stops the test here on a wrong count, because the Spec calls below index the list.
    ASSERT_EQ(params.AImpFldsList.Count(), 3);
    // Traced by position: "Length=10" is the first line and so the default value "10", "Format=3"
    // gives column 3, "DefValue=-1" the start -1, and "SrcCol=0" the length 0.
    ExpectSpec(params.AImpFldsList.Spec(0),
               {"PTR_Quantity", "10", 3, -1, 0, "skip=\"\"", std::string(255, 'f')});
    ExpectSpec(params.AImpFldsList.Spec(1), {"Trade Date", "", -1, 5, 8, "", "mm/dd/yyyy"});
    // Column 2 comes from "Column = 2". DecimalValue refuses blanks, so they must be gone from
    // around the equals sign before the line reaches it. The start "+0" passes because one leading
    // sign is allowed.
    ExpectSpec(params.AImpFldsList.Spec(2), {"PTR_Symbol", "@=7", 2, 0, 12, "skip=CASH=", "SLF_Cusip"});
}

TEST(GDITemplate, FaultyFieldSectionsEndTheLoadAndKeepTheEarlierTemplate) {
    test::TempFolder dir("qv_gdi");
    // ADT_Name is listed first and is valid, so each failure comes after one field has already
    // been read. That shows the partly built list is dropped rather than kept.
    const Texts general = {"[General]", "TableType=3", "ImportFormat=0", "TranslateRules=ADT_Type;A=1",
                           "ImportFields=ADT_Name,ADT_Type"};
    const Texts goodName = FieldSection("ADT_Name", {"", "1", "1", "20", "", ""});
    struct Case {
        const char* what;
        Texts typeSection;
        std::string error;
    };
    // The index in a bounds message is the first line not found: five lines fill 0 to 4, so 5
    // fails, and a missing section fails at 0. 4294967296 is 2 to the power 32; it passes the
    // digit check and is refused by the conversion to 32 bits.
    const Case cases[] = {
        {"five lines", FieldSection("ADT_Type", {"", "2", "21", "4", ""}), "List index out of bounds (5)"},
        {"missing section", {"[Other]", "X=1"}, "List index out of bounds (0)"},
        {"text in line 2", FieldSection("ADT_Type", {"", "abc", "21", "4", "", ""}),
         "'abc' is not a valid integer value"},
        {"hexadecimal in line 3", FieldSection("ADT_Type", {"", "2", "$15", "4", "", ""}),
         "'$15' is not a valid integer value"},
        {"empty line 4", FieldSection("ADT_Type", {"", "2", "21", "", "", ""}), "'' is not a valid integer value"},
        {"beyond 32 bits", FieldSection("ADT_Type", {"", "2", "21", "4294967296", "", ""}),
         "'4294967296' is not a valid integer value"},
    };
    // Its table, format, rules and field all differ from those of the faulty template, so a member
    // assigned too early would show in the checks below. The format is delimited here by default,
    // against 0, imFixed, there.
    const std::string earlier = WriteTemplate(
        dir, Concat({{"[General]", "TableType=12", "TranslateRules=CalcCommissions", "ImportFields=PTR_TAC"},
                     FieldSection("PTR_TAC", {"BUY", "4", "0", "0", "", ""})}),
        "earlier.ini");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TGDIParams params;
        params.LoadFromTemplate(earlier);
        const std::string path = WriteTemplate(dir, Concat({general, goodName, c.typeSection}));
        // The second load runs on the object that already holds the earlier template; the checks
        // after it look for that template unchanged.
        EXPECT_EQ(ErrorOf([&] { params.LoadFromTemplate(path); }), c.error);
        EXPECT_EQ(params.CurrTable, 12);
        EXPECT_EQ(params.AImportFormat, TImportTypes::imDelimited);
        EXPECT_EQ(params.TranslateLists.ToVector(), Texts{"CalcCommissions"});
        ASSERT_EQ(params.AImpFldsList.Count(), 1);
        EXPECT_EQ(params.AImpFldsList.Spec(0).FieldName, "PTR_TAC");
    }
}

// ---- filters

struct Term {
    std::string name;
    TCompareTypes cond;
    std::string value;
    TAndOrType conn;
};

TEST(GDIFilter, FilterTextGivesOneTermPerItemInOrder) {
    using enum TCompareTypes;
    using enum TAndOrType;
    struct Case {
        std::string text;
        std::vector<Term> terms;
    };
    // Items may be separated by commas or blanks. "ATB_Amount >= -5" has no connector and falls
    // back to aoAnd, while IBM,MSFT keeps its comma because the whole item is quoted.
    const Case cases[] = {
        {"\"PTR_TAC = BUY And\",\"PTR_Quantity > 0 Or\"",
         {{"PTR_TAC", ct_equal, "BUY", aoAnd}, {"PTR_Quantity", ctGreaterThan, "0", AoOr}}},
        {"\"PTR_Quantity > 0\"", {{"PTR_Quantity", ctGreaterThan, "0", aoAnd}}},
        {"\"ATB_TAC <> SLL Or\" \"ATB_Amount <= 10 And\",\"ATB_Amount >= -5\" \"ATB_Symbol in IBM,MSFT Or\"",
         {{"ATB_TAC", ct_notEqual, "SLL", AoOr},
          {"ATB_Amount", ctLessThanEquals, "10", aoAnd},
          {"ATB_Amount", ctGreaterThanEquals, "-5", aoAnd},
          {"ATB_Symbol", ct_In, "IBM,MSFT", AoOr}}},
        // The list removes one more level of quotes than the split does.
        {"\"\"\"ATB_Qty < 3 Or\"\"\"", {{"ATB_Qty", ctLessThan, "3", AoOr}}},
        {"", {}},
        {"   ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::unique_ptr<TImpFilterList> list = TGDIParams::StrToImpFilterList(c.text);
        // The loop indexes the expected terms by the position in the list, so the counts must
        // agree before it starts.
        ASSERT_EQ(list->Count(), static_cast<int>(c.terms.size()));
        // StrToImpFilterList hands its terms over to the list, so the list must be the one that
        // frees them.
        EXPECT_TRUE(list->OwnsObjects());
        for (int i = 0; i < list->Count(); ++i) {
            const TImpFilter& f = list->Filter(i);
            const Term& want = c.terms[i];
            EXPECT_EQ(f.FieldName, want.name);
            EXPECT_EQ(f.Condition, want.cond);
            EXPECT_EQ(f.ValueStr, want.value);
            EXPECT_EQ(f.AndOrType, want.conn);
        }
    }
}

TEST(GDIFilter, WordsTheTablesDoNotListAreRefusedNamingTheItem) {
    struct Case {
        std::string text;
        std::string error;
    };
    // Where two items are given, the first is valid and the message names the second, so the text
    // quoted is the failing item and not the whole filter. The listed words appear in table order,
    // without the blanks the tables hold around them.
    const Case cases[] = {
        {"\"PTR_TAC => BUY And\"",
         "Filter item \"PTR_TAC => BUY And\": operator \"=>\" is not one of = <> < <= > >= in"},
        {"\"PTR_TAC = BUY And\",\"PTR_Amount > 0 Xor\"",
         "Filter item \"PTR_Amount > 0 Xor\": connector \"Xor\" is not And or Or"},
        // Letter case counts, and a doubled blank leaves an empty word.
        {"\"PTR_TAC IN BUY\"", "Filter item \"PTR_TAC IN BUY\": operator \"IN\" is not one of = <> < <= > >= in"},
        {"\"PTR_TAC = BUY and\"", "Filter item \"PTR_TAC = BUY and\": connector \"and\" is not And or Or"},
        {"\"PTR_TAC  = BUY\"", "Filter item \"PTR_TAC  = BUY\": operator \"\" is not one of = <> < <= > >= in"},
        {"PTR_TAC", "Filter item \"PTR_TAC\": operator \"\" is not one of = <> < <= > >= in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ErrorOf([&] { TGDIParams::StrToImpFilterList(c.text); }), c.error);
    }
    // The refused item leaves the term as it was.
    TImpFilter f("ATB_TAC", TCompareTypes::ctLessThan, "BUY", TAndOrType::AoOr);
    // The column word ATB_Qty is parsed before the operator is refused, so assigning it to the
    // member straight away would show in the next check.
    EXPECT_THROW(f.FromString("ATB_Qty ~ 1 And"), Exception);
    // The rendering contains all four members, so one comparison covers the whole term.
    EXPECT_EQ(f.ToString(), "'ATB_TAC  <  BUY  Or '");
}

TEST(GDIFilter, TermsRenderQuotedWithTheTableTexts) {
    // The blanks are doubled because ToString adds one on each side of an operator text that
    // already has its own: PTR_TAC, " ", " = ", " ", BUY. The blank before the closing quote
    // belongs to the connector text " And ".
    EXPECT_EQ(TImpFilter("ATB_TAC", TCompareTypes::ct_equal, "BUY", TAndOrType::aoAnd).ToString(),
              "'ATB_TAC  =  BUY  And '");
    // The outer quotes are single ones, so the apostrophe in O'NEIL is doubled.
    EXPECT_EQ(TImpFilter("CDT_LastName", TCompareTypes::ct_In, "O'NEIL", TAndOrType::AoOr).ToString(),
              "'CDT_LastName  in  O''NEIL  Or '");

    struct Case {
        std::string text;
        std::string rendered;
    };
    // Each term is preceded by the separator, the first one too, while an empty list gives an
    // empty text without one.
    const Case cases[] = {
        {"", ""},
        {"\"PTR_TAC = BUY And\"", "; 'PTR_TAC  =  BUY  And '"},
        {"\"PTR_TAC = BUY And\",\"PTR_Quantity > 0 Or\"", "; 'PTR_TAC  =  BUY  And '; 'PTR_Quantity  >  0  Or '"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The parsed list is a temporary that lives until the end of the full expression, which is
        // long enough because the rendering is returned as a string of its own.
        EXPECT_EQ(TGDIParams::ImpFilterListToStr(*TGDIParams::StrToImpFilterList(c.text)), c.rendered);
    }
}

}  // namespace
}  // namespace qv::gdimp_test
