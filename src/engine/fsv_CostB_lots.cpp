// The transactions a relief replays, the option contracts on the security, the open lots built from
// the replay and the three relief paths of a close (cash and money funds, foreign cash, the replay),
// splits, and the short lots that reports show behind a short position.
#include <algorithm>
#include <cmath>

#include "engine/fsv_CostB_util.h"
#include "engine/fsv_CostCalcs.h"
#include "finops/TFsvOps.h"
#include "foundation/QVUtils.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_PTRrec.h"
#include "records/fsv_RecClasses.h"
#include "schema/fs_RecTypes.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ATBfields.h"
#include "schema/fsv_PPOfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_SLFfields.h"

namespace qv {

namespace {

constexpr std::string_view kCashSymbol = "(CASH)";
// A replay looks this many days past the close for receipts and accretions that belong before it.
constexpr double kLookAheadDays = 30;

// The currency, foreign cash setting and option type come from the calculator, so all transactions
// of one replay are read under the same terms.
std::unique_ptr<TTransRec> NewTrans(const TEngineCostCalcs& c, std::uint8_t RecType) {
    return std::make_unique<TTransRec>(RecType, c.CBSecCurrency, c.CBForeignCashAcctg, c.CBOptionType);
}

// The trades, dividends, interest and returns of capital whose cash moves a foreign-currency account.
const TacSet& ForeignCashTacs() {
    // The set is built on first use and then shared. The four excluded codes are taken out of the
    // trades only, and the final intersection drops whatever is not simple cash.
    static const TacSet set = [] {
        const TTacClassSets& cls = TacClassSets();
        TacSet trades = cls.BuyOrSell;
        for (const char* code : {"RCV", "DLV", "ROP", "XOP"}) trades.Exclude(TacFromCode(code));
        return cls.SimpleCash & (trades | cls.Dividend | cls.Interest | cls.ReturnOfCapital);
    }();
    return set;
}

// The date and sequence of the calculator's close as the fetched rows know them; a close that is not
// a transaction row (a position or blotter row) has no sequence among them.
void CloseRowDateAndSeq(TEngineCostCalcs& c, TDateTime& CloseDate, std::int64_t& CloseSeq) {
    // Date 0 and sequence -1 stand for no known close. Callers test for a sequence of at least 0,
    // so -1 switches off the matching by row.
    CloseDate = 0;
    CloseSeq = -1;
    // A position row takes precedence over a closing transaction. It sets the date alone, as its
    // own sequence belongs to another table and could equal that of an unrelated transaction.
    if (c.PPORec && c.PPORec->IsOnRecord()) {
        CloseDate = c.PPORec->TFldValue(ppof::Date).AsDate();
    } else if (c.CloseTrRec && c.CloseTrRec->IsOnRecord()) {
        if (c.CloseTrRec->Rectype == rt::PTR) {
            CloseDate = c.CloseTrRec->TFldValue(ptrf::Date).AsDate();
            CloseSeq = c.CloseTrRec->TFldValue(ptrf::Sequence).AsInt64();
        } else if (c.CloseTrRec->Rectype == rt::ATB) {
            CloseDate = c.CloseTrRec->TFldValue(atbf::ExecDate).AsDate();
        }
    }
}

}  // namespace

// The codes are looked up once and kept for the life of the program, which makes the comparisons
// inside the replay loop cheap.
const LotTacs& LotTacCodes() {
    static const LotTacs t = [] {
        LotTacs c{};
        c.ACR = TacFromCode("ACR");
        c.AMT = TacFromCode("AMT");
        c.BFC = TacFromCode("BFC");
        c.BYC = TacFromCode("BYC");
        c.CBA = TacFromCode("CBA");
        c.CIL = TacFromCode("CIL");
        c.CMX = TacFromCode("CMX");
        c.DLV = TacFromCode("DLV");
        c.MMO = TacFromCode("MMO");
        c.RCR = TacFromCode("RCR");
        c.RCV = TacFromCode("RCV");
        c.SFC = TacFromCode("SFC");
        c.WCF = TacFromCode("WCF");
        c.Fees = TacSetFromCommaText("FEE,FES,TXS,OFE,MFE,MFS,OFS,MIS,PCS,COI,XPS,AFE,AFS");
        return c;
    }();
    return t;
}

bool SameTrans(const TTransRec& a, const TTransRec& b) {
    // Two objects count as one transaction when they carry the same row number, as a fetched row
    // and the separately read close do. Negative numbers never match, so rows without a stored
    // sequence are equal only to themselves.
    return &a == &b || (a.OrigSeqNum >= 0 && a.OrigSeqNum == b.OrigSeqNum);
}

// ---- option contracts

TCBOptionsList::TCBOptionsList(TFsvOps& FsvOps, std::string_view CBSymbol, bool WashRuleEnabled) {
    // The contracts are looked up only with the wash rule on and for a real security; otherwise
    // the list stays empty and no query is made.
    if (!WashRuleEnabled || Trim(CBSymbol).empty() || SameText(CBSymbol, kCashSymbol)) return;
    auto recs = FsvOps.GetSLFrecsForAssetSymbol(
        CBSymbol, "SLF_Symbol,SLF_Optiontype,SLF_OptionExpireDate,SLF_OptionContractPrice,SLF_PriceFactor");
    if (!recs) return;
    for (recs->FsFirst(); !recs->EoforEmpty(); recs->Next()) {
        auto opt = std::make_unique<TCBOptionRec>();
        opt->OptionSymbol = Utf8Truncate(recs->TFldValue(slff::Symbol).AsString(), 30);
        const int type = recs->TFldValue(slff::Optiontype).AsInteger();
        // A stored type outside 0 to 6 is treated as no option, so that no value without an
        // enumerator gets into the comparisons.
        opt->OptionType = type >= 0 && type <= 6 ? static_cast<TOptionsType>(type) : opt_NotOption;
        opt->OptionExpDate = recs->TFldValue(slff::OptionExpireDate).AsDate();
        opt->OptionContractPrice = recs->TFldValue(slff::OptionContractPrice).AsDouble();
        opt->OptionPrcFactor = recs->TFldValue(slff::PriceFactor).AsDouble();
        Items.push_back(std::move(opt));
    }
}

// ---- the replayed transactions

TCBTransList::TCBTransList(TEngineCostCalcs& CCalc, TCBOptionsList& /*CBoptions*/) {
    const LotTacs& t = LotTacCodes();
    // For cash the list has at most one item, and none when there is no position row. The rows
    // fetched for the calculator are not read.
    if (SameText(CCalc.CBSymbol, kCashSymbol)) {
        // Cash is relieved at face value: the position row alone stands for the holding.
        if (CCalc.PPORec) {
            auto tr = NewTrans(CCalc, CCalc.TrRecType);
            tr->PosRecToTranRec(CCalc.PPORec);
            Append(std::move(tr));
        }
        return;
    }
    // The calculator keeps ownership of the fetched rows. This code only moves their cursor and
    // sets it back to the first row when done.
    TADOrec* rows = CCalc.TrnRecs.get();
    // Rows of this type are all taken as they come; the filters for the close, the currency and
    // the account id further down apply to PTR rows alone.
    if (CCalc.TrRecType == rt::PFT) {
        if (!rows) return;
        for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next()) {
            auto tr = NewTrans(CCalc, rt::PFT);
            tr->DSRecToTranRec(*rows, 0);
            Append(std::move(tr));
        }
        rows->FsFirst();
        return;
    }
    if (CCalc.TrRecType != rt::PTR) return;

