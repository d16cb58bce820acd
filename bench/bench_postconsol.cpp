// The first post-import steps over 50,000 staged blotter records (1,000 custodian accounts, 5 days,
// 10 rows a day: a dividend and its tax, a trade and its commission memo, a split pair, a reinvested
// dividend and a sale withdrawn): ConsolidateTaxWHCommisAndFees then ConsolidateReinvestments on the
// work-record store, beside a plain loop doing the same folding on a sorted vector of structs. Both
// must leave the same rows. Staging is not timed; one run of each.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "BenchFacadeDb.h"
#include "BenchImport.h"
#include "BenchRatio.h"
#include "finops/TDatOps.h"
#include "import/ImportStart.h"
#include "import/io_BDimp.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ATBfields.h"

namespace {

constexpr int kAccounts = 1000;
constexpr int kDays = 5;
// 1000 x 5 x 10 = 50,000. The 10 is the number of add calls per account and day in Rows and has to
// follow any change there.
constexpr int kRecords = kAccounts * kDays * 10;
constexpr std::uint8_t kAtb = 4;
const qv::TDateTime kFirstDay = qv::EncodeDate(2024, 1, 1);

// One blotter row of the plain loop, and of the staging.
struct Row {
    std::string acct;
    qv::TDateTime date = 0;
    // Rows fills the first six members by position (acct, date, symbol, acctId, tac, desc), so
    // their order matters.
    std::string symbol, acctId, tac, desc;
    double qty = 0;
    qv::Currency amount{}, local{}, taxwh{}, commis{};
    // Marks a row folded into another. It stays in the vector until the pass ends, so the indexes
    // of the running loops remain valid.
    bool gone = false;
};

qv::Currency Money(double v) { return qv::Currency::FromDouble(v); }

// Builds the input for both sides, so the store and the plain loop start from identical rows.
std::vector<Row> Rows() {
    std::vector<Row> out;
    out.reserve(kRecords);
    char acct[16];
    for (int a = 0; a < kAccounts; ++a) {
        std::snprintf(acct, sizeof acct, "C%04d", a);
        for (int d = 0; d < kDays; ++d) {
            const qv::TDateTime day = kFirstDay + d;
            const auto add = [&](const char* tac, const char* symbol, const char* id, double qty, double amount,
                                 const char* desc = "", double hour = 0) {
                // The hour becomes a fraction of a day: 10 adds about 0.417. The whole part of the
                // date, which the folding uses as the day, does not change.
                Row r{acct, day + hour / 24, symbol, id, tac, desc};
                r.qty = qty;
                r.amount = r.local = Money(amount);
                out.push_back(std::move(r));
            };
            // The ids "1" and "2" fix the order within a symbol, so the first pass meets the
            // dividend before its tax and the trade before its memo.
            add("DV+", "XYZ", "1", 0, 100);
            add("TXW", "XYZ", "2", 0, -15);
            add("BUY", "ABC", "1", 10, -1000);
            add("MMO", "ABC", "2", 0, 9.99, "COMMISSION");
            add("SP+", "SPL", "1", 100, 0);
            add("SP+", "SPL", "2", -100, 0);
            add("DV+", "DEF", "1", 0, 50, "DIVIDEND DEF");
            add("BUY", "DEF", "2", 2, -50);
            // The sale and its withdrawal are an hour apart, so the first pass, which wants equal
            // dates to the hour, leaves them for the second.
            add("SLL", "GHI", "1", -5, 250, "", 10);
            add("WDF", "GHI", "2", 0, -250, "WITHDRAWAL", 11);
        }
    }
    return out;
}

void Stage(qv::TDatOps& store, const std::vector<Row>& rows) {
    using namespace qv;
    // Clears this record type first, so that the store holds nothing but the rows staged below.
    store.ClearWrkRecs(ByteSet{kAtb});
    TWrkRec w(store, kAtb);
    for (const Row& r : rows) {
        w.Append();
        w.SetFld(atbf::RepID, Variant("R1"), false);
        w.SetFld(atbf::BrokerDealerAcctNo, Variant(r.acct), false);
        w.SetFld(atbf::ExecDate, Variant::FromDate(r.date), false);
        w.SetFld(atbf::Symbol, Variant(r.symbol), false);
        w.SetFld(atbf::AcctID, Variant(r.acctId), false);
        w.SetFld(atbf::TAC, Variant(r.tac), false);
        w.SetFld(atbf::Quantity, Variant(r.qty), false);
        w.SetFld(atbf::Amount, Variant(r.amount), false);
        w.SetFld(atbf::LocalAmt, Variant(r.local), false);
        // A rate of 1 agrees with the local amount, which Rows sets equal to the amount.
        w.SetFld(atbf::XRate, Variant(1.0), false);
        // The last field of a row is set with true and the ten before it with false; a further
        // field belongs above this one to keep that pattern.
        w.SetFld(atbf::Description, Variant(r.desc), true);
    }
}

// The plain loop: the folding the data needs, on a vector sorted as the steps sort.
void FoldPlain(std::vector<Row>& rows) {
    // Without the id, rows of the same account, date and symbol compare equal, and std::sort may
    // leave them in either order.
    const auto keys = [](const Row& r, bool withId) {
        return std::make_tuple(r.acct, r.date, r.symbol, withId ? r.acctId : std::string());
    };
    // One pass: sorts, then offers each remaining row i the later rows j of its account and day. A
    // fold returns true when row i is finished and false to go on looking.
    const auto walk = [&rows](bool withId, const auto& keyOf, const auto& fold) {
        std::sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) { return keyOf(a, withId) < keyOf(b, withId); });
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].gone) continue;
            for (std::size_t j = i + 1; j < rows.size() && !rows[i].gone; ++j) {
                if (rows[j].gone) continue;
                // The cast drops the time of day, so 10:00 and 11:00 stay together. The sort puts
                // account and date first, so no later row can belong to this day either and the
                // loop may stop.
                if (rows[j].acct != rows[i].acct || static_cast<int>(rows[j].date) != static_cast<int>(rows[i].date))
                    break;
                if (fold(rows[i], rows[j])) break;
            }
        }
        std::erase_if(rows, [](const Row& r) { return r.gone; });
    };
    // First pass, with the id in the key: the tax and commission cases expect the row to be kept
    // first and the row to be absorbed second.
    walk(true, keys, [](Row& a, Row& c) {
        if (c.date != a.date || c.symbol != a.symbol) return false;
        // Only a dividend without quantity that covers the tax takes it in. For 100 and -15 the
        // amount stays 100 and the tax withheld becomes 15.
        if (a.tac == "DV+" && c.tac == "TXW" && a.qty == 0 && a.amount >= c.amount.Abs()) {
            a.taxwh -= c.amount;
            a.local = a.amount;
            c.gone = true;
            return true;
        }
        // The commission raises a cost or lowers proceeds: -1000 with 9.99 becomes -1009.99.
        // Returning false lets the same row collect further memos.
        if (c.tac == "MMO" && c.desc.find("COMMIS") != std::string::npos) {
            a.commis += c.amount.Abs();
            a.amount -= c.amount.Abs();
            a.local = a.amount;
            c.gone = true;
            return false;
        }
        // Opposite split rows net into the later one: 100 and -100 leave a single row of quantity
        // 0, which can still be matched when the outer loop reaches it.
        if (a.tac == "SP+" && c.tac == "SP+" && (a.qty > 0) != (c.qty > 0)) {
            c.qty += a.qty;
            a.gone = true;
            return true;
        }
        return false;
    });
    // Second pass, without the id and on the amounts the first pass left. Only rows of one symbol
    // and day whose amounts cancel exactly are paired.
    walk(false, keys, [](Row& a, Row& c) {
        if (c.symbol != a.symbol || !(a.amount + c.amount).IsZero()) return false;
        // Either row may come first after this sort, so the trade is picked by its code. If
        // neither is a trade, the tests below fail and nothing is folded.
        Row& trade = a.tac == "BUY" || a.tac == "SLL" ? a : c;
        Row& other = &trade == &a ? c : a;
        if (trade.tac == "BUY" && other.tac == "DV+") {
            trade.tac = "DRI";
            // A reinvested dividend ends with a positive amount: -50 becomes 50. The sale below
            // keeps its 250 and changes only its code.
            trade.amount = trade.local = trade.amount.Abs();
        } else if (trade.tac == "SLL" && other.tac == "WDF") {
            trade.tac = "SLW";
        } else {
            return false;
        }
        trade.desc = other.desc;
        other.gone = true;
        return true;
    });
}

