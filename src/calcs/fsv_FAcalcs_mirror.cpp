// Participant-transaction changes: running balances, estimated taxes, the fund portfolio's mirror rows,
// marks after deletions and freezing.
//
// One mirror table serves the date rebuild, the incremental update and the amount recomputation, so the
// three always agree: a mirror row is the fund account's row of (participant date + 1, pseudo-symbol,
// mirror code, control bit 19) and its amount sums every participant row of that date whose code maps
// to the same symbol and mirror code.
#include "calcs/fsv_FAcalcs.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "finops/FsvOpsWhere.h"
#include "finops/PFXcalcsIntf.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_PFArec.h"
#include "records/fsv_PTRrec.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_CDSrec.h"
#include "schema/fsv_PFTfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_PVLfields.h"

namespace qv::famirror_detail {

constexpr int kPftBitKeepTax = 9;  // the row's estimated tax is not recomputed
constexpr int kPtrBitMirror = 19;  // the fund row mirrors participant transactions
constexpr double kMinXRate = 0.000001;
constexpr int kOpenTopDays = 36500;  // "no upper bound" of the participant windows
constexpr int kPauseEveryRows = 10;

struct Codes {
    TacNum DPF, WDF, SLW, DSW, LQD, CCT, DSR, FEE, FES, FED, MFE, MFS, MFD, OFE, OFS, OFD, PCS, PCN, EXP, XPS, AFE, AFS,
        MFA, PCA;
};

const Codes& C() {
    static const Codes c{TacFromCode("DPF"), TacFromCode("WDF"), TacFromCode("SLW"), TacFromCode("DSW"),
                         TacFromCode("LQD"), TacFromCode("CCT"), TacFromCode("DSR"), TacFromCode("FEE"),
                         TacFromCode("FES"), TacFromCode("FED"), TacFromCode("MFE"), TacFromCode("MFS"),
                         TacFromCode("MFD"), TacFromCode("OFE"), TacFromCode("OFS"), TacFromCode("OFD"),
                         TacFromCode("PCS"), TacFromCode("PCN"), TacFromCode("EXP"), TacFromCode("XPS"),
                         TacFromCode("AFE"), TacFromCode("AFS"), TacFromCode("MFA"), TacFromCode("PCA")};
    return c;
}

bool Among(TacNum tac, std::initializer_list<TacNum> codes) {
    return std::find(codes.begin(), codes.end(), tac) != codes.end();
}

// The key of one mirror row besides its day; Mirror 0 for codes without a mirror row.
struct MirrorKey {
    TacNum Mirror = kTacNone;
    std::string Symbol;
    TacSet Summed;  // every participant code summed into the row
    explicit operator bool() const { return Mirror != kTacNone; }
};

// The participant codes that have a mirror row; each one's key is its mirror code and pseudo-symbol.
const std::vector<TacNum>& MirroredCodes() {
    static const std::vector<TacNum> codes = [] {
        std::vector<TacNum> v;
        for (const char* code : {"BYD", "PIC", "SLW", "DSW", "LQD", "DVW", "CGW", "SGW", "RCW", "MFE", "MFS", "FEE",
                                 "FES", "OFE", "OFS", "PCS", "PCN", "EXP", "XPS"})
            v.push_back(TacFromCode(code));
        return v;
    }();
    return codes;
}

MirrorKey KeyWith(TacNum mirror, const std::string& symbol) {
    MirrorKey key{mirror, symbol, {}};
    for (const TacNum c : MirroredCodes())
        if (FATacToFundTac(c) == mirror && FATacToPseudoSymbol(c) == symbol) key.Summed.Include(c);
    return key;
}

// The key of each participant code, by code number; an empty key for codes without a mirror row.
const MirrorKey& KeyOfCode(TacNum tac) {
    static const std::array<MirrorKey, 256> keys = [] {
        std::array<MirrorKey, 256> k{};
        for (const TacNum c : MirroredCodes()) k[c] = KeyWith(FATacToFundTac(c), FATacToPseudoSymbol(c));
        return k;
    }();
    return keys[tac];
}

MirrorKey KeyOfSymbol(std::string_view symbol) {
    for (const TacNum c : MirroredCodes())
        if (SameText(FATacToPseudoSymbol(c), Trim(symbol))) return KeyOfCode(c);
    return {};
}

// The mirror row's amount from the sum of its participant rows' PFT_Amount: contributions and
// withdrawals change sign (money in from a participant is money into the fund), and a code that
// lowers the fund's cash is never positive.
Currency MirrorAmount(TacNum mirror, Currency pftSum) {
    const Codes& c = C();
    Currency amount = mirror == c.DPF || mirror == c.WDF ? -pftSum : pftSum;
    if (IsTacCashOut(mirror)) amount = -amount.Abs();
    return amount;
}

// Whether the row is kept for a sum: a zero sum removes the row, except a concession row, which is
// written even at 0 while its participant rows exist.
bool KeepsRow(const MirrorKey& key, bool hasRows, Currency amount) {
    return hasRows && (!amount.IsZero() || key.Mirror == C().PCN);
}

// The billing period of a fee description ("from~to="): 18 characters from 8 before the first "~",
// cut after the first "="; empty when the "~" comes too early.
std::string PeriodReference(const std::string& description) {
    const std::size_t tilde = description.find('~');
    if (tilde == std::string::npos || tilde < 8) return {};
    std::string ref = description.substr(tilde - 8, 18);
    if (const std::size_t eq = ref.find('='); eq != std::string::npos) ref.resize(eq + 1);
    return ref;
}

bool SameKey(const MirrorKey& a, const MirrorKey& b) { return a.Mirror == b.Mirror && a.Symbol == b.Symbol; }

struct MirrorSum {
    bool HasRows = false;
    Currency Amount;        // the mirror row's amount
    std::string Reference;  // the first fee row's billing period
};

// A mirror row's sum built from its participant rows, taken in sequence order.
class MirrorSumOf {
public:
    explicit MirrorSumOf(TacNum mirror) : mirror_(mirror) {}
    void Add(TADOrec& row) {
        const Codes& c = C();
        sum_.HasRows = true;
        raw_ += row.TFldValue(pftf::Amount).AsCurrency();
        if (sum_.Reference.empty() && Among(row.TacVal(pftf::TAC), {c.MFE, c.PCN, c.MFA, c.PCA}))
            sum_.Reference = PeriodReference(row.TFldValue(pftf::Description).AsString());
    }
    MirrorSum Result() const {
        MirrorSum out = sum_;
        out.Amount = MirrorAmount(mirror_, raw_);
        return out;
    }

private:
    TacNum mirror_;
    Currency raw_;
    MirrorSum sum_;
};

// The participant rows of PftDay for the key's codes (all participants and classes), without the row
// ExceptSeq.
MirrorSum SumMirror(TFsvOps& ops, std::string_view fund, TDateTime pftDay, const MirrorKey& key,
                    std::int64_t exceptSeq = -1) {
    MirrorSumOf sum(key.Mirror);
    auto rows = ops.GetPFTrecsForDateRange(fund, "*", "*", key.Summed, pftDay - 1, pftDay,
                                           "PFT_Sequence,PFT_Date,PFT_TAC,PFT_Amount,PFT_Description", exceptSeq);
    if (!rows || !rows->IsOnRecord()) return sum.Result();
    rows->SetSort("PFT_Sequence ASC");
    for (rows->FsFirst(); !rows->Eof(); rows->Next()) sum.Add(*rows);
    return sum.Result();
}

// The fund account's rows of the mirror row's day, symbol and code, on the first with bit 19; false
// when none carries it.
std::unique_ptr<TADOrec> MirrorRows(TFsvOps& ops, std::string_view fund, TDateTime ptrDay, const MirrorKey& key,
                                    bool& found) {
    TacSet mirror;
    mirror.Include(key.Mirror);
    auto rows = ops.GetPTRRecsForDateRange(fund, key.Symbol, mirror, ptrDay - 1, ptrDay, "*");
    found = false;
    if (!rows || !rows->IsOnRecord()) return rows;
    rows->SetSort("PTR_Sequence ASC");
    for (rows->FsFirst(); !rows->Eof(); rows->Next())
        if (rows->GetCtrlBit(kPtrBitMirror)) {
            found = true;
            break;
        }
    return rows;
}

void SetAmount(TADOrec& row, Currency amount) {
    row.SeTFld(ptrf::Amount, Variant(amount));
    const double rate = row.TFldValue(ptrf::XRate).AsDouble();
    if (rate > kMinXRate) row.SeTFld(ptrf::LocalAmt, Variant(Currency::FromDouble(amount.ToDouble() / rate)));
}

// Appends and posts a new mirror row (not saved).
void AppendMirrorRow(TADOrec& rows, std::string_view fund, TDateTime ptrDay, const MirrorKey& key, Currency amount,
                     const std::string& description) {
    rows.FsAppend();
    rows.SeTFld(ptrf::ClientAccountNumber, Variant(std::string(fund)));
    rows.SeTFld(ptrf::Date, Variant::FromDate(ptrDay));
    rows.SeTFld(ptrf::Symbol, Variant(key.Symbol));
    rows.SeTFld(ptrf::TAC, Variant(TacToCode(key.Mirror)));
    if (auto* ptr = dynamic_cast<TPTRrec*>(&rows)) ptr->SetDefaultTaxLot();
    SetAmount(rows, amount);
    rows.SetCtrlBit(kPtrBitMirror, true);
    // The amount is the participants' sum: nothing of it is the engine's to derive.
    for (const int fld : {ptrf::NoQtyCalc, ptrf::NoCommisCalc, ptrf::NoTrFeeCalc, ptrf::NoAcrIntCalc, ptrf::NoAmtCalc})
        rows.SeTFld(fld, Variant(true));
    rows.SeTFld(ptrf::Description, Variant(description));
    rows.SeTFld(ptrf::Perturbed, Variant(true));
    rows.Post();
    rows.NeedToPost = false;
}

// The fund rows whose running balances a run of date rebuilds left to do, the earliest per symbol:
// one recomputation from there gives what one after each rebuild would.
class DeferredBalances {
public:
    void Note(std::unique_ptr<TADOrec> row) {
        const TDateTime day = DateOf(row->TFldValue(ptrf::Date).AsDate());
        const std::string symbol = UpperCase(Trim(row->TFldValue(ptrf::Symbol).AsString()));
        auto it = earliest_.find(symbol);
        if (it == earliest_.end() || day < it->second.first) earliest_[symbol] = {day, std::move(row)};
    }
    void Run() {
        std::vector<std::pair<TDateTime, TADOrec*>> rows;
        for (auto& [symbol, entry] : earliest_) rows.emplace_back(entry.first, entry.second.get());
        std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        StringList symbols;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (auto* ptr = dynamic_cast<TPTRrec*>(rows[i].second))
                ptr->RecalcPTRBalances(&symbols, i == 0, true, i == 0, -1);
        earliest_.clear();
    }

private:
    std::map<std::string, std::pair<TDateTime, std::unique_ptr<TADOrec>>> earliest_;
};

// What a pass over every participant row after a date knows before its date rebuilds: each day's
// mirror sums from the rows it holds (which are what is stored), the fund's valuation days, and the
// running balances it recomputes once at the end.
struct PassRebuilds {
    std::map<std::pair<TDateTime, std::string>, MirrorSumOf> Sums;  // by participant day and KeyText
    std::set<TDateTime> ValuationDays;
    TDateTime FrozenThrough = 0;
    DeferredBalances Balances;
};

std::string KeyText(const MirrorKey& key) { return key.Symbol + "|" + TacToCode(key.Mirror); }

// The last day of the fund account's frozen period (0 without one): its rows stay as they are and
// it takes no new one, as the engine refuses inserts up to that day.
TDateTime FrozenThrough(TFsvOps& ops, std::string_view fund) { return DateOf(ops.GetLatestFrozenPfDate(fund)); }

// A one-row copy of the current row of a fund-account set, read again by its sequence number.
std::unique_ptr<TADOrec> StoredCopy(TFsvOps& ops, TADOrec& row) {
    return ops.GetPTRrecWithSeqNum(rt::PTR, row.TFldValue(ptrf::Sequence).AsInt64(), "*");
}

// The rebuild of one date's mirror row, none inside the fund's frozen period; inside a pass over
// every later participant row, with what the pass knows, and its running balances left to the pass.
void RebuildMirror(TFsvOps& ops, std::string_view fund, TDateTime pftDay, TacNum pftTac, PassRebuilds* pass) {
    const MirrorKey& key = KeyOfCode(pftTac);
    if (!key) return;
    const TDateTime ptrDay = pftDay + 1;
    if (ptrDay <= (pass ? pass->FrozenThrough : FrozenThrough(ops, fund))) return;
    const MirrorSum sum = pass ? pass->Sums.at({pftDay, KeyText(key)}).Result() : SumMirror(ops, fund, pftDay, key);
    ops.Atomically([&] {
        bool found = false;
        auto rows = MirrorRows(ops, fund, ptrDay, key, found);
        std::string description;
        std::unique_ptr<TADOrec> removed;
        if (found) {
            description = rows->TFldValue(ptrf::Description).AsString();
            removed = StoredCopy(ops, *rows);
            rows->FsDelete();
        }
        if (description.empty()) description = FATransKindCaption(pftTac, sum.Reference, pftDay);
        const bool keep = KeepsRow(key, sum.HasRows, sum.Amount);
        if (keep) AppendMirrorRow(*rows, fund, ptrDay, key, sum.Amount, description);
        if (!keep && !found) return;
        const Bookmark written = keep ? rows->GetBookmark() : Bookmark();
        rows->UpdateBatch();
        // After a removal the balances run from the removed row, which the passes no longer find.
        std::unique_ptr<TADOrec> from = std::move(removed);
        if (keep && rows->BookmarkValid(written)) {
            rows->GotoBookmark(written);
            from = std::move(rows);
        }
        if (!from || !from->IsOnRecord()) return;
        if (pass) {
            pass->Balances.Note(std::move(from));
        } else if (auto* ptr = dynamic_cast<TPTRrec*>(from.get())) {
            ptr->RecalcPTRBalances(nullptr, true, true, true, keep ? -1 : ptr->TFldValue(ptrf::Sequence).AsInt64());
        }
    });
    // A pass's rebuilds follow its own recomputation of every later participant row: marking the
    // next one would only send the next pass over them again.
    if (!pass) ops.PerturbNextPFTrecAfterDate(fund, pftDay, "*");
    if (!pass || pass->ValuationDays.count(pftDay)) ops.PerturbAPVLRecForDate(fund, pftDay);
}

// Brings the mirror row of one date and key to what the participant rows sum to, through the
// engine's update of computed transaction changes (positions rebuilt).
void SyncMirror(TFsvOps& ops, std::string_view fund, TDateTime pftDay, TacNum pftTac, std::int64_t exceptSeq) {
    const MirrorKey& key = KeyOfCode(pftTac);
    if (!key) return;
    TPFXcalcs* engine = ops.PFXcalcs();
    if (!engine)
        throw Exception("The fund transactions of " + std::string(fund) +
                        " cannot follow the participant change: the job has no valuation engine (no database "
                        "callback is bound).");
    const TDateTime ptrDay = pftDay + 1;
    const MirrorSum sum = SumMirror(ops, fund, pftDay, key, exceptSeq);
    const bool keep = KeepsRow(key, sum.HasRows, sum.Amount);
    bool found = false;
    auto rows = MirrorRows(ops, fund, ptrDay, key, found);
    if (ptrDay <= FrozenThrough(ops, fund)) {
        if (!found && keep)
            ops.Progress("PTR record insert failed for " + FormatUserDate(ptrDay) + " due to frozen records.");
        return;
    }
    if (found) {
        if (!keep) {
            engine->UpdateDBforComputedPTRchanges(rows.get(), rows.get(), ukDelete, true);
            return;
        }
        if (rows->TFldValue(ptrf::Amount).AsCurrency() == sum.Amount) return;
        auto old = StoredCopy(ops, *rows);
        rows->FsEdit();
        SetAmount(*rows, sum.Amount);
        rows->SeTFld(ptrf::Perturbed, Variant(true));
        rows->FsPost();
        rows->UpdateBatch();
        engine->UpdateDBforComputedPTRchanges(old.get(), rows.get(), ukModify, true);
        return;
    }
    if (!keep) return;
    AppendMirrorRow(*rows, fund, ptrDay, key, sum.Amount, FATransKindCaption(pftTac, sum.Reference, pftDay));
    rows->UpdateBatch();
    engine->UpdateDBforComputedPTRchanges(nullptr, rows.get(), ukInsert, true);
}

TDateTime DayOf(const Variant& v) { return v.IsEmptyOrNull() ? 0 : DateOf(v.AsDate()); }

}  // namespace qv::famirror_detail