    TDateTime closeDate = 0;
    std::int64_t closeSeq = -1;
    CloseRowDateAndSeq(CCalc, closeDate, closeSeq);
    // The close may carry a time of day. Cutting it off lets a row of the same day compare as not
    // earlier than the close.
    const TDateTime closeDay = std::floor(closeDate);
    if (rows) {
        bool afterClose = false;
        for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next()) {
            // The flag goes up at the row of the close itself and stays up. That row is therefore
            // skipped as well if its code closes a lot; SetCloseTrnsRec adds the close separately.
            // With a sequence of -1 the flag never rises and no row is dropped here.
            if (closeSeq >= 0 && rows->TFldValue(ptrf::Sequence).AsInt64() == closeSeq) afterClose = true;
            const TacNum tac = rows->TacVal(ptrf::TAC);
            // Later closes of the close's day and after are not disposals that came before it.
            if (afterClose && std::floor(rows->TFldValue(ptrf::Date).AsDate()) >= closeDay && IsTacClosesLot(tac))
                continue;
            // For foreign cash only rows in the currency's own symbol pass; trades paid in that
            // currency are added further down in another form.
            if (CCalc.CBIsForeignCash &&
                !SameText(Trim(rows->TFldValue(ptrf::Symbol).AsString()), CCalc.CBSecCurrency))
                continue;
            if (CCalc.CBAcctIDActive && !SameText(Trim(rows->TFldValue(ptrf::AcctID).AsString()), CCalc.CBAcctId))
                continue;
            if (tac == t.MMO) continue;
            auto tr = NewTrans(CCalc, rt::PTR);
            tr->DSRecToTranRec(*rows, 0);
            Append(std::move(tr));
        }
        rows->FsFirst();
    }

    if (!CCalc.CBIsForeignCash || !CCalc.CBForeignCashAcctg) return;
    // The currency's own rows say nothing of the trades paid in it: each becomes a purchase or sale
    // of the currency on its day.
    auto ptr =
        RecAs<TPTRrec>(CCalc.FsvOps.GetPTRRecsForDateRange(CCalc.CBAccount, "", ForeignCashTacs(), 0, closeDay, "*"));
    // Without rows to convert, the list built so far stands as it is.
    if (!ptr) return;
    // Trades the run's overlay already shows as currency moves are in the rows above.
    const TPTROverlay* overlay = CCalc.FsvOps.PTROverlaid(CCalc.CBAccount) ? CCalc.FsvOps.PTROverlay() : nullptr;
    for (ptr->FsFirst(); !ptr->EoforEmpty(); ptr->Next()) {
        if (Trim(ptr->TFldValue(ptrf::TransCurrency).AsString()).empty()) continue;
        // A trade that the overlay has already turned into a currency move would count twice if it
        // were converted again here.
        if (overlay && overlay->Moved(ptr->TFldValue(ptrf::Sequence).AsInt64())) continue;
        if (ptr->ForeignCashAmt(CCalc.CBSymbol, true).IsZero()) continue;
        auto tr = NewTrans(CCalc, rt::PTR);
        const Currency local = ptr->TFldValue(ptrf::LocalAmt).AsCurrency();
        // The flag lets ReliefForeignCash take this row even when it has the same date and time as
        // the close.
        tr->IsTmpFornCurTr = true;
        tr->Date = ptr->TFldValue(ptrf::Date).AsDate();
        tr->CostDate = tr->Date;
        tr->Symbol = CCalc.CBSymbol;
        tr->Quantity = local.ToDouble();
        // The sign of the local amount decides the direction. A local amount of -500 gives a sale
        // of 500 units, with quantity -500 and LocalAmt 500; an amount of zero also falls on the
        // sale side.
        tr->TAC = tr->Quantity > 0 ? t.BFC : t.SFC;
        tr->TradePrc = 1.0;
        tr->PriceFactor = 1.0;
        tr->Xrate = ptr->TFldValue(ptrf::XRate).AsDouble();
        tr->LocalAmt = -local;
        tr->Amount = ptr->TFldValue(ptrf::Amount).AsCurrency();
        tr->IsForeignCurrency = true;
        tr->ForeignOnlyTransaction = true;
        tr->IsCashOrMoneyFund = true;
        tr->IsForeignSecurity = false;
        tr->TransCurrency = CCalc.CBSymbol;
        // The new item goes before the first one that is not earlier, so currency moves precede
        // other rows of the same time. This keeps the date order on which the replay loops rely
        // when they stop early.
        const auto at = std::find_if(Items.begin(), Items.end(), [&](const auto& it) { return it->Date >= tr->Date; });
        Insert(static_cast<int>(at - Items.begin()), std::move(tr));
    }
}

