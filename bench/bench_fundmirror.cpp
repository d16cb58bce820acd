// The participant pass of a fund over a year: 200 participants and 5,000 participant transactions
// (contributions, withdrawals, admin and management fees on the weekdays of 2023, a fund valuation at
// each month end), recomputed from the day before the first with UpdatePFforPFTrecsAfterDate: running
// balances, estimated taxes, one mirror row per date and fund row, the NAV marks. Beside it, the raw
// data layer reads the same rows and writes each one's running balance back in one transaction. The
// 1 ms yields of the tax step run on a test clock, so they are not slept: the figure is the pass's own
// work.
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchFacadeDb.h"
#include "BenchRatio.h"
#include "calcs/CalcsStart.h"
#include "calcs/fsv_FAcalcs.h"
#include "engine/fsv_PFXcalcs.h"
#include "finops/PFXcalcsIntf.h"
#include "platform/db/Query.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "schema/TableScripts.h"
#include "schema/fs_TabDefs.h"

namespace {

using qv::bench::EmptyTable;
using qv::bench::SeedRow;

constexpr int kParticipants = 200;
constexpr int kRowsPerParticipant = 25;
const char* const kFund = "FUND";

std::string Participant(int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "P%03d", i);
    return buf;
}

std::vector<qv::TDateTime> Weekdays2023() {
    std::vector<qv::TDateTime> out;
    for (qv::TDateTime d = qv::EncodeDate(2023, 1, 2); d <= qv::EncodeDate(2023, 12, 29); d += 1)
        if (qv::DayOfWeek(d) != 1 && qv::DayOfWeek(d) != 7) out.push_back(d);
    return out;
}

void Fill(qv::Connection& db) {
    SeedRow(db, "Client_Details", {{"CDT_TaxIdentifier", qv::Variant("C-1")}});
    SeedRow(db, "Account_Details",
            {{"ADT_ClientAccountNumber", qv::Variant(kFund)},
             {"ADT_TaxIdentifier", qv::Variant("C-1")},
             {"ADT_BaseCurrency", qv::Variant("$")},
             {"ADT_FundAccounting", qv::Variant(true)}});
    SeedRow(db, "SecList_FixedData", {{"SLF_Symbol", qv::Variant("FUNDX")}, {"SLF_Currency", qv::Variant("$")}});
    SeedRow(db, "Portfolio_FundClasses",
            {{"PFC_PortfolioId", qv::Variant(kFund)},
             {"PFC_EffectiveDate", qv::Variant::FromDate(qv::EncodeDate(2020, 1, 1))},
             {"PFC_FundClass", qv::Variant("")},
             {"PFC_FundSymbol", qv::Variant("FUNDX")}});

    auto pfa = EmptyTable(db, "Portfolio_FundAccounts");
    for (int p = 0; p < kParticipants; ++p) {
        pfa->Append();
        pfa->FieldByName("PFA_PortfolioId").SetAsString(kFund);
        pfa->FieldByName("PFA_FAccountNum").SetAsString(Participant(p));
        pfa->FieldByName("PFA_Date").SetAsDateTime(qv::EncodeDate(2020, 1, 1));
        pfa->FieldByName("PFA_AcctClass").SetAsString("");
        pfa->Post();
    }
    pfa->UpdateBatch();

    // Each participant opens with a contribution, then every tenth weekday from its own start deals
    // again: mostly contributions, with withdrawals and the two kinds of fee among them.
    const std::vector<qv::TDateTime> days = Weekdays2023();
    const char* const codes[] = {"BYD", "BYD", "SLW", "FEE", "BYD", "MFE"};
    auto pft = EmptyTable(db, "Portfolio_FundAccountingTransactions");
    for (int p = 0; p < kParticipants; ++p)
        for (int k = 0; k < kRowsPerParticipant; ++k) {
            const qv::TDateTime day = days[static_cast<std::size_t>((p % 10 + k * 10) % static_cast<int>(days.size()))];
            const char* code = k == 0 ? "BYD" : codes[(p + k) % 6];
            const std::string tac = code;
            const double amount = k == 0 ? -10000 : tac == "BYD" ? -100 : tac == "SLW" ? 50 : 10;
            const double quantity = tac == "BYD" ? -amount / 10 : tac == "SLW" ? -5 : 0;
            pft->Append();
            pft->FieldByName("PFT_PortfolioId").SetAsString(kFund);
            pft->FieldByName("PFT_Date").SetAsDateTime(day);
            pft->FieldByName("PFT_FAccountNum").SetAsString(Participant(p));
            pft->FieldByName("PFT_FundClass").SetAsString("");
            pft->FieldByName("PFT_TAC").SetAsString(code);
            pft->FieldByName("PFT_Amount").SetAsCurrency(qv::Currency::FromDouble(amount));
            pft->FieldByName("PFT_Quantity").SetAsFloat(quantity);
            pft->FieldByName("PFT_NAVprice").SetAsFloat(10);
            pft->FieldByName("PFT_Perturbed").SetAsBoolean(false);
            pft->FieldByName("PFT_ProgCtrlBits").SetAsInteger(0);
            pft->Post();
        }
    pft->UpdateBatch();

    auto pvl = EmptyTable(db, "Portfolio_Valuations");
    for (int m = 1; m <= 12; ++m) {
        pvl->Append();
        pvl->FieldByName("PVL_ClientAccountNumber").SetAsString(kFund);
        pvl->FieldByName("PVL_Date").SetAsDateTime(qv::IncDay(qv::EncodeDate(2023, m, 1), 27));
        pvl->FieldByName("PVL_Value").SetAsCurrency(qv::Currency::FromDouble(2000000));
        pvl->FieldByName("PVL_NAVShares").SetAsFloat(200000);
        pvl->FieldByName("PVL_NAV").SetAsFloat(10);
        pvl->FieldByName("PVL_MissingPrices").SetAsBoolean(false);
        pvl->FieldByName("PVL_Perturbed").SetAsBoolean(false);
        pvl->FieldByName("PVL_ProgCtrlBits").SetAsInteger(0);
        pvl->Post();
    }
    pvl->UpdateBatch();
}

