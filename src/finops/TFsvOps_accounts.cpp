// Account look-ups: the mapping between client account numbers, custodian (BD) account numbers and
// broker account ids through the sub-account rows, the client fields of an account, the accounts of a
// client, fund-accounting account rows, a position held for a minimum period, and rows found by the
// ending of a key value.
#include <memory>
#include <string>

#include "finops/FsvOpsWhere.h"
#include "finops/RecClassIntf.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "foundation/ByteSet.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTypes.h"
#include "platform/db/Connection.h"
#include "platform/db/Dialect.h"
#include "platform/db/FieldType.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabView.h"
#include "schema/fsv_ADOrec.h"
#include "schema/io_ClBk.h"

namespace qv {

namespace {

using dated::Cut;
using dated::Fld;
using dated::kAcctIdChars;
using dated::kAcctNumChars;
using dated::kSymbolChars;

constexpr int kAcClientRecType = 1;
constexpr int kAcAccountRecType = 3;
constexpr int kAcSubAcctRecType = 9;
constexpr int kAcClientFieldCount = 65;
constexpr std::size_t kAcClientIdChars = 20;
constexpr std::size_t kAcTaxIdChars = 22;
constexpr std::size_t kAcFamilyChars = 42;

constexpr std::string_view kAcDefaultSweep = "(MMF$)";
constexpr std::string_view kAcCashSymbol = "(CASH)";

// A number handed in as a quoted literal ('A1', inner quotes doubled) stands for its text; the
// quotes go before the number is cut to its width, or a long one would keep its opening quote.
std::string AcNumber(std::string_view text) { return Cut(AnsiDequotedStr(text, '\''), kAcctNumChars); }

std::string AcText(TADOrec& rec, int fldId) { return rec.TFldValue(fldId).AsString(); }

// The sub-account row of a BD number, compared as written ("*" is a number like any other here).
std::unique_ptr<TADOrec> AcSubAcctRow(TFsvOps& ops, std::string_view bdAcctNum, std::string_view select) {
    TFsvWhere where(kAcSubAcctRecType);
    where.AddTyped(Fld(kAcSubAcctRecType, "ASA_CustodianAcctNum"), ftString, "=", Cut(bdAcctNum, kAcctNumChars));
    auto rec = where.Open(&ops, TRecClass::ADOrec, select);
    if (!rec->IsOnRecord()) return nullptr;
    return rec;
}

}  // namespace

// ---- account-number mapping

std::string TFsvOps::GetBDAcctNumFromAcctID(std::string_view QVAcctNum, std::string_view AcctID,
                                            std::string_view Symbol, std::string& SubAcctSymb,
                                            std::string& SweepFund, std::string& SubAcctDescrip) {
    const std::string acct = AcNumber(QVAcctNum);
    const std::string acctId = Cut(AcctID, kAcctIdChars);
    const std::string symbol = Cut(Symbol, kSymbolChars);
    std::string result = acct;
    SubAcctDescrip.clear();
    SweepFund.clear();
    SubAcctSymb = symbol;

    const int bdFld = Fld(kAcSubAcctRecType, "ASA_CustodianAcctNum");
    const int symFld = Fld(kAcSubAcctRecType, "ASA_Symbol");
    const int sweepFld = Fld(kAcSubAcctRecType, "ASA_SweepFund");
    const int descFld = Fld(kAcSubAcctRecType, "ASA_Description");
    TFsvWhere where(kAcSubAcctRecType);
    where.AddTyped(Fld(kAcSubAcctRecType, "ASA_ClientAccountNumber"), ftString, "=", acct);
    if (!IsAnyValue(Trim(acctId))) where.AddTyped(Fld(kAcSubAcctRecType, "ASA_AcctID"), ftString, "=", acctId);
    if (!Trim(symbol).empty()) where.AddTyped(symFld, ftString, "=", symbol);
    auto rec = where.Open(this, TRecClass::ADOrec,
                          "ASA_CustodianAcctNum,ASA_ClientAccountNumber,ASA_Symbol,ASA_SweepFund,ASA_Description");
    if (rec->IsOnRecord()) {
        result = Cut(AcText(*rec, bdFld), kAcctNumChars);
        SubAcctSymb = Cut(AcText(*rec, symFld), kSymbolChars);
        SubAcctDescrip = AcText(*rec, descFld);
        SweepFund = Cut(AcText(*rec, sweepFld), kSymbolChars);
    }
    return result;
}

std::string TFsvOps::GetCLAcctNumFromBDAcctNum(std::string_view BDAcctNum, std::string& AcctId,
                                               std::string& SweepSymb, std::string& AcctSymbol) {
    const std::string bd = AcNumber(BDAcctNum);
    std::string result = bd;
    AcctId.clear();
    AcctSymbol.clear();
    if (Trim(SweepSymb).empty()) SweepSymb = kAcDefaultSweep;

    auto rec =
        AcSubAcctRow(*this, bd, "ASA_CustodianAcctNum,ASA_ClientAccountNumber,ASA_AcctID,ASA_SweepFund,ASA_Symbol");
    if (rec) {
        result = Cut(AcText(*rec, Fld(kAcSubAcctRecType, "ASA_ClientAccountNumber")), kAcctNumChars);
        AcctId = Cut(AcText(*rec, Fld(kAcSubAcctRecType, "ASA_AcctID")), kAcctIdChars);
        SweepSymb = Cut(AcText(*rec, Fld(kAcSubAcctRecType, "ASA_SweepFund")), kSymbolChars);
        AcctSymbol = Cut(AcText(*rec, Fld(kAcSubAcctRecType, "ASA_Symbol")), kSymbolChars);
    }
    // cash itself is no sweep fund: the money-market default stands in for it
    if (SameText(Trim(SweepSymb), kAcCashSymbol)) SweepSymb = kAcDefaultSweep;
    return AnsiDequotedStr(result, '\'');
}

std::unique_ptr<TADOrec> TFsvOps::GetADTrecFromSubAcct(std::string_view SubAcctNum, std::string_view SelectFldNames) {
    if (Trim(SubAcctNum).empty()) return nullptr;
    auto sub = AcSubAcctRow(*this, SubAcctNum, "ASA_CustodianAcctNum,ASA_ClientAccountNumber");
    if (!sub) return nullptr;
    auto account = GetADTrec(AcText(*sub, Fld(kAcSubAcctRecType, "ASA_ClientAccountNumber")), SelectFldNames);
    if (!account || !account->IsOnRecord()) return nullptr;
    return account;
}

std::string TFsvOps::GetATBCLAccountNumbers(std::string_view CustodianAcctNum) {
    if (Trim(CustodianAcctNum).empty()) return {};
    auto sub = AcSubAcctRow(*this, CustodianAcctNum, "ASA_CustodianAcctNum,ASA_ClientAccountNumber");
    if (!sub) return {};
    return Cut(AcText(*sub, Fld(kAcSubAcctRecType, "ASA_ClientAccountNumber")), kAcctNumChars);
}

// ---- client look-ups

std::string TFsvOps::GetTaxIdFromAccountNum(std::string_view AcctNum) {
    static const int taxIdFld = Fld(kAcAccountRecType, "ADT_TaxIdentifier");
    return Cut(GetADTData(AcctNum, static_cast<std::uint8_t>(taxIdFld)).AsString(), kAcTaxIdChars);
}

Variant TFsvOps::GetCDTdataForAccountNum(std::string_view AcctNum, int CDTfldId) {
    Variant result;
    if (CDTfldId < 1 || CDTfldId > kAcClientFieldCount) return result;
    const std::string_view column = FieldNameById(kAcClientRecType, CDTfldId);
    if (column.empty()) return result;
    static const int taxIdFld = Fld(kAcAccountRecType, "ADT_TaxIdentifier");
    const std::string clientId =
        Cut(GetADTData(AcctNum, static_cast<std::uint8_t>(taxIdFld)).AsString(), kAcClientIdChars);
    if (!Trim(clientId).empty()) {
        auto client = GetCDTrec(clientId, std::string(column));
        if (client && client->IsOnRecord()) result = client->TFldValue(CDTfldId);
    }
    if (result.IsEmpty() && IsTextType(FieldTypeById(kAcClientRecType, CDTfldId))) result = Variant(std::string());
    return result;
}

std::string TFsvOps::GetRepIdFromAccountNum(std::string_view AcctNum) {
    static const int repIdFld = Fld(kAcClientRecType, "CDT_RepId");
    return Cut(GetCDTdataForAccountNum(AcctNum, repIdFld).AsString(), dated::kRepIdChars);
}

std::string TFsvOps::GetFamilyFromAccountNum(std::string_view AcctNum) {
    static const int familyFld = Fld(kAcClientRecType, "CDT_Family");
    return Cut(GetCDTdataForAccountNum(AcctNum, familyFld).AsString(), kAcFamilyChars);
}

std::string TFsvOps::GetAcctsForClientId(std::string_view ClientId, bool Quoted) {
    const std::string clientId = Cut(ClientId, kAcTaxIdChars);
    // accounts without a client id belong to no client
    if (Trim(clientId).empty()) return {};
    const int acctFld = Fld(kAcAccountRecType, "ADT_ClientAccountNumber");
    TFsvWhere where(kAcAccountRecType);
    where.AddTyped(Fld(kAcAccountRecType, "ADT_TaxIdentifier"), ftString, "=", clientId);
    auto rec = where.Open(this, TRecClass::ADOrec, "ADT_ClientAccountNumber");
    const Dialect& dialect = SqlDialect();
    std::string result;
    for (rec->FsFirst(); !rec->EoforEmpty(); rec->Next()) {
        const std::string acct = AcText(*rec, acctFld);
        if (Trim(acct).empty()) continue;
        if (!result.empty()) result += ',';
        // quoted items go into SQL as they are: each is a literal that no quote inside can end
        result += Quoted ? dialect.TextLiteral(acct) : acct;
    }
    return result;
}

std::unique_ptr<TADOrec> TFsvOps::GetFundAcctgADTrecs(std::string_view PortfolioId, std::string_view SelectFldNames) {
    TFsvWhere where(kAcAccountRecType);
    where.AddTyped(Fld(kAcAccountRecType, "ADT_ClientAccountNumber"), ftString, "=",
                   Cut(PortfolioId, kAcctNumChars));
    where.Add(Fld(kAcAccountRecType, "ADT_FundAcctgParticipants"), ">", "1");
    where.Add(Fld(kAcAccountRecType, "ADT_Value"), ">", "0");
    return where.Open(this, TRecClass::ADOrec, SelectFldNames);
}

// ---- holdings over a period

double TFsvOps::MinHoldPeriodPosition(TDateTime PosDate, std::string_view QVAcctNum, std::string_view Symbol,
                                      double Position, int NumDaysAgo) {
    constexpr int kPtr = 12;
    const int tacFld = Fld(kPtr, "PTR_TAC");
    const int qtyFld = Fld(kPtr, "PTR_Quantity");
    auto trans = GetPTRRecsForDateRange(Cut(QVAcctNum, kAcctNumChars), Cut(Symbol, kSymbolChars), TacSet(),
                                        PosDate - NumDaysAgo, PosDate, "PTR_Date,PTR_TAC,PTR_Quantity");
    double factor = 1.0;
    if (!trans) return Position;
    // Walked from the latest back: Position is the holding just after each transaction, in today's
    // units, and factor turns the shares of earlier transactions into today's units.
    for (trans->FsLast(); trans->IsOnRecord() && !trans->Bof(); trans->Prior()) {
        const double qty = trans->TFldValue(qtyFld).AsDouble();
        if (IsTacSplit(trans->TacVal(tacFld)) && qty != 0) {
            // The split turned the holding before it into the one after it; their ratio converts.
            // (The quantity alone is that ratio only for a 2-for-1 split.) The split's shares are in
            // the units of its day; factor brings them to today's, as for any other row.
            const double before = Position - qty * factor;
            if (before != 0 && (before > 0) == (Position > 0)) factor *= Position / before;
        } else {
            Position -= qty * factor;
        }
    }
    return Position;
}

// ---- look-up by key ending

std::unique_ptr<TADOrec> TFsvOps::GetADOrecForFldEndingValue(std::uint8_t Rectype, int FldId,
                                                             std::string_view EndingValue,
                                                             std::string_view SelectFldNames) {
    if (!IsTextType(FieldTypeById(Rectype, FldId)))
        throw Exception("Record type " + std::to_string(Rectype) + ": field " + std::to_string(FldId) +
                        " is no text column; rows can be found by the ending of a text column only.");
    // the ending matches as written: its "%" and "_" are no wildcards
    TFsvWhere where(Rectype);
    where.AddTyped(FldId, ftString, " Like ", "%" + Dialect::LikeEscaped(Trim(EndingValue)));
    return where.Open(this, TRecClass::ADOrec, SelectFldNames);
}

bool TFsvOps::KeyFieldValueChange(std::uint8_t Rtype, int FldId, std::string_view TestValue,
                                  std::string& LookupResult) {
    LookupResult = std::string(TestValue);
    Progress("KeyFieldValueChange");
    constexpr int kKeyFld = 1;
    auto rec = GetADOrecForFldEndingValue(Rtype, FldId, TestValue,
                                          BuildSelectFieldList(Rtype, ByteSet{kKeyFld, FldId}, false));
    if (!rec || !rec->IsOnRecord()) return false;
    LookupResult = rec->TFldValue(kKeyFld).AsString();
    Progress("LookupResult=" + LookupResult);
    return true;
}

}  // namespace qv
