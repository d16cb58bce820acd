// Maintenance commands of client programs: security deletes, balances, fund distributions and NAV
// fix-up, account options, security types and reassignments.
#include <algorithm>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "engine/fsv_CalcRecs.h"
#include "finops/FAcalcsIntf.h"
#include "finops/PFXcalcsIntf.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "platform/db/Connection.h"
#include "platform/db/Dialect.h"
#include "platform/db/Params.h"
#include "platform/db/Query.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Variant.h"
#include "records/fsv_ADTrec.h"
#include "schema/ServerDBUsers.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabDefs_catalogue.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_CDTfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_SLCfields.h"
#include "schema/fsv_SLFfields.h"
#include "schema/fsv_SLTfields.h"
#include "schema/io_ClBk.h"

namespace qv::calcmaint_detail {

// The elements of an array from index first on; a single value stands for itself.
std::vector<Variant> Elements(const Variant& v, int first = 0) {
    std::vector<Variant> out;
    if (!v.IsArray()) {
        if (!v.IsEmptyOrNull()) out.push_back(v);
        return out;
    }
    for (int i = std::max(first, v.ArrayLowBound()); i <= v.ArrayHighBound(); ++i) out.push_back(v.ArrayGet(i));
    return out;
}

// A value as the messages show it; empty for one that is no text.
std::string AsText(const Variant& v) {
    try {
        return v.IsArray() ? std::string() : Trim(v.AsString());
    } catch (const std::exception&) {
        return {};
    }
}

// A caller's key of at most width characters, trimmed; empty when it is blank, "*" (which the
// look-ups read as every row) or longer than the column, so that a cut never names another row.
std::string KeyText(const Variant& v, std::size_t width) {
    std::string text = v.IsEmptyOrNull() ? std::string() : AsText(v);
    if (IsAnyValue(text) || text.size() > width) return {};
    return text;
}

// Start date, mark only, fix up, recompute fees, recompute distributions.
constexpr int kNavFixupParamCount = 5;

// The width the security-type look-up compares names at.
constexpr std::size_t kTypeNameChars = 8;

// Whether text fits the declared width of the column (a column without one takes any text).
bool FitsColumn(std::string_view text, std::uint8_t rectype, int fld) {
    const int width = TextColumnWidth(FieldNameById(rectype, fld));
    return width <= 0 || text.size() <= static_cast<std::size_t>(width);
}

std::string KeyText(std::string_view text, std::size_t width) { return KeyText(Variant(std::string(text)), width); }

// Runs rename with both keys checked; false, with the reason on the progress sink, when either is
// no key or the rename failed.
bool Rename(TIOCallBackType& progress, std::string_view From, std::string_view To, std::size_t width,
            const std::function<void(const std::string&, const std::string&)>& rename) {
    const std::string from = KeyText(From, width), to = KeyText(To, width);
    if (from.empty() || to.empty()) {
        progress.Progress("Nothing was reassigned: \"" + std::string(From) + "\" to \"" + std::string(To) +
                          "\" needs two names.");
        return false;
    }
    try {
        rename(from, to);
    } catch (const std::exception& e) {
        progress.Progress("Reassigning " + from + " to " + to + " failed: " + e.what());
        return false;
    }
    return true;
}

// A symbol as the messages show it: quoted when it holds a blank.
std::string ShownSymbol(const std::string& symbol) {
    return symbol.find(' ') == std::string::npos ? symbol : "\"" + symbol + "\"";
}

// The account record class over the rows of a query of the caller's.
class QueriedADTrec final : public TADTrec {
public:
    QueriedADTrec(TFsvOpsIntf* ops, DataSet& rows) : TADTrec(ops, rt::ADT, rows) { AfterCreate(); }
};

// Representative ids of a list: trimmed, unquoted, blanks and over-long ones left out.
std::vector<std::string> RepIds(const StringList& list) {
    std::vector<std::string> reps;
    for (int i = 0; i < list.Count(); ++i) {
        const std::string rep = Trim(AnsiDequotedStr(Trim(list[i]), '\''));
        if (!rep.empty() && FitsColumn(rep, rt::CDT, cdtf::RepId)) reps.push_back(rep);
    }
    return reps;
}

// Copies the login's preferences into every account of the clients of the representatives, in one
// query through the client table with the ids bound; trace, when given, goes out before the write.
void ApplyPrefsToAccountsOfReps(TFsvOps& ops, const std::vector<std::string>& reps, const std::string& trace) {
    if (reps.empty()) return;
    Connection* db = ops.DBConnection();
    if (!db || !db->Connected()) throw Exception("Account options need the job's database connection.");
    const Dialect& d = db->GetDialect();
    std::string params;
    for (std::size_t i = 0; i < reps.size(); ++i) params += (i ? ", :R" : ":R") + std::to_string(i);
    Query q(db);
    q.SetSQL("SELECT * FROM " + d.Identifier(RecTypeTableName(rt::ADT)) + " WHERE " +
             d.Identifier(FieldNameById(rt::ADT, adtf::TaxIdentifier)) + " IN (SELECT " +
             d.Identifier(FieldNameById(rt::CDT, cdtf::TaxIdentifier)) + " FROM " +
             d.Identifier(RecTypeTableName(rt::CDT)) + " WHERE " + d.Identifier(FieldNameById(rt::CDT, cdtf::RepId)) +
             " IN (" + params + "))");
    for (std::size_t i = 0; i < reps.size(); ++i)
        q.Parameters().ParamByName("R" + std::to_string(i)).SetAsString(reps[i]);
    // The rows are written together by UpdateBatch, after the trace.
    q.SetLockType(ltBatchOptimistic);
    q.Open();
    QueriedADTrec accounts(&ops, q);
    for (accounts.FsFirst(); !accounts.EoforEmpty(); accounts.Next()) accounts.UpdateAcctOptionsFromProgPrefs();
    if (!trace.empty() && cDebugLevel > 0) DebugTrace(trace);
    accounts.UpdateBatch(arAll);
}

// Reloads the login's preferences and applies them to the accounts of the listed representatives,
// all accounts or none; 0 when applied, 1 (with the reason on the progress sink) when not.
std::uint8_t ApplyAccountOptions(TFsvOps& ops, TIOCallBackType& progress, const StringList& ActiveRepList,
                                 const std::string& trace) {
    try {
        ops.SetUserPrefs();
        ops.Atomically([&] { ApplyPrefsToAccountsOfReps(ops, RepIds(ActiveRepList), trace); });
    } catch (const std::exception& e) {
        progress.Progress(std::string("Applying the account options failed: ") + e.what());
        return 1;
    }
    return 0;
}

}  // namespace qv::calcmaint_detail