// The fund's mirror rows written by the pass.
long long MirrorRows(qv::Connection& db) {
    qv::Query q(&db);
    q.SetSQL("SELECT COUNT(*) AS N FROM Portfolio_Transactions WHERE PTR_ClientAccountNumber = 'FUND'");
    q.Open();
    return q.FieldByName("N").AsLargeInt();
}

// Every participant row of the fund read in date order and its running share balance written back,
// in one transaction on the raw data layer.
long long RunRaw(qv::Connection& db) {
    long long written = 0;
    db.Atomically([&] {
        qv::Query q(&db);
        q.SetSQL(
            "SELECT * FROM Portfolio_FundAccountingTransactions WHERE PFT_PortfolioId = 'FUND' "
            "ORDER BY PFT_Date, PFT_Sequence");
        q.SetLockType(qv::ltBatchOptimistic);
        q.Open();
        std::map<std::string, double> shares;
        qv::Field& acct = q.FieldByName("PFT_FAccountNum");
        qv::Field& qty = q.FieldByName("PFT_Quantity");
        qv::Field& cum = q.FieldByName("PFT_CumAcctQuantity");
        qv::Field& perturbed = q.FieldByName("PFT_Perturbed");
        for (q.First(); !q.Eof(); q.Next()) {
            double& held = shares[acct.AsString()];
            held += qty.AsFloat();
            q.Edit();
            cum.SetAsFloat(held);
            perturbed.SetAsBoolean(false);
            q.Post();
            ++written;
        }
        q.UpdateBatch();
    });
    return written;
}

}  // namespace

int main() try {
    qv::SetClock(std::make_shared<qv::FakeClock>(qv::EncodeDate(2024, 1, 15) + 0.5));
    qv::InstallEngine();
    qv::InstallCalcs();
    qv::bench::BenchFacadeDb data("qv_bench_fundmirror", {}, [](qv::Connection& db) {
        for (int rt = 1; rt <= 30; ++rt)
            db.ExecuteScript(qv::TableScriptText(qv::TableNames[static_cast<std::size_t>(rt)], qv::DbBackend::SQLite));
        Fill(db);
    });
    auto* fund = dynamic_cast<qv::TCalcsFAcalcs*>(data.ops->PFXcalcs()->GetFAcalcs(kFund));
    if (!fund) throw std::runtime_error("the engine made no fund calculator for FUND");

    long long written = 0;
    const double raw = qv::bench::Seconds([&] { written = RunRaw(data.db); });
    const double ours = qv::bench::Seconds([&] { fund->UpdatePFforPFTrecsAfterDate(qv::EncodeDate(2023, 1, 1)); });
    const long long mirrors = MirrorRows(data.db);
    if (written != kParticipants * kRowsPerParticipant || mirrors == 0)
        throw std::runtime_error("the pass or the raw side did not do its work");
    std::printf("bench_fundmirror: %lld participant rows; the pass wrote %lld mirror rows\n", written, mirrors);
    char oursText[32], rawText[32];
    std::snprintf(oursText, sizeof oursText, "%.3f s", ours);
    std::snprintf(rawText, sizeof rawText, "%.3f s", raw);
    qv::bench::PrintFigure("UpdatePFforPFTrecsAfterDate, 200 participants and 5,000 participant transactions", oursText,
                           "the rows read and their balances written in one raw transaction", rawText, ours / raw);
    qv::SetClock(nullptr);
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench_fundmirror: %s\n", e.what());
    qv::SetClock(nullptr);
    return 1;
}
