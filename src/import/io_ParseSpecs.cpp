#include "import/io_ParseSpecs.h"

#include <string>

#include "finops/TFsvOps.h"
#include "import/io_BDimp.h"
#include "platform/rtl/Strings.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_SLFfields.h"

namespace qv {

namespace parsespecs_detail {

// The security fields every look-up of the import loads.
constexpr ByteSet kImportSLFfields{slff::Symbol,       slff::Cusip,
                                   slff::SecType,      slff::Currency,
                                   slff::PriceFactor,  slff::Description,
                                   slff::Optiontype,   slff::OptionExpireDate,
                                   slff::OptionContractPrice, slff::MutFundNumber,
                                   slff::Special,      slff::ApprovalStatus,
                                   slff::ProgCtrlBits, slff::LongSymbol,
                                   slff::Parent_Cusip};

}  // namespace parsespecs_detail

// ---- TParseSpec

TParseSpec::TParseSpec() = default;

void TParseSpec::Reset() {
    NumValue = 0;
    StrValue.clear();
    DateValue = 0;
    MiscSpecs = OrigMiscSpec;
}

// ---- TparseList

TparseList::TparseList(TBDimp* pBdiImp, const TFldStrAry* iFldStrAry)
    : TObjectList(true), pBdi(pBdiImp), pFldStrAry(iFldStrAry) {
    BDIini = std::make_unique<TMemIniFile>(pBdi->BDIparams.BDIfspec);
    FsvOps = pBdi->FsvOps.get();
    ImpSLFdataList.SetSorted(true);
    ImpSLFdataList.SetDuplicates(dupIgnore);
    CLAcctEqBaseCurrencyList.SetSorted(true);
    InitializeParseListVariables();
}

TparseList::~TparseList() {
    if (pBdi != nullptr) pBdi->Progress("Parselist Destroy ");
    Clear();
}

void TparseList::InitializeParseListVariables() {
    using namespace parsespecs_detail;
    const std::string& sourceId = pBdi->SOURCE_ID;
    const std::string s = UpperCase(sourceId);
    IsOldAmeritrade = StartsText("AMTRD", s);
    IsDST = StartsText("DST", s);
    IsFidelity = StartsText("FID", s);
    IsCRSchwabCore = s.find("CRSCHW") != std::string::npos;
    IsCSchwab = s.find("CSCHWAB") != std::string::npos;
    IsTDAmeritrade = StartsText("WIS", s) || StartsText("TDAM", s);
    IsGoldSachs = s.find("GOLDSACH") != std::string::npos;
    IsInteractiveBrokers = s == "INTBROK";
    IsScottrd = s == "SCOT";
    const std::string& idiName = pBdi->BDIparams.BDIfspec;
    IsAcctNumChg = sourceId == "###" && ContainsText(idiName, "AcctNumChg");
    IsSymbolChg = sourceId == "###" && ContainsText(idiName, "SymbChg");
    IsDelimited = pBdi->DELIMIT_METHOD < 6;
    ImportSLFfields = kImportSLFfields;
    pBdi->Progress("Script=" + sourceId);

    if ((IsDST || pBdi->IGNOR_NOT_HELD || IsSymbolChg) && FsvOps != nullptr)
        AllSymbolsDS = FsvOps->GetSLFrecs("*", "SLF_Symbol,SLF_Cusip,SLF_Parent_Cusip");
    if (IsSymbolChg && AllSymbolsDS != nullptr) {
        AllSymbsList.Clear();
        for (AllSymbolsDS->First(); !AllSymbolsDS->Eof(); AllSymbolsDS->Next())
            AllSymbsList.Add(AllSymbolsDS->FieldByName("SLF_Symbol").AsString());
        pBdi->Progress(std::to_string(AllSymbolsDS->RecordCount()) +
                       " symbols will be checked vs source file for consistency and converted as needed");
    }
}

}  // namespace qv