int TCBTransList::IndexOf(const TTransRec* Tr) const {
    for (std::size_t i = 0; i < Items.size(); ++i)
        if (Items[i].get() == Tr) return static_cast<int>(i);
    return -1;
}

TTransRec* TCBTransList::Append(std::unique_ptr<TTransRec> Tr) {
    // The list owns its transactions through pointers, so the returned address stays good while
    // the list grows; lots and CloseTr depend on that.
    Items.push_back(std::move(Tr));
    return Items.back().get();
}

TTransRec* TCBTransList::Insert(int Index, std::unique_ptr<TTransRec> Tr) {
    // A place below 0 becomes the front and one past the end becomes an append, so a caller need
    // not check the range.
    const int at = std::clamp(Index, 0, Count());
    return Items.insert(Items.begin() + at, std::move(Tr))->get();
}

void TCBTransList::Remove(const TTransRec* Tr) {
    const int i = IndexOf(Tr);
    // Erasing destroys the transaction. Any lot or pointer that still refers to it must be dropped
    // first; a transaction that is not in the list is ignored.
    if (i >= 0) Items.erase(Items.begin() + i);
}

// ---- the open-lot list

TOpenLotList::TOpenLotList(TEngineCostCalcs& iCCalc, bool iAvgOn)
    : RecType(iCCalc.TrRecType), AvgOn(iAvgOn), CCalc(&iCCalc), CreatedAvgOn_(iAvgOn) {
    // The options are made first because the transaction list takes them as an argument.
    CBOptions = std::make_unique<TCBOptionsList>(iCCalc.FsvOps, iCCalc.CBSymbol, iCCalc.CBWashRuleEnabled);
    CBTransList = std::make_unique<TCBTransList>(iCCalc, *CBOptions);
}

