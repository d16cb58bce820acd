#pragma once
// Field ids of the sub-accounts (record type 9), by column name without its prefix.
#include <cstdint>

namespace qv::asaf {

inline constexpr std::uint8_t kRecType = 9;

inline constexpr int CustodianAcctNum = 1;
inline constexpr int ClientAccountNumber = 2;
inline constexpr int AcctID = 3;
inline constexpr int Symbol = 4;
inline constexpr int SweepFund = 5;
inline constexpr int Description = 6;
inline constexpr int LogInUserId = 7;
inline constexpr int LogInPassWord = 8;
inline constexpr int TempRecord = 9;
inline constexpr int IsFrozen = 10;

}  // namespace qv::asaf
