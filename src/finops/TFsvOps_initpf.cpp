// Opening transactions for an account taken over from a custodian: one receive or cash movement per
// custodian position or open lot, dated on the custodian's earliest date and marked "**Initial**" so
// that a later initialisation finds and replaces them; and the cost and acquisition date a custodian
// lot gives such an opening receive.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "finops/FsvOpsWhere.h"
#include "finops/PFXcalcsIntf.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "foundation/ByteSet.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Variant.h"
#include "schema/fs_RecTypes.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_ARCfields.h"
#include "schema/fsv_CDSrec.h"
#include "schema/fsv_COLfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_SLFfields.h"

namespace qv {

namespace {

constexpr std::string_view kIpfCash = "(CASH)";
constexpr std::string_view kIpfNoTransactions = "NOTRANSACTIONS";
constexpr std::string_view kIpfInitialMark = "**Initial**";
constexpr std::size_t kIpfDescripChars = 46;
// Quantities this close are the same quantity.
constexpr double kIpfSameQty = 1e-4;
// The opening receive a custodian lot may stand for holds at most this many shares more than the lot.
constexpr double kIpfOpeningSurplus = 1;
// A receive more than this many days before the custodian's data date is not the lot's.
constexpr double kIpfReceiveReachDays = 730;
// The receive's cost basis was entered by hand.
constexpr int kIpfHandCostBit = 11;

TacNum IpfTac(const char* code) { return TacFromCode(code); }

const TacSet& IpfOpeningTacs() {
    static const TacSet tacs{IpfTac("DPF"), IpfTac("WDF"), IpfTac("RCV")};
    return tacs;
}

const TacSet& IpfReceiveTacs() {
    static const TacSet tacs{IpfTac("RCV")};
    return tacs;
}

TDateTime IpfDay(TADOrec& rec, int fld) { return DateOf(rec.TFldValue(fld).AsDate()); }
bool IpfSameQty(double a, double b) { return std::abs(a - b) < kIpfSameQty; }

// The valuation object the initialisations mark and recompute with.
TPFXcalcs& IpfEngine(TFsvOps& ops, std::string_view caller, const std::string& acct) {
    TPFXcalcs* engine = ops.PFXcalcs();
    if (!engine)
        throw Exception(std::string(caller) + " for " + acct +
                        ": the facade has no valuation object; bind the job's database callback first.");
    return *engine;
}

// The account an initialisation may build, as stored; empty for a blank or unknown account and for
// one marked "NOTRANSACTIONS", whose positions come from the custodian rows directly.
std::string IpfAccount(TFsvOps& ops, std::string_view AcctNum) {
    const std::string acct = Trim(dated::Cut(AcctNum, dated::kAcctNumChars));
    if (acct.empty()) return {};
    auto adt = ops.GetADTrec(acct, "ADT_ClientAccountNumber,ADT_MiscUserFields3");
    if (!adt || !adt->IsOnRecord()) return {};
    adt->FsFirst();
    if (SameText(adt->TFldText(adtf::MiscUserFields3), kIpfNoTransactions)) return {};
    const std::string stored = adt->TFldText(adtf::ClientAccountNumber);
    return stored.empty() ? acct : stored;
}

// The earliest day of the custodian's rows: the first delivery is the portfolio the account started
// with. Rows without a date (day 2 or before) count for nothing; 0 when no row has one.
TDateTime IpfEarliestDay(TADOrec& rows, int dateFld) {
    TDateTime earliest = 0;
    for (rows.FsFirst(); !rows.EoforEmpty(); rows.Next()) {
        const TDateTime day = IpfDay(rows, dateFld);
        if (day > 2 && (earliest == 0 || day < earliest)) earliest = day;
    }
    return earliest;
}

// Whether the initialisation at day R goes ahead: only before the account's first transaction, opening
// transactions included. Reports the start.
bool IpfStarts(TFsvOps& ops, const std::string& acct, TDateTime R) {
    const TDateTime first = ops.GetFirstTrnDateForAccts(acct, "*");
    if (first > 0 && R >= DateOf(first)) return false;
    ops.Progress(std::string(first > 0 ? "Re-Initializing" : "Initializing") + " Portfolio for Acct#" + acct + " for " +
                 FormatUserDate(R));
    return true;
}

// Removes the opening transactions of an earlier initialisation (up to tomorrow), each described to the
// engine so that what follows it is marked for recomputation; true when any went.
bool IpfRemoveEarlierOpenings(TFsvOps& ops, TPFXcalcs& engine, const std::string& acct) {
    auto trans = ops.GetPTRRecsForDateRange(acct, "*", IpfOpeningTacs(), 0, dated::Today() + 1, "*");
    bool removed = false;
    trans->FsFirst();
    while (!trans->EoforEmpty()) {
        if (trans->TFldValue(ptrf::Description).AsString().find(kIpfInitialMark) == std::string::npos) {
            trans->Next();
            continue;
        }
        TXDSrec change(&ops, rt::PTR, trans.get(), nullptr, ukDelete, nullptr, nullptr);
        engine.PerturbDownstreamPFrecs(change);
        trans->FsDelete();
        removed = true;
    }
    if (removed) trans->UpdateBatch();
    return removed;
}

// The opening-code transactions of the set by symbol and day, in the set's order with the rows this run
// adds after them: what tells whether a custodian row has its opening transaction already, without a
// filter on the set for each row.
class IpfOpenings {
public:
    struct Row {
        double Price = 0;
        double Qty = 0;
    };