TOpenLotList::TOpenLotList(TEngineCostCalcs& iCCalc, bool iAvgOn, std::unique_ptr<TCBTransList> Trans)
    : RecType(iCCalc.TrRecType), AvgOn(iAvgOn), CCalc(&iCCalc), CreatedAvgOn_(iAvgOn) {
    // Passing false for the wash rule gives an empty option list without a query. The caller hands
    // over its own transactions, and a null pointer yields an empty list.
    CBOptions = std::make_unique<TCBOptionsList>(iCCalc.FsvOps, iCCalc.CBSymbol, false);
    CBTransList = Trans ? std::move(Trans) : std::make_unique<TCBTransList>();
}

TOpenLotList::~TOpenLotList() {
    // The lots point into the transaction list; drop them first.
    Clear();
}

void TOpenLotList::SetCloseTrnsRec(std::int64_t CloseSeqNum) {
    // The old pointer is cleared first, so every early return below leaves no close set.
    CloseTr = nullptr;
    if (CCalc->PPORec) {
        // A position is added only to a list that already has transactions, which is also what
        // makes reading the first item below valid.
        if (CBTransList->Count() == 0) return;
        auto tr = NewTrans(*CCalc, RecType);
        tr->PosRecToTranRec(CCalc->PPORec);
        // A position dated before the first transaction goes to the front, any other to the end.
        // CloseTr points to the item inside the list and does not own it.
        CloseTr = (*CBTransList)[0].Date > tr->Date ? CBTransList->Insert(0, std::move(tr))
                                                      : CBTransList->Append(std::move(tr));
        return;
    }
    if (!CCalc->CloseTrRec || !CCalc->CloseTrRec->IsOnRecord()) return;
    auto tr = NewTrans(*CCalc, RecType);
    tr->DSRecToTranRec(*CCalc->CloseTrRec, CloseSeqNum);
    CloseTr = CBTransList->Append(std::move(tr));
}

TOpenLot* TOpenLotList::AddToList(TTransRec& Tr) {
    // Lots stay in date order (the relief takes them by place alone), so the usual case, a lot not
    // earlier than the last one, is an append.
    std::size_t at = Lots.size();
    // With averaging, the place depends on the date of the opening transaction; otherwise it
    // depends on the cost date, which for received shares may be much earlier than the
    // transaction. Both searches look for a strictly later lot, so lots of equal date keep the
    // order in which they were added.
    if (AvgOn) {
        const auto after = [&](const std::unique_ptr<TOpenLot>& lot) {
            return std::floor(lot->OpenTrRec ? lot->OpenTrRec->Date : lot->Date) > Tr.Date;
        };
        if (!Lots.empty() && after(Lots.back()))
            at = static_cast<std::size_t>(std::find_if(Lots.begin(), Lots.end(), after) - Lots.begin());
    } else {
        const auto after = [&](const std::unique_ptr<TOpenLot>& lot) { return lot->Date > Tr.CostDate; };
        if (!Lots.empty() && after(Lots.back()))
            at = static_cast<std::size_t>(std::find_if(Lots.begin(), Lots.end(), after) - Lots.begin());
        // Two neighbouring lots with the same cost day set ForceCB, since the date alone does not
        // tell them apart.
        if (at > 0 && std::floor(Lots[at - 1]->Date) == std::floor(Tr.CostDate)) ForceCB = true;
    }
    auto lot = std::make_unique<TOpenLot>();
    lot->Date = Tr.CostDate;
    lot->RemQty = Tr.Quantity;
    lot->OPTAC = Tr.TAC;
    lot->OPLot = Tr.Lot;
    // A missing or negative rate counts as 1, so that later conversions neither divide by zero nor
    // change sign.
    lot->OpXRate = Tr.Xrate > 0 ? Tr.Xrate : 1.0;
    lot->OpTr_AuxBase = Tr.GetBaseCurrAuxAmt();
    lot->OpTr_Amount = Tr.Amount;
    lot->OpTr_Quantity = Tr.Quantity;
    lot->OpTr_Commission = Tr.GetBaseCurrCommis();
    lot->OpTr_AccruedInt = Tr.GetBaseCurrAccrued();
    lot->OpTr_IsShort = Tr.IsShort;
    lot->OpTr_WashSaleId = Tr.WashSaleId;
    lot->OpTr_Description = Tr.Description;
    // The lot only borrows the transaction, which must outlive it; the destructor and
    // ReliefForeignCash both take care of that.
    lot->OpenTrRec = &Tr;
    if (RecType == rt::PTR && Tr.TAC == LotTacCodes().RCV && PastClose) ForceCB = true;
    return Lots.insert(Lots.begin() + static_cast<std::ptrdiff_t>(at), std::move(lot))->get();
}

