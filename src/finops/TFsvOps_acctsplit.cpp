// Splitting an account by the broker account ids of its positions: one account per id, named from the
// source account number and the id, refreshed with copies of the source's transactions and positions
// of that id and one summed valuation per day. The source stays as it was.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "finops/FsvOpsWhere.h"
#include "finops/RecordOps.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_acctmaint_util.h"
#include "finops/TFsvOps_dated_util.h"
#include "finops/TFsvOps_rows_util.h"
#include "foundation/QVTypes.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Variant.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_PPOfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_PVLfields.h"

namespace qv {

namespace {

using acctmaint::Text;
using acctmaint::Day;

constexpr const char* kSpSumCaller = "SplitAccountByAcctId";
constexpr std::size_t kSpPrefixChars = 12;
constexpr std::uint8_t kSpSecurityPosition = 20;

// Copies the current row of one record set of a table into the current (new) row of another, column
// by name, leaving out the row's own sequence and account number.
class SpRowCopy {
public:
    SpRowCopy(TADOrec& from, TADOrec& to, std::uint8_t rectype) {
        for (int i = 0; i < from.FieldCount(); ++i) {
            const std::string& name = from.Fields(i).FieldName();
            const int id = FieldIdByName(rectype, name);
            if (id == 1 || id == 2) continue;
            if (Field* target = to.FindField(name)) pairs_.emplace_back(&from.Fields(i), target);
        }
    }
    void Copy() const {
        for (const auto& [from, to] : pairs_) to->SetValue(from->Value());
    }

private:
    std::vector<std::pair<Field*, Field*>> pairs_;
};

// One split under way: the source's rows, read once, and the pauses owed after the commit.
class SpRun {
public:
    SpRun(TFsvOps& ops, std::string source) : ops_(ops), S_(std::move(source)) {}

    // The source's ids, sorted without duplicates (case ignored), empty ones left out.
    std::vector<std::string> ReadSource() {
        const TDateTime top = dated::Today() + dated::kOpenTopDays;
        positions_ = ops_.GetPPOrecsForDateRange(S_, "*", 0, top, "*");
        StringList ids;
        ids.SetSorted(true);
        ids.SetDuplicates(dupIgnore);
        if (positions_->IsOnRecord())
            for (positions_->FsFirst(); !positions_->EoforEmpty(); positions_->Next())
                if (const std::string id = Text(*positions_, ppof::AcctID); !id.empty()) ids.Add(id);
        ops_.Progress("AcctIdList=" + ids.CommaText());
        clientId_ = Trim(ops_.GetADTData(S_, adtf::TaxIdentifier).AsString());
        transactions_ = ops_.GetPTRRecsForDateRange(S_, "*", TacSet(), 0, top, "*");
        return ids.ToVector();
    }

    void SplitOut(const std::string& id) {
        ops_.Progress("AccountId=" + id);
        const std::string N = Utf8Truncate(S_, kSpPrefixChars) + "_" + id;
        // A cut number could be another id's account.
        if (Utf8Length(N) > dated::kAcctNumChars) {
            ops_.Progress("Account id " + id + " of " + S_ + " is not split out: the account number " + N +
                          " is longer than " + std::to_string(dated::kAcctNumChars) + " characters.");
            return;
        }
        if (!RefreshAccountRow(N, id)) return;
        const TDateTime top = dated::Today() + dated::kOpenTopDays;

        auto trans = ops_.GetPTRRecsForDateRange(N, "*", TacSet(), 0, top, "*");
        rowset::DeleteEveryRow(*trans);
        if (transactions_->IsOnRecord()) {
            const SpRowCopy copy(*transactions_, *trans, rt::PTR);
            for (transactions_->FsFirst(); !transactions_->EoforEmpty(); transactions_->Next()) {
                if (!SameText(Text(*transactions_, ptrf::AcctID), id)) continue;
                trans->FsAppend();
                trans->SeTFld(ptrf::ClientAccountNumber, Variant(N));
                copy.Copy();
                dated::PostOpenRow(*trans);
                ++pausesOwed_;
            }
        }
        trans->UpdateBatch(arAll);
        ops_.Progress(id + " PTRrecs done, starting PPOrecs..");

        auto vals = ops_.GetPVLrecsForDateRange(N, 0, top, "*");
        rowset::DeleteEveryRow(*vals);
        auto pos = ops_.GetPPOrecsForDateRange(N, "*", 0, top, "*");
        rowset::DeleteEveryRow(*pos);
        CopyPositions(id, N, *pos, *vals);
        ops_.Progress(id + " PPOrecs done.");
        pos->UpdateBatch(arAll);
        vals->UpdateBatch(arAll);
    }

