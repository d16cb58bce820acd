/*
 * Recalculates stored records after changes: it computes chosen fields of selected rows, carries
 * changed transactions, valuations and fund rows into the portfolios, and fills in missing
 * security descriptions. The arithmetic is left to the calculators reached through ops_; the code
 * here picks the rows, the accounts and the order. InitializeCalcRecs reads PortfolioUpdateMethod,
 * which decides whether transaction changes are applied in ProcessAfterDBupdates or wait for
 * ProcessOnClientViewOutOfFocus. ComputeFields ends in ProcessAfterDBupdates with the accounts it
 * gathered.
 */
#include "engine/fsv_CalcRecs.h"

#include <chrono>
#include <exception>
#include <utility>

#include "finops/FAcalcsIntf.h"
#include "finops/FsvOpsWhere.h"
#include "finops/PFXcalcsIntf.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "foundation/QVPaths.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "platform/inifile/IniFile.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_PVLrec.h"
#include "records/fsv_RecClasses.h"
#include "records/fsv_SLXcalcs.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabView.h"
#include "schema/fsv_PFTfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_PVLfields.h"
#include "schema/fsv_SLFfields.h"
#include "schema/io_ClBk.h"

namespace qv {

namespace calcrecs_detail {

// Trimming comes before the cut, so leading blanks do not use up the permitted length.
std::string Account(std::string_view acct) { return dated::Cut(Trim(acct), dated::kAcctNumChars); }

// The codes of trades that name a security in their description: acquisitions and disposals, less
// the option exercises whose description is the option's.
const TacSet& DescriptionTacs() {
    // Parsed once, on the first call, and shared by later ones.
    static const TacSet set = TacSetFromCommaText(
        "BUY,RCV,BYD,BYC,BOP,BFC,DFC,SLL,DLV,SLW,SLS,BRW,RPY,FES,TXS,CIL,MFS,LQD,OFS,CLD,SLD,TDG,SOP,MIS,PCS,COI,"
        "XPS,RCS,SFC,AFS,RIP,MAT");
    return set;
}

// Maps a number from the settings to an update method; -1 or a number past the last name falls
// back to pupd_Immediately. The upper test relies on pupd_PTRonSwitchPPOonBatchVal being the last
// enumerator, so a method added after it would be refused here.
TPortfolioUpdateMethod UpdateMethodOf(std::int32_t value) {
    if (value < 0 || value > static_cast<std::int32_t>(TPortfolioUpdateMethod::pupd_PTRonSwitchPPOonBatchVal))
        return TPortfolioUpdateMethod::pupd_Immediately;
    return static_cast<TPortfolioUpdateMethod>(value);
}

// The account of a view-out-of-focus line: the line itself when it has no "=", else the part before.
std::string LineAccount(const std::string& line) {
    // "A12=3/6/2024" gives "A12", and so does "A12" alone; "=3/6/2024" gives an empty account,
    // which the callers skip.
    const auto eq = line.find('=');
    return Account(eq == std::string::npos ? std::string_view(line) : std::string_view(line).substr(0, eq));
}

// "A12=3/6/2024" gives "3/6/2024"; a line without "=" gives empty text.
std::string LineDate(const std::string& line) {
    const auto eq = line.find('=');
    return eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

}  // namespace calcrecs_detail

// The members read Args, the base's copy, because args has already been moved from. ops_ receives
// a plain pointer to the callback, which callback_ goes on owning.
TEngineCalcRecs::TEngineCalcRecs(TCalcRecsArgs args)
    : TCalcRecs(std::move(args)),
      callback_(std::make_unique<TIOCallBackType>(Args.LogTarget, Args.Log, Args.Terminated, Args.DBConnection)),
      ops_(std::make_unique<TFsvOps>(Args.LogInUser)) {
    ops_->SetCallback(callback_.get());
}

// The facade and its engine go first, while the callback they reach still stands; the callback then
// closes its own connection, never a shared one.
TEngineCalcRecs::~TEngineCalcRecs() = default;

TFsvOpsIntf& TEngineCalcRecs::FsvOps() { return *ops_; }

void TEngineCalcRecs::InitializeCalcRecs() {
    GlobScriptFHandle = std::make_unique<IniFile>(GetQVUserScriptsPath() + "AutoTask.Ini");
    // A missing entry reads as 0, and UpdateMethodOf keeps a number outside the enumeration away
    // from the switches below.
    PortfolioUpdateMethod =
        calcrecs_detail::UpdateMethodOf(GlobScriptFHandle->ReadInteger("Global", "ValuationReComp", 0));
}

// Recalculates the selected columns of the bookmarked rows. Record types with a sequence field are
// fetched again as one set and calculated in a single call, the others row by row. Bookmarks that
// lead to no row are passed over, and the follow-up at the end runs even when none was found.
void TEngineCalcRecs::ComputeFields(std::int32_t RecType, const std::vector<std::string>& BookMarkData,
                                    const std::vector<std::string>& SelColData, bool /*CalledFromOrvandel*/) {
    // Tested before the cast, which would turn 256 into record type 0.
    if (RecType < 0 || RecType > 255)
        throw Exception("View type " + std::to_string(RecType) + " is no record type: nothing was recalculated.");
    const auto rectype = static_cast<std::uint8_t>(RecType);

    ByteSet fields;
    for (const std::string& column : SelColData) {
        const int id = FieldIdByName(rectype, column);
        // The set holds byte-sized ids: without the upper bound an id of 300 would be entered as
        // 44. Names that yield no positive id are dropped.
        if (id > 0 && id <= 255) fields.Include(static_cast<std::uint8_t>(id));
    }
    StringList selection;
    // Duplicates are dropped in a sorted list, so both settings are needed; ten selected rows of
    // one account then lead to one follow-up for it.
    selection.SetSorted(true);
    selection.SetDuplicates(dupIgnore);

    // Gives null both for no record and for a record set that stands on no row, so the callers
    // need a single test.
    const auto found = [&](const std::string& bookmark) {
        auto rec = ops_->GetUniqueADOrecForBookMarkValue(rectype, Variant(bookmark), "*");
        if (rec && !rec->IsOnRecord()) rec.reset();
        return rec;
    };
    if (!SequenceFieldName(rectype).empty()) {
        // PTR and PFT rows name the account or fund that the follow-up works on. For other types 0
        // means that nothing is collected, and selection stays empty.
        const int acctFld = rectype == rt::PTR ? ptrf::ClientAccountNumber : rectype == rt::PFT ? pftf::PortfolioId : 0;
        // A recalculation of whole valuations runs from the first selected one on: the rest would
        // only repeat it.
        const bool firstOnly = rectype == rt::PVL && (fields.Has(pvlf::ClientAccountNumber) || fields.Has(pvlf::Date) ||
                                                      fields.Has(pvlf::Value) || fields.Has(pvlf::Perturbed));
        StringList seqNums;
        seqNums.SetQuoteChar('\'');
        for (const std::string& bookmark : BookMarkData) {
            const auto rec = found(bookmark);
            if (!rec) continue;
            // For the types with a sequence field, field 1 is read as the sequence number.
            seqNums.Add(std::to_string(rec->TFldValue(1).AsInt64()));
            if (acctFld > 0) selection.Add(Trim(rec->TFldValue(acctFld).AsString()));
            if (firstOnly) break;
        }
        if (seqNums.Count() > 0) {
            auto rows = ops_->GetADOrecsWithSeqNums(rectype, seqNums, "*");
            if (rows) {
                rows->FsFirst();
                // The flag is true for this set of rows and false below, where each record is
                // calculated by itself.
                if (rows->IsOnRecord()) rows->CalcRecFields(fields, true);
            }
        }
    } else {
        for (const std::string& bookmark : BookMarkData)
            if (const auto rec = found(bookmark)) rec->CalcRecFields(fields, false);
    }
    ProcessAfterDBupdates(rectype, selection, nullptr, nullptr);
}

// Carries saved changes onward according to the record type; types without a case need no
// follow-up. AcctNumList, when given, takes the place of SelectionList, and ParamList, when given,
// receives the PTR accounts that were handled.
void TEngineCalcRecs::ProcessAfterDBupdates(std::uint8_t Rectype, const StringList& SelectionList,
                                            std::vector<std::string>* ParamList, const StringList* AcctNumList) {
    if (cDebugLevel > 0)
        DebugTrace("Begin ProcessAfterDBupdates Rectype,  SelectionList = " + std::to_string(Rectype) + ", " +
                   std::to_string(SelectionList.Count()));
    const StringList& accounts = AcctNumList ? *AcctNumList : SelectionList;
    TPFXcalcs& engine = *ops_->PFXcalcs();
    switch (Rectype) {
        case rt::ATX:
            engine.ResetRelevantADTrec("_m-t_");
            break;
        case rt::PTR:
            // The other two methods leave transaction changes until the view loses focus, where
            // ProcessOnClientViewOutOfFocus applies them.
            if (PortfolioUpdateMethod != TPortfolioUpdateMethod::pupd_Immediately &&
                PortfolioUpdateMethod != TPortfolioUpdateMethod::pupd_PTROnPostPPOonSwitch)
                break;
            for (int i = 0; i < accounts.Count(); ++i) {
                const std::string acct = calcrecs_detail::Account(accounts[i]);
                if (acct.empty()) continue;
                engine.UpdatePFforPerturbedPTRrecs(acct, false, TDnloadType::DontDnload, true, -1);
                if (ParamList) ParamList->push_back(acct);
            }
            break;
        case rt::PFT:
            for (int i = 0; i < accounts.Count(); ++i) {
                const std::string id = calcrecs_detail::Account(accounts[i]);
                if (id.empty()) continue;
                TFAcalcs* fund = engine.GetFAcalcs(id);
                if (!fund) continue;
                // The fund's rows are brought up to date first, then its perturbed valuation is
                // summed from the PPO rows and written, and the frozen rows come last, after that
                // sum is stored.
                fund->UpdatePFforPFTrecsAfterDate(0);
                if (auto pvl = RecAs<TPVLrec>(ops_->GetPerturbedPVLrecs(id, "*", true)); pvl && pvl->IsOnRecord()) {
                    pvl->SumPVLrecFromPPOrecs(nullptr, "", false);
                    // The row is posted before UpdateBatch, so that the new sums are part of what
                    // the batch writes.
                    dated::PostOpenRow(*pvl);
                    pvl->UpdateBatch(arAll);
                }
                // Summing may have asked the engine for another fund's calculator.
                if (TFAcalcs* again = engine.GetFAcalcs(id)) again->UpdateFrozenPfRecsForFundAcctg(id, 0);
            }
            break;
        default:
            break;
    }
}

// Catches up on work left open while a view was in use. Each line holds an account, with or
// without "=" and a date. The date matters for PPO views; the later steps use the account alone.
void TEngineCalcRecs::ProcessOnClientViewOutOfFocus(std::int32_t ViewType,
                                                    const std::vector<std::string>& AcctDateList) {
    TPFXcalcs& engine = *ops_->PFXcalcs();
    if (ViewType == rt::PPO) {
        for (const std::string& line : AcctDateList) {
            const std::string acct = calcrecs_detail::LineAccount(line);
            if (acct.empty()) continue;
            engine.UpdatePVLrecForRepricedPPOrecs(acct, QVStrToFmtDateDef(calcrecs_detail::LineDate(line), "", 0),
                                                  true);
        }
    }
    // Repriced PPO rows were handled above under every method. What follows is postponed work, and
    // pupd_Immediately postpones none.
    if (PortfolioUpdateMethod == TPortfolioUpdateMethod::pupd_Immediately) return;
    if (cDebugLevel > 0) {
        StringList lines;
        for (const std::string& line : AcctDateList) lines.Add(line);
        DebugTrace(" TCalcRecs.ProcessOnClientViewOutOfFocus..PortfolioUpdateMethod AcctNums=" + lines.CommaText());
    }
    std::vector<std::string> work;
    for (const std::string& line : AcctDateList) work.push_back(calcrecs_detail::LineAccount(line));

    if (ViewType == rt::PTR) {
        const char* traced = nullptr;
        ByteSet targets;
        // Picks what is still outstanding. Under pupd_PTROnPostPPOonSwitch the transactions were
        // applied on posting, so the positions remain; pupd_PTRandPPOonSwitch left both, and
        // pupd_PTRonSwitchPPOonBatchVal handles just the transactions here.
        switch (PortfolioUpdateMethod) {
            case TPortfolioUpdateMethod::pupd_PTROnPostPPOonSwitch:
                traced = "[rt_PPO]";
                targets = ByteSet{rt::PPO};
                break;
            case TPortfolioUpdateMethod::pupd_PTRandPPOonSwitch:
                traced = "[rt_PTR,rt_PPO]";
                targets = ByteSet{rt::PTR, rt::PPO};
                break;
            case TPortfolioUpdateMethod::pupd_PTRonSwitchPPOonBatchVal:
                traced = "[rt_PTR]";
                targets = ByteSet{rt::PTR};
                break;
            // The return above keeps this case from being reached; it is listed to make the switch
            // complete.
            case TPortfolioUpdateMethod::pupd_Immediately:
                break;
        }
        if (cDebugLevel > 0 && traced)
            DebugTrace(
                std::string(" TCalcRecs.ProcessOnClientViewOutOfFocus..RecalcPortfolioForPTRchanges(AParamList,") +
                traced);
        RecalcPortfolioForPTRchanges(work, targets);
    } else if (ViewType == rt::PVL) {
        RecalcPortfolioForPVLchanges(work);
    }
}

// Makes one engine call per account: with PTR among the targets, the positions go along as a flag
// of the transaction update, and PPO alone takes the call for positions. A set with neither does
// nothing.
void TEngineCalcRecs::RecalcPortfolioForPTRchanges(const std::vector<std::string>& Accounts,
                                                   const ByteSet& TargetRectypes) {
    const bool transactions = TargetRectypes.Has(rt::PTR);
    const bool positions = TargetRectypes.Has(rt::PPO);
    if (!transactions && !positions) return;
    TPFXcalcs& engine = *ops_->PFXcalcs();
    for (const std::string& acct : Accounts) {
        if (acct.empty()) continue;
        if (transactions)
            engine.UpdatePFforPerturbedPTRrecs(acct, positions, TDnloadType::DontDnload, true, -1);
        else
            engine.UpdateforPerturbedPPORecs(acct, TDnloadType::DontDnload);
    }
}

void TEngineCalcRecs::RecalcPortfolioForPVLchanges(const std::vector<std::string>& Accounts) {
    TPFXcalcs& engine = *ops_->PFXcalcs();
    for (const std::string& acct : Accounts)
        if (!acct.empty()) engine.UpdatePFforPerturbedPVLrecs(acct);
}

// Passes on the result code of TSLXcalcs unchanged. Unlike in DoUpdatePerturbedPTRrecs, an
// exception goes through to the caller.
std::uint8_t TEngineCalcRecs::DoPerturbPPOrecsForSLFChanges(const std::string& Symbol) {
    const std::string symbol = dated::Cut(Symbol, dated::kSymbolChars);
    callback_->Progress("DoPerturbPPOrecsForSLFChanges for " + symbol);
    return TSLXcalcs(*ops_).DoPerturbPPOrecsForSLFChanges(symbol);
}

// Updates one account whatever PortfolioUpdateMethod says, and returns 0 on success or 1 when a
// standard exception was thrown.
std::uint8_t TEngineCalcRecs::DoUpdatePerturbedPTRrecs(const std::string& AcctNum) {
    callback_->Progress("DoUpdatePerturbedPTRrecs for " + AcctNum);
    try {
        ops_->PFXcalcs()->UpdatePFforPerturbedPTRrecs(calcrecs_detail::Account(AcctNum), false, TDnloadType::DontDnload,
                                                      true, -1);
    } catch (const std::exception& e) {
        // The job reports the failure; the reason is kept beside it.
        callback_->Progress(std::string("DoUpdatePerturbedPTRrecs for ") + AcctNum + " failed: " + e.what());
        return 1;
    }
    return 0;
}

// Gives a security without a description the one from its latest suitable trade. A symbol that
// fails one of the tests is left as it is, and the loop goes on with the next.
void TEngineCalcRecs::CheckForAndAddMissingSymbolAndOrDescrip(const StringList& Symbols) {
    const std::string fields = "SLF_Symbol,SLF_Description";
    for (int i = 0; i < Symbols.Count(); ++i) {
        const std::string symbol = dated::Cut(Trim(Symbols[i]), dated::kSymbolChars);
        // "*" would reach every security row.
        if (IsAnyValue(symbol)) continue;
        auto security = ops_->GetSLFrec(symbol, fields, true, true, "");
        if (!security || !security->IsOnRecord()) continue;
        if (!security->TFldValue(slff::Description).AsString().empty()) continue;
        // Another job may be filling it in right now.
        PauseMs(100);
        // Looked up afresh after the pause, because the record in hand still shows the earlier
        // empty value; a description written meanwhile must not be replaced.
        if (!ops_->GetSLFData(symbol, slff::Description).AsString().empty()) continue;

        // Searches the trades of all accounts up to today, limited to the codes whose description
        // is that of the security itself.
        const auto latest = ops_->GetLatestPriorPTRrec("*", dated::Today(), symbol, calcrecs_detail::DescriptionTacs(),
                                                       false, "PTR_Symbol,PTR_Description");
        if (!latest || !latest->IsOnRecord()) continue;
        // Compared once more on the row found, ignoring case, so that a trade of another symbol
        // cannot lend its description.
        if (!SameText(Trim(latest->TFldValue(ptrf::Symbol).AsString()), symbol)) continue;
        const std::string description = latest->TFldValue(ptrf::Description).AsString();
        if (Trim(description).empty()) continue;
        try {
            // Editing, posting and the batch write share one try block, so a failure at one of
            // them costs this symbol its description and the remaining symbols are still handled.
            security->FsEdit();
            security->SeTFld(slff::Description, Variant(description));
            security->FsPost();
            security->UpdateBatch(arAll);
        } catch (const std::exception& e) {
            // The description is only a convenience for the look-up that follows.
            if (cDebugLevel > 0)
                DebugTrace(" CheckForAndAddMissingSymbolAndOrDescrip: " + symbol + " not written: " + e.what());
        }
    }
}

}  // namespace qv
