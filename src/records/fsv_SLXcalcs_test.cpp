// The security-change calculator on both engines: job 23's marks on the holders' earliest positions
// and valuations; the completion of a stored security row (currency-like symbols, the factors and
// security-type defaults of a new one, the defaults of a changed classification); a symbol carried
// into the dependent tables with its pauses after the commit; job 23 submitted to a recording job
// server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "finops/RecClassIntf.h"
#include "finops/RecordOps.h"
#include "finops/TFsvOps.h"
#include "finops/testsupport/PauseLog.h"
#include "platform/db/Connection.h"
#include "platform/db/MemDataSet.h"
#include "platform/db/testsupport/DbTestSupport.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"
#include "platform/rtl/testsupport/TempFolder.h"
#include "records/RecordsStart.h"
#include "records/fsv_SLXcalcs.h"
#include "records/testsupport/RecordsTestDb.h"
#include "schema/FsvOpsIntf.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_PPOfields.h"
#include "schema/fsv_SLFfields.h"
#include "service/testsupport/RecordingJobServer.h"

namespace qv::slx_test {
namespace {

using ::testing::ElementsAre;
using Texts = std::vector<std::string>;

const TDateTime kToday = test::kFinOpsToday;  // Monday 20 May 2024
// Counting back from 20 May 2024, these are 20 April, 30 April and 10 May, so kDay1 < kDay2 <
// kDay3. The expected lists below rely on that order.
const TDateTime kDay1 = kToday - 30, kDay2 = kToday - 20, kDay3 = kToday - 10;
// Bits 29 and 30 together are 536870912 + 1073741824 = 1610612736, which still fits a signed
// 32-bit int; bit 31 would not.
constexpr int kChangedAndPerturbed = (1 << 29) | (1 << 30);

Variant D(TDateTime d) { return Variant::FromDate(d); }
std::string Iso(TDateTime d) { return FormatDateTime("yyyy-mm-dd", d); }

// Dates are compared as text, and each engine needs its own expression to cut the stored day down
// to the same yyyy-mm-dd that Iso gives for the expected side.
std::string DayText(DbBackend backend, const std::string& column) {
    return backend == DbBackend::SQLite ? "substr(" + column + ", 1, 10)" : "to_char(" + column + ", 'YYYY-MM-DD')";
}
// "account symbol yyyy-mm-dd bits" of every position.
Texts Positions(Connection& c, DbBackend backend) {
    // The last argument is the sort order, so expected lists must be written by account, then
    // symbol, then date.
    return test::StoredColumn(c, 14,
                              "PPO_ClientAccountNumber || ' ' || PPO_Symbol || ' ' || " + DayText(backend, "PPO_Date") +
                                  " || ' ' || PPO_ProgCtrlBits",
                              "PPO_ClientAccountNumber, PPO_Symbol, PPO_Date");
}
// "account yyyy-mm-dd" of every perturbed valuation, "-" for the others.
Texts PerturbedValuations(Connection& c, DbBackend backend) {
    // An unmarked valuation still yields its "-", so the list keeps one entry per row and an
    // entry's place tells which valuation was or was not marked.
    return test::StoredColumn(c, 13,
                              "CASE WHEN PVL_Perturbed THEN PVL_ClientAccountNumber || ' ' || " +
                                  DayText(backend, "PVL_Date") + " ELSE '-' END",
                              "PVL_ClientAccountNumber, PVL_Date");
}

// The client program's data set of the security row as stored. An inserted row is all new values;
// otherwise the stored row is its old version, edit gives the new one, and the client's write of it
// is stored before the calculator runs.
std::unique_ptr<MemDataSet> ClientChange(TFsvOps& ops, const std::string& symbol, TUpdateKind kind,
                                         const std::function<void(MemDataSet&)>& edit = {}) {
    // The row is read back from the database rather than built by hand, so the client's copy
    // starts from what the engine really stored.
    auto stored = ops.GetSLFrec(symbol, "*");
    EXPECT_TRUE(stored && stored->IsOnRecord()) << symbol;
    if (!stored) return std::make_unique<MemDataSet>();
    if (kind == ukInsert) return test::ClientCopy(*stored);
    auto ds = test::ClientEdit(*stored, edit);
    for (int i = 0; i < ds->FieldCount(); ++i) {
        const Field& f = ds->Fields(i);
        // Just the columns whose new value differs from the old one are carried over. The client
        // set keeps its old values, which the calculator needs to see what changed. Field ids
        // belong to a record type, hence the look-up by name in type 19.
        if (!(f.AsVariant() == f.OldValue())) stored->SeTFld(FieldIdByName(19, f.FieldName()), f.AsVariant());
    }
    // The new values must be in the table before the set is returned, because CalcSLFforChanges
    // expects to run on a row that is already stored.
    stored->UpdateBatch(arAll);
    return ds;
}

// The rows of the fixture's holdings: positions and valuations of a few accounts.
struct Holding {
    const char* acct;
    const char* symbol;
    TDateTime day;
    int bits;
};

// Runs each test against a real engine database, with the job server replaced by one that records
// what it receives. Tests store rows through the helpers, make a client change with Changed, run
// Calc on it, and then read tables, cache resets and server connections back.
class SlxDb : public test::EngineRecordsDb {
protected:
    void SetUp() override {
        test::EngineRecordsDb::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone, so it has to
        // be checked here before the engine is used.
        if (IsSkipped() || HasFatalFailure()) return;
        SetJobServerPort(server_.Port());
    }