    explicit IpfOpenings(TADOrec& trans) {
        for (trans.FsFirst(); !trans.EoforEmpty(); trans.Next()) AddCurrent(trans);
    }
    void AddCurrent(TADOrec& trans) {
        rows_[Key(trans.TFldText(ptrf::Symbol), IpfDay(trans, ptrf::Date))].push_back(
            {trans.TFldValue(ptrf::TradePrc).AsDouble(), trans.TFldValue(ptrf::Quantity).AsDouble()});
    }
    // The first transaction of the symbol on the day, with a price only one at that trade price;
    // nullptr when there is none.
    const Row* First(const std::string& symbol, TDateTime day, const double* price = nullptr) const {
        const auto it = rows_.find(Key(symbol, day));
        if (it == rows_.end()) return nullptr;
        for (const Row& r : it->second)
            if (!price || std::abs(r.Price - *price) < 1e-9) return &r;
        return nullptr;
    }

private:
    // Texts compare without regard to case, as the database's do.
    static std::string Key(const std::string& symbol, TDateTime day) {
        return UpperCase(symbol) + '\t' + std::to_string(static_cast<long long>(day));
    }
    std::unordered_map<std::string, std::vector<Row>> rows_;
};

// The opening descriptions of the securities of the rows of day R: the security's description cut to
// 46 characters, a blank and the marker. One query for all of them.
class IpfDescriptions {
public:
    IpfDescriptions(TFsvOps& ops, TADOrec& rows, int dateFld, int symbolFld, TDateTime R) {
        std::vector<std::string> symbols;
        for (rows.FsFirst(); !rows.EoforEmpty(); rows.Next())
            if (IpfDay(rows, dateFld) == R) symbols.push_back(rows.TFldText(symbolFld));
        ForEachRowOfSymbols(ops, rt::SLF, slff::Symbol, symbols, "SLF_Symbol,SLF_Description", [&](TADOrec& slf) {
            texts_.try_emplace(UpperCase(slf.TFldText(slff::Symbol)), slf.TFldValue(slff::Description).AsString());
        });
    }
    std::string Of(const std::string& symbol) const {
        const auto it = texts_.find(UpperCase(symbol));
        const std::string text = it == texts_.end() ? std::string() : it->second;
        return Utf8Truncate(text, kIpfDescripChars) + " " + std::string(kIpfInitialMark);
    }

private:
    std::unordered_map<std::string, std::string> texts_;
};

// What one custodian row opens.
struct IpfOpening {
    std::string Symbol;
    std::string AcctId;
    double Qty = 0;
    Currency Value;  // cash in (positive) or out
    Currency Accrued;
    TDateTime AuxDate = 0;
    Currency AuxBase;
};

// One initialisation under way: the account, its day R and the opening transactions it adds.
class IpfRun {
public:
    IpfRun(TFsvOps& ops, TPFXcalcs& engine, const std::string& acct, TDateTime day, TADOrec& trans,
           const IpfDescriptions& descriptions)
        : Acct(acct), R(day), Trans(trans), Openings(trans), ops_(ops), engine_(engine), descriptions_(descriptions) {}