// Rows, codes and sums of what a side left.
std::string Summary(int count, const std::map<std::string, int>& codes, double qty, qv::Currency amount,
                    qv::Currency taxwh, qv::Currency commis) {
    // Both sides are formatted here, so equal results give equal text. The map orders the codes,
    // which makes the text independent of the order of the rows.
    std::string out = std::to_string(count) + " rows (";
    for (const auto& [code, n] : codes) out += code + " " + std::to_string(n) + ", ";
    char buf[160];
    std::snprintf(buf, sizeof buf, "quantity %.2f, amounts %s, tax %s, commission %s)", qty, amount.ToString().c_str(),
                  taxwh.ToString().c_str(), commis.ToString().c_str());
    return out + buf;
}

std::string StoreSummary(qv::TDatOps& store) {
    using namespace qv;
    std::map<std::string, int> codes;
    double qty = 0;
    Currency amount, taxwh, commis;
    int count = 0;
    TWrkRec w(store, kAtb);
    for (w.First(); !w.Eof(); w.Next()) {
        ++count;
        ++codes[w.TFldValue(atbf::TAC).AsString()];
        qty += w.TFldValue(atbf::Quantity).AsDouble();
        amount += w.TFldValue(atbf::Amount).AsCurrency();
        taxwh += w.TFldValue(atbf::TaxWithheld).AsCurrency();
        commis += w.TFldValue(atbf::Commis).AsCurrency();
    }
    return Summary(count, codes, qty, amount, taxwh, commis);
}

