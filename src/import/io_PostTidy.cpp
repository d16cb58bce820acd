// The post-import steps that tidy the staged blotter and reconciliation records: money-fund sweep
// rows, duplicates, descriptions and short account names, journal pairs, currency trades written
// as trades on a currency pair, and the summing of reconciliation rows of one position.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "finops/TDatOps.h"
#include "finops/TFsvOps.h"
#include "foundation/ByteSet.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "import/io_BDimp.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Variant.h"
#include "schema/fs_TabView.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_ARCfields.h"
#include "schema/fsv_ASAfields.h"
#include "schema/fsv_ATBfields.h"
#include "schema/fsv_SLFfields.h"

namespace qv {

namespace posttidy_detail {

// AcctOf cuts account numbers to this length before they are compared or looked up, so two that
// agree that far count as one account.
constexpr std::size_t kAcctChars = 22;
// Symbols read through SymbolOf are cut to this length. A symbol that is compared with them has to
// be cut the same way.
constexpr std::size_t kSymbolChars = 17;
constexpr std::size_t kCurrencyPartChars = 20;
constexpr std::string_view kCash = "(CASH)";
// Starts the description of a generated sweep row and is followed by the symbol of the swept
// record, as in "**MMF_SWEEP**=XYZ".
constexpr std::string_view kSweepMarker = "**MMF_SWEEP**=";

// Control bits of the blotter rows.
constexpr int kBitForeignCash = 15;
// Cleared on both rows of a cross currency trade, where the foreign-cash bit is set.
constexpr int kBitOtherCurrency = 16;
// Tells a generated sweep row from a record that was staged before the sweep.
constexpr int kBitSweepRow = 21;
// Set on a record once the sweep has taken it up, and on the row generated for it, so that a
// second run sweeps neither again.
constexpr int kBitSwept = 22;

// Long walks yield the thread before every 50th record.
constexpr int kPauseEvery = 50;
constexpr int kLogEvery = 50;

void YieldBefore(int index) {
    // The callers count from 0, so the pause comes before the 1st, 51st and 101st record.
    if (index % kPauseEvery == 0) PauseMs(1);
}

std::string TextOf(const TWrkRec& w, int fld) { return w.TFldValue(fld).AsString(); }
std::string AcctOf(const TWrkRec& w, int fld) { return Utf8Truncate(TextOf(w, fld), kAcctChars); }
std::string SymbolOf(const TWrkRec& w, int fld) { return Utf8Truncate(TextOf(w, fld), kSymbolChars); }
Currency MoneyOf(const TWrkRec& w, int fld) { return w.TFldValue(fld).AsCurrency(); }
double NumberOf(const TWrkRec& w, int fld) { return w.TFldValue(fld).AsDouble(); }
TDateTime DayOf(const TWrkRec& w, int fld) { return w.TFldValue(fld).AsDate(); }

void PutText(TWrkRec& w, int fld, const std::string& text) { w.SetFld(fld, Variant(text), true); }
void PutMoney(TWrkRec& w, int fld, Currency amount) { w.SetFld(fld, Variant(amount), false); }
void PutNumber(TWrkRec& w, int fld, double value) { w.SetFld(fld, Variant(value), false); }

// Rounds before converting, because Currency itself keeps more than two decimals.
Currency Cents(double value) { return Currency::FromDouble(RoundVariantTo(value, 2)); }

// The numbers of the codes the steps test, looked up once.
struct TidyCodes {
    TacNum BUY = TacFromCode("BUY"), SLL = TacFromCode("SLL"), BYC = TacFromCode("BYC"), SLS = TacFromCode("SLS"),
           DPF = TacFromCode("DPF"), WDF = TacFromCode("WDF"), INPlus = TacFromCode("IN+"),
           DVPlus = TacFromCode("DV+"), RCV = TacFromCode("RCV"), DLV = TacFromCode("DLV"), TDG = TacFromCode("TDG");
};
const TidyCodes& Codes() {
    // Built at first use rather than during static initialization, and shared by the steps
    // afterwards.
    static const TidyCodes codes;
    return codes;
}

TacNum TacOf(const TWrkRec& w) { return static_cast<TacNum>(w.TacVal(atbf::TAC)); }

using TextMemo = std::unordered_map<std::string, std::string>;

// The value remembered for Key, found by Look the first time it is asked for.
template <class Look>
const std::string& Remembered(TextMemo& Memo, const std::string& Key, Look look) {
    // An empty answer is stored like any other, so a fruitless lookup is not repeated; if look
    // throws, nothing is stored. The returned reference stays valid while the memo grows, since
    // unordered_map does not move its elements.
    auto it = Memo.find(Key);
    if (it == Memo.end()) it = Memo.emplace(Key, look()).first;
    return it->second;
}

// The sweep fund a custodian account's sub-account names (blank-trimmed; empty for none), asked
// once per account.
class SweepFunds {
public:
    explicit SweepFunds(TFsvOps& Ops) : ops_(Ops) {}
    const std::string& Of(const std::string& BDAcctNum) {
        return Remembered(funds_, BDAcctNum, [&] {
            static const std::string columns =
                BuildSelectFieldList(asaf::kRecType, ByteSet{asaf::SweepFund}, false);
            std::unique_ptr<TADOrec> sub = ops_.GetASArec(BDAcctNum, columns);
            // A missing sub-account gives an empty name, on which the callers fall back to the
            // sweep symbol of the whole run.
            if (!sub || !sub->IsOnRecord()) return std::string();
            return Utf8Truncate(Trim(sub->TFldText(asaf::SweepFund)), kSymbolChars);
        });
    }

private:
    TFsvOps& ops_;
    TextMemo funds_;
};

// The fields a generated sweep row takes from the record it sweeps.
struct RowOrigin {
    // Copied by value before the cursor moves: after Next and Insert the same reads would give
    // another record's fields.
    std::string RepID, BDAcct, CLAcct, AcctID;
    Variant ExecDate, ExecTime;

