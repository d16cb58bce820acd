#pragma once
// The per-record-type steps of the generic import's completion, each walking Args.WrkRecs from its
// first record. GenImportPostProcess picks the step of the import's record type.
#include <string>
#include <string_view>

#include "import/io_GenImportPost.h"

namespace qv {

class TFsvOps;
class TWrkRec;

// The job's progress lines: through the callback, else through the facade.
void GenPostCallBackLog(const TGenImportPostArgs& Args, const std::string& Line);
// Lines of the facade's log.
void GenPostFacadeLog(const TGenImportPostArgs& Args, const std::string& Line);

// The account's base currency, trimmed; empty without an account or a valuation object.
std::string GenPostBaseCurrency(TFsvOps& Ops, std::string_view Account);
// Fills the record's empty match-key fields by their type: "missing", 0, False, today or "0".
void GenPostFillEmptyFields(TWrkRec& W);

// Blotter (4) and transaction (12) records (io_GenImportPost.cpp).
void GenPostTransactions(const TGenImportPostArgs& Args);
// io_GenImportPost_rows.cpp:
void GenPostReconciliations(const TGenImportPostArgs& Args);  // 5
void GenPostFundAccounts(const TGenImportPostArgs& Args);     // 16
void GenPostFundTransactions(const TGenImportPostArgs& Args); // 17
void GenPostSecurities(const TGenImportPostArgs& Args);       // 19
void GenPostSecurityData(const TGenImportPostArgs& Args);     // 20 and the history types 22-26

}  // namespace qv