namespace qv {

// ---- the mapping of participant codes

TacNum FATacToFundTac(TacNum Tac) {
    using namespace famirror_detail;
    if (IsTacContribution(Tac)) return C().DPF;
    if (IsTacWithdrawnDistribution(Tac)) return C().WDF;
    const Codes& c = C();
    const std::pair<TacNum, TacNum> shareSold[] = {{c.FES, c.FEE}, {c.MFS, c.MFE}, {c.OFS, c.OFE},
                                                   {c.PCS, c.PCN}, {c.XPS, c.EXP}, {c.AFS, c.AFE}};
    for (const auto& [sold, cash] : shareSold)
        if (Tac == sold) return cash;
    return Tac;
}

std::string FATacToPseudoSymbol(TacNum Tac) {
    using namespace famirror_detail;
    const Codes& c = C();
    if (IsTacContribution(Tac) || Tac == c.CCT) return "FA~DPF";
    if (Among(Tac, {c.SLW, c.DSW, c.LQD})) return "FA~WDF";
    if (Among(Tac, {c.MFE, c.MFS, c.MFD})) return "FA~FEES";
    if (Among(Tac, {c.FEE, c.FES, c.FED})) return "FA~ADMFEES";
    if (Among(Tac, {c.OFE, c.OFD, c.OFS})) return "FA~OTHFEES";
    if (Among(Tac, {c.PCS, c.PCN})) return "FA~CONCES";
    if (Among(Tac, {c.EXP, c.XPS})) return "FA~EXPENSE";
    return "FA~" + TacToCode(Tac);
}

std::string FATransKindCaption(TacNum Tac, std::string_view Reference, TDateTime Date) {
    using namespace famirror_detail;
    const Codes& c = C();
    std::string kind;
    if (IsTacContribution(Tac))
        kind = " Particip. Contribs. ";
    else if (Tac == c.DSW)
        kind = " Fund Distribs Withdrawn";
    else if (IsTacWithdrawnDistribution(Tac))
        kind = " Particip. Removals";
    else if (Among(Tac, {c.PCS, c.PCN}))
        kind = " Particip. Profit Concess Fees";
    else if (Among(Tac, {c.MFE, c.MFS, c.MFD}))
        kind = " Particip. Mgmt. Fees";
    else if (Among(Tac, {c.FEE, c.FES, c.FED}))
        kind = " Particip. Admin. Fees";
    else if (Among(Tac, {c.OFE, c.OFD, c.OFS}))
        kind = " Particip. Other Fees";
    else if (Among(Tac, {c.EXP, c.XPS}))
        kind = " Particip. Expenses";
    else if (Tac == c.DSR)
        kind = " Particip. Distrib. Reinvested";
    else if (const std::string d = TacDescription(Tac, false); !d.empty())
        kind = TacToCode(Tac) + " " + d;
    std::string caption = FormatUserDate(Date) + kind;
    if (!kind.empty()) caption += " " + std::string(Reference);
    return caption;
}

// ---- participant changes and the fund's mirror rows

void TCalcsFAcalcs::UpdatePfrecsForPFTChg(TXDSrec& PFTxrec, TDateTime PFTdate, TUpdateKind UpdateKind) {
    if (PFTxrec.IsEmpty() && UpdateKind != ukDelete) return;
    UpdateFundPTRrecs(PFTxrec);
    FsvOps.PerturbNextPFTrecAfterDate(FundPortfolioId, PFTdate, "*");
    FsvOps.PerturbAPVLRecForDate(FundPortfolioId, PFTdate);
    UpdateClientPTRrecs(PFTxrec);
}

void TCalcsFAcalcs::UpdatePFforPFTrecsAfterDate(TDateTime AfterDate) {
    using namespace famirror_detail;
    TDateTime startDate = DateOf(AfterDate);
    FsvOps.Progress("UpdatePFforPFTrecsAfterDate " + FormatUserDate(startDate));
    if (cDebugLevel > 0) DebugTrace("UpdatePFforPFTrecsAfterDate " + FundPortfolioId);

    TDateTime first = 0;
    if (auto perturbed = GetFirstPerturbedPFTrecs(FundPortfolioId); perturbed && perturbed->IsOnRecord())
        first = DateOf(perturbed->TFldValue(pftf::Date).AsDate());
    if (first > 0 && (startDate == 0 || first - 1 < startDate)) startDate = first - 1;
    if (startDate <= 0) return;
    const TDateTime endDate = Date() + kOpenTopDays;
    const auto window = [&] {
        auto rows = FsvOps.GetPFTrecsForDateRange(FundPortfolioId, "*", "*", TacSet(), startDate, endDate, "*");
        if (rows && rows->Active()) rows->SetSort("PFT_Date ASC, PFT_Sequence ASC");
        if (rows) rows->FsFirst();
        return rows;
    };

    FsvOps.Progress("UpdatePFforPFTrecsAfterDate Recalc Balances");
    if (auto rows = window(); rows && rows->IsOnRecord()) {
        auto* pft = dynamic_cast<TPFTrec*>(rows.get());
        if (!pft)
            throw Exception("The participant transactions of " + FundPortfolioId +
                            " came back without their record class; their balances cannot be recomputed.");
        std::vector<std::string> accounts;
        for (rows->FsFirst(); !rows->Eof(); rows->Next())
            accounts.push_back(Trim(rows->TFldValue(pftf::FAccountNum).AsString()));
        std::sort(accounts.begin(), accounts.end());
        accounts.erase(std::unique(accounts.begin(), accounts.end()), accounts.end());
        for (const std::string& account : accounts) {
            if (IsAnyValue(account)) continue;
            TPushedFilter only(*rows, BuildFieldCondition(rt::PFT, pftf::FAccountNum, dated::kFilterEquals, account));
            rows->FsFirst();
            if (rows->Eof()) continue;
            pft->RecalcPFTShareBalances(DateOf(rows->TFldValue(pftf::Date).AsDate()), "", account);
        }
        rows->FsFirst();
        pft->RecalcPFTShareBalances(startDate, "", "");
    }

    FsvOps.Progress("UpdatePFforPFTrecsAfterDate Calc Taxes");
    TDateTime firstDate = 0;
    {
        auto rows = window();
        if (!rows || !rows->IsOnRecord()) return;
        firstDate = DateOf(rows->TFldValue(pftf::Date).AsDate());
        TPFXcalcs* engine = FsvOps.PFXcalcs();
        // The rows were read with every column after the balances were saved and go back only at the
        // end; the tax step writes no participant, account, client or security row meanwhile.
        const TTaxRowsAsSaved asSaved(engine);
        int count = 0;
        for (rows->FsFirst(); !rows->Eof(); rows->Next()) {
            if (++count % kPauseEveryRows == 0) PauseMs(1);
            // A frozen row keeps the tax it was closed with.
            if (engine && IsTacFundActivity(rows->TacVal(pftf::TAC)) && !rows->GetCtrlBit(kPftBitKeepTax) &&
                !rows->TFldValue(pftf::IsFrozen).AsBoolean()) {
                TDateTime purchDate = rows->TFldValue(pftf::AuxDate).AsDate();
                Currency baseAmt = rows->TFldValue(pftf::AuxAmount).AsCurrency();
                double auxXrate = 1.0;
                std::uint8_t taxBits = 0;
                const Currency tax = engine->CalcTrTax(rows.get(), purchDate, baseAmt, auxXrate, taxBits, true, -1);
                rows->FsEdit();
                rows->SeTFld(pftf::EstTax, Variant(tax));
                rows->SeTFld(pftf::AuxDate, Variant::FromDate(purchDate));
                rows->SeTFld(pftf::AuxAmount, Variant(baseAmt));
                rows->FsPost();
            }
            if (rows->TFldValue(pftf::Perturbed).AsBoolean()) rows->SeTFld(pftf::Perturbed, Variant(false));
        }
        rows->UpdateBatch();
    }

    FsvOps.Progress("UpdatePFforPFTrecsAfterDate Update Fund PTRrecords");
    {
        auto rows = window();
        // One rebuild per date and mirror row, its sum taken from the rows read here.
        std::vector<std::pair<TDateTime, TacNum>> groups;
        PassRebuilds pass;
        for (rows->FsFirst(); rows->IsOnRecord() && !rows->Eof(); rows->Next()) {
            const TacNum tac = rows->TacVal(pftf::TAC);
            const MirrorKey& key = KeyOfCode(tac);
            if (!key) continue;
            const TDateTime day = DateOf(rows->TFldValue(pftf::Date).AsDate());
            const auto [at, added] = pass.Sums.try_emplace({day, KeyText(key)}, key.Mirror);
            if (added) groups.emplace_back(day, tac);
            at->second.Add(*rows);
        }
        pass.FrozenThrough = FrozenThrough(FsvOps, FundPortfolioId);
        if (!groups.empty())
            if (auto valuations = FsvOps.GetPVLrecsForDateRange(FundPortfolioId, groups.front().first,
                                                                groups.back().first, "PVL_Date"))
                for (valuations->FsFirst(); !valuations->EoforEmpty(); valuations->Next())
                    pass.ValuationDays.insert(DateOf(valuations->TFldValue(pvlf::Date).AsDate()));
        // The rebuilds stand or fall together with the balances they leave to the end.
        FsvOps.Atomically([&] {
            for (const auto& [day, tac] : groups) RebuildMirror(FsvOps, FundPortfolioId, day, tac, &pass);
            pass.Balances.Run();
        });
    }

    if (firstDate > 0) MarkNAVmismatchedPFTrecs(firstDate);
}

void TCalcsFAcalcs::UpdatePFrecsForImportedPFTrecs() { UpdatePFforPFTrecsAfterDate(0); }

std::unique_ptr<TADOrec> TCalcsFAcalcs::GetFirstPerturbedPFTrecs(std::string_view PortfId) {
    auto rows = FsvOps.GetPerturbedPFTrecs(PortfId, "*", true);
    if (rows && rows->IsOnRecord()) rows->FsFirst();
    return rows;
}

void TCalcsFAcalcs::UpdatePFrecsForPFTDateAndTac(std::string_view PortfolioId, TDateTime PFTDate, TacNum PFTtac) {
    famirror_detail::RebuildMirror(FsvOps, Trim(PortfolioId), DateOf(PFTDate), PFTtac, nullptr);
}

void TCalcsFAcalcs::UpdateFundPTRrecs(TXDSrec& PFTxrec) {
    using namespace famirror_detail;
    if (cDebugLevel > 0) DebugTrace("UpdateFundPTRrecs " + FundPortfolioId);
    const TUpdateKind kind = PFTxrec.UpdateKind;
    const auto carries = [&](int fld) { return !PFTxrec.XFldValue(fld, vtNewValue, Variant()).IsEmptyOrNull(); };
    if (kind != ukDelete && !carries(pftf::Date) && !carries(pftf::TAC) && !carries(pftf::Amount)) return;

    // The participant rows are read as stored: callers save the change first. A deleted row still
    // stored is left out of its own date's sum.
    std::vector<std::pair<TDateTime, TacNum>> sides;
    std::int64_t exceptSeq = -1;
    if (kind == ukModify || kind == ukDelete) {
        sides.emplace_back(DayOf(PFTxrec.XFldValue(pftf::Date, vtOldValue, Variant())),
                           TacFromCode(PFTxrec.XFldValue(pftf::TAC, vtOldValue, Variant("")).AsString()));
        if (kind == ukDelete) exceptSeq = PFTxrec.XFldValue(pftf::Sequence, vtOldValue, Variant(-1)).AsInt64();
    }
    if (kind == ukModify || kind == ukInsert)
        sides.emplace_back(DayOf(PFTxrec.XFldValue(pftf::Date, vtNewOrOldValue, Variant())),
                           TacFromCode(PFTxrec.XFldValue(pftf::TAC, vtNewOrOldValue, Variant("")).AsString()));
    for (std::size_t i = 0; i < sides.size(); ++i) {
        const auto& [day, tac] = sides[i];
        if (day <= 0) continue;
        const MirrorKey& key = KeyOfCode(tac);
        if (!key) continue;
        // A change that keeps its date and mirror row recomputes that row once.
        if (i == 1 && sides[0].first == day && SameKey(KeyOfCode(sides[0].second), key)) continue;
        SyncMirror(FsvOps, FundPortfolioId, day, tac, exceptSeq);
    }
}

Currency TCalcsFAcalcs::RecalcPTRAmtforFATrans(TDateTime PTRdate, std::string_view PTRSymbol) {
    using namespace famirror_detail;
    const MirrorKey key = KeyOfSymbol(PTRSymbol);
    if (!key) return Currency();
    return SumMirror(FsvOps, FundPortfolioId, DateOf(PTRdate) - 1, key).Amount;
}

void TCalcsFAcalcs::PerturbPFforPFTDeletes(const std::vector<std::int64_t>& SeqNumList) {
    StringList seqs;
    for (const std::int64_t seq : SeqNumList) seqs.Add(std::to_string(seq));
    if (seqs.Count() == 0) return;
    auto doomed = FsvOps.GetADOrecsWithSeqNums(rt::PFT, seqs, "PFT_Sequence,PFT_PortfolioId,PFT_Date");
    if (!doomed || !doomed->IsOnRecord()) return;
    TDateTime earliest = 0;
    for (doomed->FsFirst(); !doomed->Eof(); doomed->Next()) {
        const TDateTime day = DateOf(doomed->TFldValue(pftf::Date).AsDate());
        if (earliest == 0 || day < earliest) earliest = day;
    }

    FsvOps.Atomically([&] {
        auto valuation = FsvOps.GetNextPVLrecAfterDate(FundPortfolioId, earliest - 1, ByteSet(), "*");
        if (valuation && valuation->IsOnRecord() && DateOf(valuation->TFldValue(pvlf::Date).AsDate()) >= earliest) {
            valuation->SeTFld(pvlf::Perturbed, Variant(true));
            valuation->UpdateBatch();
        }
        // Every remaining row from the first deleted one's date on holds balances that counted the
        // deleted shares: the next pass must start before that date.
        auto later = FsvOps.GetPFTrecsForDateRange(FundPortfolioId, "*", "*", TacSet(), earliest - 1,
                                                   Date() + famirror_detail::kOpenTopDays,
                                                   "PFT_Sequence,PFT_Date,PFT_Perturbed");
        if (!later || !later->IsOnRecord()) return;
        for (later->FsFirst(); !later->Eof(); later->Next())
            if (!later->TFldValue(pftf::Perturbed).AsBoolean()) later->SeTFld(pftf::Perturbed, Variant(true));
        later->UpdateBatch();
    });
}

void TCalcsFAcalcs::UpdateFrozenPfRecsForFundAcctg(std::string_view PortFolioId, TDateTime FreezeDate) {
    TDateTime freezeDate = DateOf(FreezeDate);
    if (freezeDate == 0) {
        const TDateTime bound = Date() + famirror_detail::kOpenTopDays;
        auto latest = FsvOps.GetLatestPFTrecPriorToDate(PortFolioId, "*", "*", TacSet(), bound, "PFT_Date");
        if (!FoundBefore(latest.get(), pftf::Date, bound)) return;
        freezeDate = DateOf(latest->TFldValue(pftf::Date).AsDate()) - 1;
    }
    if (freezeDate > 0) FsvOps.FreezePfRecs(PortFolioId, ByteSet{rt::PTR, rt::PVL, rt::PPO, rt::PFT}, freezeDate, true);
}

void TCalcsFAcalcs::UpdateFrozenFARecs(TADOrec* ToPVLrec, std::int32_t& PFTct, TDateTime& LastPFTdate) {
    PFTct = 0;
    LastPFTdate = 0;
    const TDateTime today = Date();
    TDateTime upTo = 0;
    const bool unfreezeLater = !ToPVLrec || !ToPVLrec->IsOnRecord();
    if (!unfreezeLater) {
        upTo = DateOf(ToPVLrec->TFldValue(pvlf::Date).AsDate());
    } else if (auto latest = FsvOps.GetLatestPVLrecPriorToDate(FundPortfolioId, today, ByteSet(), "PVL_Date");
               FoundBefore(latest.get(), pvlf::Date, today)) {
        upTo = DateOf(latest->TFldValue(pvlf::Date).AsDate());
    }
    auto rows =
        FsvOps.GetPFTrecsForDateRange(FundPortfolioId, "*", "*", TacSet(), 0, today + famirror_detail::kOpenTopDays,
                                      "PFT_Sequence,PFT_Date,PFT_IsFrozen");
    if (!rows || !rows->IsOnRecord()) return;
    rows->SetSort("PFT_Date ASC, PFT_Sequence ASC");
    TDateTime after = 0;  // the date of the row walked before, the one after the current row
    for (rows->FsLast(); rows->IsOnRecord() && !rows->Bof(); rows->Prior()) {
        const TDateTime day = DateOf(rows->TFldValue(pftf::Date).AsDate());
        const bool frozen = rows->TFldValue(pftf::IsFrozen).AsBoolean();
        if (day <= upTo) {
            // Frozen back from here already: an earlier run stopped its walk at this boundary.
            if (frozen && PFTct > 0 && day < after) break;
            if (!frozen) rows->SeTFld(pftf::IsFrozen, Variant(true));
        } else if (unfreezeLater && frozen) {
            rows->SeTFld(pftf::IsFrozen, Variant(false));
        }
        if (++PFTct == 1) LastPFTdate = day;
        after = day;
    }
    rows->UpdateBatch();
}

}  // namespace qv