    // Appends the opening transaction of a custodian row with the columns both initialisations write;
    // the row stays open for the caller's own.
    void Append(const IpfOpening& o) {
        static const TacNum rcv = IpfTac("RCV"), dpf = IpfTac("DPF"), wdf = IpfTac("WDF");
        const TacNum tac = !SameText(o.Symbol, kIpfCash) ? rcv : o.Value < Currency() ? wdf : dpf;
        Trans.FsAppend();
        Trans.SeTFld(ptrf::ClientAccountNumber, Variant(Acct));
        Trans.SeTFld(ptrf::Date, Variant::FromDate(R));
        Trans.SeTFld(ptrf::Symbol, Variant(o.Symbol));
        Trans.SeTFld(ptrf::TAC, Variant(TacToCode(tac)));
        Trans.SeTFld(ptrf::AcctID, Variant(o.AcctId));
        Trans.SeTFld(ptrf::Quantity, Variant(o.Qty));
        Trans.SeTFld(ptrf::AccruedInt, Variant(o.Accrued));
        Trans.SeTFld(ptrf::Amount, Variant(o.Value));
        Trans.SeTFld(ptrf::Description, Variant(descriptions_.Of(o.Symbol)));
        Trans.SeTFld(ptrf::AuxDate, Variant::FromDate(o.AuxDate));
        Trans.SeTFld(ptrf::AuxBase, Variant(o.AuxBase));
        Trans.SeTFld(ptrf::Perturbed, Variant(true));
    }
    // Posts the appended transaction, files it among the openings and has the engine mark what follows.
    void Post() {
        dated::PostOpenRow(Trans);
        Openings.AddCurrent(Trans);
        TXDSrec change(&ops_, rt::PTR, nullptr, &Trans, ukInsert, nullptr, nullptr);
        engine_.PerturbDownstreamPFrecs(change);
    }

