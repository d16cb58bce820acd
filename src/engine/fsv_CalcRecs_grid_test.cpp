// Grid commands of the recalculation service on both engines: subtotal rows of fetched grids, the
// removal of duplicate rows, the accounts of selected rows and the filling of selected rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/fsv_CalcRecs.h"
#include "engine/testsupport/ColValues.h"
#include "engine/testsupport/EngineTestDb.h"
#include "finops/TFsvOps.h"
#include "platform/db/MemDataSet.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabView.h"
#include "schema/fsv_CDSrec.h"
#include "service/CalcRecsIntf.h"

namespace qv::calcgrid_test {
namespace {

using Texts = std::vector<std::string>;

const TDateTime kDay1 = EncodeDate(2024, 4, 10), kDay2 = EncodeDate(2024, 4, 20);

StringList List(const Texts& lines) {
    StringList l;
    for (const std::string& s : lines) l.Add(s);
    return l;
}
Texts Lines(const StringList& l) {
    Texts out;
    for (int i = 0; i < l.Count(); ++i) out.push_back(l[i]);
    return out;
}

class CalcGridDb : public test::EngineTestDb {
protected:
    std::unique_ptr<TEngineCalcRecs> Service() {
        auto calc = std::make_unique<TEngineCalcRecs>(TCalcRecsArgs{.LogInUser = "tester",
                                                                    .DBConnection = &db,
                                                                    .Terminated = nullptr,
                                                                    .Log = [this](TObject*, const std::string& line) {
                                                                        logged.push_back(line);
                                                                    },
                                                                    .LogTarget = nullptr});
        calc->InitializeCalcRecs();
        return calc;
    }
    void Trade(const char* acct, TDateTime day, const char* tac, const char* symbol, double qty, double amount,
               const std::vector<test::ColValue>& more = {}) {
        Insert(12, test::TradeRow(acct, day, tac, symbol, qty, amount, more));
    }
    Texts Seqs() { return Stored(12, "PTR_Sequence", "PTR_Sequence"); }
    // The database refuses an update of a transaction row that meets the condition (on OLD and NEW).
    void RefuseTradeUpdates(const std::string& when) {
        testdb::RefuseWrites(db, GetParam(), "grid_refuse", std::string(RecTypeTableName(12)), "UPDATE", when);
    }
    void AllowTradeUpdates() { testdb::AllowWrites(db, GetParam(), "grid_refuse", std::string(RecTypeTableName(12))); }

