// Field values of the report logic: data-set columns by type, null values, choice options, total
// lines and printed components in memory; client composites, address blocks, account fields and the
// master account's title note over the account and client rows on both database engines.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "finops/TFsvOps.h"
#include "foundation/QVPaths.h"
#include "platform/db/Field.h"
#include "platform/db/MemDataSet.h"
#include "platform/report/TppBand.h"
#include "platform/report/TppComponent.h"
#include "platform/report/TppReport.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"
#include "reports/framework/rpt_BaseRep.h"
#include "reports/framework/rpt_BaseRep_setup.h"
#include "reports/framework/rpt_Procs_layout.h"
#include "reports/framework/testsupport/ReportLogicTestSupport.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_Types.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_CDTfields.h"

namespace qv::rbv_test {
namespace {

using test::tf::Acct;
using test::tf::Cost;
using test::tf::MktValue;

// A family whose special-calculation subtotal answers a marker, so the dispatch to it shows.
class ValuesFamily final : public test::RecordingReport {
public:
    using RecordingReport::RecordingReport;
    // Overrides the family's subtotal hook. It ignores the break field, band and engine value and
    // answers with the field id alone, so field 65 gives "spcalc 65" and a test can tell that the
    // call landed here rather than in the adding of numbers.
    Variant GetValueForSpCalcSTField(int RptFldId, int, TppBand*, const Variant&) override {
        return "spcalc " + std::to_string(RptFldId);
    }
    // The group is not used, only the break value: "G1" gives "Group G1 of the report", 22
    // characters. The group-band tests rely on that exact text, both for equality and for
    // measuring where it is cut.
    std::string GetDescriptionForBreakFld(TppGroup*, const Variant& BreakFldValue) override {
        return "Group " + BreakFldValue.AsString() + " of the report";
    }
};

// One column definition. There is no width here because OneRow derives it from the type: 40 for
// strings, 0 for the rest.
struct Col {
    std::string name;
    TFieldType type;
};

// An open in-memory set with one row of the columns given (a Null leaves the column empty).
std::unique_ptr<MemDataSet> OneRow(const std::vector<Col>& cols, const std::vector<Variant>& row) {
    // Values are matched to columns by position, not by name, so a row has to list them in the
    // order of cols. The loop runs over the row, so a shorter row leaves its last columns empty,
    // and a row longer than cols is not allowed.
    auto ds = std::make_unique<MemDataSet>();
    for (const Col& c : cols) ds->AddFieldDef(c.name, c.type, c.type == ftString ? 40 : 0);
    ds->CreateDataSet();
    ds->Append();
    for (std::size_t i = 0; i < row.size(); ++i)
        if (!row[i].IsNull()) ds->Fields(static_cast<int>(i)).SetAsVariant(row[i]);
    // The row is posted before First so that the set is handed over in browse state and positioned
    // on its only record, which is what the field readers take their values from.
    ds->Post();
    ds->First();
    return ds;
}

// Holds what the in-memory tests need: a template, a logic object tied to it and a way to put
// entries in the field-name list. FieldValuesDb builds on it and adds rows in the database.
class FieldValues : public test::ReportLogicDb {
protected:
    // Each logic object gets a template of its own; Rpt() is the latest.
    std::unique_ptr<ValuesFamily> NewLogic() {
        // The order matters: dm.Report has to point at a filled template before the logic object
        // is made from dm. The vector keeps each template alive, since dm.Report is only a plain
        // pointer into it.
        reports_.push_back(std::make_unique<TppReport>());
        dm.Report = reports_.back().get();
        test::BuildSmallTemplate(*dm.Report);
        return MakeReportLogic<ValuesFamily>(&dm, &params);
    }
    // Needs an earlier call of NewLogic, as back() on an empty vector is undefined.
    TppReport& Rpt() { return *reports_.back(); }
    // The catalogue's fields as table fields (no subtotal type), so the total-line rules apply.
    static void AsTableFields(TBaseReport& rpt) {
        // Both type codes are left at Fld's default of 0. Tests that need other codes add such
        // entries themselves under other ids, so this call may come before or after them.
        Fld(rpt, Acct, "rf_Acct", ftString);
        Fld(rpt, test::tf::A, "rf_a", ftString);
        Fld(rpt, test::tf::B, "rf_b", ftString);
        Fld(rpt, Cost, "rf_Cost", ftFloat);
        Fld(rpt, MktValue, "rf_MktValue", ftCurrency);
    }
    // Makes id an entry of the field-name list (a column of that name in the report data set).
    static void Fld(TBaseReport& rpt, int id, const std::string& name, TFieldType type, std::uint8_t dbT = 0,
                    std::uint8_t stType = 0) {
        // An entry has two halves under the same id: the name, and an object with the types.
        // release() passes the object on as a raw pointer, so this function no longer frees it. An
        // id with a name but no object is a case of its own, which the first test builds by hand.
        auto entry = std::make_unique<TFldNameObj>();
        entry->dbTtype = dbT;
        entry->FldType = type;
        entry->DBFldName = name;
        entry->stType = stType;
        rpt.FldNameList->Put(id, name);
        rpt.FldNameList->PutObject(id, entry.release());
    }
    // Owns every template made during a test, because a test may call NewLogic more than once
    // while earlier logic objects refer to their own template.
    std::vector<std::unique_ptr<TppReport>> reports_;
};

// ---- in memory

TEST_P(FieldValues, DataSetColumnsReadByTheirTypeAndNullsByTheFieldsType) {
    auto rpt = NewLogic();
    // The ids only have to be free in the field-name list, except 285: together with the name
    // rf_PosList it stands for a position-list field, which yields no column value even though the
    // data set has such a column.
    constexpr int kDate = 60, kInt = 61, kText = 62, kFlag = 63, kNoObj = 64, kPosList = 285;
    Fld(*rpt, kDate, "rf_When", ftDate);
    Fld(*rpt, kInt, "rf_Count", ftInteger);
    Fld(*rpt, kText, "rf_Note", ftString);
    Fld(*rpt, kFlag, "rf_Flag", ftBoolean);
    Fld(*rpt, kPosList, "rf_PosList", ftString);
    // Only the name is entered, with no object behind it, so the 2.5 in the column of that name
    // must not be read: the case below expects 0.
    rpt->FldNameList->Put(kNoObj, "rf_NoObject");
    // rf_Flag is left out on purpose. The entry for kFlag then has a type but no column, and the
    // value has to come from the type: False.
    const std::vector<Col> cols = {{"rf_Cost", ftFloat},  {"rf_MktValue", ftCurrency}, {"rf_When", ftDate},
                                   {"rf_Count", ftInteger}, {"rf_Note", ftString},     {"rf_PosList", ftString},
                                   {"rf_NoObject", ftFloat}};
    struct Case {
        const char* what;
        std::vector<Variant> row;
        bool roundMoney;
        int id;
        const char* expected;  // the value's text; "NULL" for Null
    };
    const Variant null = Variant::Null();
    // Listed in the order of cols: cost, money, date, count, note, position list, and the column
    // whose entry has no object.
    const std::vector<Variant> filled = {1.23456, Currency::FromDouble(1.2345), Variant::FromDate(1.0), 7, "x",
                                         "p", 2.5};
    // One Null per column, so OneRow assigns nothing and each column stays empty in a row that
    // does exist.
    const std::vector<Variant> empty(cols.size(), null);
    // The first three cases belong together: 1.23456 becomes 1.23 as a float in any case, while
    // money of 1.2345 is kept in full until the rounding flag is on and then also gives 1.23.
    const Case cases[] = {
        {"a float rounds to its decimals", filled, false, Cost, "1.23"},
        {"money keeps its digits", filled, false, MktValue, "1.2345"},
        {"money rounds before summing", filled, true, MktValue, "1.23"},
        {"a date on day 1 is no date", filled, false, kDate, ""},
        {"an integer", filled, false, kInt, "7"},
        {"a position-list field has no column value", filled, false, kPosList, "NULL"},
        {"an entry without an object is not read", filled, false, kNoObj, "0"},
        {"an id beyond the list", filled, false, 99999, "NULL"},
        {"a negative id", filled, false, -3, "NULL"},
        {"an empty float", empty, false, Cost, "0"},
        {"an empty date", empty, false, kDate, "0"},
        {"an empty text", empty, false, kText, ""},
        {"a Boolean without a column", empty, false, kFlag, "False"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The logic object is shared by all cases, so the flag and the data set are set again each
        // time and nothing carries over from the case before.
        rpt->RndCurrencyFldsBefSumming = c.roundMoney;
        rpt->SetRptDataSet(OneRow(cols, c.row));
        const Variant v = rpt->GetRptDataSetDBFldValue(c.id);
        // Null is spelled out as "NULL" to keep it apart from an empty text, which several cases
        // expect instead.
        EXPECT_EQ(v.IsNull() ? std::string("NULL") : v.AsString(), c.expected);
    }
    // A later date reads as a date; rounding gives a number, not text.
    rpt->SetRptDataSet(OneRow({{"rf_When", ftDate}, {"rf_Cost", ftFloat}}, {Variant::FromDate(45000), 2.0}));
    EXPECT_EQ(rpt->GetRptDataSetDBFldValue(kDate).AsDate(), 45000);
    // Rounding to decimals could easily hand back formatted text, which would break later summing,
    // hence the check on the kind of value and not just on how it prints.
    EXPECT_TRUE(rpt->GetRptDataSetDBFldValue(Cost).IsNumeric());

    // The type argument counts only when the id has no entry with an object. Id -1 and kNoObj
    // follow the argument, whereas kFlag gives "False" although ftString is passed, and Cost gives
    // "0" although ftBlob is passed. A blob without an entry has no empty value and stays Null.
    struct NullCase {
        int id;
        TFieldType type;
        const char* expected;
    };
    const NullCase nulls[] = {
        {-1, ftString, ""},   {-1, ftInteger, "0"},  {-1, ftBoolean, "False"}, {-1, ftBlob, "NULL"},
        {-1, ftDate, "0"},    {kNoObj, ftUnknown, "0"}, {kNoObj, ftString, ""}, {kFlag, ftString, "False"},
        {Cost, ftBlob, "0"},
    };
    for (const NullCase& n : nulls) {
        SCOPED_TRACE(std::to_string(n.id) + "/" + std::to_string(int(n.type)));
        const Variant v = rpt->GetNullValue(n.id, n.type, Variant::Null());
        EXPECT_EQ(v.IsNull() ? std::string("NULL") : v.AsString(), n.expected);
    }
    // A value that is not Null is returned untouched, even a text for a float field; the type is
    // consulted only to replace a Null.
    EXPECT_EQ(rpt->GetNullValue(Cost, ftFloat, "kept").AsString(), "kept");
}

TEST_P(FieldValues, ColumnNamesAndWritesFollowTheFieldNameList) {
    auto rpt = NewLogic();
    // Again a position-list name, under the next id. It has a full entry in the list, yet the
    // column name asked for it is empty.
    Fld(*rpt, 286, "rf_PosList", ftString);
    struct Case {
        int id;
        const char* name;
    } cases[] = {{Cost, "rf_Cost"}, {286, ""}, {99999, ""}, {-1, ""}};
    // Both sides are lowered because the letter case of the name is not part of the rule. Ids
    // outside the list give an empty name and no error.
    for (const Case& c : cases) EXPECT_EQ(LowerCase(rpt->GetFldNameFromRptFldId(c.id)), LowerCase(c.name)) << c.id;

    rpt->SetRptDataSet(OneRow({{"rf_Cost", ftFloat}, {"rf_Acct", ftString}}, {1.0, "A1"}));
    TADODataSet* ds = rpt->GetRptDataSet();
    // The one write that succeeds. Its 4.5 has to survive the four calls after it, each of which
    // fails or is ignored for a different reason: no column, unknown id, no data set, unusable
    // value.
    rpt->SetRptDataSetFldToValue(ds, Cost, 4.5);
    rpt->SetRptDataSetFldToValue(ds, MktValue, 9.0);  // no such column: left alone
    rpt->SetRptDataSetFldToValue(ds, 99999, 9.0);
    rpt->SetRptDataSetFldToValue(nullptr, Cost, 9.0);
    // Emptied just before the failing write, so the message found afterwards can only come from
    // that call.
    dm.Progress.clear();
    rpt->SetRptDataSetFldToValue(ds, Cost, "not a number");
    EXPECT_TRUE(DmLogged("SetRptDataSetFldToValue: column rf_"));
    // A failed write must not leave the set in edit state, or the next move or write would work on
    // a half-changed record. The value is still 4.5 and the other column is unchanged.
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_DOUBLE_EQ(ds->FieldByName("rf_Cost").AsFloat(), 4.5);
    EXPECT_EQ(ds->FieldByName("rf_Acct").AsString(), "A1");

    params.SessionIDStr = "S42";
    // The path has to follow the session id in params at the time of the call: it is set here long
    // after the logic object was made.
    EXPECT_EQ(rpt->GetCacheFolderPath(), GetSessionQVCachePath("S42"));
}

TEST_P(FieldValues, ARowValueIsReadInTheDetailBandAndForInnerFieldsElsewhere) {
    auto rpt = NewLogic();
    constexpr int kInner = 66;
    AsTableFields(*rpt);
    // Added with both type codes at 251, which makes it an inner field. That is the only
    // difference from rf_Cost that matters below: in the same group header one gives 7 and the
    // other an empty text.
    Fld(*rpt, kInner, "rf_Inner", ftFloat, 251, 251);
    rpt->SetRptDataSet(OneRow({{"rf_Cost", ftFloat}, {"rf_Inner", ftFloat}}, {2.5, 7.0}));
    TppBand* detail = Rpt().DetailBand();
    TppBand* header = Rpt().Groups(0)->HeaderBand();
    // The band and the computing flag decide whether the row is read at all. Cost gives 2.5 with
    // no band or in the detail band, and an empty text in a header or while computing. An unknown
    // id differs from both: it gives Null.
    struct Case {
        const char* what;
        int id;
        bool computeTmp;
        TppBand* band;
        const char* expected;
    } cases[] = {
        {"without a band", Cost, false, nullptr, "2.5"},
        {"in the detail band", Cost, false, detail, "2.5"},
        {"a table field in a group header starts empty", Cost, false, header, ""},
        {"an inner field in a group header", kInner, false, header, "7"},
        {"computing leaves the row's value out", Cost, true, detail, ""},
        {"an unknown field", 99999, false, detail, "NULL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Variant v = rpt->GetValueForFldId(c.id, c.computeTmp, c.band);
        EXPECT_EQ(v.IsNull() ? std::string("NULL") : v.AsString(), c.expected);
    }
}

TEST_P(FieldValues, ChoiceOptionsReadTheirItemsNumberOrText) {
    auto rpt = NewLogic();
    // The items are a comma-separated list of name=text pairs and the last argument is the chosen
    // one. Here position and name agree, so choice 2 reads as the number 2 and as the text
    // "Totals".
    TRptSetup::AddSpecialOption(rpt->OptionsList, "ccb_TestLevel", "Level", kComboBoxEditor, "0=None,1=Sub,2=Totals",
                                Variant(2));
    // Shows that the choice is a position counted from 0: 1 picks "Sub=Part". The name "Sub" is no
    // number, so the plain reading falls back to 0, while the text reading still gives "Part".
    TRptSetup::AddSpecialOption(rpt->OptionsList, "ccb_TestWords", "Words", kComboBoxEditor, "0=None,Sub=Part",
                                Variant(1));
    // An item whose name and text are the same word is still no number.
    TRptSetup::AddSpecialOption(rpt->OptionsList, "ccb_TestSame", "Same", kComboBoxEditor, "abc=abc", Variant(0));
    // eq asks for the part after the equals sign. The two unset names were never added here, and
    // their prefix decides the result: cb_ reads as False, ces_ as an empty text.
    struct Case {
        const char* name;
        bool eq;
        const char* expected;
    } cases[] = {
        {"ccb_TestLevel", false, "2"},  {"ccb_TestLevel", true, "Totals"}, {"ccb_TestWords", false, "0"},
        {"ccb_TestWords", true, "Part"}, {"cb_TestUnset", false, "False"}, {"ces_TestUnset", false, ""},
        {"ccb_TestSame", false, "0"},   {"ccb_TestSame", true, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.eq ? " as text" : ""));
        EXPECT_EQ(rpt->GetSpecialOptionValue(c.name, c.eq).AsString(), c.expected);
    }
    EXPECT_EQ(rpt->OptionInt("ccb_TestLevel"), 2);
    EXPECT_FALSE(rpt->OptionBool("cb_TestUnset"));
}

TEST_P(FieldValues, TotalLinesShowOnlyGroupConstantTextAndAddTheEnginesNumbers) {
    auto rpt = NewLogic();
    constexpr int kWhen = 60, kSpCalc = 65, kInner = 66, kNum = 67;
    // rf_Num is declared as a float here, but the row below stores the text "abc" in it. That
    // mismatch is what produces a value that cannot be read as a number.
    Fld(*rpt, kWhen, "rf_When", ftDate);
    Fld(*rpt, kNum, "rf_Num", ftFloat);
    Fld(*rpt, kSpCalc, "rf_Special", ftFloat, 250, 250);
    Fld(*rpt, kInner, "rf_Inner", ftFloat, 251, 251);
    AsTableFields(*rpt);
    // Groups(0) is the outer group, broken by rf_a, and Groups(1) the inner one, broken by rf_b.
    // The cases depend on this nesting: a value that is constant in the outer group is also
    // constant in the inner footer.
    TppBand* outer = Rpt().Groups(0)->FooterBand();
    TppBand* inner = Rpt().Groups(1)->FooterBand();
    TppBand* summary = Rpt().SummaryBand();
    ASSERT_TRUE(outer && inner && summary);
    const int brkA = test::tf::A;
    // brk is the id of the field the band's group breaks on, or -1 for the summary. engine is the
    // sum the report engine has so far, and breaking is copied to DetailBreaking.
    struct Case {
        const char* what;
        int id;
        int brk;
        TppBand* band;
        Variant engine;
        bool breaking;
        const char* expected;
    };
    // The row holds a cost of 2.5 and money of 3, so 10 from the engine gives 12.5 and 1 gives 4.
    // A side that is Null or no number counts as 0: "abc" with 4 gives 4, and 2.5 with "n/a" stays
    // 2.5. Dates are not added up, so the engine's 5 is ignored.
    const Case cases[] = {
        {"a text that is not the break field is blank", Acct, brkA, outer, Variant::Null(), false, ""},
        {"the break field shows its value", brkA, brkA, outer, Variant::Null(), false, "G1"},
        {"an outer group's field shows in the inner footer", brkA, test::tf::B, inner, Variant::Null(), false, "G1"},
        {"text of the summary line", Acct, -1, summary, Variant::Null(), false, ""},
        {"a group change shows the row's text", Acct, brkA, outer, Variant::Null(), true, "A1"},
        {"a float adds the engine's value", Cost, brkA, outer, 10.0, false, "12.5"},
        {"a float without an engine value", Cost, brkA, outer, Variant::Null(), false, "2.5"},
        {"money adds the engine's value", MktValue, -1, summary, 1.0, false, "4"},
        {"a value that is no number reads 0", kNum, brkA, outer, 4.0, false, "4"},
        {"an engine value that is no number reads 0", Cost, brkA, outer, "n/a", false, "2.5"},
        {"a date shows its value", kWhen, brkA, outer, 5.0, false, "45000"},
        {"special calculations answer for themselves", kSpCalc, brkA, outer, 1.0, false, "spcalc 65"},
        {"an inner-only field outside the innermost group", kInner, brkA, outer, 1.0, false, "NULL"},
        {"an unknown field", 99999, brkA, outer, 1.0, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rpt->SetRptDataSet(OneRow({{"rf_a", ftString},
                                   {"rf_b", ftString},
                                   {"rf_Acct", ftString},
                                   {"rf_Cost", ftFloat},
                                   {"rf_MktValue", ftCurrency},
                                   {"rf_When", ftDate},
                                   {"rf_Num", ftString}},
                                  {"G1", "G2", "A1", 2.5, Currency::FromDouble(3), Variant::FromDate(45000), "abc"}));
        // Set for every case, since only one of them wants it on and the logic object is shared.
        rpt->DetailBreaking = c.breaking;
        const Variant v = rpt->GetValueForTotalField(c.id, c.brk, c.band, c.engine);
        std::string text = v.IsNull() ? "NULL" : v.AsString();
        // A date is compared by its day number, 45000, so the result does not depend on how dates
        // are written as text.
        if (v.VarType() == varDate) text = std::to_string(static_cast<int>(v.AsDate()));
        EXPECT_EQ(text, c.expected);
    }
}

TEST_P(FieldValues, AFooterUnderAHiddenHeaderShowsTheDescriptionOnlyInTheFirstField) {
    auto rpt = NewLogic();
    constexpr int kDescr = 53;
    Fld(*rpt, kDescr, "rf_GrpDescr", ftString);
    AsTableFields(*rpt);
    TppGroup* grp = Rpt().Groups(0);
    ASSERT_TRUE(grp->HeaderBand() && grp->FooterBand());
    // Both settings are needed for the rule under test: with the header hidden, the footer is the
    // only band of the group left to carry the description.
    grp->HeaderBand()->Visible = false;
    grp->FooterBand()->Visible = true;
    rpt->SetRptDataSet(OneRow({{"rf_a", ftString}, {"rf_GrpDescr", ftString}}, {"G1", "x"}));
    const std::string descr = rpt->GetDescriptionForBreakFld(grp, Variant("G1"));
    // Guards the test itself: with an empty description the first case would expect the same as
    // the other two and prove nothing.
    ASSERT_FALSE(descr.empty());
    // The description is shown only when the report's first field is the description field.
    // Another first field, or none, gives an empty text, so it is not repeated across the line.
    struct Case {
        const char* firstFld;
        std::string expected;
    } cases[] = {{"rf_GrpDescr", descr}, {"rf_Other", ""}, {"", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("first field '") + c.firstFld + "'");
        rpt->RptFirstFldName = c.firstFld;
        EXPECT_EQ(rpt->GetValueForTotalField(kDescr, test::tf::A, grp->FooterBand(), Variant::Null()).AsString(),
                  c.expected);
    }
}

TEST_P(FieldValues, PrintedComponentsTakeTheirBandsValue) {
    auto rpt = NewLogic();
    AsTableFields(*rpt);
    rpt->SetRptDataSet(OneRow({{"rf_Cost", ftFloat}, {"rf_MktValue", ftCurrency}}, {2.5, Currency::FromDouble(3)}));
    TppComponent* inDetail = Rpt().FindComponent("RF_MKTVALUE");
    ASSERT_NE(inDetail, nullptr);
    // Takes and returns the pointer with its own type, so a component can be added, named and
    // stored in one expression. The report keeps it; the test only borrows it.
    auto named = [&](auto* c, const char* name) {
        c->SetName(name);
        return c;
    };
    auto* unknown = named(Rpt().Add<TppDBText>(Rpt().DetailBand()), "zz_nothing");
    // The field is found from the component's name behind the gt_ prefix, and the rule from its
    // band: on the summary line the row's 2.5 is added to the engine's 4, giving 6.5.
    auto* inSummary = named(Rpt().Add<TppVariable>(Rpt().SummaryBand()), "gt_rf_Cost");
    EXPECT_DOUBLE_EQ(rpt->GetValueForFieldObj(inDetail, Variant::Null()).AsDouble(), 3.0);
    EXPECT_DOUBLE_EQ(rpt->GetValueForFieldObj(inSummary, 4.0).AsDouble(), 6.5);
    // A name that matches no field gives Null, and the engine's 4.0 is not passed through in its
    // place. A missing component is handled the same way.
    EXPECT_TRUE(rpt->GetValueForFieldObj(unknown, 4.0).IsNull());
    EXPECT_TRUE(rpt->GetValueForFieldObj(nullptr, 4.0).IsNull());
}

TEST_P(FieldValues, GroupBandDescriptionsFollowTheGroupsTagAndFitTheirComponent) {
    auto rpt = NewLogic();
    AsTableFields(*rpt);
    rpt->SetRptDataSet(OneRow({{"rf_a", ftString}, {"rf_Cost", ftFloat}}, {"G1", 2.5}));
    TppGroup* grp = Rpt().Groups(0);
    // Ties the group to rf_a, whose value in the row is G1; the description is built from that
    // value.
    grp->BreakName = "rf_a";
    auto named = [&](auto* c, const char* name) {
        c->SetName(name);
        return c;
    };
    // The names carry the meaning: gh_ for the group header, gf_ for the footer, and a final 0 for
    // the group used here, Groups(0).
    auto* header = named(Rpt().Add<TppLabel>(grp->HeaderBand()), "gh_descrip0");
    auto* headerField = named(Rpt().Add<TppDBText>(grp->HeaderBand()), "gh_rf_Cost0");
    auto* footer = named(Rpt().Add<TppLabel>(grp->FooterBand()), "gf_descrip0");
    const std::string full = "Group G1 of the report";

    // Starts from a text that differs from the expected one, so the next two checks show both
    // effects of the call: it returns the description and also writes it into the label.
    header->SetText("designed");
    EXPECT_EQ(rpt->GetValueForFieldObj(header, Variant::Null()).AsString(), full);
    EXPECT_EQ(header->Text(), full);
    EXPECT_EQ(rpt->GetValueForFieldObj(headerField, 9.0).AsString(), "0") << "the empty value of a float";
    grp->FooterBand()->Visible = true;
    // Wide enough for the whole text, so this first reading is uncut and the later, shorter one
    // can only be due to the width.
    footer->Width = 20;
    EXPECT_EQ(rpt->GetValueForFieldObj(footer, Variant::Null()).AsString(), full);
    // Half the text's width keeps about half its characters.
    const float w = GetTextWidthInches(footer->Font, full);
    // With a measured width of 0 the component would get no width either, and the comparison below
    // would mean nothing.
    ASSERT_GT(w, 0);
    footer->Width = w / 2;
    const std::string cut = rpt->GetValueForFieldObj(footer, Variant::Null()).AsString();
    // Half of 22 characters is 11. One either way is allowed because letters differ in width, so
    // half the inches is not exactly half the characters.
    EXPECT_NEAR(static_cast<double>(cut.size()), full.size() / 2.0, 1.0) << cut;
    EXPECT_EQ(full.substr(0, cut.size()), cut);

    // A group marked as described elsewhere shows nothing of its own.
    grp->Tag = 2;
    // The label is set back first. If the call still wrote to it, the text would no longer be
    // "designed".
    header->SetText("designed");
    EXPECT_TRUE(rpt->GetValueForFieldObj(header, Variant::Null()).IsNull());
    EXPECT_EQ(header->Text(), "designed");
    EXPECT_TRUE(rpt->GetValueForFieldObj(footer, Variant::Null()).IsNull());
}

// ---- on both engines: client and account rows

class FieldValuesDb : public FieldValues {
protected:
    // A skip or fatal failure in the base SetUp only leaves that function, so it is tested here;
    // otherwise the inserts would run without a usable database.
    void SetUp() override {
        FieldValues::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The values are chosen so that each source can be told apart: two different addresses,
        // three phones, a leading blank in the primary street to be trimmed, and an address choice
        // of 1, which selects the work address.
        Insert(1, {{"CDT_TaxIdentifier", "C1"},
                   {"CDT_FirstNameMI", "John"},
                   {"CDT_LastName", "Smith"},
                   {"CDT_FormalTitle", ""},
                   {"CDT_HomePhone", "555-1"},
                   {"CDT_WorkPhone", "555-2"},
                   {"CDT_CellPhone", "555-3"},
                   {"CDT_EMailA", "j@a.test"},
                   {"CDT_EMailB", "j@b.test"},
                   {"CDT_PrimaryAddress", " 1 Main St"},
                   {"CDT_PrimaryCity", "Boston"},
                   {"CDT_PrimaryState", "MA"},
                   {"CDT_PrimaryPostal", "02110"},
                   {"CDT_WorkAddress", "9 Dock Rd"},
                   {"CDT_WorkCity", "Salem"},
                   {"CDT_WorkState", "MA"},
                   {"CDT_WorkPostal", "01970"},
                   {"CDT_UseAddressType", 1}});
        // Has a name but no address, which makes it the client for the empty address block.
        Insert(1, {{"CDT_TaxIdentifier", "C2"}, {"CDT_FirstNameMI", "Ann"}, {"CDT_LastName", "Lee"}});
        // The override is off, but its type is already 0, the primary address. Switching the flag
        // alone therefore moves the result from the work address to the primary one.
        Insert(3, {{"ADT_ClientAccountNumber", "12345678"},
                   {"ADT_TaxIdentifier", "C1"},
                   {"ADT_AccountTitle", "Smith Family Trust"},
                   {"ADT_OverrideAddressType", false},
                   {"ADT_UseAddressType", 0}});
        Insert(3, {{"ADT_ClientAccountNumber", "A2"}, {"ADT_TaxIdentifier", "C2"}, {"ADT_AccountTitle", "Lee IRA"}});
    }

    // A logic object over a row of account 12345678 with its account rows and the composite fields.
    std::unique_ptr<ValuesFamily> LogicOverRow(const char* acct = "12345678", const char* client = "C1") {
        // The row carries just the account number and the client id, so names, addresses and
        // titles have to be looked up through them. CDTrecs is left unset; tests that want client
        // rows for a whole group load them afterwards.
        auto rpt = NewLogic();
        Fld(*rpt, 45, "ADT_ClientAccountNumber", ftString, 3);
        Fld(*rpt, 46, "ADT_TaxIdentifier", ftString, 3);
        Fld(*rpt, 70, "ADT_CDT_EMailA", ftString, 3);
        for (int id = 501; id <= 522; ++id) Fld(*rpt, id, "rf_Client" + std::to_string(id), ftString, 1);
        rpt->SetRptDataSet(
            OneRow({{"ADT_ClientAccountNumber", ftString}, {"ADT_TaxIdentifier", ftString}}, {acct, client}));
        // Loads the account rows at once, so changes to the account table have to be made before
        // this call if the test wants them seen.
        rpt->ADTrecs = rpt->FsvOps->GetADTrecs(acct, "*");
        rpt->RptMstrAcctNum = acct;
        rpt->RptMstrClientId = client;
        return rpt;
    }
    void Note(const char* acct, TDateTime day, int type, const char* text) {
        // Static so that the number keeps rising over all cases and tests in the run, and no two
        // notes share a sequence number.
        static int seq = 0;
        Insert(8, {{"ANT_Sequence", ++seq},
                   {"ANT_ClientAccountNumber", acct},
                   {"ANT_CreateDate", Variant::FromDate(day)},
                   {"ANT_Subject", "s"},
                   {"ANT_Symbol", ""},
                   {"ANT_Note", text},
                   {"ANT_NoteType", type}});
    }
};

TEST_P(FieldValuesDb, ClientCompositesComeFromTheRowsClient) {
    // The layout of a block: street, line break, then city, state and postal code parted by
    // blanks. The stored street starts with a blank that is gone here.
    const std::string home = "1 Main St\r\nBoston MA 02110";
    const std::string work = "9 Dock Rd\r\nSalem MA 01970";
    struct Case {
        const char* what;
        int id;
        const char* title;  // CDT_FormalTitle
        bool overrideToHome;  // the account overrides the client's address choice with the primary one
        std::string expected;
    };
    // Field 505 has no composite of its own and falls back to the client id, C1. Fields 520 to 522
    // use whichever address applies: the client's choice, or the account's when the override is
    // on.
    const Case cases[] = {
        {"last name, blank, first name", 501, "", false, "Smith John"},
        {"first and last name", 502, "", false, "John Smith"},
        {"no formal title, no leading blank", 503, "", false, "John Smith"},
        {"with a formal title", 503, "Mr.", false, "Mr. John Smith"},
        {"no value of its own", 505, "", false, "C1"},
        {"the primary address, trimmed", 510, "", false, home},
        {"the work address", 511, "", false, work},
        {"a blank address block", 512, "", false, ""},
        {"phones", 513, "", false, "555-1 555-2 555-3"},
        {"e-mails", 515, "", false, "j@a.test j@b.test"},
        {"the client's address choice", 520, "", false, work},
        {"name and the client's address", 521, "Mr.", false, "Mr. John Smith\r\n" + work},
        {"name and the account's override", 521, "", true, "John Smith\r\n" + home},
        {"account title and address", 522, "", false, "Smith Family Trust\r\n" + work},
        {"a client field of the account", 70, "", false, "j@a.test"},
        {"the account number itself", 45, "", false, "12345678"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both updates run for every case, also to put back the values of the case before, and
        // they come before LogicOverRow because that reads the account rows.
        db.Execute(std::string("UPDATE ") + std::string(RecTypeTableName(1)) + " SET CDT_FormalTitle = '" + c.title +
                   "' WHERE CDT_TaxIdentifier = 'C1'");
        db.Execute(std::string("UPDATE ") + std::string(RecTypeTableName(3)) + " SET ADT_OverrideAddressType = " +
                   (c.overrideToHome ? "TRUE" : "FALSE") + " WHERE ADT_ClientAccountNumber = '12345678'");
        auto rpt = LogicOverRow();
        // Makes sure the case starts without client rows; only then does the same check after the
        // call show that none were kept.
        ASSERT_EQ(rpt->CDTrecs, nullptr);
        EXPECT_EQ(rpt->GetValueForFldId(c.id, false, nullptr).AsString(), c.expected);
        EXPECT_EQ(rpt->CDTrecs, nullptr) << "the row's client is read alone, never made the group's";
        // A filter used to find the account has to be taken off again, or later reads would see
        // only part of the group.
        EXPECT_EQ(rpt->ADTrecs->FilterDepth(), 0);
    }
}

TEST_P(FieldValuesDb, ClientRowsWithoutACurrentRowAreSearchedNotReplaced) {
    // Rows of two clients, both in the group: client rows past their end describe the whole group still.
    auto rpt = LogicOverRow();
    rpt->CDTrecs = rpt->FsvOps->GetCDTrecs("C1,C2", "*");
    // Kept to compare addresses later: equal contents would not show whether the rows had been
    // loaded anew.
    const TADOrec* groupRows = rpt->CDTrecs.get();
    // Last followed by Next puts the cursor behind the final row, the state in which there are
    // rows but no current one.
    rpt->CDTrecs->Last();
    rpt->CDTrecs->Next();
    ASSERT_TRUE(rpt->CDTrecs->Eof());
    // The group's client row disagrees with the database: it is the group's row that is read.
    db.Execute("UPDATE " + std::string(RecTypeTableName(1)) +
               " SET CDT_LastName = 'DB' WHERE CDT_TaxIdentifier = 'C1'");
    // "Smith" can only come from the rows loaded earlier, as the table now says "DB".
    EXPECT_EQ(rpt->GetValueForFldId(502, false, nullptr).AsString(), "John Smith");
    EXPECT_EQ(rpt->GetCliAcctFldValue(1, cdtf::FirstNameMI, "12345678").AsString(), "John");
    EXPECT_EQ(rpt->CDTrecs.get(), groupRows);
    EXPECT_EQ(rpt->CDTrecs->RecordCount(), 2);
    // The search must leave no trace: same object, both rows, cursor still at the end and no
    // filter left behind.
    EXPECT_TRUE(rpt->CDTrecs->Eof());
    EXPECT_EQ(rpt->CDTrecs->FilterDepth(), 0);
}

TEST_P(FieldValuesDb, AddressBlocksByTypeAndTheMasterAccount) {
    auto rpt = LogicOverRow();
    rpt->CDTrecs = rpt->FsvOps->GetCDTrecs("C1,C2", "*");
    TADOrec* cdt = rpt->CDTrecs.get();
    // Type 0 is the primary address and -1 leaves the choice to the client, who has 1, the work
    // address. Type 5 matches no address and gives an empty text, as does a client whose address
    // columns are empty.
    struct Case {
        const char* what;
        bool master;
        int type;
        const char* client;  // made the master client
        std::string expected;
    } cases[] = {
        {"type 5 has no block", true, 5, "C1", ""},
        {"the master client's primary block", true, 0, "C1", "1 Main St\r\nBoston MA 02110"},
        {"the master client's choice", true, -1, "C1", "9 Dock Rd\r\nSalem MA 01970"},
        {"a client without an address", true, 0, "C2", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The master client is looked up in the same client rows each time, so changing this id is
        // enough to switch from C1 to C2.
        rpt->RptMstrClientId = c.client;
        EXPECT_EQ(rpt->GetRelevAddr(cdt, rpt->ADTrecs.get(), c.master, static_cast<std::int16_t>(c.type)), c.expected);
        EXPECT_EQ(cdt->FilterDepth(), 0);
    }
    // Without client rows there is nothing to search, and the answer is an empty text.
    EXPECT_EQ(rpt->GetRelevAddr(nullptr, rpt->ADTrecs.get(), true, 0), "");
}

TEST_P(FieldValuesDb, AccountFieldsSearchTheGroupsRowsWithoutReplacingThem) {
    auto rpt = LogicOverRow();
    rpt->CDTrecs = rpt->FsvOps->GetCDTrecs("C1,C2", "*");
    // The group consists of account 12345678 alone. A2 exists in the database but not here, which
    // makes it the account outside the group in the cases below.
    const TADOrec* groupRows = rpt->ADTrecs.get();
    // A client field goes two steps: the account gives its client id, and that finds the client,
    // so A2 leads to C2 and "Lee". Unknown accounts, unknown fields and type 252 all give an empty
    // text and no error.
    struct Case {
        const char* what;
        std::uint8_t rectype;
        int fld;
        const char* acct;
        const char* expected;
    } cases[] = {
        {"an account field", 3, adtf::TaxIdentifier, "12345678", "C1"},
        {"an account outside the group is read for the call", 3, adtf::AccountTitle, "A2", "Lee IRA"},
        {"a client field through the account", 1, cdtf::LastName, "A2", "Lee"},
        {"an unknown account", 3, adtf::AccountTitle, "ZZ", ""},
        {"an unknown field", 3, 0, "12345678", ""},
        {"an account look-up type", 252, adtf::AccountTitle, "12345678", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rpt->GetCliAcctFldValue(c.rectype, c.fld, c.acct).AsString(), c.expected);
    }
    // Without a current row the group's rows are still searched (through a second cursor), not the
    // database: there the account now says otherwise.
    db.Execute("UPDATE " + std::string(RecTypeTableName(3)) +
               " SET ADT_TaxIdentifier = 'DB' WHERE ADT_ClientAccountNumber = '12345678'");
    // First way to have no current row: the cursor is past the end.
    rpt->ADTrecs->Last();
    rpt->ADTrecs->Next();
    ASSERT_TRUE(rpt->ADTrecs->Eof());
    EXPECT_EQ(rpt->GetCliAcctFldValue(3, adtf::TaxIdentifier, "12345678").AsString(), "C1");
    EXPECT_TRUE(rpt->ADTrecs->Eof()) << "the group's cursor stays where it was";
    rpt->ADTrecs->First();
    rpt->ADTrecs->PushFilter(BuildFieldCondition(3, adtf::ClientAccountNumber, 3, "none"));
    // Second way: a filter that matches no account hides the only row. The search still has to
    // find it and must not count on the filter being absent.
    ASSERT_FALSE(rpt->ADTrecs->IsOnRecord());
    EXPECT_EQ(rpt->GetCliAcctFldValue(3, adtf::TaxIdentifier, "12345678").AsString(), "C1");
    // The test's own filter is still there and nothing was added to it, so the caller's view of
    // the rows is as it was.
    EXPECT_EQ(rpt->ADTrecs->FilterDepth(), 1);
    rpt->ADTrecs->PopFilter(false);
    EXPECT_EQ(rpt->ADTrecs.get(), groupRows);
    // One row still, so the account A2 read earlier was not added to the group.
    EXPECT_EQ(rpt->ADTrecs->RecordCount(), 1);
    // An account read alone is kept for the rows that follow; "*" and lists are never read alone.
    ASSERT_EQ(rpt->GetCliAcctFldValue(3, adtf::AccountTitle, "A2").AsString(), "Lee IRA");
    db.Execute("UPDATE " + std::string(RecTypeTableName(3)) +
               " SET ADT_AccountTitle = 'Changed' WHERE ADT_ClientAccountNumber = 'A2'");
    // The title changed in the database after the first reading, so the old one shows that the
    // kept row is used.
    EXPECT_EQ(rpt->GetCliAcctFldValue(3, adtf::AccountTitle, "A2").AsString(), "Lee IRA");
    EXPECT_EQ(rpt->GetCliAcctFldValue(3, adtf::AccountTitle, "*").AsString(), "");
    EXPECT_EQ(rpt->GetCliAcctFldValue(3, adtf::AccountTitle, "12345678,A2").AsString(), "");

    // A client missing from the client rows gives no value, never the account's field of that number.
    rpt->CDTrecs = rpt->FsvOps->GetCDTrecs("C2", "*");
    // The number passed is that of an account field while the record type says client. With C1
    // absent from the client rows, falling through to the account's rows would return a title
    // here.
    EXPECT_EQ(rpt->GetCliAcctFldValue(1, adtf::AccountTitle, "12345678").AsString(), "");
    rpt->CDTrecs = rpt->FsvOps->GetCDTrecs("C1,C2", "*");
    // Cleared so that the log entry checked below belongs to the one client reading that follows.
    // The entry names the field and not merely its number.
    dm.Progress.clear();
    EXPECT_EQ(rpt->GetCliAcctFldValue(1, cdtf::EMailA, "12345678").AsString(), "j@a.test");
    EXPECT_TRUE(DmLogged("FldId=cdt_EmailA"));
}

TEST_P(FieldValuesDb, TheTitleIsTheMasterAccountsLatestTitleNoteUpToToday) {
    // A fixed day from the test support, so "up to today" does not depend on when the test runs.
    const TDateTime today = test::kFinOpsToday;
    struct Case {
        const char* what;
        std::vector<std::pair<TDateTime, int>> notes;  // day and type of the notes "n0", "n1", ...
        const char* expected;
    } cases[] = {
        {"no note", {}, "Smith Family Trust"},
        {"the latest title note", {{today - 9, 4}, {today - 1, 4}}, "n1"},
        {"notes of other types and days to come are not titles", {{today - 3, 4}, {today - 1, 2}, {today + 2, 4}}, "n0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the notes of the case before; a leftover could be newer than the ones under
        // test.
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(8)));
        for (std::size_t i = 0; i < c.notes.size(); ++i)
            Note("12345678", c.notes[i].first, c.notes[i].second, ("n" + std::to_string(i)).c_str());
        // A new object for each case, made after the notes are in place, so nothing kept from an
        // earlier reading can answer.
        auto rpt = LogicOverRow();
        EXPECT_EQ(rpt->GetCliAcctFldValue(3, adtf::AccountTitle, "12345678").AsString(), c.expected);
        // Any account's title is the master account's note.
        if (!c.notes.empty()) {
            // Without the note this account would give its own title, "Lee IRA", which is why the
            // case with no notes is left out here.
            EXPECT_EQ(rpt->GetCliAcctFldValue(3, adtf::AccountTitle, "A2").AsString(), c.expected);
        }
    }
}

TEST_P(FieldValuesDb, MasterAccountFieldsOnlyForAccountReports) {
    auto rpt = LogicOverRow();
    rpt->CDTrecs = rpt->FsvOps->GetCDTrecs("C1,C2", "*");
    // The same rows serve both report kinds, so an empty result for xrefReport comes from the kind
    // alone. Record type 12 is neither client nor account and is empty even for an account report.
    struct Case {
        tReportTypes kind;
        std::uint8_t rectype;
        int fld;
        const char* expected;
    } cases[] = {
        {tReportTypes::pfReport, 3, adtf::AccountTitle, "Smith Family Trust"},
        {tReportTypes::pfReport, 1, cdtf::FirstNameMI, "John"},
        {tReportTypes::pfReport, 12, 1, ""},
        {tReportTypes::xrefReport, 3, adtf::AccountTitle, ""},
        {tReportTypes::xrefReport, 1, cdtf::FirstNameMI, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.rectype)) + (c.kind == tReportTypes::pfReport ? " account" : " xref"));
        rpt->RptRunType = c.kind;
        // Trimmed because only the text matters here, not blanks around it.
        EXPECT_EQ(Trim(rpt->GetMstrAcctFldValue(c.rectype, c.fld).AsString()), c.expected);
        EXPECT_EQ(rpt->CDTrecs->FilterDepth(), 0);
    }
}

// The database tests run once per engine, since their results depend on queries and updates that
// each engine carries out itself.
QV_BOTH_BACKENDS(FieldValuesDb);
// The in-memory tests need a parameter because of their base class, but their rows never pass
// through a database table, so one engine is enough.
INSTANTIATE_TEST_SUITE_P(OneEngine, FieldValues, ::testing::Values(DbBackend::SQLite), testdb::BackendName);

}  // namespace
}  // namespace qv::rbv_test
