#pragma once
// The netting of a tax year's realized gains by holding period, with the maximum deductible loss and
// the losses carried to the next year, and the description of the adjustment row that records them.
#include <string>

#include "platform/rtl/Currency.h"

namespace qv {

// x when below 0, else 0; below 0.01 in magnitude counts as 0.
Currency LossPart(Currency x);
// x when above 0, else 0; below 0.01 in magnitude counts as 0.
Currency GainPart(Currency x);
// a unless b is smaller in magnitude.
Currency SmallerInMagnitude(Currency a, Currency b);
// Remaining is what is left of the deduction, held negative. Loss ends as the part deductible now,
// Carry as the part carried forward, Remaining less what was taken.
void ApplyMaxLossDeduction(Currency& Loss, Currency& Remaining, Currency& Carry);

// One amount per holding period: short, long, very long and ultra long term.
struct TTaxBuckets {
    Currency ST, LT, VLT, ULT;
};

struct TYearEndNetting {
    TTaxBuckets Gain;   // each zero or positive
    TTaxBuckets Loss;   // deductible this year, each zero or negative
    TTaxBuckets Carry;  // carried forward, each zero or negative
};

// Nets the year's gains with the carryovers the year starts from (negative for a loss) and applies
// the maximum loss deduction to the losses in the order short, long, very long, ultra long term.
TYearEndNetting NetRealizedGains(const TTaxBuckets& Gains, const TTaxBuckets& PriorCarry, Currency MaxLossDeduction);

// "Tax Adjustments:" and, for each carryover that is not 0, " SCO=", " LCO=", " VLCO=" or " ULCO=" with
// its whole units ("-2000").
std::string TaxAdjustmentDescription(const TTaxBuckets& Carry);
// The carryovers such a description records; 0 for those it does not name.
TTaxBuckets CarryoversFromDescription(const std::string& Description);

}  // namespace qv
