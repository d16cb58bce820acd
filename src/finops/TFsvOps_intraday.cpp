// The intraday run: the listed accounts are valued at the prices of the moment. Each account keeps an
// intraday valuation row of the market day and that day's position rows in the facade's working
// object; the symbol prices come from RefreshSymbPriceList, the valuation and position arithmetic
// from the record classes (RecordOps()).
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "finops/FsvIntraDay.h"
#include "finops/PFXcalcsIntf.h"
#include "finops/RecordOps.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/QVUtils_period.h"
#include "foundation/fs_Fins_calendar.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_PPOfields.h"
#include "schema/fsv_PVLfields.h"

namespace qv {

namespace {

// The valuation summing reads "intraday" in this name: today's row becomes a valuation-only row.
constexpr std::string_view kIdaCallingName = "SetIntraDayPricesForAccts";
constexpr double kIdaMinGainPrice = 0.001;
// Account control bits the run writes, and the valuation's stale-price bit they copy.
constexpr int kIdaAdtBitValuationOnly = 9;
constexpr int kIdaAdtBitMissingPrices = 11;
constexpr int kIdaAdtBitStalePrices = 12;
constexpr int kIdaPvlBitStalePrices = 5;

// The last business day of the date's week: the business day on or before its Sunday.
bool IdaIsWeeksLastBusinessDay(TDateTime day) { return PrevBusinessDay(day + 7 - DayOfTheWeek(day)) == day; }

// The accounts priced intraday: the switch on, active, and not closed before the market day.
bool IdaIsPricedIntraday(TFsvOps& ops, const std::string& acct, TDateTime marketDate) {
    const auto adt =
        ops.GetADTrec(acct, "ADT_ClientAccountNumber,ADT_IntraDayActive,ADT_AccountInActive,ADT_DateClosed");
    if (!adt || !adt->IsOnRecord()) return false;
    if (!adt->TFldValue(adtf::IntraDayActive).AsBoolean() || adt->TFldValue(adtf::AccountInActive).AsBoolean())
        return false;
    const TDateTime closed = adt->TFldValue(adtf::DateClosed).AsDate();
    return !(closed > 0 && DateOf(closed) < marketDate);
}

// The valuation row of the day, or nullptr when the account has none.
std::unique_ptr<TADOrec> IdaDayValuation(TFsvOps& ops, const std::string& acct, TDateTime day) {
    auto pvl = ops.GetPVLrecsForDateRange(acct, day, day, "*");
    return pvl && pvl->IsOnRecord() ? std::move(pvl) : nullptr;
}

// Writes the intraday prices into one account's positions and sums its valuation from them; the
// account row then takes the valuation's intraday figures. RunLatestDT stands for an account none
// of whose positions took a price.
void IdaPriceAccount(TFsvOps& ops, const std::string& acct, TADTIntraDayObj& entry, const TQVStrObjList& prices,
                     TDateTime IntraDayDT, TDateTime RunLatestDT) {
    TDateTime latestDT = 0;
    Currency gain;
    if (TADOrec* ppo = entry.IntraDayPPOrecs.get()) {
        const bool hasPriorPrice = ppo->TFindField(ppof::PriorPrice);
        for (ppo->FsFirst(); !ppo->EoforEmpty(); ppo->Next()) {
            const int at = prices.IndexOf(Trim(ppo->TFldValue(ppof::Symbol).AsString()));
            const auto* price = at >= 0 ? prices.ObjectAs<TIntraDayPriceObj>(at) : nullptr;
            if (!price) continue;
            latestDT = std::max(latestDT, price->PriceDT);
            ppo->FsEdit();
            if (price->IntraDayPrice > 0) {
                ppo->SeTFld(ppof::MktPrice, Variant(price->IntraDayPrice));
                ppo->SeTFld(ppof::StalePriceDays, Variant(0));
            } else {
                ppo->SeTFld(ppof::MktPrice, Variant::Null());
            }
            if (hasPriorPrice) ppo->SeTFld(ppof::PriorPrice, Variant(price->PriorClose));
            ppo->SeTFld(ppof::PriceSource, Variant(price->DataSrc));
            ppo->FsPost();
            RecordOps()->RecalcPPOFldvalues(*ppo);
            if (price->PriorClose > 0 && price->IntraDayPrice > kIdaMinGainPrice) {
                const Currency value = ppo->TFldValue(ppof::Value).AsCurrency();
                gain += value - Currency::FromDouble(price->PriorClose / price->IntraDayPrice * value.ToDouble());
            }
        }
    }
    if (latestDT == 0) latestDT = RunLatestDT;

    std::unique_ptr<TADOrec>& pvl = entry.IntraDayPVLrec;
    if (!pvl) pvl = ops.GetIntraDayPVLrecs(acct);
    if (!pvl || !pvl->IsOnRecord()) {
        // Nothing to sum into: the positions keep their prices, the account row its figures.
        if (entry.IntraDayPPOrecs) entry.IntraDayPPOrecs->UpdateBatch();
        pvl.reset();
        return;
    }
    RecordOps()->SumPVLrecFromPPOrecs(*pvl, entry.IntraDayPPOrecs.get(), kIdaCallingName, false);
    if (entry.IntraDayPPOrecs) entry.IntraDayPPOrecs->UpdateBatch();
    if (pvl->TFindField(pvlf::IntraDayGain)) pvl->SeTFld(pvlf::IntraDayGain, Variant(gain.ToDouble()));

    if (auto adt = ops.GetADTrec(acct, "*"); adt && adt->IsOnRecord()) {
        adt->FsEdit();
        adt->SeTFld(adtf::IntraDayDate, Variant::FromDate(latestDT));
        adt->SeTFld(adtf::IntraDayValue, Variant(pvl->TFldValue(pvlf::Value).AsCurrency()));
        if (DateOf(latestDT) == DateOf(IntraDayDT)) adt->SeTFld(adtf::IntraDayGain, Variant(gain));
        adt->SetCtrlBit(kIdaAdtBitValuationOnly, pvl->TFldValue(pvlf::ValuationOnly).AsBoolean());
        adt->SetCtrlBit(kIdaAdtBitMissingPrices, pvl->TFldValue(pvlf::MissingPrices).AsBoolean());
        adt->SetCtrlBit(kIdaAdtBitStalePrices, pvl->GetCtrlBit(kIdaPvlBitStalePrices));
        adt->FsPost();
        adt->UpdateBatch();
    }
    pvl->UpdateBatch();
    pvl.reset();
}

}  // namespace

TADTIntraDayObj::TADTIntraDayObj() = default;
TADTIntraDayObj::~TADTIntraDayObj() = default;

TFsvIntraDayObj::TFsvIntraDayObj(TDateTime iDate) : IntraDayDate(iDate) {
    for (TQVStrObjList* list : {&AcctStrObjList, &SymbPriceList}) {
        list->SetSorted(true);
        list->SetDuplicates(dupIgnore);
        list->SetOwnsObjects(true);
    }
}

bool TFsvOps::SetIntraDayPricesForAccts(const StringList& AcctList, bool ServerJob, TDateTime IntraDayDateTime) {
    StringList accounts(AcctList);
    return SetIntraDayPricesForAccts(accounts, IntraDayDateTime, ServerJob) == 1;
}

std::uint8_t TFsvOps::SetIntraDayPricesForAccts(StringList& AcctsNumList, TDateTime IntraDayDT, bool) {
    IntraDayDownloadScript = GetIntraDayDLService();
    if (!DownloadsActive || IntraDayDownloadScript.empty() || AcctsNumList.IsEmpty()) return 1;
    // A request without its moment would value the accounts on a day of 1899.
    if (IntraDayDT <= 2) {
        Progress("SetIntraDayPricesForAccts needs the intraday date and time; no account was priced. "
                 "Send the moment to price as a date-time number.");
        return 1;
    }

    const TDateTime marketDate = PrevBusinessDay(IntraDayDT);
    const TDateTime priorMarketDate = PrevBusinessDay(marketDate - 1);
    if (!FsvIntraDayObj || FsvIntraDayObj->IntraDayDate != marketDate)
        FsvIntraDayObj = std::make_unique<TFsvIntraDayObj>(marketDate);
    TFsvIntraDayObj& work = *FsvIntraDayObj;

    Progress("Doing SetIntraDayPricesForAccts for relevant market date=" + FormatUserDate(marketDate));
    if (const auto first = GetADTrec(AcctsNumList[0], "*"); first && !first->TFindField(adtf::IntraDayDate)) {
        Progress("Field ADT_IntraDayDate missing..pls run Velmark \"DB fixup\"");
        return 0;
    }

    for (int i = AcctsNumList.Count() - 1; i >= 0; --i)
        if (!IdaIsPricedIntraday(*this, AcctsNumList[i], marketDate)) AcctsNumList.Delete(i);

    const TDateTime day = DateOf(IntraDayDT);
    const bool beforeClose = TimeOf(IntraDayDT) < StrToTimeColon(kMarketCloseTimeText);
    for (int i = 0; i < AcctsNumList.Count(); ++i) {
        const std::string acct = AcctsNumList[i];
        int at = work.AcctStrObjList.IndexOf(acct);
        if (at < 0) {
            std::unique_ptr<TADTIntraDayObj> built = BuildADTIntraDayObj(acct, marketDate);
            at = work.AcctStrObjList.AddObject(acct, built.get());
            built.release();
        }
        TADTIntraDayObj& entry = *work.AcctStrObjList.ObjectAs<TADTIntraDayObj>(at);

        if (!entry.IntraDayPVLrec) {
            entry.IntraDayPVLrec = IdaDayValuation(*this, acct, day);
            if (TADOrec* pvl = entry.IntraDayPVLrec.get()) {
                pvl->FsEdit();
                pvl->SeTFld(pvlf::Date, Variant::FromDate(day));
                pvl->SeTFld(pvlf::ValuationOnly, Variant(beforeClose));
                pvl->FsPost();
                pvl->UpdateBatch();
            }
        }
        if (entry.IntraDayPVLrec && entry.IntraDayPVLrec->TFldValue(pvlf::Perturbed).AsBoolean()) {
            Progress("RecalcPVLrecsForAcctFromDate Includes transactions just prior to  " + FormatUserDate(day));
            PFXcalcs()->RecalcPVLrecsForAcctFromDate(acct, day, true, TDnloadType::DnloadIfNeeded, false, true);
            // The engine has rebuilt the day's rows; summing into the copy read before would write
            // over its work.
            entry.IntraDayPVLrec = IdaDayValuation(*this, acct, day);
        }

        entry.IntraDayPPOrecs = GetPPOrecsForDateAndSymbol(acct, "*", day, "*");
        if (TADOrec* ppo = entry.IntraDayPPOrecs.get()) {
            for (ppo->FsFirst(); !ppo->EoforEmpty(); ppo->Next()) {
                const std::string symbol = Trim(ppo->TFldValue(ppof::Symbol).AsString());
                if (!IsIntraDayCashSymbol(symbol)) work.SymbPriceList.Add(symbol);
            }
        }
    }

    TDateTime latestDT = 0;
    if (RefreshSymbPriceList(work, latestDT, priorMarketDate, marketDate)) {
        for (int i = 0; i < work.AcctStrObjList.Count(); ++i) {
            const std::string acct = work.AcctStrObjList[i];
            TADTIntraDayObj& entry = *work.AcctStrObjList.ObjectAs<TADTIntraDayObj>(i);
            Progress("Updating " + acct + " for intraday prices. " + FormatDateTime("HH:mm:ss", TheClock().Now()));
            // One account's positions, valuation and account row are written together or not at all.
            try {
                Atomically([&] { IdaPriceAccount(*this, acct, entry, work.SymbPriceList, IntraDayDT, latestDT); });
            } catch (...) {
                // The rows held may say written what was undone; the next run reads them afresh.
                entry.IntraDayPVLrec.reset();
                entry.IntraDayPPOrecs.reset();
                throw;
            }
        }
    }
    Progress("SetIntraDayPricesForAccts done.");
    return 0;
}

std::unique_ptr<TADTIntraDayObj> TFsvOps::BuildADTIntraDayObj(std::string_view AcctNum, TDateTime MarketDate) {
    const std::string acct(AcctNum);
    // Deleting a row's positions and then failing on the row itself would leave a valuation without
    // positions: the account's changes go in together.
    Atomically([&] {
        if (auto earlier = GetIntraDayPVLrecs(acct); earlier && earlier->IsOnRecord()) {
            earlier->SetSort("PVL_Date ASC");
            std::vector<Bookmark> before;
            for (earlier->FsFirst(); !earlier->EoforEmpty(); earlier->Next()) {
                if (DateOf(earlier->TFldValue(pvlf::Date).AsDate()) >= MarketDate) break;
                before.push_back(earlier->GetBookmark());
            }
            for (const Bookmark& row : before) {
                earlier->GotoBookmark(row);
                const TDateTime date = DateOf(earlier->TFldValue(pvlf::Date).AsDate());
                // Month ends and week ends are the valuations reports look back to.
                if (IsMonthEnd(date) || IdaIsWeeksLastBusinessDay(date))
                    earlier->SeTFld(pvlf::ValuationOnly, Variant(false));
                else
                    RecordOps()->DeleteWithDependents(*earlier);
            }
            earlier->UpdateBatch();
        }

        auto market = GetPVLrecsForDateRange(acct, MarketDate, MarketDate, "*");
        if (!market) return;
        if (market->IsOnRecord()) {
            market->SeTFld(pvlf::ValuationOnly, Variant(true));
        } else {
            Progress("Intraday PVLrec not found on " + FormatUserDate(MarketDate) + " for " + acct);
            market->FsAppend();
            market->SeTFld(pvlf::ClientAccountNumber, Variant(acct));
            market->SeTFld(pvlf::Date, Variant::FromDate(MarketDate));
            market->SeTFld(pvlf::ValuationOnly, Variant(true));
            market->SeTFld(pvlf::Perturbed, Variant(true));
            market->Post();
        }
        market->UpdateBatch();
    });
    return std::make_unique<TADTIntraDayObj>();
}

}  // namespace qv