    static RowOrigin Of(const TWrkRec& w) {
        return {TextOf(w, atbf::RepID), TextOf(w, atbf::BrokerDealerAcctNo), TextOf(w, atbf::ClientAccountNumber),
                TextOf(w, atbf::AcctID), w.TFldValue(atbf::ExecDate), w.TFldValue(atbf::ExecTime)};
    }
};

// One blotter record of the sweep walk; when a sweep row is inserted after it, the cursor stands on
// the new row.
void SweepRecord(TWrkRec& w, const std::string& SweepSymbol, SweepFunds& funds) {
    // A record goes on if it is a basic cash transaction, has an amount and was not swept before.
    // It is then either turned into a reinvestment itself or followed by a new row that buys or
    // sells the fund.
    const TacNum tac = TacOf(w);
    const Currency amount = MoneyOf(w, atbf::Amount);
    if (!IsTacBasicCashTrans(tac) || amount.IsZero()) return;
    const std::string symbol = SymbolOf(w, atbf::Symbol);
    const bool onSweepSymbol = symbol == SweepSymbol;
    // On the sweep symbol itself only income goes further, so that money moved into or out of the
    // fund does not set off another sweep.
    if (onSweepSymbol && !IsTacCashIncome(tac)) return;
    if (w.GetCtrlBit(kBitSwept)) return;
    // Marked before the fund is known, so a record whose account has no sweep fund is passed over
    // by a later run too.
    w.SetCtrlBit(kBitSwept, true);

    if (onSweepSymbol && SweepSymbol != kCash) {
        // Income paid on the sweep fund itself is reinvested in it.
        if (tac == Codes().INPlus) PutText(w, atbf::TAC, "IRI");
        else if (tac == Codes().DVPlus) PutText(w, atbf::TAC, "DRI");
        // The fund counts at 1 per share, so income of 12.34 is 12.34 shares. Income under a code
        // other than IN+ and DV+ keeps its code and still gets the quantity.
        PutNumber(w, atbf::Quantity, amount.ToDouble());
        return;
    }

    std::string fund = SweepSymbol;
    const std::string& subFund = funds.Of(AcctOf(w, atbf::BrokerDealerAcctNo));
    if (!subFund.empty()) fund = subFund;
    // "NONE" on the sub-account turns the sweep off for that account, even when the run has a
    // sweep symbol.
    if (fund.empty() || fund == "NONE" || fund == kCash) return;

    const RowOrigin origin = RowOrigin::Of(w);
    // Insert places the new row before the cursor, so stepping on first puts it right behind the
    // swept record. The walk's own Next then moves past the new row.
    w.Next();
    w.Insert();
    PutText(w, atbf::RepID, origin.RepID);
    PutText(w, atbf::BrokerDealerAcctNo, origin.BDAcct);
    PutText(w, atbf::ClientAccountNumber, origin.CLAcct);
    PutText(w, atbf::AcctID, origin.AcctID);
    w.SetFld(atbf::ExecDate, origin.ExecDate, false);
    w.SetFld(atbf::ExecTime, origin.ExecTime, false);
    PutText(w, atbf::Symbol, fund);
    // A deposit of 500 gets a BUY of 500 at 1 for -500, and a withdrawal of -500 gets an SLL of
    // -500 for 500, so that the two amounts sum to zero.
    PutText(w, atbf::TAC, amount > Currency() ? "BUY" : "SLL");
    PutText(w, atbf::Description, std::string(kSweepMarker) + symbol);
    PutNumber(w, atbf::Quantity, amount.ToDouble());
    PutNumber(w, atbf::Price, 1.0);
    PutMoney(w, atbf::Amount, -amount);
    PutMoney(w, atbf::LocalAmt, -amount);
    w.SetCtrlBit(kBitSwept, true);
    w.SetCtrlBit(kBitSweepRow, true);
}

// The values by which two blotter records count as the same transaction.
struct DuplicateKey {
    // Price and sub-account id are not compared, and neither is the date, which RemoveDuplicates
    // checks by itself. Quantities must be equal exactly, without a tolerance.
    std::string BDAcct, Symbol, Code, Description;
    double Quantity = 0;
    Currency Amount;