void TOpenLotList::CalcTaxBaseForTrn(TTransRec* CurCloseRec, Currency& NetOpenCost, Currency& NetLocCost,
                                     bool ForTaxLots) {
    // Both results are zeroed before any check, so a null close or an empty transaction list gives
    // a cost of zero.
    NetOpenCost = Currency();
    NetLocCost = Currency();
    if (CurCloseRec && CBTransList->Count() > 0) {
        TTransRec& close = *CurCloseRec;
        CloseTr = CurCloseRec;
        // The side is settled before the relief starts, because the relief paths compare IsShort
        // of the close with that of the other transactions.
        if (IsTacShortOrBorrow(close.TAC)) close.IsShort = true;
        CBtmpRec = CurCloseRec;
        // The order of the tests matters: cash and domestic money funds never need the replay, and
        // the foreign cash path takes PTR rows only. Foreign currency in any other record type
        // goes through the replay.
        if (SameText(CCalc->CBSymbol, kCashSymbol) || (CCalc->CBisMMFsymb && !CCalc->CBIsForeignCash)) {
            ReliefCashOrMoneyFund(close, NetOpenCost, NetLocCost);
        } else if (RecType == rt::PTR && CCalc->CBIsForeignCash) {
            if (cDebugLevel > 0) DebugTrace(" CalcTaxBaseForTrn ");
            ReliefForeignCash(close, NetOpenCost, NetLocCost, ForTaxLots);
        } else {
            ReliefReplay(close, NetOpenCost, NetLocCost, ForTaxLots);
        }
    }
    PrevCloseRec = nullptr;
    if (cDebugLevel > 0) DebugTrace(" CalcTaxBaseForTrn Done ");
}

void TOpenLotList::ReliefCashOrMoneyFund(TTransRec& Close, Currency& NetOpenCost, Currency& NetLocCost) {
    // One unit of currency per share.
    Clear();
    auto lot = std::make_unique<TOpenLot>();
    // A close of -500 units gives one lot of 500 units with a cost of 500, so relief at face value
    // leaves no gain. The transactions in the list are not used.
    lot->RemCost = Currency::FromDouble(-Close.Quantity);
    lot->RemQty = -Close.Quantity;
    lot->LotQty = lot->RemQty;
    lot->OpTr_Amount = lot->RemCost;
    lot->LotCost = lot->RemCost;
    lot->OpTr_Quantity = lot->RemQty;
    lot->Date = Close.Date;
    NetOpenCost = lot->RemCost;
    NetLocCost = lot->RemCost;
    push_back(std::move(lot));
}

void TOpenLotList::ReliefForeignCash(TTransRec& Close, Currency& NetOpenCost, Currency& NetLocCost, bool ForTaxLots) {
    const LotTacs& t = LotTacCodes();
    // The whole holding of the currency is pooled into one lot over a transaction of this call only;
    // it never joins the transaction list.
    Clear();
    auto pool = NewTrans(*CCalc, RecType);
    pool->Symbol = Close.Symbol;
    double qty = 0;
    Currency cost;
    for (const auto& item : CBTransList->Items) {
        const TTransRec& tr = *item;
        // The walk ends at the first later row or at the close itself, so it counts on the list
        // being in date order.
        if (tr.Date > Close.Date || SameTrans(tr, Close)) break;
        // Of the close's own date and time: the rows of other trades on its side.
        const bool taken = tr.Date < Close.Date || tr.IsTmpFornCurTr ||
                           (tr.FornCurTrdId != Close.FornCurTrdId && tr.IsShort == Close.IsShort);
        if (!taken) continue;
        // Two kinds of row feed the pool: simple cash transactions in a foreign security, and
        // moves of the currency itself on the same side as the close.
        const bool counts = (tr.IsForeignSecurity && !tr.IsForeignCurrency && IsTacSimpleCash(tr.TAC)) ||
                            (tr.IsForeignCurrency && SameText(tr.Symbol, Close.Symbol) && tr.IsShort == Close.IsShort);
        if (!counts) continue;
        if (SameText(tr.Symbol, Close.Symbol)) {
            CumPositionSharesAndCost(cost, qty, tr.Quantity, tr.Xrate);
        } else if (SameText(tr.TransCurrency, CCalc->CBSecCurrency)) {
            // A delivery enters with the sign of its local amount reversed; all other codes keep
            // theirs.
            const double local = tr.TAC == t.DLV ? -tr.LocalAmt.ToDouble() : tr.LocalAmt.ToDouble();
            CumPositionSharesAndCost(cost, qty, local, tr.Xrate);
        }
        // The pool ends up with the date of the last row that counted, which then becomes the date
        // of its single lot.
        pool->Date = tr.Date;
    }
    // Lot 0 means no choice was made and is averaged here like the two average methods.
    AvgOn = Close.Lot == 0 || Close.Lot == kLotBAverage || Close.Lot == kLotAverage;
    pool->Quantity = qty;
    pool->TAC = qty >= 0 ? t.BFC : t.SFC;
    pool->Lot = AvgOn ? kLotAverage : Close.Lot;
    pool->TradePrc = 1.0;
    // The rate is the average over the pool: a cost of 1100 for 1000 units gives 1.1. For a
    // holding of practically nothing it is set to 1 to avoid the division.
    pool->Xrate = std::fabs(qty) > 0.0001 ? cost.ToDouble() / qty : 1.0;
    pool->CostDate = pool->Date;

    TOpenLot* lot = AddToList(*pool);
    // AddToList fills the lot from the pool transaction, which holds no cost; the accumulated cost
    // is therefore set afterwards.
    lot->RemCost = cost;
    lot->RemQty = qty;
    lot->Date = pool->Date;
    // The pool dies with this call while its lot stays in the list. The guard is declared after
    // the pool and so runs before it is destroyed, also on an exception, yet late enough for
    // CalcNetOpenCost to read the transaction.
    struct Detach {
        TOpenLot* lot;
        ~Detach() { lot->OpenTrRec = nullptr; }
    } detach{lot};
    NetOpenCost = CalcNetOpenCost(NetLocCost, ForTaxLots);
}