    void Security(const std::string& symbol, std::vector<test::ColValue> more = {}) {
        more.push_back({"SLF_Symbol", symbol});
        Insert(19, more);
    }
    void SecType(const char* code, int category, std::vector<test::ColValue> more) {
        more.push_back({"SLT_TypeGrpEtc", code});
        more.push_back({"SLT_Category", category});
        Insert(21, more);
    }
    void Position(const Holding& h) {
        Insert(14, {{"PPO_ClientAccountNumber", h.acct}, {"PPO_Symbol", h.symbol}, {"PPO_Date", D(h.day)},
                    {"PPO_ProgCtrlBits", h.bits}});
    }
    void Valuation(const char* acct, TDateTime day) {
        // PVL_Perturbed is stored as false explicitly, so a true read back later can come only
        // from the code under test.
        Insert(13, {{"PVL_ClientAccountNumber", acct}, {"PVL_Date", D(day)}, {"PVL_Perturbed", false}});
    }
    // The qualified name is needed: inside the class, plain Positions finds this member, which
    // takes no arguments, and hides the function outside.
    Texts Positions() { return slx_test::Positions(db, GetParam()); }
    Texts PerturbedValuations() { return slx_test::PerturbedValuations(db, GetParam()); }

    // A column of the stored security row.
    Variant Column(const std::string& symbol, int fld) {
        // A row that is not found reads as Null, just like an empty column, so an expected empty
        // value does not by itself prove that the row exists.
        auto rec = Ops().GetSLFrec(symbol, "*");
        return rec && rec->IsOnRecord() ? rec->TFld(fld).AsVariant() : Variant::Null();
    }

    std::unique_ptr<MemDataSet> Changed(const std::string& symbol, TUpdateKind kind,
                                        const std::function<void(MemDataSet&)>& edit = {}) {
        return ClientChange(Ops(), symbol, kind, edit);
    }
    void Calc(MemDataSet& ds, TUpdateKind kind) { TSLXcalcs(Ops()).CalcSLFforChanges(ds, kind); }

    // The symbols whose cached security row the engine was told to read again, in order.
    Texts CacheResets() {
        // The engine script keeps collecting calls for the whole test. A test that looks at one
        // step among several has to remember the size beforehand and compare the rest.
        Texts out;
        for (const auto& c : Script().Named("ResetRelevantSLFrec")) out.push_back(c.Args.at(0).AsString());
        return out;
    }

