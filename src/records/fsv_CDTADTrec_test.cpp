// Clients (family, total value, the anonymising command, the salutation), allocation rows, and the
// adjustment of an account row a client program changed; on both engines, with the valuation-engine
// double recording the refetch of its cached account row.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "finops/TFsvOps.h"
#include "platform/db/MemDataSet.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"
#include "records/fsv_CDTADTrec.h"
#include "records/fsv_RecClasses.h"
#include "records/testsupport/RecordsTestDb.h"
#include "schema/fsv_AALfields.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_CDSrec.h"
#include "schema/fsv_CDTfields.h"

namespace qv::cdt_test::client {
namespace {

const TDateTime kToday = test::kFinOpsToday;  // Monday 20 May 2024

Variant D(TDateTime d) { return Variant::FromDate(d); }
Currency Money(const char* text) { return Currency::FromString(text); }

class CdtClientDb : public test::ClientAccountDb {
protected:
    // The clients of a comma list, in the client class.
    std::unique_ptr<TCDTrec> Clients(const std::string& taxIds) {
        // A single key and a comma list take different queries, so a tax id with a comma in it
        // would be read as several clients.
        auto rec = RecAs<TCDTrec>(taxIds.find(',') == std::string::npos
                                      ? Ops().GetUniqueADOrecForBookMarkValue(1, Variant(taxIds), "*")
                                      : Ops().GetCDTrecs(taxIds, "*"));
        // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a
        // value. The callers therefore test the pointer again themselves.
        EXPECT_TRUE(rec && rec->IsOnRecord()) << taxIds;
        return rec;
    }
    // The allocation rows of a representative, in the allocation class.
    std::unique_ptr<TAALrec> Allocations(const std::string& repId) {
        StringList seqs;
        // The first query serves only to collect the representative's sequence numbers; the second
        // fetches those rows with all columns, and that set becomes the TAALrec.
        auto plain = Ops().GetADORecForValue(aalf::kRecType, aalf::RepId, repId, "AAL_Sequence");
        for (plain->FsFirst(); !plain->EoforEmpty(); plain->Next()) seqs.Add(plain->TFldValue(aalf::Sequence).AsString());
        return RecAs<TAALrec>(Ops().GetADOrecsWithSeqNums(aalf::kRecType, seqs, "*"));
    }
    // A column of the stored client row.
    Variant ClientValue(const std::string& taxId, int fld) {
        // A fresh query for each value shows what reached the database, not what the recalculated
        // set still holds in memory. A missing row gives Null.
        auto rec = Ops().GetCDTrec(taxId, "*");
        return rec && rec->IsOnRecord() ? rec->TFldValue(fld) : Variant::Null();
    }
    // Works like ClientValue, for account rows.
    Variant AccountValue(const std::string& acct, int fld) {
        auto rec = Ops().GetADTrec(acct, "*");
        return rec && rec->IsOnRecord() ? rec->TFldValue(fld) : Variant::Null();
    }
};

// ---- clients

TEST_P(CdtClientDb, TheTotalCountsEveryAccountWhateverItsDateAndTheBitsFollowTheAccounts) {
    // C1 checks the sum, 100 + 250.5 + 50 = 400.5, over accounts that differ in date, activity and
    // frozen state. Flag value 2 is bit 1 (missing prices) on A2 and 4 is bit 2 (perturbed) on A3,
    // so each client bit comes from a different account.
    Client("C1", {{"CDT_LastName", "Smithson"}});
    // 256 is the bit that keeps the typed family. The added 6 = 2 + 4 sets both account bits
    // beforehand; B1 has neither, so both must be cleared.
    Client("C2", {{"CDT_LastName", "Lee"}, {"CDT_Family", "Typed"}, {"CDT_ProgCtrlBits", 256 + 6}});
    Client("C3", {{"CDT_LastName", "Ng"}, {"CDT_ProgCtrlBits", 6}});  // bits left from accounts since gone
    Account("A1", "C1", {{"ADT_Value", Money("100")}, {"ADT_ValueDate", D(kToday)}, {"ADT_ProgCtrlFlags", 0}});
    // valued a month ago, inactive, with missing prices
    Account("A2", "C1", {{"ADT_Value", Money("250.5")}, {"ADT_ValueDate", D(kToday - 30)},
                         {"ADT_AccountInActive", true}, {"ADT_ProgCtrlFlags", 2}});
    // frozen and perturbed
    Account("A3", "C1", {{"ADT_Value", Money("50")}, {"ADT_IsFrozen", true}, {"ADT_ProgCtrlFlags", 4}});
    Account("B1", "C2", {{"ADT_Value", Money("999")}, {"ADT_ProgCtrlFlags", 0}});

    auto clients = Clients("C1,C2,C3");
    ASSERT_TRUE(clients);
    // A set walked to its end: the whole set still starts from its first row.
    while (!clients->Eof()) clients->Next();
    // Only the family is asked for; the totals and bits checked below come from CalcRecFields
    // adding the total value itself.
    clients->CalcRecFields(ByteSet{cdtf::Family}, true);

    struct Case {
        const char* taxId;
        const char* total;
        bool missing, perturbed;
        const char* family;
    } cases[] = {
        {"C1", "400.5", true, true, "Smithson"},
        {"C2", "999", false, false, "Typed"},  // bit 8 keeps a typed family
        {"C3", "0", false, false, "Ng"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.taxId);
        // C3 has no accounts and must still get a stored 0 rather than keep an old or empty total.
        EXPECT_EQ(ClientValue(c.taxId, cdtf::TotalValue).AsCurrency(), Money(c.total));
        const std::int32_t bits = ClientValue(c.taxId, cdtf::ProgCtrlBits).AsInteger();
        EXPECT_EQ((bits & 2) != 0, c.missing);
        EXPECT_EQ((bits & 4) != 0, c.perturbed);
        EXPECT_EQ(ClientValue(c.taxId, cdtf::Family).AsString(), c.family);
    }
    // Clearing the two account bits must leave the rest of the flags alone, or a typed family
    // would be overwritten at the next recalculation.
    EXPECT_EQ(ClientValue("C2", cdtf::ProgCtrlBits).AsInteger() & 256, 256);
}

TEST_P(CdtClientDb, XOutNamesLeavesAFewLettersOfTheNamesAndNoneOfTheContactsOrOtherClients) {
    // The command is ordinary text in UserDef3, so each client carries its own. C2 has the same
    // last name and a different word, which shows that the command works by row and not by name.
    Client("C1", {{"CDT_LastName", "Smithson"}, {"CDT_FirstNameMI", "Jo"}, {"CDT_EMailA", "jo@example.com"},
                  {"CDT_HomePhone", "555-0100"}, {"CDT_PrimaryAddress", "1 Main St"}, {"CDT_UserDef3", "XOUT_NAMES"}});
    Client("C2", {{"CDT_LastName", "Smithson"}, {"CDT_EMailA", "ann@example.com"}, {"CDT_UserDef3", "KEEP"}});
    Account("A1", "C1", {{"ADT_AccountTitle", "Jo Smithson IRA"}, {"ADT_ShortAccountName", "Smiths.Jo"}});
    // Both texts are shorter than the start position 3 used for accounts, so there is nothing to
    // mask and they must come back unchanged.
    Account("A2", "C1", {{"ADT_AccountTitle", "Jo"}, {"ADT_ShortAccountName", "J"}});
    Account("B1", "C2", {{"ADT_AccountTitle", "Ann Smithson"}, {"ADT_ShortAccountName", "Smiths.Ann"}});

    auto clients = Clients("C1,C2");
    ASSERT_TRUE(clients);
    // Asking for UserDef3 is what makes the command run; with a set that lacks this column the
    // text would be left alone.
    clients->CalcRecFields(ByteSet{cdtf::UserDef3}, true);

    struct Case {
        // Chooses the table the key is looked up in: true for a client's tax id, false for an
        // account number.
        bool client;
        const char* key;
        int fld;
        const char* want;
    } cases[] = {
        {true, "C1", cdtf::LastName, "Smixxxxx"},
        {true, "C1", cdtf::FirstNameMI, "Jo"},
        {true, "C1", cdtf::EMailA, "xxxxxxxxxxxxxx"},
        {true, "C1", cdtf::HomePhone, "xxxxxxxx"},
        {true, "C1", cdtf::PrimaryAddress, "xxxxxxxxx"},
        {true, "C1", cdtf::CellPhone, ""},
        {false, "A1", adtf::AccountTitle, "Joxxxxxxxxxxxxx"},
        {false, "A1", adtf::ShortAccountName, "Smxxxxxxx"},
        {false, "A2", adtf::AccountTitle, "Jo"},
        {false, "A2", adtf::ShortAccountName, "J"},
        {true, "C2", cdtf::LastName, "Smithson"},  // another command word
        {true, "C2", cdtf::EMailA, "ann@example.com"},
        {false, "B1", adtf::AccountTitle, "Ann Smithson"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.fld));
        const Variant v = c.client ? ClientValue(c.key, c.fld) : AccountValue(c.key, c.fld);
        // The masks are as long as the original: the 15 characters of A1's title leave "Jo" and 13
        // times "x". The cell phone was never filled in, so it stays empty instead of gaining a
        // mask.
        EXPECT_EQ(v.AsString(), c.want);
    }
}

// The third client has both names and only lacks the salutation, so "n/a" can come from nothing
// else. The first shows that the middle initial is dropped.
TEST_P(CdtClientDb, TheSalutationIsTheFirstNameAndTheInitialOfTheLastOrNa) {
    struct Case {
        const char* salutation;
        const char* first;
        const char* last;
        const char* want;
    } cases[] = {
        {"Dr.", "John Q.", "Smith", "John S."},
        {"Ms", "Ann", "Lee", "Ann L."},
        {"", "John Q.", "Smith", "n/a"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        // Each case gets a client of its own, C1 to C3, so that the rows of earlier cases don't
        // match the query.
        const std::string taxId = "C" + std::to_string(++n);
        Client(taxId, {{"CDT_Salutation", c.salutation}, {"CDT_FirstNameMI", c.first}, {"CDT_LastName", c.last}});
        auto client = Clients(taxId);
        ASSERT_TRUE(client);
        EXPECT_EQ(client->GetRptSalutation(), c.want);
    }
}

// ---- allocations

TEST_P(CdtClientDb, AllocationRowsTakeTheirSecuritysDataAndAreWrittenUnlessTheRowIsFrozen) {
    // Both securities have a type other than the "OLD" stored in the allocation rows, so a
    // refreshed row can be told from an untouched one.
    Insert(19, {{"SLF_Symbol", "ACME"}, {"SLF_SecType", "EQ"}, {"SLF_Group", "TECH"}, {"SLF_Currency", "$"}});
    Insert(19, {{"SLF_Symbol", "USD$"}, {"SLF_SecType", "CA"}, {"SLF_Currency", "$"}});
    const TDateTime set = EncodeDate(2024, 4, 1);
    // Four rows, two for each representative, alike except that ACME is frozen for R2. Any
    // difference between R1 and R2 afterwards is therefore due to the frozen row.
    for (const char* rep : {"R1", "R2"})
        for (const char* symbol : {"ACME", "USD$"})
            Insert(6, {{"AAL_RepId", rep}, {"AAL_AllocationDate", D(set)}, {"AAL_Symbol", symbol},
                       {"AAL_SecType", "OLD"}, {"AAL_AllocationPrice", 3.0},
                       {"AAL_IsFrozen", std::string(rep) == "R2" && std::string(symbol) == "ACME"}});

    for (const char* rep : {"R1", "R2"}) {
        SCOPED_TRACE(rep);
        auto rows = Allocations(rep);
        ASSERT_TRUE(rows && rows->IsOnRecord());
        // CalcRecFields looks at the frozen state of the current row only. If R2's set began with
        // USD$, the refresh would go ahead and the case would no longer test the frozen row.
        ASSERT_EQ(rows->TFldValue(aalf::Symbol).AsString(), "ACME");
        // DoAllRecs is false and the column set empty, yet both rows of R1 are expected to change:
        // the refresh gets the whole set, and the flag only decides whether it is rewound first.
        rows->CalcRecFields(ByteSet{}, false);
    }
    struct Want {
        const char* rep;
        const char* symbol;
        const char* type;
        double price;
    } wants[] = {
        {"R1", "ACME", "EQ", 3.0},  // no close to take: the price stays
        {"R1", "USD$", "CA", 1.0},  // cash
        {"R2", "ACME", "OLD", 3.0}, // the frozen first row: nothing is written
        {"R2", "USD$", "OLD", 3.0},
    };
    for (const Want& w : wants) {
        SCOPED_TRACE(std::string(w.rep) + " " + w.symbol);
        auto rows = Ops().GetADORecForValue(aalf::kRecType, aalf::RepId, w.rep, "*");
        ASSERT_TRUE(rows);
        // Without this mark a missing row would pass unnoticed, because the checks inside the loop
        // would not run at all.
        bool seen = false;
        for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next()) {
            if (rows->TFldValue(aalf::Symbol).AsString() != w.symbol) continue;
            seen = true;
            EXPECT_EQ(rows->TFldValue(aalf::SecType).AsString(), w.type);
            EXPECT_DOUBLE_EQ(rows->TFldValue(aalf::AllocationPrice).AsDouble(), w.price);
        }
        EXPECT_TRUE(seen);
    }
}

// ---- a changed account row

class CdtChangeDb : public CdtClientDb {
protected:
    void SetUp() override {
        CdtClientDb::SetUp();
        // A skip or a fatal failure in the base class only returns from its own SetUp, so the
        // preferences and rows below would otherwise be written to a fixture that isn't ready.
        if (IsSkipped() || HasFatalFailure()) return;
        TFSUserPrefs& p = Ops().UserPrefs();
        // All nine switches are turned on, while StoredAccount stores false for the matching
        // columns. Equal values could not show whether a preference was copied.
        for (bool* on : {&p.NoShortAcctg, &p.NoWashLossAdj, &p.NoValueAccrual, &p.StrategyActive, &p.NoLossCarryover,
                         &p.NoTaxComputations, &p.DoAccrueDiv, &p.AcctIDActive, &p.CashMarginActive})
            *on = true;
        // Differs on purpose from the tax lot 1 and the December year end that StoredAccount
        // writes.
        p.DefaultTaxLot = 3;
        p.FiscalYE = EncodeDate(2024, 6, 30);
        p.PrimaryMarketIndex = "IDXA";
        // The array counts from 0 and the names from 1: element 0 is "SEC1" and element 7 is
        // "SEC8".
        for (int i = 0; i < 8; ++i) p.SecondaryIndex[i] = "SEC" + std::to_string(i + 1);
        Client("C1", {{"CDT_RepId", "R1"}});
        // Two fee classes that differ only in whether fees accrue, both effective 30 days before
        // the test date, so that changing class also changes the accrued-fee bit.
        for (const char* cls : {"ACC", "NOA"})
            Insert(7, {{"AFR_FeeClass", cls}, {"AFR_RepId", "R1"}, {"AFR_EffectiveDate", D(kToday - 30)},
                       {"AFR_AccruedFees", std::string(cls) == "ACC"}});
    }
    void StoredAccount(const std::string& acct, bool ownSettings, bool ownIndices, const char* feeClass, int flags) {
        std::vector<test::ColValue> cols = {
            {"ADT_UseAcctPfSettings", ownSettings}, {"ADT_UseAcctIndices", ownIndices},
            {"ADT_FeeClass", feeClass},             {"ADT_ProgCtrlFlags", flags},
            {"ADT_DefaultTaxLot", 1},               {"ADT_FiscalYE", D(EncodeDate(2024, 12, 31))},
            {"ADT_PrimaryMarketIndex", "OLD"},      {"ADT_AccountTitle", "Old title"}};
        for (const char* name : {"ADT_ShortAcctg", "ADT_WashLossAdj", "ADT_NoValueAccruals", "ADT_StrategyActive",
                                 "ADT_LossCarryover", "ADT_NoTaxComputations", "ADT_DoAccrueDiv", "ADT_AcctIDActive",
                                 "ADT_CashMarginActive"})
            cols.push_back({name, false});
        Account(acct, "C1", cols);
    }
    // The stored row as a client program holds it: an in-memory copy with the user's edit in its log.
    std::unique_ptr<MemDataSet> Changed(const std::string& acct, const std::function<void(MemDataSet&)>& edit) {
        return test::ClientEdit(*Ops().GetADTrec(acct, "*"), edit);
    }
};

TEST_P(CdtChangeDb, TheSwitchesAndTheFeeClassGiveNewValuesStoredWithTheChange) {
    // The columns a follow-the-preferences change has to fill, all eleven of them together or
    // none.
    const int options[] = {adtf::ShortAcctg,        adtf::WashLossAdj,  adtf::NoValueAccruals, adtf::StrategyActive,
                           adtf::LossCarryover,     adtf::NoTaxComputations, adtf::DoAccrueDiv, adtf::AcctIDActive,
                           adtf::CashMarginActive,  adtf::DefaultTaxLot, adtf::FiscalYE};
    // The order matters: the check below expects the primary index at position 0 and "SEC" plus
    // the position everywhere else, for instance "SEC3" for SecondaryIndex3.
    const int indices[] = {adtf::PrimaryMarketIndex, adtf::SecondaryIndex1, adtf::SecondaryIndex2,
                           adtf::SecondaryIndex3,    adtf::SecondaryIndex4, adtf::SecondaryIndex5,
                           adtf::SecondaryIndex6,    adtf::SecondaryIndex7, adtf::SecondaryIndex8};
    // A case gives the stored row, a single edit by the user and the groups of columns that must
    // gain a new value. Each switch is turned both ways, because only one direction copies
    // anything: own settings off, account indices on.
    struct Case {
        const char* what;
        bool ownSettings, ownIndices;
        const char* feeClass;
        int flags;
        std::function<void(MemDataSet&)> edit;
        bool optionsSet, indicesSet;
        // The fee cases start with 2 in the flags so that a lost bit shows: 2 becomes 258, and 258
        // goes back to 2.
        int newFlags;  // -1: none
    } cases[] = {
        {"the title alone", true, false, "NOA", 2,
         [](MemDataSet& d) { d.FieldByName("ADT_AccountTitle").SetAsString("New title"); }, false, false, -1},
        {"indices switched on", true, false, "NOA", 2,
         [](MemDataSet& d) { d.FieldByName("ADT_UseAcctIndices").SetAsBoolean(true); }, false, true, -1},
        {"indices switched off", true, true, "NOA", 2,
         [](MemDataSet& d) { d.FieldByName("ADT_UseAcctIndices").SetAsBoolean(false); }, false, false, -1},
        {"own settings switched off", true, false, "NOA", 2,
         [](MemDataSet& d) { d.FieldByName("ADT_UseAcctPfSettings").SetAsBoolean(false); }, true, false, -1},
        {"own settings switched on", false, false, "NOA", 2,
         [](MemDataSet& d) { d.FieldByName("ADT_UseAcctPfSettings").SetAsBoolean(true); }, false, false, -1},
        {"to an accrued fee class", true, false, "NOA", 2,
         [](MemDataSet& d) { d.FieldByName("ADT_FeeClass").SetAsString("ACC"); }, false, false, 2 + 256},
        {"from an accrued fee class", true, false, "ACC", 2 + 256,
         [](MemDataSet& d) { d.FieldByName("ADT_FeeClass").SetAsString("NOA"); }, false, false, 2},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string acct = "A" + std::to_string(++n);
        StoredAccount(acct, c.ownSettings, c.ownIndices, c.feeClass, c.flags);
        auto ds = Changed(acct, c.edit);
        // The calls recorded so far include those of earlier cases, so only the difference of one
        // counts.
        const int refetchesBefore = Script().Count("GetRelevantADTrec");

        TCDTADTcalcs(Ops()).CalcADTforChanges(*ds, ukModify);

        // The row was in browse state before the call, so an edit opened by the method must also
        // be closed by it.
        EXPECT_EQ(ds->State(), dsBrowse);
        // A second reader over the same rows sees the change as it would be stored, with the
        // user's edit and the added values together.
        TXDSrec change(&Ops(), 3, nullptr, nullptr, ukModify, ds.get(), nullptr);
        // no new value: Null
        const Variant none = Variant::Null();
        // Null is the default handed to XFldValue, so getting it back means that the column has no
        // new value. A copied false or 0 would still count as a value.
        const auto isNone = [](const Variant& v) { return v.IsNull(); };
        for (const int id : options) {
            const Variant v = change.XFldValue(id, vtNewValue, none);
            EXPECT_EQ(!isNone(v), c.optionsSet) << id;
        }
        if (c.optionsSet) {
            // One column of each kind is enough here, a boolean, a number and a date, since the
            // loop above has already shown that all eleven were filled.
            EXPECT_TRUE(change.XFldValue(adtf::ShortAcctg, vtNewValue, none).AsBoolean());
            EXPECT_EQ(change.XFldValue(adtf::DefaultTaxLot, vtNewValue, none).AsInteger(), 3);
            EXPECT_EQ(change.XFldValue(adtf::FiscalYE, vtNewValue, none).AsDate(), EncodeDate(2024, 6, 30));
        }
        for (int i = 0; i < 9; ++i) {
            const Variant v = change.XFldValue(indices[i], vtNewValue, none);
            EXPECT_EQ(isNone(v) ? "none" : VarToStr(v), c.indicesSet ? (i == 0 ? "IDXA" : "SEC" + std::to_string(i)) : "none")
                << i;
        }
        const Variant flags = change.XFldValue(adtf::ProgCtrlFlags, vtNewValue, none);
        if (c.newFlags < 0)
            EXPECT_TRUE(isNone(flags)) << VarToStr(flags);
        else
            EXPECT_EQ(flags.AsInteger(), c.newFlags);
        // the user's own change stays, and the engine's row is read again
        EXPECT_EQ(change.FieldsChanged(ByteSet{adtf::AccountTitle}), n == 1);
        const auto refetches = Script().Named("GetRelevantADTrec");
        // ASSERT, because back() on an empty list below would be undefined. The refetch is
        // expected even for the title alone, which fills in no other column.
        ASSERT_EQ(static_cast<int>(refetches.size()), refetchesBefore + 1);
        EXPECT_EQ(refetches.back().Args.at(0).AsString(), acct);
        EXPECT_TRUE(refetches.back().Args.at(1).AsBoolean());
    }
}

TEST_P(CdtChangeDb, ADeletedRowGetsNoNewValuesButTheEnginesRowIsReadAgain) {
    // Every column of a deleted row counts as changed: the switches and the fee class among them.
    StoredAccount("A1", false, false, "ACC", 2);
    auto ds = Changed("A1", [](MemDataSet&) {});
    ds->Delete();
    // The deleted row has to be made visible and then current again before the method can read its
    // account number.
    ds->SetShowDeleted(true);
    ds->First();
    ASSERT_FALSE(ds->Eof());
    const int refetchesBefore = Script().Count("GetRelevantADTrec");

    TCDTADTcalcs(Ops()).CalcADTforChanges(*ds, ukDelete);

    // No edit may be opened on the deleted row, and its update kind must still be a delete
    // afterwards.
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(ds->UpdateKind(), ukDelete);
    TXDSrec change(&Ops(), 3, nullptr, nullptr, ukDelete, ds.get(), nullptr);
    // One boolean option, one numeric option, one index and the flags stand for the three groups
    // the method can fill.
    for (const int id : {adtf::ShortAcctg, adtf::DefaultTaxLot, adtf::PrimaryMarketIndex, adtf::ProgCtrlFlags})
        EXPECT_TRUE(change.XFldValue(id, vtNewValue, Variant::Null()).IsNull()) << id;
    const auto refetches = Script().Named("GetRelevantADTrec");
    ASSERT_EQ(static_cast<int>(refetches.size()), refetchesBefore + 1);
    // A deleted row has no new account number, so "A1" can only come from the old value.
    EXPECT_EQ(refetches.back().Args.at(0).AsString(), "A1");
}

// Both fixtures need a line of their own: CdtChangeDb derives from CdtClientDb, but GoogleTest
// instantiates each parameterised suite separately.
QV_BOTH_BACKENDS(CdtClientDb);
QV_BOTH_BACKENDS(CdtChangeDb);

}  // namespace
}  // namespace qv::cdt_test::client