    const std::string& Acct;
    const TDateTime R;
    TADOrec& Trans;
    IpfOpenings Openings;

private:
    TFsvOps& ops_;
    TPFXcalcs& engine_;
    const IpfDescriptions& descriptions_;
};

// Opens the custodian row current in the rows (one of day R); true when it added a transaction.
using IpfRowOpener = std::function<bool(IpfRun&)>;

// What both initialisations do around their rows: the custodian's earliest day R, the go-ahead, the
// removal of an earlier initialisation's openings and the new ones as one unit, and the account's
// recomputation after the commit. False when the account is not initialised.
bool IpfBuild(TFsvOps& ops, std::string_view caller, const std::string& acct, TADOrec& rows, int dateFld,
              int symbolFld, std::chrono::milliseconds insertPause, const IpfRowOpener& openRow) {
    if (!rows.IsOnRecord()) return false;
    const TDateTime R = IpfEarliestDay(rows, dateFld);
    if (R <= 0 || !IpfStarts(ops, acct, R)) return false;
    TPFXcalcs& engine = IpfEngine(ops, caller, acct);
    const IpfDescriptions descriptions(ops, rows, dateFld, symbolFld, R);

    bool removed = false, inserted = false;
    ops.Atomically([&] {
        removed = IpfRemoveEarlierOpenings(ops, engine, acct);
        auto trans = ops.GetPTRRecsForDateRange(acct, "*", IpfOpeningTacs(), 0, R + 1, "*");
        IpfRun run(ops, engine, acct, R, *trans, descriptions);
        for (rows.FsFirst(); !rows.EoforEmpty(); rows.Next())
            if (IpfDay(rows, dateFld) == R && openRow(run)) inserted = true;
        if (inserted) {
            // The transactions' computed-field pass writes them as its last step.
            trans->CalcRecFields(ByteSet{ptrf::Symbol}, true);
            trans->UpdateBatch();
        }
        rows.UpdateBatch();
    });
    if (removed) TheClock().Sleep(std::chrono::milliseconds(2));
    if (inserted) TheClock().Sleep(insertPause);
    if (removed || inserted) engine.UpdatePFforPerturbedPTRrecs(acct, true, TDnloadType::DontDnload, false, -1);
    return true;
}

}  // namespace

bool TFsvOps::InitializePortfolioFromARCrecs(std::string_view AcctNum) {
    const std::string acct = IpfAccount(*this, AcctNum);
    if (acct.empty()) return false;
    auto arc = GetARCRecs("*", acct, "*", "*", 0);
    return IpfBuild(*this, "InitializePortfolioFromARCrecs", acct, *arc, arcf::ReconDate, arcf::Symbol,
                    std::chrono::milliseconds(5), [&](IpfRun& run) {
        // The price computation writes the set's pending changes as its last step.
        if (arc->TFldValue(arcf::ReconValue).AsCurrency().IsZero())
            arc->CalcRecFields(ByteSet{arcf::ReconPrice}, false);
        IpfOpening o;
        o.Symbol = arc->TFldText(arcf::Symbol);
        o.Qty = arc->TFldValue(arcf::ReconQty).AsDouble();
        o.Value = arc->TFldValue(arcf::ReconValue).AsCurrency();
        const IpfOpenings::Row* existing = run.Openings.First(o.Symbol, run.R);
        if ((o.Qty == 0 && o.Value.IsZero()) || (existing && existing->Qty == o.Qty)) return false;

        const double price = arc->TFldValue(arcf::ReconPrice).AsDouble();
        const double xrate = arc->TFldValue(arcf::ReconXRate).AsDouble();
        o.AcctId = arc->TFldText(arcf::AcctId);
        o.Accrued = arc->TFldValue(arcf::ReconAccrued).AsCurrency();
        o.AuxDate = arc->TFldValue(arcf::ReconCostDate).AsDate();
        o.AuxBase = arc->TFldValue(arcf::ReconCost).AsCurrency();
        run.Append(o);
        run.Trans.SeTFld(ptrf::TradePrc, Variant(price));
        run.Trans.SeTFld(ptrf::XRate, Variant(xrate));
        if (xrate > 0) run.Trans.SeTFld(ptrf::LocalAmt, Variant(Currency::FromDouble(o.Value.ToDouble() / xrate)));
        run.Post();

        // The portfolio side starts as the custodian's own figures.
        arc->FsEdit();
        arc->SeTFld(arcf::PortfolioDate, arc->TFldValue(arcf::ReconDate));
        arc->SeTFld(arcf::PFQty, Variant(o.Qty));
        arc->SeTFld(arcf::PFPrice, Variant(price));
        arc->SeTFld(arcf::PFAccrued, Variant(o.Accrued));
        arc->SeTFld(arcf::PFXRate, Variant(xrate));
        arc->SeTFld(arcf::PFValue, Variant(o.Value));
        arc->SeTFld(arcf::QtyDiff, Variant(0.0));
        arc->SeTFld(arcf::ValDiff, Variant(Currency()));
        arc->SeTFld(arcf::UnsettledQty, Variant(0.0));
        arc->SeTFld(arcf::UnsettledValue, Variant(Currency()));
        dated::PostOpenRow(*arc);
        return true;
    });
}

bool TFsvOps::InitializePortfolioFromCOLrecs(std::string_view AcctNum) {
    const std::string acct = IpfAccount(*this, AcctNum);
    if (acct.empty()) return false;
    auto lots = GetCOLRecs(acct, "*", "*");
    Progress(acct + " rec ct=" + std::to_string(lots->IsOnRecord() ? lots->RecordCount() : 0));
    // The earliest delivery builds the starting portfolio; the reconciliation of the open lots then
    // works on the latest one.
    return IpfBuild(*this, "InitializePortfolioFromCOLrecs", acct, *lots, colf::AsOfDate, colf::Symbol,
                    std::chrono::milliseconds(2), [&](IpfRun& run) {
        IpfOpening o;
        o.Symbol = lots->TFldText(colf::Symbol);
        o.Qty = lots->TFldValue(colf::OpenQuantity).AsDouble();
        o.Value = lots->TFldValue(colf::MktValue).AsCurrency();
        const double origPrice = lots->TFldValue(colf::OrigPrice).AsDouble();
        const IpfOpenings::Row* existing = run.Openings.First(o.Symbol, run.R, &origPrice);
        if ((o.Qty == 0 && o.Value.IsZero()) || (existing && existing->Qty == o.Qty)) return false;

        o.AcctId = lots->TFldText(colf::CustodianId);
        o.Accrued = lots->TFldValue(colf::AccruedInt).AsCurrency();
        o.AuxDate = lots->TFldValue(colf::PurchDate).AsDate();
        if (o.AuxDate == 0) o.AuxDate = lots->TFldValue(colf::AcquisDate).AsDate();
        o.AuxBase = lots->TFldValue(colf::UnAmortCost).AsCurrency();
        if (o.AuxBase.IsZero()) o.AuxBase = lots->TFldValue(colf::AmortCost).AsCurrency();
        run.Append(o);
        run.Trans.SeTFld(ptrf::LocalAmt, Variant(o.Value));
        // The price per share of the lot's market value; a price is never negative, whichever way the
        // shares or the cash go.
        double price = 0;
        if (std::abs(o.Qty) > 1e-5) {
            price = std::abs((o.Value - o.Accrued).ToDouble()) / std::abs(o.Qty);
            const double factor = run.Trans.TFldValue(ptrf::PriceFactor).AsDouble();
            const double xrate = run.Trans.TFldValue(ptrf::XRate).AsDouble();
            if (factor > 0 && xrate > 0) price /= factor * xrate;
            price = RoundVariantTo(price, 4);
        }
        run.Trans.SeTFld(ptrf::TradePrc, Variant(price));
        run.Post();

        lots->FsEdit();
        lots->SeTFld(colf::PFQuantity, Variant(o.Qty));
        lots->SeTFld(colf::PFValue, Variant(o.Value));
        dated::PostOpenRow(*lots);
        return true;
    });
}

void TFsvOps::AssignRCVcostFromCOLrec(TADOrec& iCOLrec) {
    if (!iCOLrec.IsOnRecord() || iCOLrec.Eof()) return;
    TADOrec& col = iCOLrec;
    const std::string A = col.TFldText(colf::PfAcctNumber);
    const std::string S = col.TFldText(colf::Symbol);
    // Without an account or a symbol the queries below would read every account's receives.
    if (IsAnyValue(A) || IsAnyValue(S)) return;
    TDateTime P = IpfDay(col, colf::PurchDate);
    if (P == 0) P = IpfDay(col, colf::AcquisDate);
    const TDateTime D = IpfDay(col, colf::AsOfDate);
    Currency C = col.TFldValue(colf::UnAmortCost).AsCurrency();
    if (C.IsZero()) C = col.TFldValue(colf::AmortCost).AsCurrency();
    const double Q = col.TFldValue(colf::OpenQuantity).AsDouble();
    const double K = std::abs(Q) > 1e-4 ? C.ToDouble() / Q : 0.0;
    const int equivLot = col.TFldValue(colf::EquivQVLot).AsInteger();
    // Only a lot method names no lot of its own.
    const int N = equivLot >= -4 && equivLot <= 0 ? equivLot : 0;

    TDateTime I = 0;
    double T = 0;
    bool handCost = false;
    {
        auto latest = GetLatestPriorPTRrec(A, D + 1, S, IpfReceiveTacs(), false, "*");
        if (FoundBefore(latest.get(), ptrf::Date, D + 1)) {
            latest->FsLast();
            I = IpfDay(*latest, ptrf::Date);
            T = latest->TFldValue(ptrf::TradePrc).AsDouble();
            handCost = !latest->TFldValue(ptrf::AuxBase).AsCurrency().IsZero() && latest->GetCtrlBit(kIpfHandCostBit);
        }
    }
    Progress(A + " " + S + " " + FormatUserDate(P) + " " + FloatToStr(Q) + " PTR Init date=" + FormatUserDate(I));
    if (I <= 0 || D - I > kIpfReceiveReachDays || handCost) return;

    auto receives = GetPTRRecsForDateRange(A, S, IpfReceiveTacs(), I - 1, I, "*");
    if (!receives->IsOnRecord()) return;
    receives->FsFirst();
    const Bookmark r0 = receives->GetBookmark();
    const double r0Qty = receives->TFldValue(ptrf::Quantity).AsDouble();
    const double r0Balance = receives->TFldValue(ptrf::ShareBalance).AsDouble();
    const TDateTime r0AuxDate = IpfDay(*receives, ptrf::AuxDate);
    const bool r0HasCost = !receives->TFldValue(ptrf::AuxBase).AsCurrency().IsZero();
    const std::string r0Descrip = receives->TFldValue(ptrf::Description).AsString();
    const int r0Lot = receives->TFldValue(ptrf::Lot).AsInteger();

    // The lot receive cut out of R0, at price T; the date of acquisition only when the lot was bought
    // before the opening.
    const auto appendLotReceive = [&](bool withLocalAmtAndDate) {
        const Currency amount = Currency::FromDouble(Q * T);
        receives->FsAppend();
        receives->SeTFld(ptrf::ClientAccountNumber, Variant(A));
        receives->SeTFld(ptrf::Date, Variant::FromDate(I));
        receives->SeTFld(ptrf::TAC, Variant(TacToCode(IpfTac("RCV"))));
        receives->SeTFld(ptrf::Lot, Variant(N != 0 ? N : r0Lot));
        receives->SeTFld(ptrf::Symbol, Variant(S));
        receives->SeTFld(ptrf::Quantity, Variant(Q));
        receives->SeTFld(ptrf::TradePrc, Variant(T));
        receives->SeTFld(ptrf::Amount, Variant(amount));
        if (withLocalAmtAndDate) {
            receives->SeTFld(ptrf::LocalAmt, Variant(amount));
            receives->SeTFld(ptrf::AuxDate, Variant::FromDate(P));
        }
        receives->SeTFld(ptrf::AuxBase, Variant(Currency::FromDouble(Q * K)));
        receives->SeTFld(ptrf::Description, Variant(r0Descrip));
        receives->SeTFld(ptrf::Perturbed, Variant(true));
        dated::PostOpenRow(*receives);
        receives->GotoBookmark(r0);
    };
    // The custodian row shows the lot as the program now holds it.
    const auto postLotOnColRow = [&] {
        const Currency value = Currency::FromDouble(Q * T);
        const Currency cost = Currency::FromDouble(Q * K);
        col.FsEdit();
        col.SeTFld(colf::PFOpenDate, Variant::FromDate(P));
        col.SeTFld(colf::PFQuantity, Variant(Q));
        col.SeTFld(colf::PFValue, Variant(value));
        col.SeTFld(colf::MktValue, Variant(value));
        col.SeTFld(colf::PFUnAmortCost, Variant(cost));
        col.SeTFld(colf::PFAmortCost, Variant(cost));
        col.SeTFld(colf::PFGain, Variant(value - col.TFldValue(colf::AmortCost).AsCurrency()));
        dated::PostOpenRow(col);
    };

    // A lot bought before the opening date that R0, the receive that opened the position, covers with
    // at most a share to spare: the lot becomes a receive of its own. A lot larger than R0 is not it.
    const double surplus = r0Qty - Q;
    if (P < I && surplus > -kIpfSameQty && surplus < kIpfOpeningSurplus + kIpfSameQty && r0AuxDate != P &&
        IpfSameQty(r0Qty, r0Balance)) {
        T = receives->TFldValue(ptrf::TradePrc).AsDouble();
        bool lotFound = false;
        for (receives->FsFirst(); !receives->EoforEmpty() && !lotFound; receives->Next())
            lotFound = IpfDay(*receives, ptrf::AuxDate) == P &&
                       IpfSameQty(receives->TFldValue(ptrf::Quantity).AsDouble(), Q);
        if (!lotFound) {
            appendLotReceive(true);
            const double left = r0Qty - Q;
            const Currency leftAmount = Currency::FromDouble(left * T);
            receives->FsEdit();
            receives->SeTFld(ptrf::Quantity, Variant(left));
            receives->SeTFld(ptrf::ShareBalance, Variant(left));
            receives->SeTFld(ptrf::Amount, Variant(leftAmount));
            // The local amount stays in step with the amount, as on the lot receive.
            receives->SeTFld(ptrf::LocalAmt, Variant(leftAmount));
            dated::PostOpenRow(*receives);
            postLotOnColRow();
        } else {
            // Written into the caller's row, which the caller posts.
            const Currency value = Currency::FromDouble(col.TFldValue(colf::PFQuantity).AsDouble() * T);
            col.SeTFld(colf::PFOpenDate, Variant::FromDate(receives->TFldValue(ptrf::AuxDate).AsDate()));
            col.SeTFld(colf::PFAmortCost, Variant(receives->TFldValue(ptrf::AuxBase).AsCurrency()));
            col.SeTFld(colf::PFValue, Variant(value));
            col.SeTFld(colf::PFGain, Variant(value - col.TFldValue(colf::AmortCost).AsCurrency()));
            receives->GotoBookmark(r0);
            if (std::abs(r0Qty - Q) <= 0.001) {
                receives->FsEdit();
                receives->SeTFld(ptrf::AuxBase, Variant(Currency::FromDouble(Q * K)));
                receives->SeTFld(ptrf::AuxDate, Variant::FromDate(P));
                dated::PostOpenRow(*receives);
            }
        }
        if (std::abs(receives->TFldValue(ptrf::Quantity).AsDouble()) < 1e-4) receives->FsDelete();
        receives->UpdateBatch();
        return;
    }

    // A lot bought on or after the opening date, out of an opening receive without a cost.
    if (P < I || Q > r0Qty + kIpfSameQty || r0HasCost) return;
    receives->FsEdit();
    if (Q < r0Qty - kIpfSameQty && r0Qty > 0) {
        const double F = 1 - Q / r0Qty;
        const double left = r0Qty * F;
        receives->SeTFld(ptrf::Quantity, Variant(left));
        for (const int fld : {ptrf::Commission, ptrf::Amount, ptrf::LocalAmt})
            receives->SeTFld(fld, Variant(receives->TFldValue(fld).AsCurrency() * F));
        receives->SeTFld(ptrf::AuxBase, Variant(Currency::FromDouble(left * K)));
        if (r0AuxDate == 0) receives->SeTFld(ptrf::AuxDate, Variant::FromDate(P));
        receives->SeTFld(ptrf::Perturbed, Variant(true));
        dated::PostOpenRow(*receives);
        appendLotReceive(false);
        postLotOnColRow();
    } else {
        if (r0AuxDate == 0) receives->SeTFld(ptrf::AuxDate, Variant::FromDate(P));
        receives->SeTFld(ptrf::AuxBase, Variant(C));
        dated::PostOpenRow(*receives);
    }
    receives->UpdateBatch();
}

}  // namespace qv
