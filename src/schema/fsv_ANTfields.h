#pragma once
// Field ids of the account notes (record type 8), by column name without its prefix.
#include <cstdint>

namespace qv::antf {

inline constexpr std::uint8_t kRecType = 8;

inline constexpr int Sequence = 1;
inline constexpr int ClientAccountNumber = 2;
inline constexpr int CreateDate = 3;
inline constexpr int CreateTime = 4;
inline constexpr int SessionDate = 5;
inline constexpr int SessionTime = 6;
inline constexpr int Subject = 7;
inline constexpr int Symbol = 8;
inline constexpr int Note = 9;
inline constexpr int NoteType = 10;
inline constexpr int Continuation = 11;
inline constexpr int TempRecord = 12;
inline constexpr int IsFrozen = 13;
inline constexpr int CreatorName = 14;

}  // namespace qv::antf