namespace qv {

bool TEngineCalcRecs::DeleteSecuritySymbol(const Variant& SymbolList, std::string& SecurityFoundMsg) {
    using namespace calcmaint_detail;
    SecurityFoundMsg.clear();
    Connection* db = ops_->DBConnection();
    if (!db || !db->Connected()) {
        SecurityFoundMsg = "Securities cannot be deleted without the job's database connection.";
        return false;
    }
    if (!SymbolWhiteList) {
        SymbolWhiteList = std::make_unique<StringList>();
        SymbolWhiteList->SetCaseSensitive(false);
        std::string sqlList;
        GetWhiteSymbolListSQL(*db, ops_->UserId(), sqlList);
        StringList items;
        items.SetQuoteChar('\'');
        items.SetDelimiter(',');
        items.SetDelimitedText(sqlList);
        for (int i = 0; i < items.Count(); ++i)
            if (const std::string s = Trim(items[i]); !s.empty()) SymbolWhiteList->Add(s);
        SymbolWhiteList->SetSorted(true);
    }

    // The symbol is bound as :S in every statement, so a blank or a quote in it is only data.
    const Dialect& d = db->GetDialect();
    const auto table = [&d](std::uint8_t rectype) { return d.Identifier(RecTypeTableName(rectype)); };
    const auto col = [&d](std::uint8_t rectype, int fld) { return d.Identifier(FieldNameById(rectype, fld)); };
    const std::string securitySql = "SELECT " + col(rt::SLF, slff::Symbol) + ", " + col(rt::SLF, slff::ApprovalStatus) +
                                    " FROM " + table(rt::SLF) + " WHERE " + col(rt::SLF, slff::Symbol) + " = :S";
    const std::string latestSql = "SELECT " + col(rt::PTR, ptrf::ClientAccountNumber) + ", " +
                                  col(rt::PTR, ptrf::Date) + " FROM " + table(rt::PTR) + " WHERE " +
                                  col(rt::PTR, ptrf::Symbol) + " = :S ORDER BY " + col(rt::PTR, ptrf::Date) +
                                  " DESC " + d.LimitClause(1);
    const auto open = [db](Query& q, const std::string& sql, const std::string& symbol) {
        q.SetConnection(db);
        q.SetSQL(sql);
        q.Parameters().ParamByName("S").SetAsString(symbol);
        q.Open();
    };

    bool allDeleted = true, any = false;
    std::vector<std::string> deletable;
    const auto explain = [&](const std::string& symbol, const std::string& why) {
        allDeleted = false;
        SecurityFoundMsg += (SecurityFoundMsg.empty() ? "" : "\n") + ShownSymbol(symbol) + ": " + why;
    };
    for (const Variant& item : Elements(SymbolList)) {
        any = true;
        const std::string symbol = KeyText(item, dated::kSymbolChars);
        Query security;
        if (!symbol.empty()) open(security, securitySql, symbol);
        if (symbol.empty() || security.IsEmpty()) {
            explain(symbol.empty() ? AsText(item) : symbol, "1. Symbol Record not found in Security list table.");
            continue;
        }
        TAssignedADOrec securityRow(ops_.get(), rt::SLF, security);
        std::string why;
        Query latest;
        open(latest, latestSql, symbol);
        TAssignedADOrec latestRow(ops_.get(), rt::PTR, latest);
        if (latestRow.IsOnRecord())
            why = "2. Symbol is used in Acct# " + Trim(latestRow.TFldValue(ptrf::ClientAccountNumber).AsString()) +
                  " on " + FormatUserDate(latestRow.TFldValue(ptrf::Date).AsDate()) + ".";
        if (SymbolWhiteList->IndexOf(symbol) < 0 && securityRow.TFldValue(slff::ApprovalStatus).AsBoolean())
            why += std::string(why.empty() ? "" : " ") +
                   "3. Security Active status may be set in Security list table (clear it, or white-list the symbol).";
        if (!why.empty()) {
            explain(symbol, why);
            continue;
        }
        deletable.push_back(symbol);
    }
    // The securities go with their computed rows, all of them or none.
    ops_->Atomically([&] {
        for (const std::string& symbol : deletable) {
            Params key;
            key.Add("S").SetAsString(symbol);
            db->Execute("DELETE FROM " + table(rt::SLC) + " WHERE " + col(rt::SLC, slcf::Symbol) + " = :S", key);
            db->Execute("DELETE FROM " + table(rt::SLF) + " WHERE " + col(rt::SLF, slff::Symbol) + " = :S", key);
        }
    });
    if (!any) SecurityFoundMsg = "No symbol was given.";
    return any && allDeleted;
}

void TEngineCalcRecs::RecalcCashAndShareBalances(std::uint8_t Rectype, const Variant& AcctNumList) {
    using namespace calcmaint_detail;
    if (Rectype != rt::PTR && Rectype != rt::PFT) return;
    // Index 0 is no account.
    if (!AcctNumList.IsArray()) return;
    std::vector<std::string> accounts;
    for (const Variant& v : Elements(AcctNumList, 1))
        if (std::string acct = KeyText(v, dated::kAcctNumChars); !acct.empty()) accounts.push_back(std::move(acct));
    if (accounts.empty()) return;
    TPFXcalcs& engine = *ops_->PFXcalcs();
    ops_->Atomically([&] {
        for (const std::string& acct : accounts) {
            if (Rectype == rt::PTR) {
                engine.UpdatePFforPerturbedPTRrecs(acct, false, TDnloadType::DontDnload, false, -1);
            } else if (TFAcalcs* fund = engine.GetFAcalcs(acct)) {
                fund->UpdatePFforPFTrecsAfterDate(0);
            }
        }
    });
}

bool TEngineCalcRecs::GenerateFundAcctgDistributions(const Variant& AGenTransParams, std::string_view SelectedPFID) {
    using namespace calcmaint_detail;
    const std::string fund = KeyText(SelectedPFID, dated::kAcctNumChars);
    try {
        // FromParams refuses any array but the 28 values at indices 0 to 27.
        TGenerateTransactions gen = TGenerateTransactions::FromParams(AGenTransParams);
        TPFXcalcs& engine = *ops_->PFXcalcs();
        if (fund.empty() || !engine.GetFAcalcs(fund)) {
            callback_->Progress("Fund distributions: " + std::string(SelectedPFID) +
                                " is no fund-accounting portfolio; nothing was generated.");
            return false;
        }
        ops_->Atomically([&] { engine.GenerateFAdistributions(gen, fund); });
    } catch (const std::exception& e) {
        callback_->Progress(std::string("Fund distributions for ") + std::string(SelectedPFID) + " failed: " + e.what());
        return false;
    }
    return true;
}

bool TEngineCalcRecs::DoFANavfixup(const Variant& AFunctionParams, std::string_view ASelectedPFID, TObject*) {
    using namespace calcmaint_detail;
    const std::string fund = KeyText(ASelectedPFID, dated::kAcctNumChars);
    try {
        TFAcalcs* calcs = fund.empty() ? nullptr : ops_->PFXcalcs()->GetFAcalcs(fund);
        if (!calcs) {
            callback_->Progress("NAV fix-up: " + std::string(ASelectedPFID) +
                                " is no fund-accounting portfolio; nothing was repaired.");
            return false;
        }
        if (!AFunctionParams.IsArray() || AFunctionParams.ArrayCount() < kNavFixupParamCount) {
            callback_->Progress("NAV fix-up for " + fund + ": the request carries no array of the " +
                                std::to_string(kNavFixupParamCount) +
                                " parameters (start date, mark only, fix up, recompute fees, recompute "
                                "distributions); nothing was repaired.");
            return false;
        }
        // The fix-up repairs day by day, each day as one unit of its own.
        calcs->FixupNAVmismatchedPFTrecs(AFunctionParams);
    } catch (const std::exception& e) {
        callback_->Progress(std::string("NAV fix-up for ") + std::string(ASelectedPFID) + " failed: " + e.what());
        return false;
    }
    return true;
}

std::uint8_t TEngineCalcRecs::ApplyNewAccountOptions(const StringList& ActiveRepList) {
    using namespace calcmaint_detail;
    return ApplyAccountOptions(*ops_, *callback_, ActiveRepList, "");
}

std::uint8_t TEngineCalcRecs::ApplyNewAccountOptionsCDM(std::string_view ActiveRepList) {
    using namespace calcmaint_detail;
    StringList list;
    list.SetCommaText(ActiveRepList);
    return ApplyAccountOptions(
        *ops_, *callback_, list,
        "  Calling UpdateBatch for TCalcRecs.ApplyNewAccountOptionsCDM ActiveRepList = " + std::string(ActiveRepList));
}

std::uint8_t TEngineCalcRecs::FindOrAddSLTOnServer(std::string_view ATypeGrpEtc, std::int16_t ACategory,
                                                   bool AAddNewRec) {
    using namespace calcmaint_detail;
    const std::string name = Trim(ATypeGrpEtc);
    if (name.empty() || IsAnyValue(name) || name.size() > kTypeNameChars || ACategory < 0 ||
        ACategory > 255)
        return 2;
    const auto categ = static_cast<std::uint8_t>(ACategory);
    // The look-up's empty set takes the new row.
    auto added = ops_->GetSLTrec("", name, categ, "*");
    if (!added) return 2;
    if (added->IsOnRecord()) return 0;
    if (!AAddNewRec) return 2;
    added->FsAppend();
    added->SeTFld(sltf::TypeGrpEtc, Variant(name));
    added->SeTFld(sltf::Category, Variant(static_cast<int>(categ)));
    added->FsPost();
    added->UpdateBatch(arAll);
    return 1;
}

bool TEngineCalcRecs::DoReassignDependentSymbol(std::string_view FromSymbol, std::string_view ToSymbol) {
    using namespace calcmaint_detail;
    return Rename(*callback_, FromSymbol, ToSymbol, dated::kSymbolChars, [this](const auto& from, const auto& to) {
        ops_->ReassignDependentSymbol(from, to, false);
    });
}

bool TEngineCalcRecs::ReassignCBFClientIdOrBenifId(std::string_view FromId, std::string_view ToId) {
    using namespace calcmaint_detail;
    return Rename(*callback_, FromId, ToId, dated::kAcctNumChars, [this](const auto& from, const auto& to) {
        // Both id columns change together or neither does.
        ops_->Atomically([&] { ops_->ReassignCBFClientIdOrBenifId(from, to); });
    });
}

}  // namespace qv
