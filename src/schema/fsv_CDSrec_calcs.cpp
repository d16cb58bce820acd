/*
 * Sets up a calculation object on a facade and gives the plain answers for its view hooks. The
 * constructor either borrows the caller's facade with its callback or makes and owns both, and
 * NeedToFreeFsvOps tells the destructor which case it was. Most hooks here return zero or an empty
 * list; GetHiddenFldsSet alone computes something, from the user preferences the facade holds.
 */
#include <utility>

#include "foundation/QVPaths.h"
#include "foundation/QVUtils.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/StringList.h"
#include "schema/FsvOpsIntf.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_CDSrec.h"
#include "schema/io_ClBk.h"

namespace qv {

TCDScalcs::TCDScalcs(std::uint8_t iRectype, std::int64_t iCloseRecSeq, MemDataSet* iBaseCDS, std::int8_t iCmd,
                     TFsvOpsIntf* iFsvOps, std::string_view LogInUserId, Connection* AQVDBConnection)
    : CDSRType(iRectype),
      CloseRecSeqNum(iCloseRecSeq),
      CDSrecs(iBaseCDS),
      Cmd(iCmd),
      ExportSpecList(std::make_unique<StringList>()),
      ScriptFilePath(GetQVScriptsPath(0)) {
    if (iFsvOps != nullptr) {
        FsvOps = iFsvOps;
        SrvDBCallBack = iFsvOps->CallBackObj();
        return;
    }
    // The facade first: without a factory no callback is opened on the connection.
    owned_ops_ = CreateFsvOps(LogInUserId);
    owned_callback_ = std::make_unique<TIOCallBackType>(nullptr, nullptr, nullptr, AQVDBConnection);
    owned_ops_->SetCallback(owned_callback_.get());
    FsvOps = owned_ops_.get();
    SrvDBCallBack = owned_callback_.get();
    // Set last, once both objects exist. The borrowed path returns before this line, so the
    // destructor leaves a caller's facade and callback alone.
    NeedToFreeFsvOps = true;
}

TCDScalcs::~TCDScalcs() {
    if (NeedToFreeFsvOps) {
        // The facade may still reach its callback while it goes, so it goes first.
        owned_ops_.reset();
        owned_callback_.reset();
        FsvOps = nullptr;
        SrvDBCallBack = nullptr;
        if (cDebugLevel > 0) DebugTrace("freed FsvOps and SrvDBcallback");
    }
    ExportSpecList.reset();
    if (cDebugLevel > 0) DebugTrace("in TCDScalcs.Destroy done Inherited Destroy;");
}

// LabelNo is written even though there is no command, so the caller reads a defined value.
int TCDScalcs::GetSpecialCmdLbl(int /*FrmViewId*/, int /*SpViewID*/, int& LabelNo) {
    LabelNo = 0;
    return 0;
}

int TCDScalcs::ExecSpecialCmd(int /*FrmViewId*/, int /*SpViewID*/, const Variant& /*SpViewSelRecFldVal*/,
                              int /*SpecialActionId*/) {
    return 0;
}

int TCDScalcs::RecalcFieldsOnUserEdit(int /*FrmViewId*/, int /*SpViewID*/, const Variant& /*SpViewSelRecFldVal*/,
                                      std::string_view /*EditFieldName*/) {
    return 0;
}

std::unique_ptr<TObjectList> TCDScalcs::GetColorSchemeList() { return std::make_unique<TObjectList>(); }

std::unique_ptr<StringList> TCDScalcs::GetColorApplyFieldList() { return std::make_unique<StringList>(); }

int TCDScalcs::RefreshSpViewData() { return 0; }

// Two independent rules add to one set, and only type 102 is subject to them. Without
// multi-currency portfolios the five currency columns go, and action 4 takes the four account
// columns. With both, all nine names are included. Other types return empty before FsvOps is
// touched.
ByteSet TCDScalcs::GetHiddenFldsSet(int TrgRecType, int ActionType) {
    constexpr int kBatchPositions = 102;
    ByteSet hidden;
    if (TrgRecType != kBatchPositions) return hidden;
    auto hide = [&](std::initializer_list<std::string_view> names) {
        for (std::string_view name : names) hidden.Include(FieldIdByName(kBatchPositions, name));
    };
    if (!FsvOps->FSUserPrefs().MultiCurrencyPortfolios())
        hide({"ABP_LocalAccrued", "ABP_LocValue", "ABP_XRate", "ABP_LocCost", "ABP_SecCurrency"});
    if (ActionType == 4) hide({"ABP_AcctID", "ABP_CashMargin", "ABP_ShortLong", "ABP_Strategy"});
    return hidden;
}

}  // namespace qv