    std::int64_t PausesOwed() const { return pausesOwed_; }

private:
    // Edits or appends N's account row for S's client; false (logged, nothing written) when N is an
    // account of another client.
    bool RefreshAccountRow(const std::string& N, const std::string& id) {
        auto adt = ops_.GetADTrec(N, "ADT_ClientAccountNumber,ADT_TaxIdentifier");
        if (adt->IsOnRecord()) {
            adt->FsFirst();
            const std::string other = Text(*adt, adtf::TaxIdentifier);
            if (!SameText(other, clientId_)) {
                ops_.Progress("Account id " + id + " of " + S_ + " is not split out: account " + N +
                              " belongs to client " + other + ", not to client " + clientId_ + " of " + S_ + ".");
                return false;
            }
            adt->FsEdit();
        } else {
            adt->FsAppend();
        }
        adt->SeTFld(adtf::ClientAccountNumber, Variant(N));
        adt->SeTFld(adtf::TaxIdentifier, Variant(clientId_));
        dated::PostOpenRow(*adt);
        adt->UpdateBatch(arAll);
        return true;
    }

    // N's copies of the id's positions, in the source's order, and one perturbed valuation per day
    // summed from them once the day's positions are all in.
    void CopyPositions(const std::string& id, const std::string& N, TADOrec& pos, TADOrec& vals) {
        if (!positions_->IsOnRecord()) return;
        const SpRowCopy copy(*positions_, pos, ppof::kRecType);
        std::map<TDateTime, Bookmark> valuations;
        TDateTime open = 0;  // the day whose valuation waits for its positions
        const auto sumOpen = [&] {
            if (open == 0) return;
            pos.PushFilter(dated::DayFilter(ppof::kRecType, ppof::Date, open));
            vals.GotoBookmark(valuations.at(open));
            RecordOps()->SumPVLrecFromPPOrecs(vals, &pos, kSpSumCaller, false);
            dated::PostOpenRow(vals);
            pos.PopFilter(false);
            open = 0;
        };
        for (positions_->FsFirst(); !positions_->EoforEmpty(); positions_->Next()) {
            if (!SameText(Text(*positions_, ppof::AcctID), id)) continue;
            const TDateTime day = Day(*positions_, ppof::Date);
            pos.FsAppend();
            RecordOps()->InitializeNotNullFlds(pos, N, day, Text(*positions_, ppof::Symbol), kSpSecurityPosition);
            pos.SeTFld(ppof::ClientAccountNumber, Variant(N));
            copy.Copy();
            dated::PostOpenRow(pos);
            if (day == open) continue;
            sumOpen();
            // Rows of a day the order brought back before join that day's valuation.
            if (!valuations.contains(day)) {
                vals.FsAppend();
                vals.SeTFld(pvlf::ClientAccountNumber, Variant(N));
                vals.SeTFld(pvlf::Date, Variant::FromDate(day));
                vals.SeTFld(pvlf::Perturbed, Variant(true));
                dated::PostOpenRow(vals);
                valuations.emplace(day, vals.GetBookmark());
            }
            open = day;
        }
        sumOpen();
    }

    TFsvOps& ops_;
    const std::string S_;
    std::string clientId_;
    std::unique_ptr<TADOrec> positions_;
    std::unique_ptr<TADOrec> transactions_;
    std::int64_t pausesOwed_ = 0;
};

}  // namespace

void TFsvOps::SplitAccountByAcctId(std::string_view SrcAccountNum) {
    const std::string S = acctmaint::Account(SrcAccountNum);
    Progress("Splitting Account " + S + " by AccountId");
    if (const std::string why = acctmaint::NotOneAccount(S); !why.empty()) {
        Progress("Splitting Account " + S + " refused: " + why + "; nothing was changed.");
        return;
    }
    SpRun run(*this, S);
    const std::vector<std::string> ids = run.ReadSource();
    // Inside a caller's transaction the pauses are the caller's to take once it has committed.
    const bool owned = rowset::OwnsTransaction(*this);
    Atomically([&] {
        for (const std::string& id : ids) run.SplitOut(id);
    });
    // One millisecond per copied transaction, taken once the rows are committed rather than while the
    // transaction holds them.
    if (owned) PauseMs(run.PausesOwed());
}

}  // namespace qv
