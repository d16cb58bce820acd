/*
 * Checks the type mapping and the component look-ups. The first test runs tables of names and
 * field types through the mapping; the second builds a report in memory and queries it, so it
 * needs no template or database.
 */
#include "reports/framework/rpt_Procs_engine.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/report/ReportTypes.h"
#include "platform/report/TppBand.h"
#include "platform/report/TppComponent.h"
#include "platform/report/TppReport.h"

namespace qv {
namespace {

TEST(RptEngineUtils, FieldTypesToEngineTypes) {
    struct Case {
        const char* name;
        TppDataType type;
    };
    // The first six cases go through the fixed aliases and ftDateTime through the name table. The
    // last three have no engine type: an unmatched name, a name without the ft prefix, and an
    // empty one.
    for (const Case& c : {Case{"ftWord", dtInteger}, Case{"FTLARGEINT", dtInteger}, Case{"ftSmallint", dtInteger},
                          Case{"ftFloat", dtDouble}, Case{"ftVariant", dtString}, Case{"ftUnknown", dtString},
                          Case{"ftDateTime", dtDateTime}, Case{"ftWideString", NoPPDataType()},
                          Case{"dtString", NoPPDataType()}, Case{"", NoPPDataType()}})
        EXPECT_EQ(FieldTypeNameToPPDataType(c.name), c.type) << c.name;
    // The type is stored in one unsigned byte, so -1 reads back as 255.
    EXPECT_EQ(static_cast<int>(NoPPDataType()), 0xFF);

    struct TypeCase {
        TFieldType field;
        TppDataType type;
    };
    for (const TypeCase& c : {TypeCase{ftString, dtString}, TypeCase{ftDate, dtDate}, TypeCase{ftCurrency, dtCurrency},
                              TypeCase{ftBoolean, dtBoolean}, TypeCase{ftMemo, dtMemo}, TypeCase{ftInteger, dtInteger},
                              TypeCase{ftBlob, NoPPDataType()}})
        EXPECT_EQ(FieldTypeToPPDataType(c.field), c.type) << static_cast<int>(c.field);
}

// A report built in code: a titled header region, a group with a data text in its header.
TEST(RptEngineUtils, ComponentLookUpsOverABuiltReport) {
    TppReport r;
    auto* title = r.Add<TppRegion>(r.HeaderBand());
    title->SetName("rgn_Title");
    auto* memo = r.Add<TppMemo>(r.HeaderBand(), title);
    memo->SetName("mmo_TitleText");
    auto* label = r.Add<TppLabel>(r.HeaderBand(), title);
    label->SetName("lb_Caption");
    // Groups are numbered in the order they are added, which gives outer index 0 and inner index 1
    // below.
    TppGroup* outer = r.AddGroup();
    TppGroup* inner = r.AddGroup();
    auto* dbText = r.Add<TppDBText>(inner->HeaderBand());
    dbText->SetName("gh_rf_Symbol1");
    auto* variable = r.Add<TppVariable>(inner->FooterBand());

    EXPECT_EQ(FindComponentInRegion(title, "LB_CAPTION", false), label);
    EXPECT_EQ(FindComponentInRegion(title, "mmo_", true), memo);
    // Without the prefix flag the whole name must match, so a bare prefix finds nothing.
    EXPECT_EQ(FindComponentInRegion(title, "mmo_", false), nullptr);
    EXPECT_EQ(FindComponentInRegion(nullptr, "mmo_", true), nullptr);
    EXPECT_EQ(FindBandComponentByName(r.HeaderBand(), "Rgn_Title"), title);
    EXPECT_EQ(FindBandComponentByName(r.DetailBand(), "rgn_Title"), nullptr);
    // The label sits inside the title region, yet the band's own object list holds it too.
    EXPECT_EQ(FindComponentByNamePrefix(r.HeaderBand()->Objects(), "LB_"), label);
    EXPECT_EQ(FindComponentByNamePrefix({}, "lb_"), nullptr);

    EXPECT_EQ(GetGroupIndexForBand(outer->FooterBand()), 0);
    EXPECT_EQ(GetGroupIndexForBand(inner->HeaderBand()), 1);
    EXPECT_EQ(GetGroupIndexForBand(nullptr), -1);

    EXPECT_TRUE(IsDataTextComponent(dbText));
    EXPECT_TRUE(IsDataTextComponent(variable));
    EXPECT_FALSE(IsDataTextComponent(label));
    EXPECT_FALSE(IsDataTextComponent(nullptr));
}

}  // namespace
}  // namespace qv