    static DuplicateKey Of(const TWrkRec& w) {
        return {AcctOf(w, atbf::BrokerDealerAcctNo), SymbolOf(w, atbf::Symbol),
                Utf8Truncate(TextOf(w, atbf::TAC), 3),   TextOf(w, atbf::Description),
                NumberOf(w, atbf::Quantity),            MoneyOf(w, atbf::Amount)};
    }
    bool operator==(const DuplicateKey&) const = default;
};

// Either order counts, but two deposits or two withdrawals are no pair.
bool IsJournalPair(TacNum a, TacNum b) {
    const TacNum dpf = Codes().DPF;
    const TacNum wdf = Codes().WDF;
    return (a == wdf && b == dpf) || (a == dpf && b == wdf);
}

// A receipt, delivery or gift without an amount is valued at its security's market price of the
// day; a price that is not found leaves the amount as it is.
void PriceUnvaluedReceipt(TWrkRec& w, TFsvOps& ops) {
    const TacNum tac = TacOf(w);
    const TidyCodes& c = Codes();
    if (tac != c.RCV && tac != c.DLV && tac != c.TDG) return;
    if (!MoneyOf(w, atbf::Amount).IsZero()) return;
    std::string source;
    TDateTime when = 0;
    TDnloadType lookupOnly = TDnloadType::DontDnload;
    bool intraday = false;
    // No fallback price: another security's price must never stand in for a missing one.
    const double price = ops.GetPHMktPrice(DayOf(w, atbf::ExecDate), SymbolOf(w, atbf::Symbol), Variant(0.0), true,
                                           source, when, lookupOnly, intraday, 0, false, "");
    if (price == 0) return;
    // 100 shares at 25 and a rate of 1 give 2500, and a negative quantity gives a negative amount.
    // A rate of 0 or less is repaired at this point, so a row that returned earlier keeps the rate
    // it had.
    PutMoney(w, atbf::Amount, Currency::FromDouble(NumberOf(w, atbf::Quantity) * price * RepairedXRate(w)));
}

// Short account names by client account, each account asked once: an account's own short name,
// else that of the account its custodian account belongs to.
class ShortNames {
public:
    explicit ShortNames(TFsvOps& Ops) : ops_(Ops) {}
    std::string For(const std::string& CLAcct, const std::string& BDAcct) {
        if (auto it = found_.find(CLAcct); it != found_.end()) return it->second;
        std::string name = OfAccount(CLAcct);
        if (name.empty()) name = OfAccount(OwnerOf(BDAcct));
        // The memo is keyed by client account alone, so the first name found serves its later rows
        // whatever their custodian account. An empty result is not kept here, which lets a row
        // with another custodian account try again.
        if (!name.empty()) found_.emplace(CLAcct, name);
        return name;
    }

private:
    const std::string& OfAccount(const std::string& Acct) {
        return Remembered(accounts_, Acct, [&] {
            return Trim(ops_.GetADTData(Acct, static_cast<std::uint8_t>(adtf::ShortAccountName)).AsString());
        });
    }
    const std::string& OwnerOf(const std::string& BDAcct) {
        return Remembered(owners_, BDAcct, [&] {
            // The call fills these three, and nothing here reads them.
            std::string acctId, sweep, acctSymbol;
            return ops_.GetCLAcctNumFromBDAcctNum(BDAcct, acctId, sweep, acctSymbol);
        });
    }