void TOpenLotList::ReliefReplay(TTransRec& Close, Currency& NetOpenCost, Currency& NetLocCost, bool ForTaxLots) {
    const LotTacs& t = LotTacCodes();
    // Everything a previous replay left behind is reset, so the same object can work out one close
    // after another.
    Clear();
    CBSplitOn = false;
    CBposition = 0;
    CBpreSplitPosit = 0;
    CBSplitQty = 0;
    LastSplitDate_ = 0;
    CBtmpRec = CBTransList->Count() > 0 ? &(*CBTransList)[0] : nullptr;
    ForceCB = false;
    PastClose = false;

    // Averaging comes from the setting at creation or from the lot method of the close. The test
    // two lines down then lets LIFO, FIFO or a positive lot number override both.
    AvgOn = CreatedAvgOn_ || Close.Lot == kLotAverage || Close.Lot == kLotBAverage;
    LifoOn = Close.Lot == kLotLifo;
    if (Close.Lot == kLotLifo || Close.Lot == kLotFifo || Close.Lot > 0) AvgOn = false;

    const bool closeIsShortCode = IsTacShortOrBorrow(Close.TAC);
    // The list may grow while it is replayed (wash carry-forwards): walk it by index.
    for (int i = 0; i < CBTransList->Count(); ++i) {
        TTransRec& tr = (*CBTransList)[i];
        const double d = Close.Date - tr.Date;
        // Earlier rows always pass, later ones up to 30 days after the close. For a close on 10
        // May, a row of 5 June is still looked at, while one of 15 June ends the replay.
        if (!(d > 0 || std::fabs(d) <= kLookAheadDays)) break;
        CBtmpRec = &tr;

        // The close keeps its time of day, the other transactions were cut to the whole day.
        const bool pastHere = SameTrans(tr, Close) || tr.Date > Close.Date ||
                              (tr.Date == Close.Date && tr.OrigSeqNum > Close.OrigSeqNum);
        // Once set, the flag holds for the rest of the walk. The close sets it on itself, which
        // keeps a sale from becoming one of its own lots. A receipt whose cost date lies after the
        // close does not raise it.
        if (pastHere && !(tr.TAC == t.RCV && tr.CostDate > Close.Date)) PastClose = true;

        if (!SameText(tr.Symbol, Close.Symbol) || tr.TAC == t.MMO) continue;
        bool sameSide = tr.TAC != t.CMX && Close.TAC != t.CMX;
        // A close that is a receipt takes rows of both sides. For others, both codes must be of
        // the same side, or both rows must be marked short.
        if (sameSide && Close.TAC != t.RCV)
            sameSide = IsTacShortOrBorrow(tr.TAC) == closeIsShortCode || (tr.IsShort && Close.IsShort);
        if (!(RecType == rt::PFT || sameSide || Close.IsForeignCurrency || tr.TAC == t.WCF)) continue;
        // Past the close only receipts, accretion, amortisation and WCF rows still matter, and
        // after a delivery not even those.
        if (PastClose && (Close.TAC == t.DLV || !(tr.TAC == t.RCV || tr.TAC == t.ACR || tr.TAC == t.AMT ||
                                                   tr.TAC == t.WCF)))
            continue;

        // The position counts every row that got this far, including those whose lot method does
        // not match, as a split applies to the whole holding.
        CBposition += tr.Quantity;
        const bool isSplit = IsTacSplit(tr.TAC);
        const bool adjusts = IsTacAdjustsCostBasis(tr.TAC);
        const bool matched = LotMethodsCompatible(tr.Lot, Close.Lot) || tr.TAC == t.WCF || isSplit ||
                             (adjusts && tr.Lot == 0) || (AvgOn && tr.Lot == 0) ||
                             (ForTaxLots && (tr.Lot == 0 || Close.Lot == 0));
        const bool zeroQtyOpen = tr.Quantity == 0 && IsTacOpensLot(tr.TAC);
        const bool zeroQtyClose = tr.Quantity == 0 && (tr.TAC == t.DLV || tr.TAC == t.CIL);
        // Splits do not become lots; they change the lots already there. A row without quantity is
        // kept only if it adjusts cost, opens a lot, or is a DLV or CIL.
        if (matched && tr.Date > 0 && tr.TAC != t.CMX && tr.Lot > kLotReversal && !isSplit &&
            (tr.Quantity != 0 || adjusts || zeroQtyOpen || zeroQtyClose)) {
            TOpenLot* lot = AddToList(tr);
            Currency loc;
            const Currency cost = tr.GetTranCost(loc);
            // An adjustment must not add shares or cost of its own to the relief, so the quantity
            // set by AddToList is cleared and the amount is kept in AdjCostAmt alone.
            if (adjusts || zeroQtyOpen) {
                lot->RemCost = Currency();
                lot->LotCost = Currency();
                lot->RemQty = 0;
                lot->LotQty = 0;
                lot->AdjCostAmt = cost;
            } else {
                lot->RemCost = cost;
                if (tr.TAC == t.RCR) lot->AdjCostAmt = -cost;
                else if (tr.TAC == t.DLV) lot->AdjCostAmt = cost;
            }
        }

        if (isSplit) {
            const TDateTime day = std::floor(tr.Date);
            if (!CBSplitOn && day != LastSplitDate_) {
                CBSplitOn = true;
                CBSplitQty = tr.Quantity;
                // The position already includes the split shares, so they are taken off again.
                // With 100 shares and a split row of 100, the position is 200 and the holding
                // before the split 100.
                CBpreSplitPosit = CBposition - CBSplitQty;
                LastSplitDate_ = day;
            } else {
                CBSplitQty += tr.Quantity;
                if (day == LastSplitDate_) CBSplitOn = true;
            }
        }
        if (CBSplitOn) {
            ApplySplit(tr.Date);
            CBSplitOn = false;
        }
    }

    NetOpenCost = CalcNetOpenCost(NetLocCost, ForTaxLots);

    // Proceeds of 800 against a cost of 1000 give -200, and only such a loss can lead to a wash
    // sale. A gain clears the wash sale id of the close, while a result of exactly zero leaves it
    // alone.
    const Currency gain = Close.Amount - NetOpenCost;
    if (RecType == rt::PTR && CCalc->WashRuleOn() && Close.Lot != kLotAny && Close.TradePrc > 0 && gain < Currency())
        CalcWashSaleAdjustments(Close, NetOpenCost, NetLocCost, CBposition);
    else if (gain > Currency())
        Close.WashSaleId = 0;
}