    RecordingJobServer server_;
};

// ---- job 23's work

TEST_P(SlxDb, EachHolderGetsItsEarliestPositionAndTheValuationFromThatDayMarked) {
    // A1 covers the choice among several positions, A2 a valuation on the position's own day, and
    // A3 a holder whose one valuation is older than the position.
    const Holding holdings[] = {
        {"A1", "ACME", kDay2, 4},  // the earliest of A1: bit 2 stays
        {"A1", "ACME", kDay3, 0},
        {"A1", "OTHER", kDay1, 0},  // another symbol, earlier
        {"A2", "ACME", kDay1, 0},  // valued on its very day
        {"A3", "ACME", kDay3, 0},  // never valued after it
    };
    for (const Holding& h : holdings) Position(h);
    Valuation("A1", kDay1);  // before the position: untouched
    // This is 3 May, the first A1 valuation on or after the position of 30 April, so it is the one
    // to be marked; the later one on 10 May must stay as it is.
    Valuation("A1", kDay2 + 3);
    Valuation("A1", kDay3);
    Valuation("A2", kDay1);
    Valuation("A3", kDay2);

    EXPECT_EQ(TSLXcalcs(Ops()).DoPerturbPPOrecsForSLFChanges("ACME"), 0);

    // The marks are added to the bits already there: 4 | 1610612736 = 1610612740 for A1, while the
    // positions that started from 0 end at 1610612736.
    const std::string marked = std::to_string(4 | kChangedAndPerturbed), both = std::to_string(kChangedAndPerturbed);
    EXPECT_EQ(Positions(), (Texts{"A1 ACME " + Iso(kDay2) + " " + marked, "A1 ACME " + Iso(kDay3) + " 0",
                                  "A1 OTHER " + Iso(kDay1) + " 0", "A2 ACME " + Iso(kDay1) + " " + both,
                                  "A3 ACME " + Iso(kDay3) + " " + both}));
    // The entries stand for A1 on 20 April, 3 May and 10 May, then A2 on 20 April and A3 on 30
    // April. A3 gets no mark because its valuation is ten days before its position.
    EXPECT_EQ(PerturbedValuations(), (Texts{"-", "A1 " + Iso(kDay2 + 3), "-", "A2 " + Iso(kDay1), "-"}));
    EXPECT_EQ(log, Texts{"DoPerturbPPOrecsForSLFChanges for ACME"});
}

TEST_P(SlxDb, AFundSymbolIsLeftAloneSilentlyAndASymbolNobodyHoldsOnlyReportsItself) {
    // The fund symbols really are held, and the first spelling passed below equals a stored one
    // exactly. If the prefix check failed, a mark would show up in the positions.
    for (const char* fund : {"FA~FUND", "fa~fund", "Fa~Fund"}) Position({"A1", fund, kDay1, 0});
    Valuation("A1", kDay1);
    const Texts before = Positions();
    for (const char* fund : {"FA~FUND", "fa~FUND", "fA~fund"}) {
        SCOPED_TRACE(fund);
        EXPECT_EQ(TSLXcalcs(Ops()).DoPerturbPPOrecsForSLFChanges(fund), 0);
    }
    EXPECT_TRUE(log.empty());

    EXPECT_EQ(TSLXcalcs(Ops()).DoPerturbPPOrecsForSLFChanges("NOBODY"), 0);
    // The contrast with the fund symbols: here the work is started and logged, and it simply finds
    // no holder.
    EXPECT_EQ(log, Texts{"DoPerturbPPOrecsForSLFChanges for NOBODY"});
    EXPECT_EQ(Positions(), before);
    EXPECT_EQ(PerturbedValuations(), Texts{"-"});
}

// ---- a new security

TEST_P(SlxDb, ANewSecurityIsCurrencyLikeByItsCurrencyOrByXXAsItsFourthAndFifthCharacters) {
    SetUserPref("User_AmountDecPlaces", "3");
    // The engine is made anew once the preference is stored, so that the one used by Calc starts
    // with it. The 3 returns below as the expected SLF_MinShrDcml.
    ops_ = NewOps();
    struct Case {
        const char* symbol;
        const char* currency;
        bool currencyLike;
    };
    // USDEUR qualifies because its currency EUR is part of a longer symbol, whereas EUR with
    // currency EUR has nothing left over. EURXX has XX in places four and five and ends there; one
    // more character, as in EURXXY, rules it out.
    const Case cases[] = {
        {"EURXX", "", true},      {"EURXXY", "", false},  // five characters only
        {"ABXXC", "", false},     {"USDEUR", "EUR", true},
        {"EUR", "EUR", false},    // the currency is the whole symbol
        {"EURO5", "eur", false},  // case-sensitive
        {"ACME", "USD", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        Security(c.symbol, {{"SLF_Currency", c.currency}});
        auto ds = Changed(c.symbol, ukInsert);
        Calc(*ds, ukInsert);
        // For a symbol that is not currency-like both columns must stay empty, not become 0.
        EXPECT_EQ(Column(c.symbol, slff::Special).AsString(), c.currencyLike ? "1" : "");
        EXPECT_EQ(Column(c.symbol, slff::MinShrDcml).AsString(), c.currencyLike ? "3" : "");
    }
}

// Two steps show in the results: the client's factors are first reset to unit values, then the
// type's non-empty defaults are written over them, even over columns that hold a value. Price
// factor of S1: 50, then 1, then 100.
TEST_P(SlxDb, ANewSecurityStartsFromUnitFactorsAndTakesItsTypesDefaultsForced) {
    SecType("EQ", 0,
            {{"SLT_BenchmarkIndex", "SPX"}, {"SLT_PriceFactor", 100.0}, {"SLT_VolumeDivisor", 10.0},
             {"SLT_FeeFactor", 0.5}, {"SLT_TaxLotMethod", 3}, {"SLT_AccrualMethod", 2}, {"SLT_MarginFactor", 0.25},
             {"SLT_FedTaxFactor", 0.9}, {"SLT_LocalTaxFactor", 0.8}, {"SLT_TaxWithHFactor", 0.15}});
    // Shares the code EQ with the row above. A look-up by code without the category could bring in
    // GROUP or 7 instead of SPX and 100.
    SecType("EQ", 1, {{"SLT_BenchmarkIndex", "GROUP"}, {"SLT_PriceFactor", 7.0}});  // another category
    SecType("HALF", 0, {{"SLT_PriceFactor", 2.0}});                                 // the rest left empty
    // The expected texts of each case follow this order, so a column added here needs an entry in
    // every case. SLF_MgmtFeeFactor is the one filled from a differently named default,
    // SLT_FeeFactor.
    const int columns[] = {slff::BenchmarkIndex, slff::PriceFactor,   slff::VolumeDivisor, slff::MgmtFeeFactor,
                           slff::TaxLotMethod,   slff::AccrualMethod, slff::MarginFactor,  slff::FedTaxFactor,
                           slff::LocalTaxFactor, slff::TaxWithHFactor};
    struct Case {
        const char* symbol;
        const char* type;
        int bits;
        Texts expected;  // in the order of columns
    };
    // What remains without a type row: six factors at 1 and the withholding factor at 0, while
    // benchmark, tax-lot method and accrual method have no unit value and keep what the client
    // stored.
    const Texts unit = {"OWN", "1", "1", "1", "5", "5", "1", "1", "1", "0"};
    // S2 ends at 1, not 50 and not 100: bit 12 keeps the type's price factor out but does not stop
    // the reset to 1. S3 shows that an empty default of the type row overwrites nothing.
    const Case cases[] = {
        {"S1", "EQ", 0, {"SPX", "100", "10", "0.5", "3", "2", "0.25", "0.9", "0.8", "0.15"}},
        {"S2", "EQ", 1 << 12, {"SPX", "1", "10", "0.5", "3", "2", "0.25", "0.9", "0.8", "0.15"}},  // its own factor
        {"S3", "HALF", 0, {"OWN", "2", "1", "1", "5", "5", "1", "1", "1", "0"}},
        {"S4", "NOROW", 0, unit},
        {"S5", "", 0, unit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        // What the client program stored: its own values, all replaced or kept as the type says.
        Security(c.symbol, {{"SLF_SecType", c.type}, {"SLF_ProgCtrlBits", c.bits}, {"SLF_BenchmarkIndex", "OWN"},
                            {"SLF_PriceFactor", 50.0}, {"SLF_VolumeDivisor", 5.0}, {"SLF_MgmtFeeFactor", 5.0},
                            {"SLF_TaxLotMethod", 5}, {"SLF_AccrualMethod", 5}, {"SLF_MarginFactor", 5.0},
                            {"SLF_FedTaxFactor", 5.0}, {"SLF_LocalTaxFactor", 5.0}, {"SLF_TaxWithHFactor", 5.0}});
        auto ds = Changed(c.symbol, ukInsert);
        Calc(*ds, ukInsert);
        Texts got;
        for (const int id : columns) got.push_back(Column(c.symbol, id).AsString());
        EXPECT_EQ(got, c.expected);
        // The symbols are added in ascending order, so the last entry of the sorted list is the
        // row made for the current case.
        EXPECT_EQ(Stored(20, "SLC_Symbol", "SLC_Symbol").back(), c.symbol) << "the computed-data row is made";
    }
    EXPECT_EQ(Stored(20, "SLC_Symbol", "SLC_Symbol"), (Texts{"S1", "S2", "S3", "S4", "S5"}));
    EXPECT_EQ(server_.ConnectionCount(), 0u) << "a new security is never recomputed";
    EXPECT_EQ(CacheResets(), (Texts{"S1", "S2", "S3", "S4", "S5"})) << "only the new symbol's row";
}

// ---- a changed security

TEST_P(SlxDb, ANewSymbolGoesIntoTheDependentsAndJob23FollowsOnlyForAPriceRelevantChange) {
    struct Case {
        const char* what;
        std::function<void(MemDataSet&)> more;
        bool job23;
    };
    // Together with a new symbol, a changed strike or option type does not submit job 23, although
    // the security is an option here. The same strike edit without a new symbol does submit it, as
    // the case of a put's strike in a later test shows.
    const Case cases[] = {
        {"the symbol alone", {}, false},
        {"and its price factor", [](MemDataSet& ds) { ds.FieldByName("SLF_PriceFactor").SetAsFloat(10); }, true},
        {"and its special category", [](MemDataSet& ds) { ds.FieldByName("SLF_Special").SetAsInteger(2); }, true},
        {"and an option's strike",
         [](MemDataSet& ds) { ds.FieldByName("SLF_OptionContractPrice").SetAsFloat(45); }, false},
        {"and its option type", [](MemDataSet& ds) { ds.FieldByName("SLF_Optiontype").SetAsInteger(2); }, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string from = "OLD" + std::to_string(++n), to = "NEW" + std::to_string(n);
        Security(from, {{"SLF_Optiontype", 1}, {"SLF_OptionContractPrice", 40.0}, {"SLF_PriceFactor", 1.0}});
        // One position, one transaction and one price-history row under the old symbol stand for
        // the dependent tables that the rename must reach.
        Position({"A1", from.c_str(), kDay1, 0});
        Insert(12, {{"PTR_ClientAccountNumber", "A1"}, {"PTR_Symbol", from}, {"PTR_Date", D(kDay1)}});
        Insert(23, {{"SPH_Symbol", from}, {"SPH_Date", D(kDay1)}, {"SPH_Close", 1.0}});
        auto ds = Changed(from, ukModify, [&](MemDataSet& d) {
            d.FieldByName("SLF_Symbol").SetAsString(to);
            if (c.more) c.more(d);
        });
        // The server's connections and the cache resets add up over the cases, so each case is
        // measured from the counts taken just before Calc.
        const std::size_t connections = server_.ConnectionCount();
        const std::size_t resets = CacheResets().size();

        Calc(*ds, ukModify);

        // OLD sorts after NEW, so a row the rename had missed would come last and fail the
        // comparison.
        for (const auto& [rectype, column] : {std::pair{12, "PTR_Symbol"}, {14, "PPO_Symbol"}, {23, "SPH_Symbol"}})
            EXPECT_EQ(Stored(rectype, column, column).back(), to) << column;
        const Texts all = CacheResets();
        // Both cached rows are read again, the old symbol's first: one no longer exists under that
        // name, and the other has just come into being.
        EXPECT_EQ(Texts(all.begin() + static_cast<long>(resets), all.end()), (Texts{from, to}));
        // Must be an ASSERT: without the expected connection, the Received call below would ask
        // for one that never came.
        ASSERT_EQ(server_.ConnectionCount(), connections + (c.job23 ? 1 : 0));
        // The job runs after the commit, when the positions carry the new symbol.
        if (c.job23) {
            EXPECT_THAT(server_.Received(connections), ElementsAre("23", "tester", to, "Orvandel_Status_100"));
        }
    }
}

TEST_P(SlxDb, TheRenamesOfASymbolChangePauseOnlyAfterItsUnitIsCommitted) {
    // The log is given the connection so it can tell pauses made inside an open unit, Total(true),
    // from those made outside it, Total(false). It also serves as the clock and has to be
    // installed before Calc runs.
    auto pauses = std::make_shared<test::PauseLog>(kToday + 0.5, db);
    SetClock(pauses);
    Security("OLD");
    Position({"A1", "OLD", kDay1, 0});
    auto ds = Changed("OLD", ukModify, [](MemDataSet& d) { d.FieldByName("SLF_Symbol").SetAsString("NEW"); });
    Calc(*ds, ukModify);
    EXPECT_EQ(Stored(14, "PPO_Symbol", "PPO_Symbol"), Texts{"NEW"});
    EXPECT_EQ(pauses->Total(true), 0) << "no pause while the unit holds the tables";
    // 200 for each rename makes 2600 in all. A table added to or taken from the renames changes
    // this number.
    EXPECT_EQ(pauses->Total(false), 200 * 13) << "each of the thirteen renames, after the commit";
}

TEST_P(SlxDb, OptionAndFactorEditsSubmitJob23AsThePartsOfThePriceDo) {
    struct Case {
        const char* what;
        int optionType;
        std::function<void(MemDataSet&)> edit;
        bool job23;
        bool itmPricing;  // stored afterwards (stored before: True)
    };
    // SLF_UseITMpricing starts True and is cleared in the two cases that submit job 23 with option
    // type 0 after the edit. The first case has option type 0 too, but submits nothing, and the
    // flag stays.
    const Case cases[] = {
        {"a strike without an option", 0, [](MemDataSet& d) { d.FieldByName("SLF_OptionContractPrice").SetAsFloat(9); },
         false, true},
        {"a put's strike", 1, [](MemDataSet& d) { d.FieldByName("SLF_OptionContractPrice").SetAsFloat(9); }, true,
         true},
        {"a call's expiry", 2, [](MemDataSet& d) { d.FieldByName("SLF_OptionExpireDate").SetAsDateTime(kDay3); },
         true, true},
        {"no longer an option", 1, [](MemDataSet& d) { d.FieldByName("SLF_Optiontype").SetAsInteger(0); }, true,
         false},
        {"the price factor of a plain security", 0,
         [](MemDataSet& d) { d.FieldByName("SLF_PriceFactor").SetAsFloat(2); }, true, false},
        {"the description", 1, [](MemDataSet& d) { d.FieldByName("SLF_Description").SetAsString("Renamed"); }, false,
         true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string symbol = "SEC" + std::to_string(++n);
        Security(symbol, {{"SLF_Optiontype", c.optionType}, {"SLF_OptionContractPrice", 5.0},
                          {"SLF_OptionExpireDate", D(kDay2)}, {"SLF_UseITMpricing", true}, {"SLF_PriceFactor", 1.0}});
        auto ds = Changed(symbol, ukModify, c.edit);
        const std::size_t connections = server_.ConnectionCount();

        Calc(*ds, ukModify);

        ASSERT_EQ(server_.ConnectionCount(), connections + (c.job23 ? 1 : 0));
        if (c.job23) {
            EXPECT_THAT(server_.Received(connections), ElementsAre("23", "tester", symbol, "Orvandel_Status_100"));
        }
        EXPECT_EQ(Column(symbol, slff::UseITMpricing).AsBoolean(), c.itmPricing);
    }
}

TEST_P(SlxDb, AChangedClassificationFillsTheEmptyColumnsFromItsOwnCategory) {
    struct Case {
        const char* column;
        int category;
    };
    // Each classification column looks up its default row under its own category number. The
    // numbers are not consecutive: currency is 7, not 4.
    const Case cases[] = {{"SLF_SecType", 0}, {"SLF_Group", 1}, {"SLF_SecClass", 2}, {"SLF_SecStyle", 3},
                          {"SLF_Currency", 7}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        const std::string code = "C" + std::to_string(++n);
        SecType(code.c_str(), c.category, {{"SLT_BenchmarkIndex", "RIGHT"}, {"SLT_PriceFactor", 9.0},
                                           {"SLT_VolumeDivisor", 4.0}});
        // The category numbering of the look-ups: currencies are 7, and 5 is another one.
        SecType(code.c_str(), c.category == 7 ? 5 : 6, {{"SLT_BenchmarkIndex", "WRONG"}});
        const std::string symbol = "SEC" + std::to_string(n);
        // The price factor of 2 is there to meet the type row's 9. For a changed classification
        // defaults go into empty columns alone, unlike the forced defaults of a new security.
        Security(symbol, {{"SLF_PriceFactor", 2.0}});  // benchmark and volume divisor empty
        auto ds = Changed(symbol, ukModify, [&](MemDataSet& d) { d.FieldByName(c.column).SetAsString(code); });
        Calc(*ds, ukModify);
        EXPECT_EQ(Column(symbol, slff::BenchmarkIndex).AsString(), "RIGHT");
        EXPECT_EQ(Column(symbol, slff::VolumeDivisor).AsString(), "4");
        EXPECT_EQ(Column(symbol, slff::PriceFactor).AsString(), "2") << "a value of its own stays";
    }

    // An empty price factor stays empty while control bit 12 is set.
    Security("KEEP", {{"SLF_ProgCtrlBits", 1 << 12}});
    // C1 is the category 0 code stored in the first round above, so its price factor of 9 is on
    // offer here and bit 12 alone keeps it out.
    auto ds = Changed("KEEP", ukModify, [](MemDataSet& d) { d.FieldByName("SLF_SecType").SetAsString("C1"); });
    Calc(*ds, ukModify);
    EXPECT_TRUE(Column("KEEP", slff::PriceFactor).IsNull());
    EXPECT_EQ(Column("KEEP", slff::BenchmarkIndex).AsString(), "RIGHT");
    // Filling empty columns from a type row does not count as a price-relevant change, so none of
    // the six changes in this test submits job 23.
    EXPECT_EQ(server_.ConnectionCount(), 0u);
}

TEST_P(SlxDb, ADeletedSecurityOnlyHasItsCachedRowReadAgain) {
    Security("GONE", {{"SLF_PriceFactor", 3.0}});
    Position({"A1", "GONE", kDay1, 0});
    // The client set has to be made while the row still exists, since ClientChange reads it from
    // the table. The row is removed from both sides afterwards.
    auto ds = Changed("GONE", ukModify);
    db.Execute("DELETE FROM " + std::string(RecTypeTableName(19)));
    ds->Delete();
    // Deleted rows are normally hidden. Showing them and moving to the first puts the set on the
    // deleted row, from which the calculator takes the symbol.
    ds->SetShowDeleted(true);
    ds->First();
    Calc(*ds, ukDelete);
    EXPECT_EQ(CacheResets(), Texts{"GONE"});
    EXPECT_TRUE(Stored(20, "SLC_Symbol", "SLC_Symbol").empty());
    EXPECT_EQ(server_.ConnectionCount(), 0u);
    // The holder's position is neither marked nor removed when its security goes.
    EXPECT_EQ(Stored(14, "PPO_ProgCtrlBits", "PPO_Symbol"), Texts{"0"});
}

// TEST_P bodies run only through an instantiation. This one supplies the engine that GetParam()
// returns and that DayText uses to choose its date expression.
QV_BOTH_BACKENDS(SlxDb);

}  // namespace
}  // namespace qv::slx_test
