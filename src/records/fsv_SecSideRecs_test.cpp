// The mutual-fund, dividend-history and security-type record classes on both engines: the fund's
// price kept in step with the security's computed row, the refilled description and dividend, the
// reinvestment price from the history, and whether a category label is still used.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "finops/FsvOpsWhere.h"
#include "platform/rtl/Clock.h"
#include "records/fsv_SecSideRecs.h"
#include "records/testsupport/RecordsTestDb.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_SDHfields.h"
#include "schema/fsv_SLCfields.h"

namespace qv::secside_test {
namespace {

TDateTime D(int y, int m, int d) { return EncodeDate(y, m, d); }

// The same ids that fsv_SecSideRecs.cpp keeps as private constants, repeated because no header
// declares them; the two lists have to stay equal.
constexpr int kSmfDescription = 2;
constexpr int kSmfPriceDate = 4;
constexpr int kSmfLatestPrice = 5;
constexpr int kSmfLastDivDate = 16;
constexpr int kSmfLastDivRate = 17;

// Today is Monday 20 May 2024; after the evening close, so that today's price history is read.
class SideRecsDb : public test::RecordsDb {
protected:
    // A TDateTime counts days, so 20.0 / 24 is 20:00. CalcRecFields drops the time with DateOf and
    // asks the history for 20 May.
    void SetUp() override {
        RecordsDb::SetUp();
        SetClock(std::make_shared<FakeClock>(test::kFinOpsToday + 20.0 / 24));
    }
    void Security(const char* symbol, std::vector<test::ColValue> more = {}) {
        more.push_back({"SLF_Symbol", symbol});
        Insert(rt::SLF, more);
    }
    // The computed row whose date decides which way a price travels: to this row when the history
    // is newer, from it otherwise.
    void Computed(const char* symbol, TDateTime priceDate, double price, std::vector<test::ColValue> more = {}) {
        more.push_back({"SLC_Symbol", symbol});
        more.push_back({"SLC_LatestPriceDate", Variant::FromDate(priceDate)});
        more.push_back({"SLC_LatestPrice", price});
        Insert(rt::SLC, more);
    }
    void Price(const char* symbol, TDateTime date, double close, const char* source = "") {
        Insert(rt::SPH, {{"SPH_Symbol", symbol},
                         {"SPH_Date", Variant::FromDate(date)},
                         {"SPH_Close", close},
                         {"SPH_DataSource", source}});
    }
    // Starts with values that the security rows of the tests do not hold ("old text", 0.25), so an
    // untouched column can be told from a refilled one. The dividend date is not set and reads as
    // 0.
    void Fund(const char* symbol, TDateTime priceDate, double price) {
        Insert(rt::SMF, {{"SMF_Symbol", symbol},
                         {"SMF_Description", "old text"},
                         {"SMF_PriceDate", Variant::FromDate(priceDate)},
                         {"SMF_LatestPrice", price},
                         {"SMF_LastDivRate", 0.25}});
    }
    // Sorted and placed on the first row, because CalcRecFields without DoAllRecs works on the
    // current row: with FUNDX and FUNDY stored, that is FUNDX. Each call opens a new set, so the
    // values checked after a recalculation are read again and not taken from the set that made it.
    std::unique_ptr<TSMFrec> Funds() {
        TFsvWhere where(rt::SMF);
        where.Add(1, "<>", "");
        auto rec = TADOrec::Create<TSMFrec>(&Ops(), rt::SMF, &where.List(), "*");
        rec->SetSort("SMF_Symbol");
        rec->FsFirst();
        return rec;
    }
    std::vector<std::string> FundColumn(const char* column) { return Stored(rt::SMF, column, "SMF_Symbol"); }
    // The numbers and dates of a column as the record set reads them (NULL as 0), by symbol.
    std::vector<double> FundValues(int fldId) { return Values(*Funds(), fldId); }
    std::vector<double> SlcValues(int fldId) {
        TFsvWhere where(rt::SLC);
        where.Add(1, "<>", "");
        auto rec = TADOrec::Create(&Ops(), rt::SLC, &where.List(), "*");
        return Values(*rec, fldId);
    }
    // Dates come out as day numbers, which lets the expectations compare them with D(...). The set
    // is walked to its end, so its position is lost; FundValues passes a temporary set that lives
    // until this returns.
    static std::vector<double> Values(TADOrec& rec, int fldId) {
        std::vector<double> out;
        for (rec.FsFirst(); !rec.EoforEmpty(); rec.Next()) out.push_back(rec.TFldValue(fldId).AsDouble());
        return out;
    }
    // The security row stays, since the price test adds it once before its loop. The price lists
    // are cleared together with the history rows, so that no list from an earlier case answers for
    // rows that are gone.
    void Clear() {
        for (int rectype : {rt::SMF, rt::SLC, rt::SPH})
            db.Execute("DELETE FROM " + std::string(RecTypeTableName(rectype)));
        Ops().ClearPriceLists();
    }
};

// The fund first takes the history's price if one was found. Then the dates are compared: a
// strictly newer price above zero goes to the computed row, and in every other case the computed
// row's date and price overwrite the fund's.
TEST_P(SideRecsDb, AFundPriceGoesToTheComputedRowOnlyWhenNewerAndPositive) {
    Security("FUNDX");
    struct Case {
        const char* name;
        double close;  // of the history row, none when negative
        TDateTime closeDate;
        bool computed;
        TDateTime slcDate;
        double slcPrice;
        // Either price id runs the whole price step. With both asked it runs twice: the first run
        // puts 12.5 of Monday into the computed row, the second finds Monday not newer than Monday
        // and takes the same 12.5 back.
        ByteSet flds;
        TDateTime fundDate;  // expected
        double fundPrice;
        TDateTime slcDateAfter;
        double slcPriceAfter;
    };
    const TDateTime mon = D(2024, 5, 20), fri = D(2024, 5, 17), thu = D(2024, 5, 16), before = D(2024, 5, 10);
    // In the stale case the fund holds Friday's 11.5 for a moment, then gets Monday's 12. With
    // equal dates 12 replaces 12.5, since the comparison is strict. The zero close is newer than
    // Thursday but fails the test for a positive price, so the fund ends with Thursday's 11.
    const Case cases[] = {
        {"today's price is newer: it goes back", 12.5, mon, true, fri, 11, ByteSet{kSmfLatestPrice}, mon, 12.5, mon,
         12.5},
        {"both price columns asked: the same", 12.5, mon, true, fri, 11, ByteSet{kSmfPriceDate, kSmfLatestPrice}, mon,
         12.5, mon, 12.5},
        {"a stale price older than the computed row's: taken from it", 11.5, fri, true, mon, 12,
         ByteSet{kSmfLatestPrice}, mon, 12, mon, 12},
        {"a price of the computed row's own date: taken from it", 12.5, mon, true, mon, 12, ByteSet{kSmfPriceDate},
         mon, 12, mon, 12},
        {"a hand-entered zero price never goes back", 0, mon, true, thu, 11, ByteSet{kSmfLatestPrice}, thu, 11, thu,
         11},
        {"no price in the history: taken from the computed row", -1, mon, true, fri, 11, ByteSet{kSmfLatestPrice},
         fri, 11, fri, 11},
        {"no computed row: the history's price stays", 12.5, mon, false, 0, 0, ByteSet{kSmfLatestPrice}, mon, 12.5, 0,
         0},
        {"neither: the fund's own price stays", -1, mon, false, 0, 0, ByteSet{kSmfLatestPrice}, before, 10, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        Fund("FUNDX", before, 10);
        // A zero close counts as a price only when entered by hand.
        if (c.close >= 0) Price("FUNDX", c.closeDate, c.close, c.close == 0 ? "#" : "");
        if (c.computed) Computed("FUNDX", c.slcDate, c.slcPrice);
        Funds()->CalcRecFields(c.flds, false);
        EXPECT_EQ(FundValues(kSmfPriceDate), std::vector<double>{c.fundDate});
        EXPECT_EQ(FundValues(kSmfLatestPrice), std::vector<double>{c.fundPrice});
        // Without a computed row SlcValues is an empty list, not a list with a 0, so the zeros
        // given for such cases are not compared.
        if (!c.computed) continue;
        EXPECT_EQ(SlcValues(slcf::LatestPriceDate), std::vector<double>{c.slcDateAfter});
        EXPECT_EQ(SlcValues(slcf::LatestPrice), std::vector<double>{c.slcPriceAfter});
    }
}

TEST_P(SideRecsDb, DescriptionAndLastDividendAreRefilledFromTheSecurityRows) {
    Security("FUNDX", {{"SLF_Description", "Growth Fund"}});
    Computed("FUNDX", D(2024, 5, 17), 11,
             {{"SLC_LastDivDate", Variant::FromDate(D(2024, 3, 28))}, {"SLC_LastDivRate", 0.62}});
    Fund("FUNDX", D(2024, 5, 10), 10);
    Fund("FUNDY", D(2024, 5, 10), 20);  // without security rows: left as it is
    // Ids 16 and 17 lead to the same step, which writes date and rate together; asking for both
    // repeats it with equal values.
    const ByteSet flds{kSmfDescription, kSmfLastDivDate, kSmfLastDivRate};

    // The current row alone: the first one.
    Funds()->CalcRecFields(flds, false);
    EXPECT_EQ(FundColumn("SMF_Description"), (std::vector<std::string>{"Growth Fund", "old text"}));
    // FUNDY's 0 is the NULL date it was stored with, as the first call did not reach its row.
    EXPECT_EQ(FundValues(kSmfLastDivDate), (std::vector<double>{D(2024, 3, 28), 0}));

    // Description and date are set back in both rows, so what is found in them below is the second
    // call's own work.
    db.Execute("UPDATE SecList_MutualFunds SET SMF_Description = 'old text', SMF_LastDivDate = NULL");
    Funds()->CalcRecFields(flds, true);
    // FUNDY is visited this time but has no security row to copy from, so its old text stays.
    EXPECT_EQ(FundColumn("SMF_Description"), (std::vector<std::string>{"Growth Fund", "old text"}));
    EXPECT_EQ(FundValues(kSmfLastDivDate), (std::vector<double>{D(2024, 3, 28), 0}));
    EXPECT_EQ(FundValues(kSmfLastDivRate), (std::vector<double>{0.62, 0.25}));
    // The price columns were not asked for.
    EXPECT_EQ(FundValues(kSmfLatestPrice), (std::vector<double>{10, 20}));
}

// CalcRecFields passes the stored reinvestment price as the fallback and writes back whatever
// price it gets, so a row without a usable close is written with its own value.
TEST_P(SideRecsDb, TheReinvestmentPriceComesFromThePriceHistoryOfThePaymentDate) {
    Security("ACME");
    // The 49 of the day before is there to be passed over: both March dividends must get 50.
    Price("ACME", D(2024, 3, 14), 49);
    Price("ACME", D(2024, 3, 15), 50);
    const auto dividend = [this](TDateTime paid, double reinvest) {
        Insert(rt::SDH, {{"SDH_Symbol", "ACME"},
                         {"SDH_Date", Variant::FromDate(paid)},
                         {"SDH_DividendCode", "DIV"},
                         {"SDH_AmountPerShare", 0.5},
                         {"SDH_ReinvestPrice", reinvest}});
    };
    dividend(D(2024, 3, 15), 0);  // priced on its day
    dividend(D(2024, 3, 16), 0);  // a Saturday: Friday's close
    // The history starts on 14 March, so the lookup for 10 January returns the fallback 7.
    dividend(D(2024, 1, 10), 7);  // no price near it: the stored price stays
    const auto open = [this] {
        TFsvWhere where(rt::SDH);
        where.Add(sdhf::Symbol, "=", "ACME");
        return TADOrec::Create<TSDHrec>(&Ops(), rt::SDH, &where.List(), "*");
    };
    // Sorted by payment date, not by order of insertion, so the January dividend's 7 comes first.
    // std::stod would throw on a NULL price; each dividend is therefore stored with a number.
    const auto stored = [this] {
        std::vector<double> prices;
        for (const std::string& p : Stored(rt::SDH, "SDH_ReinvestPrice", "SDH_Date")) prices.push_back(std::stod(p));
        return prices;
    };

    // Id 8 is not in the set, so no price is looked up, although the call still ends in
    // UpdateBatch.
    open()->CalcRecFields(ByteSet{sdhf::AmountPerShare}, true);
    EXPECT_EQ(stored(), (std::vector<double>{7, 0, 0}));
    open()->CalcRecFields(ByteSet{sdhf::ReinvestPrice}, true);
    EXPECT_EQ(stored(), (std::vector<double>{7, 50, 50}));
}

TEST_P(SideRecsDb, ACategoryLabelIsInUseWhenARowOfItsColumnHoldsIt) {
    // The description is "Acme" while the case below asks for "Nobody's": the true it expects
    // comes from the column lying past the category columns, not from a match.
    Security("ACME", {{"SLF_SecType", "STK"}, {"SLF_Group", "Tech's"}, {"SLF_TaxLotMethod", 2},
                      {"SLF_Description", "Acme"}});
    // "Acct_Type" reaches ADT_AccountType by turning "Acct_" into "Account", and "AcctUserDef1"
    // reaches ADT_UserDefined1 by turning "AcctUserDef" into "UserDefined".
    Insert(rt::ADT, {{"ADT_ClientAccountNumber", "A1"},
                     {"ADT_TaxIdentifier", "T1"},
                     {"ADT_AccountType", "IRA"},
                     {"ADT_AccountGroup", "Growth"},
                     {"ADT_UserDefined1", "Gold"}});
    // Opened without a where-list or a position, as IsCategInUse queries the security or account
    // table and needs no row of its own.
    auto types = TADOrec::Create<TSLTrec>(&Ops(), rt::SLT);
    struct Case {
        const char* name;
        const char* label;
        bool inUse;
    };
    // Text labels are matched with an escaped Like, so "ST%" finds just a label spelled that way
    // and "' or ''='" stays one literal. TaxLotMethod is the last security column that is looked
    // up; past it, as for an unknown name, the answer is true without a query.
    const Case cases[] = {
        {"Type", "STK", true},
        {"Type", "BND", false},
        {"Type", "stk", true},     // labels compare without regard to case
        {"Type", "ST%", false},    // no wildcards
        {"Type", "'STK'", false},  // the quotes are part of the label
        {"Group", "Tech's", true},
        {"Group", "Tech", false},
        {"Group", "' or ''='", false},
        {"Group", "Growth", false},  // the security column comes first; the account's group is not looked at
        {"TaxLotMethod", "2", true},
        {"TaxLotMethod", "3", false},
        {"Acct_Type", "IRA", true},
        {"Acct_Type", "ROTH", false},
        {"AcctUserDef1", "Gold", true},
        {"AcctUserDef1", "Silver", false},
        {"Description", "Nobody's", true},  // a security column past the category columns
        {"NoSuchCategory", "x", true},
        {"", "STK", true},
        {"Type", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.label);
        EXPECT_EQ(types->IsCategInUse(c.name, c.label), c.inUse);
    }
}

// Runs each test on both engines, so case-blind matching, escaping and number comparison must
// agree between them.
QV_BOTH_BACKENDS(SideRecsDb);

}  // namespace
}  // namespace qv::secside_test
