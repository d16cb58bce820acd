#pragma once
// What follows a change of a security row: the row a client program stored is completed (factor and
// security-type defaults, currency-like symbols), its computed-data row made sure of, a new symbol
// carried into the dependent tables, and the recomputation of its holders' positions handed to the
// job server (job 23); and that job's own work of marking those positions and valuations.
#include <cstdint>
#include <string_view>

#include "platform/db/DbTypes.h"

namespace qv {

class DataSet;
class TADOrec;
class TFsvOps;

class TSLXcalcs {
public:
    explicit TSLXcalcs(TFsvOps& iFsvOps) : FsvOps(iFsvOps) {}

    // Job 23: for every account holding the symbol, its earliest position in it gets control bits 29
    // and 30 and its first valuation from that day PVL_Perturbed. A fund-accounting symbol ("FA~",
    // any case) is left alone without a word. Always 0.
    std::uint8_t DoPerturbPPOrecsForSLFChanges(std::string_view Symbol);

    // Runs right after a security row was stored from ChangedSLFrec (positioned on that row, its
    // change log intact). The row's own writes, the computed-data row and a symbol's renaming in the
    // dependent tables are one unit; job 23 is submitted after the commit, for the symbol the
    // positions then carry. Errors propagate.
    void CalcSLFforChanges(DataSet& ChangedSLFrec, TUpdateKind UpdateKind);

    TFsvOps& FsvOps;

private:
    // Copies the security-type row's defaults of Code in Category into the security row R: every
    // column when Forced, else only into NULL ones; SLF_PriceFactor never while R's control bit 12
    // is set.
    void ApplySecTypeDefaults(TADOrec& R, std::string_view Code, std::uint8_t Category, bool Forced);
};

}  // namespace qv
