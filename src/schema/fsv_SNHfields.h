#pragma once
// Field ids of the security notes (record type 22), by column name without its prefix.
#include <cstdint>

namespace qv::snhf {

inline constexpr std::uint8_t kRecType = 22;

inline constexpr int Sequence = 1;
inline constexpr int Symbol = 2;
inline constexpr int Date = 3;
inline constexpr int Note = 4;
inline constexpr int ManuallyEntered = 5;
inline constexpr int Continuation = 6;
inline constexpr int NoteType = 7;
inline constexpr int TempRecord = 8;
inline constexpr int IsFrozen = 9;

}  // namespace qv::snhf