    Texts logged;
};

// ---- subtotal rows

// A grid of one record type as the client fetches it, with rows of (group, mark, amount, price).
struct GridRow {
    std::string group, mark;
    double amount = 0, price = 0;
};
struct GridCase {
    const char* name;
    int rectype;
    const char *group, *mark, *amount, *price;
    std::vector<GridRow> rows;
    std::uint8_t result;
    // the grid afterwards: group|mark|amount|price|temporary, "" for NULL
    Texts after;
};

// "group|mark|amount|price|T or -" of every row of the grid, in its order.
Texts GridRows(MemDataSet& ds, const GridCase& c) {
    Texts out;
    const std::string temp = TempRecordFieldName(c.rectype);
    const auto text = [&](const char* column) {
        const Field& f = ds.FieldByName(column);
        return f.IsNull() ? std::string() : f.AsString();
    };
    for (ds.First(); !ds.Eof(); ds.Next())
        out.push_back(text(c.group) + "|" + text(c.mark) + "|" + text(c.amount) + "|" + text(c.price) + "|" +
                      (ds.FieldByName(temp).AsBoolean() ? "T" : "-"));
    return out;
}

TEST_P(CalcGridDb, FetchedGridsGetASubtotalAfterEachGroupAndPositionsAGrandTotal) {
    const std::vector<GridRow> twoAccounts = {{"A-2", "IBM", 30, 3}, {"A-1", "ACME", 10, 1},
                                              {"A-1", "BETA", 5, 2}};
    const GridCase cases[] = {
        {"generated trades of two accounts",
         103,
         "ATD_ClientAccountNumber",
         "ATD_Symbol",
         "ATD_TradeAmt",
         "ATD_TradePrice",
         twoAccounts,
         0,
         {"A-1|ACME|10|1|-", "A-1|BETA|5|2|-", "A-1|s/t|15||T", "A-2|IBM|30|3|-", "A-2|s/t|30||T"}},
        // a group whose value begins with another's, and one that sorts after the grand total's mark
        {"positions",
         14,
         "PPO_ClientAccountNumber",
         "PPO_Symbol",
         "PPO_Value",
         "PPO_MktPrice",
         {{"Z-1", "IBM", 30, 3}, {"A-1", "ACME", 10, 1}, {"A-10", "BETA", 5, 2}, {"A-1", "BETA", 1, 2}},
         0,
         {"A-1|ACME|10|1|-", "A-1|BETA|1|2|-", "A-1|s/t|11||T", "A-10|BETA|5|2|-", "A-10|s/t|5||T",
          "Z-1|IBM|30|3|-", "Z-1|s/t|30||T", "Z-1|g/t|46||T"}},
        {"reconciliation rows",
         5,
         "ARC_ClientAccountNumber",
         "ARC_Symbol",
         "ARC_ReconValue",
         "ARC_ReconPrice",
         {{"A-1", "ACME", 10, 1}, {"A-1", "BETA", 5, 2}},
         0,
         {"A-1|ACME|10|1|-", "A-1|BETA|5|2|-", "A-1|_s/t|15||T"}},
        {"transactions are not totalled",
         12,
         "PTR_ClientAccountNumber",
         "PTR_Symbol",
         "PTR_Amount",
         "PTR_TradePrc",
         twoAccounts,
         1,
         {"A-2|IBM|30|3|-", "A-1|ACME|10|1|-", "A-1|BETA|5|2|-"}},
        {"an empty position grid", 14, "PPO_ClientAccountNumber", "PPO_Symbol", "PPO_Value", "PPO_MktPrice", {}, 0,
         {}},
    };
    auto calc = Service();
    for (const GridCase& c : cases) {
        SCOPED_TRACE(c.name);
        TCDSrec grid(&Ops(), static_cast<std::uint8_t>(c.rectype), nullptr, false);
        MemDataSet& base = *grid.GetBaseCDS();
        const int seqId = SequenceFieldId(c.rectype);
        int seq = 0;
        for (const GridRow& r : c.rows) {
            base.Append();
            if (seqId > 0) base.FieldByName(FieldNameById(c.rectype, seqId)).SetAsInteger(++seq);
            base.FieldByName(c.group).SetAsString(r.group);
            base.FieldByName(c.mark).SetAsString(r.mark);
            base.FieldByName(c.amount).SetAsFloat(r.amount);
            base.FieldByName(c.price).SetAsFloat(r.price);
            base.FieldByName(TempRecordFieldName(c.rectype)).SetAsBoolean(false);
            base.Post();
        }
        EXPECT_EQ(calc->InsertRecSubtotals(static_cast<std::uint8_t>(c.rectype), base, 0), c.result);
        EXPECT_EQ(GridRows(base, c), c.after);
    }
}

// Sub-accounts are keyed by their custodian number, not a sequence: a subtotal row must not repeat the
// key of its group's last row, or the grid's unique key refuses it.
TEST_P(CalcGridDb, SubAccountGridsGetTheirSubtotalsDespiteTheUniqueKey) {
    auto calc = Service();
    TCDSrec grid(&Ops(), 9, nullptr, false);
    MemDataSet& base = *grid.GetBaseCDS();
    for (const auto& [custodian, acct] : {std::pair{"C-3", "A-2"}, {"C-1", "A-1"}, {"C-2", "A-1"}}) {
        base.Append();
        base.FieldByName("ASA_CustodianAcctNum").SetAsString(custodian);
        base.FieldByName("ASA_ClientAccountNumber").SetAsString(acct);
        base.FieldByName("ASA_Symbol").SetAsString("SUB");
        base.FieldByName("ASA_TempRecord").SetAsBoolean(false);
        base.Post();
    }
    EXPECT_EQ(calc->InsertRecSubtotals(9, base, 0), 0);
    Texts rows;
    for (base.First(); !base.Eof(); base.Next())
        rows.push_back(base.FieldByName("ASA_ClientAccountNumber").AsString() + "|" +
                       base.FieldByName("ASA_Symbol").AsString() + "|" +
                       (base.FieldByName("ASA_TempRecord").AsBoolean() ? "T" : "-"));
    EXPECT_EQ(rows, (Texts{"A-1|SUB|-", "A-1|SUB|-", "A-1|s/t|T", "A-2|SUB|-", "A-2|s/t|T"}));
}

// ---- accounts of selected rows

TEST_P(CalcGridDb, AccountsOfSelectedRowsComeOnceEachAndOnlyFromRowsThatExist) {
    Trade("A-1", kDay1, "BUY", "ACME", 10, -1000);
    Trade("A-2", kDay1, "BUY", "ACME", 5, -500);
    Trade("A-1", kDay2, "SLL", "ACME", -4, 480);
    const Texts seqs = Seqs();
    ASSERT_EQ(seqs.size(), 3u);
    auto calc = Service();
    struct Case {
        const char* name;
        Texts given;
        Texts accounts;
    } cases[] = {
        {"bare and quoted numbers", {seqs[2], "'" + seqs[1] + "'", "\"" + seqs[0] + "\""}, {"A-1", "A-2"}},
        // a text that is no number never reaches the query, and a number without a row adds nothing
        {"unknown and malformed numbers skipped",
         {"999999", "1 OR 1=1", seqs[1] + ")", "x", "-3", "", " " + seqs[1] + " "},
         {"A-2"}},
        {"nothing given", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto accounts = calc->GetAccountListFromSeqNumList(12, List(c.given));
        ASSERT_TRUE(accounts);
        EXPECT_EQ(Lines(*accounts), c.accounts);
    }
    // a type without an account column has no accounts to give
    EXPECT_EQ(Lines(*calc->GetAccountListFromSeqNumList(21, List({seqs[0]}))), Texts{});
}

// ---- duplicates

TEST_P(CalcGridDb, DuplicatesAreRemovedAmongSelectedRowsOrAnAccountsUnfrozenTransactions) {
    const auto twin = [&](const char* acct, const std::vector<test::ColValue>& more = {}) {
        Trade(acct, kDay1, "BUY", "ACME", 10, -1000, more);
    };
    struct Case {
        const char* name;
        const char* selection;  // "twins": the first two rows; "junk": no usable number; "frozen": A-3's; else none
        Texts accounts;
        // what is left: account|quantity per row, by sequence
        Texts left;
    } cases[] = {
        // the rows differ only outside the match key (the cash balance and the import file), so they
        // are duplicates
        {"selected twins", "twins", {"A-2"}, {"A-1|10", "A-1|10", "A-1|7", "A-2|10", "A-2|10", "A-3|10", "A-3|10"}},
        // a selection none of whose numbers can be read is still a selection, not the whole account
        {"unreadable selection",
         "junk",
         {"A-2"},
         {"A-1|10", "A-1|10", "A-1|10", "A-1|7", "A-2|10", "A-2|10", "A-3|10", "A-3|10"}},
        // frozen rows are closed history even when the user selects them
        {"selected frozen twins",
         "frozen",
         {},
         {"A-1|10", "A-1|10", "A-1|10", "A-1|7", "A-2|10", "A-2|10", "A-3|10", "A-3|10"}},
        {"every unfrozen row of the listed accounts",
         "",
         {"A-2", "", "A-3"},
         {"A-1|10", "A-1|10", "A-1|10", "A-1|7", "A-2|10", "A-3|10", "A-3|10"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear(12);
        twin("A-1");
        twin("A-1", {{"PTR_CashBalance", 5.0}, {"PTR_ImportSource", "feed.csv"}});
        twin("A-1");
        Trade("A-1", kDay1, "BUY", "ACME", 7, -700);
        twin("A-2");
        twin("A-2");
        // frozen rows are history: they stay even when equal
        twin("A-3", {{"PTR_IsFrozen", true}});
        twin("A-3", {{"PTR_IsFrozen", true}});
        const Texts seqs = Seqs();
        StringList selected;
        if (std::string(c.selection) == "twins") selected = List({seqs[0], "'" + seqs[1] + "'", "no number"});
        if (std::string(c.selection) == "junk") selected = List({"no number", seqs[4] + " OR 1=1"});
        if (std::string(c.selection) == "frozen") selected = List({seqs[6], seqs[7]});
        Service()->DeduplicateRecords(12, List(c.accounts), selected);
        EXPECT_EQ(Stored(12, "PTR_ClientAccountNumber || '|' || CAST(CAST(PTR_Quantity AS INTEGER) AS VARCHAR(9))",
                         "PTR_Sequence"),
                  c.left);
    }
}

// ---- filled rows

Variant Keys(const Texts& keys) {
    Variant a = VarArrayCreate(0, static_cast<int>(keys.size()) - 1, varVariant);
    for (std::size_t i = 0; i < keys.size(); ++i) a.ArrayPut(static_cast<int>(i), Variant(keys[i]));
    return a;
}

TEST_P(CalcGridDb, FilledTransactionsTakeTheColumnsWithTheirHandEntryBitsAndAreRecomputed) {
    constexpr int kManualTax = 1 << 8, kTaxCurrent = 1 << 23;
    const auto trade = [&](TDateTime day, const char* descr, int bits, bool frozen) {
        Trade("A-1", day, "BUY", "ACME", 10, -1000,
              {{"PTR_Description", descr},
               {"PTR_EstTaxes", Currency::FromDouble(frozen ? 0.0 : bits == kManualTax ? 12.5 : 3.0)},
               {"PTR_ProgCtrlBits", bits},
               {"PTR_IsFrozen", frozen}});
    };
    const std::string row = "PTR_Description || '|' || CAST(PTR_ProgCtrlBits AS VARCHAR(12)) || '|' || "
                            "CAST(CAST(PTR_EstTaxes * 100 AS INTEGER) AS VARCHAR(12)) || '|' || "
                            "CASE WHEN PTR_Perturbed THEN 'P' ELSE '-' END";
    struct Case {
        const char* name;
        const char* source;  // "src", "d1" ... or a key as given
        Texts fields;
        Texts dests;
        std::uint8_t result;
        Texts after;  // source, d1, d2 (frozen), d3
    };
    const Texts untouched = {"Fund buy|256|1250|-", "old|8388608|300|-", "frozen|0|0|-", "other|0|300|-"};
    const Case cases[] = {
        {"fill of two rows; keys that are no numbers, unknown, frozen or the source pass by",
         "src",
         {"PTR_EstTaxes", " ptr_description ", "PTR_Sequence", "PTR_NoSuchColumn", "PTR_EstTaxes"},
         {"d1", "'d3'", "d2", "999999", "1 OR 1=1", "src"},
         0,
         // the tax now comes by hand, so it is no longer the computed current one; the rows are marked
         // for the next pass, and the description is completed as after an edit
         {"Fund buy|256|1250|-", "Fund buy (Buy security)|256|1250|P", "frozen|0|0|-",
          "Fund buy (Buy security)|256|1250|P"}},
        {"an unknown source", "999999", {"PTR_Description"}, {"d1"}, 1, untouched},
        {"no column to fill", "src", {"PTR_Sequence", "PTR_ClientAccountNumberX"}, {"d1"}, 1, untouched},
        {"no row to fill", "src", {"PTR_Description"}, {"d2", "src"}, 1, untouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear(12);
        trade(kDay1, "Fund buy", kManualTax, false);
        trade(kDay2, "old", kTaxCurrent, false);
        trade(kDay2, "frozen", 0, true);
        trade(kDay2, "other", 0, false);
        const Texts seqs = Seqs();
        const auto key = [&](std::string k) {
            for (const auto& [name, seq] : {std::pair{"src", seqs[0]}, {"d1", seqs[1]}, {"d2", seqs[2]}, {"d3", seqs[3]}})
                if (const auto at = k.find(name); at != std::string::npos) k.replace(at, std::string(name).size(), seq);
            return k;
        };
        Texts dests;
        for (const std::string& d : c.dests) dests.push_back(key(d));
        EXPECT_EQ(Service()->FillSelRowsForViewType(12, Variant(key(c.source)), List(c.fields), Keys(dests), 0),
                  c.result);
        EXPECT_EQ(Stored(12, row, "PTR_Sequence"), c.after);
    }
}

TEST_P(CalcGridDb, AFailedFillWritesNothingAndAFailedRecomputeKeepsTheFilledValues) {
    const std::string row = "PTR_Description || '|' || CASE WHEN PTR_Perturbed THEN 'P' ELSE '-' END";
    struct Case {
        const char* name;
        const char* refused;  // the updates the database refuses
        bool raises;
        std::uint8_t result;
        Texts after;  // source, d1, d2
    } cases[] = {
        // the second row fails: the first one's values go back too
        {"a destination cannot be written", "OLD.PTR_Description = 'two'", true, 0,
         {"Fund buy|-", "one|-", "two|-"}},
        // the recompute completes the filled description, and that write fails
        {"the dependent values cannot be written", "OLD.PTR_Description = 'Fund buy'", false, 2,
         {"Fund buy|-", "Fund buy|-", "Fund buy|-"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear(12);
        logged.clear();
        for (const char* descr : {"Fund buy", "one", "two"})
            Trade("A-1", kDay1, "BUY", "ACME", 10, -1000, {{"PTR_Description", descr}});
        const Texts seqs = Seqs();
        RefuseTradeUpdates(c.refused);
        auto calc = Service();
        const auto fill = [&] {
            return calc->FillSelRowsForViewType(12, Variant(seqs[0]), List({"PTR_Description"}),
                                                Keys({seqs[1], seqs[2]}), 0);
        };
        if (c.raises) {
            EXPECT_THROW(fill(), std::exception);
        } else {
            EXPECT_EQ(fill(), c.result);
        }
        AllowTradeUpdates();
        EXPECT_EQ(Stored(12, row, "PTR_Sequence"), c.after);
        const bool told = std::any_of(logged.begin(), logged.end(), [](const std::string& line) {
            return line.find("their dependent values were not recomputed: ") != std::string::npos &&
                   line.find("refused by the test") != std::string::npos;
        });
        EXPECT_EQ(told, c.result == 2);
    }
}

TEST_P(CalcGridDb, AFilledClientFamilyKeepsTheSourcesHandEntryBit) {
    Insert(1, {{"CDT_TaxIdentifier", "C-1"}, {"CDT_Family", "Smith"}, {"CDT_ProgCtrlBits", 1 << 8}});
    Insert(1, {{"CDT_TaxIdentifier", "C-2"}, {"CDT_Family", "Jones"}, {"CDT_ProgCtrlBits", 1 << 1}});
    Insert(1, {{"CDT_TaxIdentifier", "C-3"}, {"CDT_Family", "Brown"}, {"CDT_ProgCtrlBits", 0}});
    // a key is a bound value: a quote in it finds no row rather than every row
    EXPECT_EQ(Service()->FillSelRowsForViewType(1, Variant("C-1"), List({"CDT_Family"}),
                                                Keys({"C-2", "C-3' OR '1'='1"}), 0),
              0);
    EXPECT_EQ(Stored(1, "CDT_Family || '|' || CAST(CDT_ProgCtrlBits AS VARCHAR(12))", "CDT_TaxIdentifier"),
              (Texts{"Smith|256", "Smith|258", "Brown|0"}));
}

TEST_P(CalcGridDb, FilledSecuritiesTakeTheLockBitsOfTheFilledColumnsOnly) {
    constexpr int kTypeLock = 1 << 1, kDescrLock = 1 << 7, kMarginLock = 1 << 9, kRateLock = 1 << 27;
    const auto security = [&](const char* symbol, const char* type, const char* descr, int bits) {
        Insert(19, {{"SLF_Symbol", symbol}, {"SLF_SecType", type}, {"SLF_Description", descr}, {"SLF_PaymentRate", 2.5},
                    {"SLF_ProgCtrlBits", bits}});
    };
    security("SRC", "EQ", "Source Inc", kTypeLock | kMarginLock);
    security("D-1", "BD", "First", kDescrLock);  // its description lock goes with the source's clear one
    security("D-2", "MF", "Second", kRateLock);  // the rate is not filled: its lock stays
    EXPECT_EQ(Service()->FillSelRowsForViewType(19, Variant("SRC"), List({"SLF_SecType", "SLF_Description"}),
                                                Keys({"D-1", "D-2"}), 0),
              0);
    EXPECT_EQ(Stored(19, "SLF_SecType || '|' || SLF_Description || '|' || CAST(SLF_ProgCtrlBits AS VARCHAR(12))",
                     "SLF_Symbol"),
              (Texts{"EQ|Source Inc|" + std::to_string(kTypeLock),
                     "EQ|Source Inc|" + std::to_string(kTypeLock | kRateLock),
                     "EQ|Source Inc|" + std::to_string(kTypeLock | kMarginLock)}));
}

QV_BOTH_BACKENDS(CalcGridDb);

}  // namespace
}  // namespace qv::calcgrid_test