void TOpenLotList::ApplySplit(TDateTime Date) {
    const double sum = CBpreSplitPosit + CBSplitQty;
    // A holding of 100 with 100 split shares gives 200 / 100 = 2. Where the holding before the
    // split is practically zero, or nothing would remain, the factor is 1 and the lots stay as
    // they are.
    const double f = std::fabs(CBpreSplitPosit) > 0.000001 && sum != 0 ? sum / CBpreSplitPosit : 1.0;
    if (f == 1.0) return;
    for (auto& lot : Lots) {
        // A lot dated after the split already counts in new shares.
        if (lot->Date > Date) continue;
        // Only the quantity changes, not the cost: 100 shares costing 1000 become 200 shares still
        // costing 1000. SplFactor gathers the product over several splits.
        lot->RemQty *= f;
        lot->SplFactor *= f;
    }
}

// ---- short lots for reports

namespace {

// A lot of a report's short side from the current row, taking at most Open shares of it.
std::unique_ptr<TOpenLot> ShortSideLot(TPTRrec& row, double Qty, double Open) {
    // With a row of -100 shares and 60 still open, the factor is 0.6 and the lot gets -60. A row
    // that fits entirely is taken with factor 1.
    const double f = std::fabs(Qty) > Open && std::fabs(Qty) > 0.00001 ? Open / std::fabs(Qty) : 1.0;
    auto lot = std::make_unique<TOpenLot>();
    lot->Date = std::floor(row.TFldValue(ptrf::Date).AsDate());
    lot->RemQty = Qty * f;
    lot->LotQty = lot->RemQty;
    const Currency amount = row.TFldValue(ptrf::Amount).AsCurrency();
    // The cost takes the sign of the quantity, whatever the sign of the stored amount. An amount
    // of 500 at a factor of 0.6 gives -300 for a sale.
    lot->RemCost = amount.Abs() * (f * Sign(lot->LotQty));
    lot->LotCost = lot->RemCost;
    lot->OPTAC = row.TacVal(ptrf::TAC);
    lot->OpTr_AuxBase = row.GetBaseCurrAuxAmt();
    lot->OpTr_Amount = amount;
    // The fields of the opening transaction keep the figures of the whole row; only the remaining
    // and lot values are scaled.
    lot->OpTr_Quantity = Qty;
    lot->OpTr_Commission = row.TFldValue(ptrf::Commission).AsCurrency();
    lot->OpTr_AccruedInt = row.TFldValue(ptrf::AccruedInt).AsCurrency();
    lot->OpTr_Description = row.TFldValue(ptrf::Description).AsString();
    lot->OpTr_IsShort = true;
    return lot;
}

}  // namespace