    TFsvOps& ops_;
    TextMemo found_;     // client account = short name
    TextMemo accounts_;  // every account asked, empty names too
    TextMemo owners_;    // custodian account = client account
};

// Security descriptions by symbol, each symbol asked once.
class Descriptions {
public:
    explicit Descriptions(TFsvOps& Ops) : ops_(Ops) {}
    // Empty when the security is missing or has no description.
    const std::string& For(const std::string& Symbol) {
        return Remembered(known_, Symbol, [&] {
            std::unique_ptr<TADOrec> slf = ops_.GetSLFrec(Symbol, "SLF_Symbol,SLF_Description");
            if (!slf || !slf->IsOnRecord()) return std::string();
            std::string description = slf->TFldText(slff::Description);
            // Trimmed just to test for blanks; a description that has text is returned with its
            // own spacing.
            return Trim(description).empty() ? std::string() : description;
        });
    }

private:
    TFsvOps& ops_;
    TextMemo known_;
};

// A trade on a currency pair ("EUR>USD") reworked as the purchase or sale of a currency. When a
// sale of the first currency is inserted before the record, the cursor stands on the record again.
void MassageCurrencyTrade(TWrkRec& w, const std::string& BaseCurrency) {
    // The fields are read into locals before the first write, because the branches below overwrite
    // the ones they come from. Once a pair of two currencies is reworked its symbol holds no '>',
    // so another pass leaves the record alone.
    const std::string symbol = TextOf(w, atbf::Symbol);
    const std::size_t gt = symbol.find('>');
    if (gt == std::string::npos || gt == 0) return;
    const TacNum tac = TacOf(w);
    const TidyCodes& c = Codes();
    if (tac != c.BUY && tac != c.SLL && tac != c.BYC && tac != c.SLS) return;
    const std::string first = symbol.substr(0, gt);
    const std::string second = Utf8Truncate(std::string_view(symbol).substr(gt + 1), kCurrencyPartChars);
    const double q = NumberOf(w, atbf::Quantity);
    const Currency local = MoneyOf(w, atbf::LocalAmt);
    const double x = NumberOf(w, atbf::XRate);
    const double p = NumberOf(w, atbf::Price);
    const std::string description = TextOf(w, atbf::Description);
    const double absQ = q < 0 ? -q : q;

    // The signs are set and not kept: whatever signs the row came with, the purchase ends with a
    // positive quantity and negative amounts.
    if (first == BaseCurrency) {
        PutText(w, atbf::Symbol, second);
        PutText(w, atbf::TAC, "BFC");
        PutNumber(w, atbf::Quantity, absQ);
        PutNumber(w, atbf::Price, 1.0);
        PutMoney(w, atbf::LocalAmt, -Cents(q).Abs());
        PutMoney(w, atbf::Amount, -MoneyOf(w, atbf::Amount).Abs());
        return;
    }
    // The mirror case, a sale of the first currency, ends with a negative quantity and positive
    // amounts.
    if (second == BaseCurrency) {
        PutText(w, atbf::Symbol, first);
        PutText(w, atbf::TAC, "SFC");
        PutNumber(w, atbf::Quantity, -absQ);
        PutNumber(w, atbf::Price, 1.0);
        PutMoney(w, atbf::LocalAmt, Cents(q).Abs());
        PutMoney(w, atbf::Amount, MoneyOf(w, atbf::Amount).Abs());
        return;
    }

    // A cross trade: the purchase of the second currency, paid by a sale of the first.
    const double absL = local.Abs().ToDouble();
    // For "EUR>GBP" with base USD, quantity 100, price 0.8, local amount -80 and rate 1.25, this
    // record becomes a purchase of 80 GBP for -80 local and -80 x 1.25 = -100 net. The inserted
    // row is a sale of -100 EUR at a rate of 1.25 x 0.8 = 1 for 100 net.
    PutText(w, atbf::Symbol, second);
    w.SetCtrlBit(kBitForeignCash, true);
    w.SetCtrlBit(kBitOtherCurrency, false);
    PutText(w, atbf::TAC, "BFC");
    PutNumber(w, atbf::Quantity, absL);
    PutNumber(w, atbf::Price, 1.0);
    PutMoney(w, atbf::LocalAmt, -Cents(absL));
    PutNumber(w, atbf::XRate, x);
    Currency amount = -Cents(absL * x).Abs();
    // The charges are borne by the purchase alone. A commission of 2 that is not flagged as local
    // turns -100 into -102; one flagged as local is not taken off here.
    if (!w.TFldValue(atbf::CommisLocal).AsBoolean()) amount -= MoneyOf(w, atbf::Commis);
    if (!w.TFldValue(atbf::OtherFeesLocal).AsBoolean()) amount -= MoneyOf(w, atbf::TradeFees);
    PutMoney(w, atbf::Amount, amount);

    // Read while the cursor is still on the purchase, because Insert moves it to the new row.
    const std::string repId = TextOf(w, atbf::RepID);
    const std::string clAcct = TextOf(w, atbf::ClientAccountNumber);
    const std::string bdAcct = TextOf(w, atbf::BrokerDealerAcctNo);
    const Variant execDate = w.TFldValue(atbf::ExecDate);
    w.Insert();
    PutText(w, atbf::RepID, repId);
    PutText(w, atbf::ClientAccountNumber, clAcct);
    PutText(w, atbf::BrokerDealerAcctNo, bdAcct);
    PutText(w, atbf::Symbol, first);
    w.SetCtrlBit(kBitForeignCash, true);
    w.SetCtrlBit(kBitOtherCurrency, false);
    w.SetFld(atbf::ExecDate, execDate, false);
    PutText(w, atbf::Description, description);
    PutText(w, atbf::TAC, "SFC");
    PutNumber(w, atbf::Quantity, -absQ);
    PutNumber(w, atbf::Price, 1.0);
    PutMoney(w, atbf::LocalAmt, Currency::FromDouble(absQ));
    PutNumber(w, atbf::XRate, x * p);
    PutMoney(w, atbf::Amount, Cents(absQ * x * p));
    // Without this step the walk's own Next would land on the purchase and visit it a second time.
    w.Next();
}

// The values that make reconciliation rows one position.
struct ReconKey {
    // The sub-account id is compared in full, the account number and symbol in their cut form.
    TDateTime Date = 0;
    std::string BDAcct, AcctId, Symbol;

