#pragma once
// What the desktop program's recalculation jobs ask of the valuation engine: its recalculation
// service TCalcRecs with the operations facade it owns. The engine lives above this library and
// registers its service at start-up (SetCalcRecsFactory); without it the stand-in fails all work
// with NotAvailableError.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/QVTypes.h"
#include "platform/rtl/Variant.h"

namespace qv {

class Connection;
class StringList;
class TFsvOpsIntf;

// The constructor arguments of the recalculation service.
struct TCalcRecsArgs {
    std::string LogInUser;
    Connection* DBConnection = nullptr;  // none: the service opens its own
    TCallBackTerminateFuncType Terminated;
    TCallBackFuncType Log;
    TObject* LogTarget = nullptr;  // a connection, a TClbkAppLogInfoType or none (the job log)
};

class TCalcRecs {
public:
    explicit TCalcRecs(TCalcRecsArgs args) : Args(std::move(args)) {}
    virtual ~TCalcRecs() = default;
    TCalcRecs(const TCalcRecs&) = delete;
    TCalcRecs& operator=(const TCalcRecs&) = delete;

    // Reads AutoTask.Ini [Global] ValuationReComp (default 0) as the update method; the auto-task file
    // stays open until the object is freed.
    virtual void InitializeCalcRecs() = 0;
    // A calculate click in a view: the selected columns of the bookmarked rows (their key values) of
    // the record type are recomputed. Raises on failure.
    virtual void ComputeFields(std::int32_t RecType, const std::vector<std::string>& BookMarkData,
                               const std::vector<std::string>& SelColData, bool CalledFromOrvandel) = 0;
    // Recalculates the accounts and dates a client view left. Raises on failure.
    virtual void ProcessOnClientViewOutOfFocus(std::int32_t ViewType, const std::vector<std::string>& AcctDateList) = 0;
    // Marks the symbol's positions perturbed after its security data changed. 0 when done, any other
    // value a failure.
    virtual std::uint8_t DoPerturbPPOrecsForSLFChanges(const std::string& Symbol) = 0;
    // Recomputes the account's perturbed transactions. 0 when done, any other value a failure.
    virtual std::uint8_t DoUpdatePerturbedPTRrecs(const std::string& AcctNum) = 0;
    // Adds a missing security row for each symbol and fills in a missing description from the
    // symbol's latest trade.
    virtual void CheckForAndAddMissingSymbolAndOrDescrip(const StringList& Symbols) = 0;
    // One calculation query of the desktop program: its parameters and answer travel in Param. With
    // req_CheckRunIntraDayPrices and a comma list of account numbers, asks for an intraday price
    // refresh of those accounts (nothing when downloads are off or no intraday service is set up).
    virtual std::uint8_t DesktopCalcRequest(TCalcReqs ReqId, Variant& Param) = 0;
    // The service's own facade, made for its user with the service's callback set.
    virtual TFsvOpsIntf& FsvOps() = 0;

    TCalcRecsArgs Args;
};

using TCalcRecsFactory = std::function<std::unique_ptr<TCalcRecs>(TCalcRecsArgs)>;
// Set at start-up by the valuation engine (tests set a double); an empty one brings the stand-in back.
void SetCalcRecsFactory(TCalcRecsFactory factory);
// The stand-in initialises quietly; its work calls, and those of its facade that need the facade's
// library, raise NotAvailableError.
std::unique_ptr<TCalcRecs> CreateCalcRecs(TCalcRecsArgs args);

}  // namespace qv
