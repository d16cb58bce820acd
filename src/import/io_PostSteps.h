#pragma once
// The post-import steps that reshape staged blotter and reconciliation records before they are
// written. The pass calls them through this table (tests put their own in its place); an empty entry
// does nothing.
#include <cstdint>
#include <string>

#include "foundation/ByteSet.h"
#include "foundation/QVTacCodes.h"

namespace qv {

class TBDimp;
class TWrkRec;

struct TPostImportSteps {
    using Step = void (*)(TBDimp& Engine);
    // Blotter steps.
    Step ConsolidateTaxWHCommisAndFees = nullptr;
    // Merges the split trades of the staged records of RecType whose codes are in TacSet.
    void (*ConsolidateSplitTransactions)(TBDimp& Engine, std::uint8_t RecType, const ByteSet& TacSet,
                                         double PricePercent) = nullptr;
    Step ConsolidateReinvestments = nullptr;
    void (*SweepMoneyFunds)(TBDimp& Engine, const std::string& SweepSymbol) = nullptr;
    void (*RemoveDuplicates)(TBDimp& Engine, bool GenSweeps) = nullptr;
    Step FillBlankDescriptionsAndAssignShortAcctNames = nullptr;
    Step PurgeJournalTransactions = nullptr;
    Step MassageInteractiveBrokerCurrencyTrades = nullptr;
    // Reconciliation steps.
    Step FixCash07ReconSymbols = nullptr;
    Step ConsolidateReconRecords = nullptr;
};

// The steps of the import, the table every engine starts with.
const TPostImportSteps& ImportPostSteps();

// A staged blotter row's exchange rate: one of 0 or less stands for 1 and is stored so.
double RepairedXRate(TWrkRec& Recs);

// On the "(CASH)" line a receipt (RCV) is a deposit (DPF) and a delivery (DLV) a withdrawal (WDF);
// other codes stay.
TacNum CashLineTac(TacNum Tac);

}  // namespace qv