    static ReconKey Of(const TWrkRec& w) {
        return {DayOf(w, arcf::ReconDate), AcctOf(w, arcf::BrokerDealerAcctNo), TextOf(w, arcf::AcctId),
                SymbolOf(w, arcf::Symbol)};
    }
    bool operator==(const ReconKey&) const = default;
};

}  // namespace posttidy_detail

void TBDimp::SweepMoneyFunds(const std::string& SweepSymbol) {
    using namespace posttidy_detail;
    Progress("Sweeping Money Funds");
    TWrkRec recs(StagedRecords(), atbf::kRecType);
    if (recs.RecordCount() == 0) return;
    // Trimmed and cut like the symbols that SymbolOf reads, since SweepRecord tests the two for
    // equality.
    const std::string sweepSymbol = Utf8Truncate(Trim(SweepSymbol), kSymbolChars);
    SweepFunds funds(*FsvOps);
    int walked = 0;
    for (recs.First(); !recs.Eof(); recs.Next()) {
        YieldBefore(walked++);
        SweepRecord(recs, sweepSymbol, funds);
    }
}

void TBDimp::RemoveDuplicates(bool AcrossAccounts) {
    using namespace posttidy_detail;
    Progress("RemoveDuplicates");
    TWrkRec recs(StagedRecords(), atbf::kRecType);
    if (recs.RecordCount() == 0) return;
    // The early breaks below rest on this order: they take the first record of another date,
    // account or symbol as the end of the group.
    recs.SortRecs();
    int anchors = 0;
    for (recs.First(); !recs.Eof(); recs.Next()) {
        YieldBefore(anchors++);
        const DuplicateKey anchor = DuplicateKey::Of(recs);
        const TDateTime day = DayOf(recs, atbf::ExecDate);
        // Marks the anchor, so that the inner scan can move the cursor freely and the walk can
        // resume from here.
        recs.ResetHomeBM();
        recs.Next();
        while (!recs.Eof()) {
            if (DayOf(recs, atbf::ExecDate) != day) break;
            const DuplicateKey other = DuplicateKey::Of(recs);
            // AcrossAccounts extends the scan to the end of the day. The account stays part of the
            // key, so records of two accounts still do not match.
            if (!AcrossAccounts && (other.BDAcct != anchor.BDAcct || other.Symbol != anchor.Symbol)) break;
            if (other == anchor) {
                // Deleting leaves the cursor on the record that follows, which is why only the
                // other branch steps on.
                recs.Delete();
                // Without AcrossAccounts an anchor removes one copy: of three equal records in a
                // row two remain, while the longer scan leaves one.
                if (!AcrossAccounts) break;
            } else {
                recs.Next();
            }
        }
        recs.GoToHomeBM();
    }
}

void TBDimp::FillBlankDescriptionsAndAssignShortAcctNames() {
    using namespace posttidy_detail;
    Progress("FillBlankDescriptionsAndAssignShortAcctNames");
    TWrkRec recs(StagedRecords(), atbf::kRecType);
    if (recs.RecordCount() == 0) return;
    Descriptions descriptions(*FsvOps);
    ShortNames shortNames(*FsvOps);
    int count = 0;
    for (recs.First(); !recs.Eof(); recs.Next()) {
        if (++count % kLogEvery == 0) Progress(std::to_string(count));
        // With LOOKUP_DESCRIP the security's description replaces even one the feed supplied; if
        // the lookup finds none, the existing text stays.
        if (LOOKUP_DESCRIP || Trim(TextOf(recs, atbf::Description)).empty()) {
            const std::string symbol = SymbolOf(recs, atbf::Symbol);
            if (!symbol.empty()) {
                const std::string& description = descriptions.For(symbol);
                if (!description.empty()) PutText(recs, atbf::Description, description);
            }
        }
        const std::string bdAcct = AcctOf(recs, atbf::BrokerDealerAcctNo);
        const std::string clAcct = AcctOf(recs, atbf::ClientAccountNumber);
        const std::string shortName = shortNames.For(clAcct, bdAcct);
        if (shortName.empty()) continue;
        // The account number is about to be overwritten, so it is kept behind a backslash in the
        // extended description. When both numbers are equal, the client account field still holds
        // it.
        if (bdAcct != clAcct)
            PutText(recs, atbf::ExtendedDescription, TextOf(recs, atbf::ExtendedDescription) + "\\" + bdAcct);
        // From here on the field holds a name, so a step that looks up sweep funds by this field
        // has to run before this one.
        PutText(recs, atbf::BrokerDealerAcctNo, Utf8Truncate(shortName, kAcctChars));
    }
    Progress("FillBlankDescriptionsAndAssignShortAcctNames done");
}

void TBDimp::PurgeJournalTransactions() {
    using namespace posttidy_detail;
    Progress("PurgeJournalTransactions");
    TWrkRec recs(StagedRecords(), atbf::kRecType);
    if (recs.RecordCount() == 0) return;
    int anchors = 0;
    recs.First();
    // Each anchor is compared with the records behind it until the date, account or symbol
    // changes. The step does not sort, so it depends on the store already keeping such records
    // together.
    while (!recs.Eof()) {
        YieldBefore(anchors++);
        const TDateTime day = DayOf(recs, atbf::ExecDate);
        const std::string bdAcct = AcctOf(recs, atbf::BrokerDealerAcctNo);
        const std::string symbol = SymbolOf(recs, atbf::Symbol);
        const TacNum tac = TacOf(recs);
        // The two halves carry opposite signs, so -500 and 500 are compared by size.
        const Currency amount = MoneyOf(recs, atbf::Amount).Abs();
        recs.ResetHomeBM();
        bool purged = false;
        for (recs.Next(); !recs.Eof(); recs.Next()) {
            if (DayOf(recs, atbf::ExecDate) != day || AcctOf(recs, atbf::BrokerDealerAcctNo) != bdAcct ||
                SymbolOf(recs, atbf::Symbol) != symbol)
                break;
            // A record that is not the other half is passed over, so the two need not be
            // neighbours.
            if (!IsJournalPair(tac, TacOf(recs)) ||
                MoneyOf(recs, atbf::Amount).Abs() != amount)
                continue;
            // The later half is deleted first, while the home mark still leads back to the anchor.
            recs.Delete();
            recs.GoToHomeBM();
            recs.Delete();
            purged = true;
            break;
        }
        recs.GoToHomeBM();
        // The record that took the purged anchor's place is an anchor of its own, so that a journal
        // pair right after another is found too.
        if (purged) continue;
        // Reached only by a record that stays, so a purged journal entry costs no price lookup.
        PriceUnvaluedReceipt(recs, *FsvOps);
        recs.Next();
    }
}

void TBDimp::MassageInteractiveBrokerCurrencyTrades() {
    using namespace posttidy_detail;
    if (SOURCE_ID != "INTBROK") return;
    Progress("MassageInteractiveBrokerCurrencyTrades");
    TWrkRec recs(StagedRecords(), atbf::kRecType);
    // An optional, so that an empty account number on the first record still counts as new and
    // gets its base currency looked up.
    std::optional<std::string> account;
    std::string base;
    for (recs.First(); !recs.Eof(); recs.Next()) {
        const std::string clAcct = AcctOf(recs, atbf::ClientAccountNumber);
        // The lookup is repeated when the account changes from one record to the next, so records
        // grouped by account need one lookup per account.
        if (!account || *account != clAcct) {
            account = clAcct;
            base = Trim(FsvOps->GetBaseCurrency(clAcct));
        }
        MassageCurrencyTrade(recs, base);
    }
}

void TBDimp::FixCash07ReconSymbols() {
    using namespace posttidy_detail;
    TWrkRec recs(StagedRecords(), arcf::kRecType);
    if (recs.RecordCount() == 0) return;
    recs.SortRecs();
    const std::string sweepSymbol = Utf8Truncate(Trim(SWEEP_SYMBOL), kSymbolChars);
    SweepFunds funds(*FsvOps);
    for (recs.First(); !recs.Eof(); recs.Next()) {
        if (UpperCase(TextOf(recs, arcf::Symbol)) != "CASH07") continue;
        // Without GEN_SWEEPS the row goes to (CASH). With it the row goes to the account's own
        // sweep fund, or to the run's sweep symbol if the account names none.
        std::string symbol(kCash);
        if (GEN_SWEEPS) {
            const std::string& fund = funds.Of(AcctOf(recs, arcf::BrokerDealerAcctNo));
            symbol = fund.empty() ? sweepSymbol : fund;
        }
        PutText(recs, arcf::Symbol, symbol);
    }
}

void TBDimp::ConsolidateReconRecords() {
    using namespace posttidy_detail;
    Progress("ConsolidateReconRecords");
    TWrkRec recs(StagedRecords(), arcf::kRecType);
    if (recs.RecordCount() == 0) return;
    // Only neighbouring rows are compared, so the rows of one position have to be brought together
    // first.
    recs.SortRecs();
    std::optional<ReconKey> before;
    for (recs.First(); !recs.Eof(); recs.Next()) {
        Progress(TextOf(recs, arcf::Symbol));
        // Taken before Prior moves the cursor. Merging changes no field of the key, so it still
        // describes the current row when it is stored below.
        ReconKey key = ReconKey::Of(recs);
        if (before && *before == key) {
            // The record before holds the run's totals so far: they move into this one.
            recs.Prior();
            const double qty = NumberOf(recs, arcf::ReconQty);
            const Currency accrued = MoneyOf(recs, arcf::ReconAccrued);
            const Currency value = MoneyOf(recs, arcf::ReconValue);
            // Deleting the earlier row puts the cursor on the later one, which takes the sums.
            // Quantities of 10, 20 and 5 become 30 and then 35 on the last row, whose other fields
            // are the ones that survive.
            recs.Delete();
            PutNumber(recs, arcf::ReconQty, NumberOf(recs, arcf::ReconQty) + qty);
            PutMoney(recs, arcf::ReconAccrued, MoneyOf(recs, arcf::ReconAccrued) + accrued);
            PutMoney(recs, arcf::ReconValue, MoneyOf(recs, arcf::ReconValue) + value);
        }
        before = std::move(key);
    }
    Progress("ConsolidateReconRecords done");
}

}  // namespace qv
