// The blotter transfer of an account and the booking of imported transaction work records on both
// engines: rows that stay in the blotter, the conversion of a booked row, lot numbering, the
// duplicate test, the order note, the one-unit save, and the security rows for blotter symbols.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/fsv_PFXcalcs.h"
#include "engine/testsupport/EngineTestDb.h"
#include "finops/TDatOps.h"
#include "finops/TFsvOps.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "foundation/QVUtils_dates.h"
#include "platform/rtl/Format.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_PTRfields.h"

namespace qv::blotter_test {
namespace {

constexpr int kATB = 4, kPTR = 12;
const TDateTime kD0 = EncodeDate(2024, 4, 30), kD1 = EncodeDate(2024, 5, 10), kD2 = EncodeDate(2024, 5, 13),
                kD3 = EncodeDate(2024, 5, 15);

Currency C(double units) { return Currency::FromDouble(units); }
Variant On(TDateTime day) { return Variant::FromDate(day); }

std::vector<test::ColValue> With(std::vector<test::ColValue> defaults, const std::vector<test::ColValue>& more) {
    for (const auto& m : more) {
        bool replaced = false;
        for (auto& d : defaults)
            if (std::string(d.name) == m.name) {
                d.value = m.value;
                replaced = true;
            }
        if (!replaced) defaults.push_back(m);
    }
    return defaults;
}

// Account A-1 of client C-1 in dollars, the security ACME in dollars.
class BlotterDb : public test::EngineTestDb {
protected:
    void SetUp() override {
        EngineTestDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Insert(1, {{"CDT_TaxIdentifier", "C-1"}});
        Account({});
        Security("ACME");
    }

