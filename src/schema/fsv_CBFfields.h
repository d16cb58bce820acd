#pragma once
// Field ids of the client beneficiaries (record type 2), by column name without its prefix.
#include <cstdint>

namespace qv::cbff {

inline constexpr std::uint8_t kRecType = 2;

inline constexpr int TaxIdentifier = 1;
inline constexpr int BenefTaxID = 2;
inline constexpr int BenefLastName = 3;
inline constexpr int BenefFirstMid = 4;
inline constexpr int BenefDateOfBirth = 5;
inline constexpr int BenefPercentage = 6;
inline constexpr int BenefRelationship = 7;
inline constexpr int BenefNote = 8;
inline constexpr int TempRecord = 9;
inline constexpr int IsFrozen = 10;

}  // namespace qv::cbff
