// The facade's refresh of computed security data from recent prices, with the real computed-data
// record class, on both engines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "finops/TFsvOps.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "records/testsupport/RecordsTestDb.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_SLCfields.h"

namespace qv::symbol_upkeep_test {
namespace {

const TDateTime kToday = test::kFinOpsToday;  // Monday 2024-05-20

std::string Iso(TDateTime d) { return FormatDateTime("yyyy-mm-dd", d); }

class SymbolUpkeepDb : public test::RecordsDb {
protected:
    void Price(const char* symbol, TDateTime day, double close) {
        Insert(23, {{"SPH_Symbol", symbol}, {"SPH_Date", Variant::FromDate(day)}, {"SPH_Close", close}});
    }
    // The security and its computed data as of a day.
    void Computed(const char* symbol, TDateTime asOf, double price) {
        Insert(19, {{"SLF_Symbol", symbol}});
        Insert(20,
               {{"SLC_Symbol", symbol}, {"SLC_LatestPriceDate", Variant::FromDate(asOf)}, {"SLC_LatestPrice", price}});
    }
    // "symbol date price" of every computed-data row.
    std::vector<std::string> Rows() {
        std::vector<std::string> out;
        auto rec = Ops().GetSLCrecs("*", "SLC_Symbol,SLC_LatestPriceDate,SLC_LatestPrice");
        for (rec->FsFirst(); !rec->EoforEmpty(); rec->Next())
            out.push_back(rec->TFldValue(slcf::Symbol).AsString() + " " +
                          Iso(rec->TFldValue(slcf::LatestPriceDate).AsDate()) + " " +
                          FormatFloat("0.##", rec->TFldValue(slcf::LatestPrice).AsDouble()));
        return out;
    }
};

TEST_P(SymbolUpkeepDb, ComputedDataIsRefreshedOnlyFromAPositivePriceOfTheLastSevenDaysNewerThanItsOwn) {
    const TDateTime old = kToday - 30;
    Computed("SEVEN", old, 5);  // a close 7 days old: refreshed
    Price("SEVEN", kToday - 9, 19);
    Price("SEVEN", kToday - 7, 20);
    Computed("EIGHT", old, 5);  // 8 days old: too old
    Price("EIGHT", kToday - 8, 20);
    Computed("ZERO", old, 5);  // the latest close is no price
    Price("ZERO", kToday - 5, 9);
    Price("ZERO", kToday - 3, 0);
    Computed("SAME", kToday - 2, 10);  // already as of that day
    Price("SAME", kToday - 2, 11);
    Computed("NOPRICE", old, 5);
    Price("NOSLC", kToday - 1, 3);  // no computed data to refresh, and none is added

    StringList symbols;
    for (const char* s : {"SEVEN", "EIGHT", "ZERO", "SAME", "NOPRICE", "NOSLC", ""}) symbols.Add(s);
    EXPECT_EQ(Ops().UpdateSLCrecsForSymbols(symbols), 0);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"EIGHT " + Iso(old) + " 5", "NOPRICE " + Iso(old) + " 5",
                                                "SAME " + Iso(kToday - 2) + " 10", "SEVEN " + Iso(kToday - 7) + " 20",
                                                "ZERO " + Iso(old) + " 5"}));
    for (const char* s : {"SEVEN", "EIGHT", "ZERO", "SAME", "NOPRICE", "NOSLC"})
        EXPECT_TRUE(Logged(std::string("Updating Sec. Statistic records for ") + s)) << s;
}

}  // namespace

QV_BOTH_BACKENDS(SymbolUpkeepDb);

}  // namespace qv::symbol_upkeep_test