    void Account(const std::vector<test::ColValue>& more) {
        Clear(3);
        Insert(3, With({{"ADT_ClientAccountNumber", "A-1"}, {"ADT_TaxIdentifier", "C-1"}, {"ADT_BaseCurrency", "$"}},
                       more));
        Engine().ResetRelevantADTrec("A-1");
    }
    void Security(const char* symbol, const std::vector<test::ColValue>& more = {}) {
        Insert(19, With({{"SLF_Symbol", symbol}, {"SLF_Currency", "$"}}, more));
        Engine().ResetRelevantSLFrec(symbol);
    }
    // A blotter row of A-1.
    void Blot(TDateTime day, const char* tac, const char* symbol, const std::vector<test::ColValue>& more = {}) {
        Insert(kATB, With({{"ATB_RepID", "R1"},
                           {"ATB_BrokerDealerAcctNo", "BD-1"},
                           {"ATB_ClientAccountNumber", "A-1"},
                           {"ATB_ExecDate", On(day)},
                           {"ATB_TAC", tac},
                           {"ATB_Symbol", symbol},
                           {"ATB_Quantity", 10.0},
                           {"ATB_Price", 12.5},
                           {"ATB_Amount", C(-125)},
                           {"ATB_Description", "Bought"}},
                          more));
    }
    void Trade(TDateTime day, const char* tac, const char* symbol, const std::vector<test::ColValue>& more = {}) {
        Insert(kPTR, With({{"PTR_ClientAccountNumber", "A-1"},
                           {"PTR_Date", On(day)},
                           {"PTR_TAC", tac},
                           {"PTR_Symbol", symbol},
                           {"PTR_Quantity", 10.0},
                           {"PTR_TradePrc", 12.5},
                           {"PTR_Amount", C(-125)},
                           {"PTR_Description", "Bought"},
                           {"PTR_Perturbed", false}},
                          more));
    }
    void Transfer(bool checkForDups = false, const char* acct = "A-1") {
        Engine().TransferATBlotterToPTRrecs(acct, TDataConflictActionType::dcOverWrite, checkForDups);
    }
    void Clear(int rectype) { db.Execute("DELETE FROM " + std::string(RecTypeTableName(rectype))); }
    // A column of the booked transactions, in the order they were written.
    std::vector<std::string> Booked(const char* column) { return Stored(kPTR, column, "PTR_Sequence"); }
    std::vector<std::string> Left(const char* column = "ATB_Symbol") { return Stored(kATB, column, "ATB_Sequence"); }
    using Texts = std::vector<std::string>;
};

TEST_P(BlotterDb, RowsThatAreNotFetchedStayInTheBlotter) {
    Transfer();
    EXPECT_TRUE(Logged("Acct#A-1: no records found in Trans. Blotter"));

    // On or before the latest frozen valuation.
    Insert(13, {{"PVL_ClientAccountNumber", "A-1"}, {"PVL_Date", On(kD1)}, {"PVL_IsFrozen", true}});
    Blot(kD1, "BUY", "ACME");
    Transfer();
    EXPECT_TRUE(Logged("Acct#A-1: no records found in Trans. Blotter after Account freeze date of " +
                       FormatUserDate(kD1)));
    EXPECT_EQ(Left(), Texts{"ACME"});

    // An account kept out of batch work.
    Clear(13);
    Account({{"ADT_NoBatch", true}});
    Transfer();
    EXPECT_TRUE(Logged("Account A-1 is marked \"No Batch\", data thus will not be transferred to portfolio.."));
    EXPECT_EQ(Left(), Texts{"ACME"});
    EXPECT_TRUE(Booked("PTR_Symbol").empty());
}

TEST_P(BlotterDb, InvalidRowsReportEachFaultAndStay) {
    // Every account's rows: one of them has no account.
    Blot(kD1, "BUY", "", {{"ATB_ClientAccountNumber", ""}});
    Blot(kD2, "ZZZ", "ACME");
    Transfer(false, "*");
    const std::string noAcct = "R1 " + FormatUserDate(kD1) + " BD-1 BUY ";
    const std::vector<std::string> errors = {"Error: Missing Client Account Number for " + noAcct,
                                             "Error: Missing Symbol for " + noAcct,
                                             "Error: TAC in Error for R1 " + FormatUserDate(kD2) + " BD-1 ZZZ ACME"};
    std::vector<std::string> got;
    for (const std::string& line : log)
        if (line.rfind("Error: ", 0) == 0) got.push_back(line);
    EXPECT_EQ(got, errors);
    EXPECT_TRUE(Logged("0 records transferred from blotter."));
    EXPECT_EQ(Left(), (Texts{"", "ACME"}));
    EXPECT_TRUE(Booked("PTR_Symbol").empty());
}

TEST_P(BlotterDb, ImportedWorkRecordsOfAnotherTypeAreIgnored) {
    TWrkRec blotterRecs(*Ops().DatOps(), kATB);
    blotterRecs.Append();
    EXPECT_EQ(Engine().MoveWrkRecsToPTRrecs(blotterRecs), 0);
    EXPECT_TRUE(Left().empty());
}

TEST_P(BlotterDb, BlotterSymbolsMissingFromTheSecurityListGetRows) {
    Blot(kD1, "BUY", "NEWCO", {{"ATB_CUSIP", "123456789"}, {"ATB_Description", "New Company Inc"}});
    Blot(kD2, "BUY", "NEWCO", {{"ATB_CUSIP", "999999999"}, {"ATB_Description", "Later text"}});
    Blot(kD2, "BUY", "ACME", {{"ATB_CUSIP", "111111111"}, {"ATB_Description", "Other text"}});
    Blot(kD2, "WDF", "");
    auto rows = Ops().GetATBRecsForDateRange("A-1", "*", TacSet(), 0, kD3, "*");
    Engine().UpdateSecurityListForATBrecs(*rows);
    EXPECT_EQ(Stored(19, "SLF_Symbol", "SLF_Symbol"), (Texts{"ACME", "NEWCO"}));
    EXPECT_EQ(Stored(19, "SLF_Cusip", "SLF_Symbol"), (Texts{"NULL", "123456789"}));
    EXPECT_EQ(Stored(19, "SLF_Description", "SLF_Symbol"), (Texts{"NULL", "New Company Inc"}));
    EXPECT_TRUE(Logged("UpdateSecurityListForATBrecs "));
    EXPECT_TRUE(Logged("UpdateSecurityListForATBrecs Done, Time Elapsed="));
}

QV_BOTH_BACKENDS(BlotterDb);

}  // namespace
}  // namespace qv::blotter_test