// With the rows built above, 5 of the 10 per account and day remain (BUY, DRI, DV+, SLW, SP+):
// 25,000 rows, quantity 35,000, tax 75,000 and commission 49,950.
std::string PlainSummary(const std::vector<Row>& rows) {
    std::map<std::string, int> codes;
    double qty = 0;
    qv::Currency amount, taxwh, commis;
    for (const Row& r : rows) {
        ++codes[r.tac];
        qty += r.qty;
        amount += r.amount;
        taxwh += r.taxwh;
        commis += r.commis;
    }
    return Summary(static_cast<int>(rows.size()), codes, qty, amount, taxwh, commis);
}

}  // namespace

int main(int, char**) try {
    using namespace qv;
    InstallImport();
    const std::string blotter(RecTypeTableName(kAtb));
    bench::BenchFacadeDb data("qv_bench_postconsol", {blotter.c_str()}, [](Connection&) {});
    TBDimp engine(bench::ImportSpec::Params(data), data.callback.get());
    // Set before the steps run. The plain loop leaves the dividend at its full amount and records
    // the tax apart.
    engine.NET_TAXWHELD = false;
    TDatOps& store = *engine.FsvOps->DatOps();
    const std::vector<Row> rows = Rows();

    // Staging and the summary stay outside the timed call, which covers the two steps alone, in
    // the order FoldPlain makes its passes.
    Stage(store, rows);
    const double oursSecs = bench::Seconds([&] {
        engine.ConsolidateTaxWHCommisAndFees();
        engine.ConsolidateReinvestments();
    });
    const std::string ours = StoreSummary(store);

    // FoldPlain changes its vector in place, so it works on a copy made before the clock starts;
    // its two sorts are timed.
    std::vector<Row> plain = rows;
    const double baseSecs = bench::Seconds([&] { FoldPlain(plain); });
    const std::string base = PlainSummary(plain);
    if (ours != base) {
        std::fprintf(stderr, "bench_postconsol: the steps leave %s, the plain loop %s\n", ours.c_str(), base.c_str());
        return 1;
    }
    std::printf("bench_postconsol: both leave %s\n", ours.c_str());
    // The rate counts the 50,000 records staged, not the fewer rows left after folding.
    bench::PrintRateFigure(
        "ConsolidateTaxWHCommisAndFees and ConsolidateReinvestments, 50,000 staged blotter records of 1,000 "
        "accounts over 5 days, one run",
        oursSecs, "the same folding on a sorted vector of structs", baseSecs, kRecords, "records");
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench_postconsol: %s\n", e.what());
    return 1;
}
