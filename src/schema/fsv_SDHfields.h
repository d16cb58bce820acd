#pragma once
// Field ids of the dividend history (record type 24), by column name without its prefix.
#include <cstdint>

namespace qv::sdhf {

inline constexpr std::uint8_t kRecType = 24;

inline constexpr int Sequence = 1;
inline constexpr int Symbol = 2;
inline constexpr int Date = 3;
inline constexpr int DividendCode = 4;
inline constexpr int ExDate = 5;
inline constexpr int AmountPerShare = 6;
inline constexpr int QuantityPerShare = 7;
inline constexpr int ReinvestPrice = 8;
inline constexpr int XRate = 9;
inline constexpr int DataSource = 10;
inline constexpr int NoFracShares = 11;
inline constexpr int TempRecord = 12;
inline constexpr int IsFrozen = 13;
inline constexpr int Scheduled = 14;

}  // namespace qv::sdhf
