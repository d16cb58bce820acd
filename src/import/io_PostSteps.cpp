/*
 * Supplies the table through which the import pass calls its post-import steps, and two small
 * rules for staged blotter values. Most entries forward to an engine method; the split merge goes
 * to the engine's staged records instead. The rate repair may write to the record it reads, while
 * the cash-line mapping just answers a code.
 */
#include "import/io_PostSteps.h"

#include "finops/TDatOps.h"
#include "finops/TFsvOps.h"
#include "import/io_BDimp.h"
#include "platform/rtl/Variant.h"
#include "schema/fsv_ATBfields.h"

namespace qv {

const TPostImportSteps& ImportPostSteps() {
    // Built on the first call and shared from then on. The lambdas capture nothing, so they
    // convert to the plain function pointers the table holds.
    static const TPostImportSteps steps{
        .ConsolidateTaxWHCommisAndFees = [](TBDimp& e) { e.ConsolidateTaxWHCommisAndFees(); },
        .ConsolidateSplitTransactions =
            [](TBDimp& e, std::uint8_t RecType, const ByteSet& TacSet, double PricePercent) {
                e.StagedRecords().ConsolidateSplitTransactions(RecType, TacSet, PricePercent);
            },
        .ConsolidateReinvestments = [](TBDimp& e) { e.ConsolidateReinvestments(); },
        .SweepMoneyFunds = [](TBDimp& e, const std::string& SweepSymbol) { e.SweepMoneyFunds(SweepSymbol); },
        .RemoveDuplicates = [](TBDimp& e, bool AcrossAccounts) { e.RemoveDuplicates(AcrossAccounts); },
        .FillBlankDescriptionsAndAssignShortAcctNames =
            [](TBDimp& e) { e.FillBlankDescriptionsAndAssignShortAcctNames(); },
        .PurgeJournalTransactions = [](TBDimp& e) { e.PurgeJournalTransactions(); },
        .MassageInteractiveBrokerCurrencyTrades = [](TBDimp& e) { e.MassageInteractiveBrokerCurrencyTrades(); },
        .FixCash07ReconSymbols = [](TBDimp& e) { e.FixCash07ReconSymbols(); },
        .ConsolidateReconRecords = [](TBDimp& e) { e.ConsolidateReconRecords(); },
    };
    return steps;
}

double RepairedXRate(TWrkRec& Recs) {
    double rate = Recs.TFldValue(atbf::XRate).AsDouble();
    // A zero left in place would wipe out a product with the rate, such as quantity times price
    // times rate.
    if (rate <= 0) {
        rate = 1;
        Recs.SetFld(atbf::XRate, Variant(rate), false);
    }
    return rate;
}

TacNum CashLineTac(TacNum Tac) {
    static const TacNum rcv = TacFromCode("RCV"), dlv = TacFromCode("DLV"), dpf = TacFromCode("DPF"),
                        wdf = TacFromCode("WDF");
    if (Tac == rcv) return dpf;
    if (Tac == dlv) return wdf;
    return Tac;
}

}  // namespace qv
