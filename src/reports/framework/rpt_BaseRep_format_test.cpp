/*
 * Checks how report values turn into printed text, and how components are hidden, styled and put
 * back around a print. The fixture builds a one-row data set, feeds it through a pipeline into a
 * small report template and puts the report logic on top. The tests then change a field's format
 * record, the row or the output parameters, call the logic, and compare the text, font or
 * visibility. Format records hang on the components, while designed fonts and captions sit in the
 * logic's OrigVisibleList, so a test that prints twice also sees what the first print left behind.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "platform/db/MemDataSet.h"
#include "platform/report/TppBand.h"
#include "platform/report/TppComponent.h"
#include "platform/report/TppReport.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/TextEncodings.h"
#include "reports/framework/RepTypes_header.h"
#include "reports/framework/rpt_BaseRep.h"
#include "reports/framework/rpt_Procs_layout.h"
#include "reports/framework/rpt_Procs_utils.h"
#include "reports/framework/testsupport/ReportLogicTestSupport.h"

namespace qv::test {
namespace {

// The lowest byte holds red and the highest blue, so 0x0000FF is red here, unlike the RRGGBB order
// of web colours.
constexpr TColor kRedColor = 0x0000FF;
constexpr TColor kBlueColor = 0xFF0000;

// Subtotal fields named here read blank as zero; account numbers print with their last four digits.
class FormatTestReport : public RecordingReport {
public:
    using RecordingReport::RecordingReport;
    // Entries must be lower case, because the lookup lowers only the name it is asked for:
    // "st_rf_Cost1" in this set would not be found, "st_rf_cost1" is.
    std::set<std::string> BlankAsZero;
    bool AllowBlankAsZeroSTField(const std::string& FieldName) override {
        return BlankAsZero.count(LowerCase(FieldName)) > 0;
    }
    // "12345678" becomes "x5678". Numbers of four characters or fewer come back whole, and the
    // length test also keeps size() - 4 from wrapping round to a huge position.
    std::string GetProtectedAccountNumber(const std::string& FullAcctNum) override {
        return FullAcctNum.size() > 4 ? "x" + FullAcctNum.substr(FullAcctNum.size() - 4) : FullAcctNum;
    }
};

// The record is first filled with defaults and then handed to the callback, so a case states only
// what differs from them. The callback is tested before the call because calling an empty
// std::function throws.
TRptFieldCustomDataRec FormatRecord(const std::string& field,
                                    const std::function<void(TRptFieldCustomDataRec&)>& set = {}) {
    TRptFieldCustomDataRec rec;
    InitRptFieldCustomDataRec(rec);
    rec.RepFieldName = field;
    if (set) set(rec);
    return rec;
}

// A template whose detail band holds a report variable "rf_num" (its data type set per case) and
// data texts over a row of every column kind; the first group's footer has the subtotal "st_rf_Cost1".
class FieldFormatTest : public ReportLogicDb {
protected:
    void SetUp() override {
        ReportLogicDb::SetUp();
        // A skip or fatal failure in the base setup only leaves the base function, so without this
        // check the setup would go on.
        if (IsSkipped() || HasFatalFailure()) return;
        // The columns cover the field kinds that the data type test maps. They have to be defined
        // before CreateDataSet builds the row set from them.
        rows.AddFieldDef("rf_Cost", ftFloat);
        rows.AddFieldDef("rf_MktValue", ftCurrency);
        rows.AddFieldDef("rf_Acct", ftString, 40);
        rows.AddFieldDef("rf_Date", ftDate);
        rows.AddFieldDef("rf_Qty", ftInteger);
        rows.AddFieldDef("rf_Small", ftSmallint);
        rows.AddFieldDef("rf_Big", ftLargeint);
        rows.AddFieldDef("rf_Flag", ftBoolean);
        rows.CreateDataSet();
        rows.Append();
        rows.FieldByName("rf_Cost").SetAsFloat(0);
        rows.FieldByName("rf_Acct").SetAsString("12345678");
        // Date 0 stands for an empty date, which the zero suppression test relies on.
        rows.FieldByName("rf_Date").SetAsDateTime(0);
        rows.Post();
        // The row set, source and pipeline are linked by address, so values changed later in the
        // row reach the report without another binding.
        source.SetDataSet(&rows);
        pipe.DataSource = &source;
        report.DataPipeline = &pipe;

        TemplateSpec spec;
        spec.DetailFields = {"rf_Cost", "rf_Acct", "rf_Date"};
        BuildSmallTemplate(report, spec);
        num = report.Add<TppVariable>(report.DetailBand(), dynamic_cast<TppRegion*>(report.FindComponent("rgn_data")));
        num->SetName("rf_num");
        num->Width = 5;
        subtotal = report.Add<TppVariable>(report.Groups(0)->FooterBand());
        // The name ties the subtotal to its detail field: "st_" before and a digit after
        // "rf_Cost". Through it the subtotal finds the format record of rf_Cost.
        subtotal->SetName("st_rf_Cost1");
        subtotal->DataType = dtDouble;
        subtotal->Width = 1;
        logic = MakeReportLogic<FormatTestReport>(&dm, &params, std::int16_t{10});
        cost = dynamic_cast<TppDBText*>(report.FindComponent("rf_Cost"));
        // Only rf_Cost starts with a record, one holding the defaults. Tests change it in place
        // through GetFieldCustomDataRec(cost), which would have nothing to point to without this
        // line.
        SetFieldCustomDataRec(*cost, FormatRecord("rf_Cost"));
    }

    // Rewrites the value in the fixture's single row, so the next print of rf_Cost sees the new
    // number without the report being rebuilt.
    void SetCost(double v) {
        rows.Edit();
        rows.FieldByName("rf_Cost").SetAsFloat(v);
        rows.Post();
    }

    MemDataSet rows;
    TDataSource source;
    TppDBPipeline pipe;
    // These point at components created in the report. Nothing in the fixture deletes them.
    TppVariable* num = nullptr;
    TppVariable* subtotal = nullptr;
    TppDBText* cost = nullptr;
    // Declared last and so destroyed first, while the row set and pipeline declared above it still
    // exist.
    std::unique_ptr<FormatTestReport> logic;
};

// The incoming value is text, and the variable's data type together with its record decides what
// becomes of it.
TEST_P(FieldFormatTest, NumbersPrintByTheirRecords) {
    const TppFont font;
    // The width is measured from the font and not written as a number, so the cases using 0.55 of
    // it cut the text at a place that follows the font's own metrics.
    const float wide = GetTextWidthInches(font, "1,234,567.89");
    using R = TRptFieldCustomDataRec;
    struct Case {
        const char* name;
        TppDataType type;
        std::function<void(R&)> set;
        const char* value;
        const char* expected;
        // Cases that leave out the last three members run as PDF with a comma-delimited text type
        // and a width of 5, where nothing is cut.
        TQVPsRBOutputFormat fmt = TQVPsRBOutputFormat::ofPDF;
        TppFileType fileType = ftComma;
        float width = 5;
    };
    // Same bound and substitute, different action. For -60 "raSubsText" prints "Loss",
    // "raOutOfRangeMsg" prints "nmf" and "raChangeFont" keeps the number. The value -50 is not
    // below the bound and prints as it is. The action is captured by value because the outer call
    // has ended when the inner function runs.
    auto low = [](const char* action) {
        return [action](R& r) {
            r.RangeLow = -50;
            r.LowRangeAction = action;
            r.LowRangeTextFontStr = "Loss";
        };
    };
    // A negative DecimalMin rounds to the left of the decimal point and prints in that unit: with
    // -3, 1234567 is 1234.567 thousands and prints as "1,235". For the currency cases index 1
    // gives a leading minus and index 2 brackets.
    auto thousands = [](std::uint8_t negFormat) {
        return [negFormat](R& r) {
            r.DecimalMin = -3;
            r.DecimalMax = 0;
            r.NegFormatIndex = negFormat;
        };
    };
    // Gives two fixed decimals, so 1234.5 prints as "1,234.50" where the default settings print
    // "1,234.5".
    auto fixed2 = [](R& r) { r.DecimalTypeIndex = 1; };
    // The same text can print differently by type: "-1.01E-7" is "nmf" as a double but "0" as a
    // currency. The exponent cases guard the removal of trailing zeros, which must stop at the
    // exponent, since "1.5E20" would otherwise shrink to "1.5E2". An integer variable ignores the
    // number settings, so "1234" stays without separator or decimals.
    const std::vector<Case> cases = {
        {"sentinel text as double", dtDouble, {}, "-1.01E-7", "nmf"},
        {"sentinel as currency is a number", dtCurrency, {}, "-1.01E-7", "0"},
        {"zero is never nmf", dtDouble, {}, "0", "0"},
        {"incoming nmf survives", dtDouble, {}, "NMF", "nmf"},
        {"a non-number reads 0", dtDouble, {}, "n/a", "0"},
        {"plain double", dtDouble, {}, "1234.5", "1,234.5"},
        {"brackets are negative", dtDouble, {}, "(12.5)", "-12.5"},
        {"reversed sign", dtDouble, [](R& r) { r.ReverseSign = 1; }, "12.5", "-12.5"},
        {"below low: substitute", dtDouble, low("raSubsText"), "-60", "Loss"},
        {"below low: out of range", dtDouble, low("raOutOfRangeMsg"), "-60", "nmf"},
        {"below low: font change prints the number", dtDouble, low("raChangeFont"), "-60", "-60"},
        {"at the low bound", dtDouble, low("raSubsText"), "-50", "-50"},
        {"-100 is below bound -100", dtDouble,
         [](R& r) {
             // Unlike the bound of -50, a bound of -100 also catches the value equal to it,
             // because it is held as -99.9999 and -100 lies below that. The end of this test
             // checks the stored bound.
             r.RangeLow = -100;
             r.LowRangeAction = "raSubsText";
             r.LowRangeTextFontStr = "Loss";
         },
         "-100", "Loss"},
        {"above high", dtDouble,
         [](R& r) {
             // One hundredth above the bound is enough to bring up the substitute text of the high
             // side.
             r.RangeHigh = 1000;
             r.HiRangeAction = "raSubsText";
             r.HiRangeTextFontStr = "Big";
         },
         "1000.01", "Big"},
        {"thousands, leading minus (double)", dtDouble, thousands(1), "-1234567", "-1,235"},
        {"thousands (double)", dtDouble, thousands(1), "1234567", "1,235"},
        {"thousands (currency)", dtCurrency, thousands(1), "-1234567", "-1,235"},
        {"thousands, parenthesised (currency)", dtCurrency, thousands(2), "-1234567", "(1,235)"},
        {"trailing zeros go inside brackets", dtCurrency, [](R& r) { r.NegFormatIndex = 2; }, "-1234.50", "(1,234.5)"},
        {"currency never shows its symbol", dtCurrency, fixed2, "1234.5", "1,234.50"},
        {"separators '.' and ','", dtDouble,
         [](R& r) {
             // Index 2 swaps the separators, and the fixed decimals are there to show the comma in
             // front of "50".
             r.CommonSepIndex = 2;
             r.DecimalTypeIndex = 1;
         },
         "1234.5", "1.234,50"},
        {"separators blank and ','", dtDouble, [](R& r) { r.CommonSepIndex = 3; }, "1234.5", "1 234,5"},
        {"trailing zeros down to DecimalMin", dtDouble,
         [](R& r) {
             // At four decimals 2.5 would read "2.5000"; the zeros go until the minimum of one
             // decimal is left.
             r.DecimalMin = 1;
             r.DecimalMax = 4;
         },
         "2.5", "2.5"},
        {"prefix and suffix", dtDouble,
         [](R& r) {
             r.PrefixStr = "~";
             r.SufixStr = "%";
         },
         "1234.5", "~1,234.5%"},
        {"Excel percent keeps the bare number", dtDouble, [](R& r) { r.SufixStr = "%"; }, "1,234.5", "1234.5%",
         TQVPsRBOutputFormat::ofExcel},
        {"percent outside Excel", dtDouble, [](R& r) { r.SufixStr = "%"; }, "1,234.5", "1,234.5%"},
        {"too wide for a fixed-width text file", dtDouble, fixed2, "1234567.89", "1,234~", TQVPsRBOutputFormat::ofPDF,
         ftFixedLength, 0.55f * wide},
        {"whole when comma-delimited", dtDouble, fixed2, "1234567.89", "1,234,567.89", TQVPsRBOutputFormat::ofPDF,
         ftComma, 0.55f * wide},
        {"an integer variable is no number kind", dtLongint, fixed2, "1234", "1234"},
        {"an exponent keeps its zeros (double)", dtDouble, {}, "150000000000000000000", "1.5E20"},
        {"an exponent keeps its zeros (currency)", dtCurrency, {}, "150000000000000000000", "1.5E20"},
    };
    for (const Case& c : cases) {
        // Each pass attaches a fresh record, so no setting carries over from the case before.
        SetFieldCustomDataRec(*num, FormatRecord("rf_num", c.set));
        num->DataType = c.type;
        num->Width = c.width;
        // The format matters for percentages: "1,234.5" with the suffix "%" loses its grouping
        // comma for Excel and becomes "1234.5%", while PDF keeps "1,234.5%".
        params.FinalOutputFormat = c.fmt;
        // At the same narrow width the fixed-length type cuts "1,234,567.89" to "1,234~", with "~"
        // as the mark of a cut, and the comma-delimited type prints it whole.
        report.TextFileType = c.fileType;
        EXPECT_EQ(logic->GetTextForFieldVar(num, c.value), c.expected) << c.name;
    }
    // The cut counts characters, so a multi-byte prefix is never split.
    SetFieldCustomDataRec(*num, FormatRecord("rf_num", [](R& r) { r.PrefixStr = "\u20AC"; }));
    num->DataType = dtDouble;
    report.TextFileType = ftFixedLength;
    params.FinalOutputFormat = TQVPsRBOutputFormat::ofPDF;
    // Several widths move the cut to different places after the prefix, whose single character
    // takes three bytes in UTF-8. A cut counted in bytes could end inside it.
    for (const float width : {0.2f, 0.3f, 0.45f}) {
        num->Width = width;
        const std::string cut = logic->GetTextForFieldVar(num, "1234567.5");
        EXPECT_TRUE(IsValidUtf8(cut)) << width << ": " << cut;
        EXPECT_TRUE(cut.ends_with('~')) << width << ": " << cut;
    }
    // At this width only one character and the mark remain, so the cut falls directly behind the
    // three-byte prefix.
    num->Width = 0.2f;
    EXPECT_EQ(logic->GetTextForFieldVar(num, "1234567.5"), "\u20AC~");
    report.TextFileType = ftComma;

    // The designer's -100 is kept as -99.9999 from then on.
    SetFieldCustomDataRec(*num, FormatRecord("rf_num", [](R& r) { r.RangeLow = -100; }));
    num->DataType = dtDouble;
    // Only the effect on the record counts here, so the returned text is not looked at.
    logic->GetTextForFieldVar(num, "5");
    // Floats near 100 are about 0.0000076 apart, so -99.9999 is some 13 steps from -100.
    // EXPECT_FLOAT_EQ forgives four, and an unchanged -100 would fail.
    EXPECT_FLOAT_EQ(GetFieldCustomDataRec(num)->RangeLow, -99.9999f);
}

TEST_P(FieldFormatTest, TextsDatesAndComponentsWithoutARecord) {
    TppDBText* acct = dynamic_cast<TppDBText*>(report.FindComponent("rf_Acct"));
    TppDBText* date = dynamic_cast<TppDBText*>(report.FindComponent("rf_Date"));
    auto* label = report.Add<TppLabel>(report.HeaderBand());
    label->SetName("lb_other");
    // The date needs a record for its cases to mean anything, since text of a component without
    // one is returned untouched.
    SetFieldCustomDataRec(*date, FormatRecord("rf_Date"));
    // This entry lives in the logic's own list and is changed in place by the cases, so its id and
    // flag are set back after the loop.
    TRptFldObj* acctFld = GetRptFldObjByName(&logic->RptFldsList, "rf_Acct");
    ASSERT_NE(acctFld, nullptr);
    struct Case {
        const char* name;
        TppComponent* comp;
        // Says whether rf_Acct gets a record in the pass. The date has its own from above, and the
        // variable has none in this test.
        bool record;
        int rptFldId;  // of rf_Acct
        bool normalCase;
        TQVPsRBOutputFormat fmt;
        const char* value;
        const char* expected;
    };
    const auto pdf = TQVPsRBOutputFormat::ofPDF, excel = TQVPsRBOutputFormat::ofExcel;
    // For Excel a text is wrapped in single quotes when it holds double blanks, a comma or a
    // back-quote, and quotes inside are doubled: "O'Hara, J" becomes "'O''Hara, J'". With id 280
    // the account number takes the shortened form given by FormatTestReport.
    const std::vector<Case> cases = {
        {"no record prints unchanged", acct, false, tf::Acct, false, pdf, "a  b, c", "a  b, c"},
        {"no record, a number", num, false, tf::Acct, false, pdf, "1234.5678", "1234.5678"},
        {"plain text", acct, true, tf::Acct, false, pdf, "a  b, c", "a  b, c"},
        {"Excel quotes double blanks", acct, true, tf::Acct, false, excel, "a  b", "'a  b'"},
        {"Excel quotes commas and inner quotes", acct, true, tf::Acct, false, excel, "O'Hara, J", "'O''Hara, J'"},
        {"Excel quotes back-quotes", acct, true, tf::Acct, false, excel, "a`b", "'a`b'"},
        {"Excel leaves plain text", acct, true, tf::Acct, false, excel, "ab c", "ab c"},
        {"account field is protected", acct, true, 280, false, pdf, "12345678", "x5678"},
        {"normal case", acct, true, tf::Acct, true, pdf, "JOHN  mcDONALD", "John mcdonald"},
        {"date serial 1 is blank", date, true, tf::Acct, false, pdf, "1", ""},
        {"unreadable date is blank", date, true, tf::Acct, false, pdf, "soon", ""},
        {"a real date stays", date, true, tf::Acct, false, pdf, "3/7/2025", "3/7/2025"},
        {"a label is of no kind", label, true, tf::Acct, false, pdf, "1234.5", "1234.5"},
    };
    for (const Case& c : cases) {
        // Clearing both tags detaches the record of the previous pass; otherwise a case without a
        // record would depend on its place in the table.
        acct->TagRecord.reset();
        acct->TagObject = nullptr;
        if (c.record) SetFieldCustomDataRec(*acct, FormatRecord("rf_Acct"));
        // The label gets a record too, so that its unchanged "1234.5" is due to the kind of
        // component and not to a missing record.
        if (c.comp == label) SetFieldCustomDataRec(*label, FormatRecord("rf_Acct"));
        acctFld->RptFldId = c.rptFldId;
        acctFld->NormalCase = c.normalCase;
        params.FinalOutputFormat = c.fmt;
        EXPECT_EQ(logic->GetTextForFieldVar(c.comp, c.value), c.expected) << c.name;
    }
    acctFld->RptFldId = tf::Acct;
    acctFld->NormalCase = false;
    // A null component is accepted and hands the text back unchanged.
    EXPECT_EQ(logic->GetTextForFieldVar(nullptr, "x"), "x");
}

TEST_P(FieldFormatTest, DataTypesAndRecordsOfComponents) {
    struct Case {
        const char* field;
        TppDataType type;
    };
    // The names do not pair up one to one: ftInteger gives dtLongint and ftSmallint gives
    // dtInteger. A boolean column and a field missing from the row set both give dtNotKnown.
    const std::vector<Case> cases = {
        {"rf_Cost", dtDouble},  {"rf_MktValue", dtCurrency}, {"rf_Acct", dtString}, {"rf_Date", dtDate},
        {"rf_Qty", dtLongint},  {"rf_Small", dtInteger},     {"rf_Big", dtLargeInt}, {"rf_Flag", dtNotKnown},
        {"no_such", dtNotKnown},
    };
    // One component is bound to field after field, so the type has to be looked up from the
    // current DataField on each call.
    auto* text = report.Add<TppDBText>(report.DetailBand());
    for (const Case& c : cases) {
        text->DataField = c.field;
        EXPECT_EQ(logic->GetPrintComponentDataType(text), c.type) << c.field;
    }
    // A variable has no data field and answers with its own type, while a label answers
    // dtNotKnown.
    num->DataType = dtSingle;
    EXPECT_EQ(logic->GetPrintComponentDataType(num), dtSingle);
    EXPECT_EQ(logic->GetPrintComponentDataType(report.FindComponent("lb_rf_Cost")), dtNotKnown);

    // A subtotal borrows the record of its detail field; a detail field has its own or none.
    EXPECT_EQ(logic->GetFieldCustRecord(subtotal), GetFieldCustomDataRec(cost));
    auto* orphan = report.Add<TppVariable>(report.Groups(0)->FooterBand());
    orphan->SetName("st_rf_Nothing1");
    EXPECT_EQ(logic->GetFieldCustRecord(orphan), nullptr);
    EXPECT_EQ(logic->GetFieldCustRecord(num), nullptr);

    // Rotated: a column takes the record of the field its row names by tag, and the row's field type.
    auto rotated = std::make_unique<MemDataSet>();
    // Ownership of the set moves to the logic below; this plain pointer is kept to edit the row
    // afterwards and is good only while the logic holds the set.
    MemDataSet* row = rotated.get();
    rotated->AddFieldDef("rf_Col0", ftString, 40);
    rotated->AddFieldDef("rf_Col1", ftString, 40);
    rotated->AddFieldDef("RptFldName", ftString, 40);
    rotated->AddFieldDef("Tag", ftInteger);
    rotated->CreateDataSet();
    rotated->Append();
    // The row deliberately names one field and carries the tag of another. That separates the two
    // lookups: the tag 7 leads to the record of rf_Cost, the name rf_MktValue to the currency
    // type.
    rotated->FieldByName("RptFldName").SetAsString("rf_MktValue");
    rotated->FieldByName("Tag").SetAsInteger(7);
    rotated->Post();
    logic->SetRptDataSet(std::move(rotated));
    logic->IsRotated = true;
    cost->Tag = 7;
    auto* col0 = report.Add<TppDBText>(report.DetailBand());
    col0->SetName("rf_Col0");
    auto* col1 = report.Add<TppDBText>(report.DetailBand());
    col1->SetName("rf_Col1");
    EXPECT_EQ(logic->GetFieldCustRecord(col1), GetFieldCustomDataRec(cost));
    // The first column takes neither the record nor the type of the row's field and stays a plain
    // string.
    EXPECT_EQ(logic->GetFieldCustRecord(col0), nullptr);
    EXPECT_EQ(logic->GetPrintComponentDataType(col1), dtCurrency);
    EXPECT_EQ(logic->GetPrintComponentDataType(col0), dtString);
    // Empty text stays empty and is not read as 0.
    EXPECT_EQ(logic->GetTextForFieldVar(col1, ""), "");
    // The brackets come with the currency type: under the same default settings a double prints as
    // "-12.5" in the first test.
    EXPECT_EQ(logic->GetTextForFieldVar(col1, "-1234567"), "(1,234,567)");
    // Without a matching tag the row's field name finds the detail component.
    struct RowCase {
        int tag;
        const char* field;
        TRptFieldCustomDataRec* expected;
    };
    // Neither 0 nor 99 matches the tag 7 on rf_Cost, so the result rests on the name alone. A name
    // without a component, or a component without a record, gives null.
    const std::vector<RowCase> rowCases = {
        {0, "rf_Cost", GetFieldCustomDataRec(cost)},
        {99, "rf_Cost", GetFieldCustomDataRec(cost)},
        {0, "rf_Nothing", nullptr},
        {0, "rf_Acct", nullptr},  // a detail component without a record
    };
    for (const RowCase& c : rowCases) {
        // The row is changed under the same column component, so the record must be found from the
        // row's present values and not remembered from an earlier call.
        row->Edit();
        row->FieldByName("Tag").SetAsInteger(c.tag);
        row->FieldByName("RptFldName").SetAsString(c.field);
        row->Post();
        EXPECT_EQ(logic->GetFieldCustRecord(col1), c.expected) << c.tag << " " << c.field;
    }
    logic->IsRotated = false;
}

TEST_P(FieldFormatTest, ZeroSuppressionAndPrintableWidth) {
    struct Case {
        const char* name;
        TQVPsRBOutputFormat fmt;
        std::uint8_t zeroFmt;
        double detail;
        const char* subtotalText;
        bool blankAsZero;
        float left;
        bool detailVisible, subtotalVisible;
    };
    const auto pdf = TQVPsRBOutputFormat::ofPDF;
    // A zero is hidden only with the setting on and outside Excel and CSV; a subtotal must also be
    // named in BlankAsZero. The width rule works without the setting and goes by the left edge:
    // the subtotal is 1 wide, so at 6.9 it ends at 7.9 and still shows, while at 7.5 it is hidden.
    const std::vector<Case> cases = {
        {"zero hidden in detail", pdf, 1, 0, "0.00", false, 0, false, true},
        {"zero shown in Excel", TQVPsRBOutputFormat::ofExcel, 1, 0, "0.00", true, 0, true, true},
        {"zero shown in CSV", TQVPsRBOutputFormat::ofCSV, 1, 0, "0.00", true, 0, true, true},
        {"zero shown without suppression", pdf, 0, 0, "0.00", true, 0, true, true},
        {"blank-as-zero subtotal hidden", pdf, 1, 5, "$0.00", true, 0, true, false},
        {"a non-number subtotal reads 0", pdf, 1, 5, "n/a", true, 0, true, false},
        {"the sentinel counts as zero", pdf, 1, NoValueRate, "12", true, 0, false, true},
        {"beyond the printable width", pdf, 0, 5, "12", false, 7.5f, false, false},
        {"beyond the width in Excel", TQVPsRBOutputFormat::ofExcel, 0, 5, "12", false, 7.5f, true, true},
        {"inside the printable width", pdf, 0, 5, "12", false, 6.9f, true, true},
    };
    for (const Case& c : cases) {
        // Only the record of rf_Cost is changed; the subtotal follows because it borrows that
        // record.
        GetFieldCustomDataRec(cost)->ZeroFmtIndex = c.zeroFmt;
        params.FinalOutputFormat = c.fmt;
        logic->BlankAsZero.clear();
        if (c.blankAsZero) logic->BlankAsZero.insert("st_rf_cost1");
        SetCost(c.detail);
        subtotal->SetText(c.subtotalText);
        // Printing does not show a hidden component again, so both are switched on before each
        // pass.
        cost->Visible = subtotal->Visible = true;
        cost->Left = subtotal->Left = c.left;
        // The detail field is judged by the value in the row, the subtotal by the text it was
        // given.
        logic->OnPrintRptFldObject(cost);
        logic->OnPrintRptFldObject(subtotal);
        EXPECT_EQ(cost->Visible, c.detailVisible) << c.name;
        EXPECT_EQ(subtotal->Visible, c.subtotalVisible) << c.name;
    }
    // A hidden component stays hidden until its band is restored.
    cost->Left = 0;
    cost->Visible = false;
    SetCost(5);
    logic->OnPrintRptFldObject(cost);
    EXPECT_FALSE(cost->Visible);

    // An empty date is hidden by the same setting.
    TppDBText* date = dynamic_cast<TppDBText*>(report.FindComponent("rf_Date"));
    SetFieldCustomDataRec(*date, FormatRecord("rf_Date", [](TRptFieldCustomDataRec& r) { r.ZeroFmtIndex = 1; }));
    params.FinalOutputFormat = pdf;
    logic->OnPrintRptFldObject(date);
    EXPECT_FALSE(date->Visible);
}

TEST_P(FieldFormatTest, NegativeStylesRangeFontsAndRestoringTheBand) {
    // A copy, taken before the first print changes the component's font, to compare with later.
    const TppFont designed = cost->Font;
    GetFieldCustomDataRec(cost)->NegBold = 1;
    GetFieldCustomDataRec(cost)->NegItalics = 1;
    SetCost(-5);
    logic->OnPrintRptFldObject(cost);
    // No colour is asked for in this test; the negative value turns red on top of the bold and
    // italics set above.
    EXPECT_EQ(cost->Font.Color, kRedColor);
    EXPECT_TRUE(cost->Font.Style.Contains(fsBold));
    EXPECT_TRUE(cost->Font.Style.Contains(fsItalic));
    // The print hooks the text through the data module.
    std::string text = "x";
    cost->OnGetText(cost, text);
    EXPECT_EQ(dm.Events.back(), "GenericGetText");
    EXPECT_EQ(cost->OnGetText.HandlerName(), "GenericGetText");

    // A positive value brings the designed font back in the print itself, without restoring the
    // band, so negative styling does not stick to later rows.
    SetCost(5);
    logic->OnPrintRptFldObject(cost);
    EXPECT_EQ(cost->Font, designed);

    TFont lowFont;
    lowFont.Name = "Courier New";
    lowFont.Size = 12;
    lowFont.Color = kBlueColor;
    GetFieldCustomDataRec(cost)->RangeLow = -50;
    GetFieldCustomDataRec(cost)->LowRangeAction = "raChangeFont";
    // The range font travels as text inside the record, so this also covers writing a font to a
    // string and reading it back.
    GetFieldCustomDataRec(cost)->LowRangeTextFontStr = FontToString(&lowFont);
    SetCost(-60);
    logic->OnPrintRptFldObject(cost);
    EXPECT_EQ(cost->Font.Name, "Courier New");
    EXPECT_EQ(cost->Font.Color, kBlueColor);
    EXPECT_FALSE(cost->Font.Style.Contains(fsBold));  // the range font, not the negative style
    // A description that cannot be read raises nothing and leaves the font readable.
    GetFieldCustomDataRec(cost)->LowRangeTextFontStr = "Name=Times New Roman;Size=big";
    // The size "big" is not a number. The test asks only for no exception and a font name that is
    // not empty, and leaves open which font results.
    EXPECT_NO_THROW(logic->OnPrintRptFldObject(cost));
    EXPECT_FALSE(cost->Font.Name.empty());

    // The band gets its designed fonts, texts, captions and visibility back.
    auto* label = dynamic_cast<TppLabel*>(report.FindComponent("lb_rf_Cost"));
    const std::string caption = label->Caption();
    label->SetCaption("changed");
    cost->Visible = false;
    report.DetailBand()->Visible = false;
    // Restoring works band by band: the detail fields come back, while the label in the header
    // keeps "changed" until its own band is restored.
    logic->RestoreOrigPropsForBand(report.DetailBand());
    EXPECT_TRUE(report.DetailBand()->Visible);
    EXPECT_TRUE(cost->Visible);
    EXPECT_EQ(cost->Font, designed);
    EXPECT_EQ(label->Caption(), "changed");  // another band
    logic->RestoreOrigPropsForBand(report.HeaderBand());
    EXPECT_EQ(label->Caption(), caption);

    // A column label whose designed caption holds "####" keeps what it was given; a field past the
    // printable width stays hidden.
    auto* lb = dynamic_cast<TppLabel*>(report.FindComponent("lb_rf_Acct"));
    // The list holds entries of the form "name=designed text" under lower-case names. Replacing
    // the entry stands in for a template designed with that caption, and the assertion keeps a
    // missing entry from being deleted at index -1.
    const int i = logic->OrigVisibleList.IndexOfName("lb_rf_acct");
    ASSERT_GE(i, 0);
    logic->OrigVisibleList.Delete(i);
    logic->OrigVisibleList.Add("lb_rf_acct=#### Value");
    lb->SetCaption("EUR Value");
    cost->Left = 7.5f;
    logic->RestoreOrigPropsForBand(report.HeaderBand());
    logic->RestoreOrigPropsForBand(report.DetailBand());
    EXPECT_EQ(lb->Caption(), "EUR Value");
    EXPECT_FALSE(cost->Visible);
    // The width limit does not apply to CSV, so the same field at 7.5 is shown again.
    params.FinalOutputFormat = TQVPsRBOutputFormat::ofCSV;
    logic->RestoreOrigPropsForBand(report.DetailBand());
    EXPECT_TRUE(cost->Visible);
}

TEST_P(FieldFormatTest, RestoringBringsBackMemosRegionsGroupsAndRotatedRows) {
    // Memos get their designed text back and show; regions show again.
    auto* memo = report.Add<TppMemo>(report.HeaderBand());
    memo->SetName("mm_Note");
    auto* region = report.Add<TppRegion>(report.HeaderBand());
    region->SetName("rgn_Extra");
    // Entries for these two components are added by hand. What follows the equals sign is the
    // designed text, which the region does not have.
    logic->OrigVisibleList.Add("mm_note=Designed note");
    logic->OrigVisibleList.Add("rgn_extra=");
    memo->SetText("printed");
    memo->Visible = region->Visible = false;
    logic->RestoreOrigPropsForBand(report.HeaderBand());
    EXPECT_EQ(memo->Text(), "Designed note");
    EXPECT_TRUE(memo->Visible);
    EXPECT_TRUE(region->Visible);

    // With the labels in the detail a group band is only shown again.
    TppBand* groupHeader = report.Groups(0)->HeaderBand();
    auto* groupLabel = report.Add<TppLabel>(groupHeader);
    groupLabel->SetName("lb_Group");
    // The band gets an entry of its own beside the one for its label.
    logic->OrigVisibleList.Add(LowerCase(groupHeader->Name()) + "=");
    logic->OrigVisibleList.Add("lb_group=Designed");
    for (const bool labelsInDetail : {true, false}) {
        groupLabel->SetCaption("printed");
        groupHeader->Visible = false;
        logic->LabelsInDetail = labelsInDetail;
        logic->RestoreOrigPropsForBand(groupHeader);
        EXPECT_TRUE(groupHeader->Visible) << labelsInDetail;
        // With the labels in the detail the caption stays "printed"; otherwise the designed one
        // returns. The band is shown in both passes.
        EXPECT_EQ(groupLabel->Caption(), labelsInDetail ? "printed" : "Designed");
    }
    logic->LabelsInDetail = false;

    // A rotated detail row puts back the designed font of the field it shows, on every value
    // component, and hides what lies past the printable width.
    auto rotated = std::make_unique<MemDataSet>();
    rotated->AddFieldDef("RptFldName", ftString, 40);
    rotated->CreateDataSet();
    rotated->Append();
    rotated->FieldByName("RptFldName").SetAsString("rf_Acct");
    rotated->Post();
    logic->SetRptDataSet(std::move(rotated));
    logic->IsRotated = true;
    const int i = logic->OrigVisibleList.IndexOfName("rf_acct");
    ASSERT_GE(i, 0);
    // The list entry also carries the designed font. Setting the size to 14 for rf_Acct alone
    // makes the source recognisable when it turns up on other components.
    TOrigFontObj* acctFont = logic->OrigVisibleList.ObjectAs<TOrigFontObj>(i);
    ASSERT_NE(acctFont, nullptr);
    acctFont->Font.Size = 14;
    struct Case {
        const char* name;
        TQVPsRBOutputFormat fmt;
        float left;
        bool visible;
    };
    const std::vector<Case> cases = {
        {"inside the width", TQVPsRBOutputFormat::ofPDF, 0, true},
        {"past the width", TQVPsRBOutputFormat::ofPDF, 7.5f, false},
        {"past the width in CSV", TQVPsRBOutputFormat::ofCSV, 7.5f, true},
    };
    for (const Case& c : cases) {
        params.FinalOutputFormat = c.fmt;
        cost->Left = num->Left = c.left;
        // Visibility starts as the opposite of what is expected, and the fonts start at 8, so a
        // restore that did nothing would fail in each case.
        cost->Visible = num->Visible = !c.visible;
        cost->Font.Size = num->Font.Size = 8;
        logic->RestoreOrigPropsForBand(report.DetailBand());
        EXPECT_EQ(cost->Visible, c.visible) << c.name;
        EXPECT_EQ(num->Visible, c.visible) << c.name;
        EXPECT_EQ(cost->Font.Size, 14) << c.name;
        EXPECT_EQ(num->Font.Size, 14) << c.name;
    }
    logic->IsRotated = false;
}

// Parameterised tests run only through an instantiation; this one runs them against SQLite and
// takes the test name suffix from BackendName.
INSTANTIATE_TEST_SUITE_P(SQLite, FieldFormatTest, ::testing::Values(DbBackend::SQLite), testdb::BackendName);

}  // namespace
}  // namespace qv::test