void TOpenLotList::AddShortPositionsToList(TADOrec& PPOrec) {
    // A short position of -150 leaves 150 shares to explain. Long and flat positions give zero or
    // less and add nothing.
    double open = -PPOrec.TFldValue(ppof::Position).AsDouble();
    if (open <= 0) return;
    static const TacSet sales = TacSetFromCommaText("SLL,DLV,SLS,SFC,WFC");
    // The latest sale on or before the day after the position fixes the end; the sales before it are
    // read from the last back until the short position is covered.
    auto ptr = RecAs<TPTRrec>(CCalc->FsvOps.GetPTRRecsForDateRange(
        PPOrec.TFldValue(ppof::ClientAccountNumber).AsString(), PPOrec.TFldValue(ppof::Symbol).AsString(), sales, 0,
        std::floor(PPOrec.TFldValue(ppof::Date).AsDate()) + 1, "*"));
    // An empty result has to be caught here, before the cursor is sent to the last row.
    if (!ptr || ptr->EoforEmpty()) return;
    for (ptr->FsLast(); open > 0 && !ptr->Bof() && ptr->IsOnRecord(); ptr->Prior()) {
        const double q = ptr->TFldValue(ptrf::Quantity).AsDouble();
        if (q >= 0) continue;
        push_back(ShortSideLot(*ptr, q, open));
        // The quantity is negative, so adding it lowers what is open. From 150, a sale of 100
        // leaves 50; the next of 80 is cut to 50 in its lot and brings the count to -30, which
        // ends the loop.
        open += q;
    }
}

void TOpenLotList::AddShortTransToList(TADOrec& PTRrec, TDateTime RptEndDate) {
    // Only a sale has shares to cover; a row with a positive or zero quantity returns at once.
    double open = -PTRrec.TFldValue(ptrf::Quantity).AsDouble();
    if (open <= 0) return;
    static const TacSet covers = TacSetFromCommaText("BUY,RCV,BYC,BOP,BFC,DFC");
    // The purchases after the short sale up to the report's end, from the first on, until it is covered.
    auto ptr = RecAs<TPTRrec>(CCalc->FsvOps.GetPTRRecsForDateRange(
        PTRrec.TFldValue(ptrf::ClientAccountNumber).AsString(), PTRrec.TFldValue(ptrf::Symbol).AsString(), covers,
        std::floor(PTRrec.TFldValue(ptrf::Date).AsDate()), RptEndDate, "*"));
    if (!ptr) return;
    // The first purchases cover first, the reverse of the walk over positions above. With 100
    // open, a purchase of 60 leaves 40, and one of 80 then enters with factor 0.5 as a lot of 40.
    for (ptr->FsFirst(); open > 0 && !ptr->EoforEmpty(); ptr->Next()) {
        const double q = ptr->TFldValue(ptrf::Quantity).AsDouble();
        // Rows without a positive quantity cover nothing and would raise the open count if they
        // were subtracted.
        if (q <= 0) continue;
        push_back(ShortSideLot(*ptr, q, open));
        open -= q;
    }
}

}  // namespace qv
