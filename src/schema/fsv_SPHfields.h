#pragma once
// Field ids of the price history (record type 23), by column name without its prefix.
#include <cstdint>

namespace qv::sphf {

inline constexpr std::uint8_t kRecType = 23;

inline constexpr int Sequence = 1;
inline constexpr int Symbol = 2;
inline constexpr int Date = 3;
inline constexpr int Time = 4;
inline constexpr int DataSource = 5;
inline constexpr int Open = 6;
inline constexpr int High = 7;
inline constexpr int Low = 8;
inline constexpr int Close = 9;
inline constexpr int Volume = 10;
inline constexpr int OpenInt = 11;
inline constexpr int TempRecord = 12;
inline constexpr int IsFrozen = 13;
inline constexpr int Close8 = 14;

}  // namespace qv::sphf
