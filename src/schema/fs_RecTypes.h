/*
 * Gives every record type its number as a named byte constant that takes no space in a class and
 * can be used in constant expressions. The numbers run from 1 to 30 without gaps or repeats, and 0
 * is not assigned.
 */
#pragma once
// The record types of the business tables, by their three-letter codes.
#include <cstdint>

namespace qv::rt {

// The view definitions write these numbers as plain literals (SLF 19, SLC 20, SDH 24, SFH 25), so
// a number changed here alone would no longer match them.
inline constexpr std::uint8_t CDT = 1;
inline constexpr std::uint8_t CBF = 2;
inline constexpr std::uint8_t ADT = 3;
inline constexpr std::uint8_t ATB = 4;
inline constexpr std::uint8_t ARC = 5;
inline constexpr std::uint8_t AAL = 6;
inline constexpr std::uint8_t AFR = 7;
inline constexpr std::uint8_t ANT = 8;
inline constexpr std::uint8_t ASA = 9;
inline constexpr std::uint8_t AIR = 10;
inline constexpr std::uint8_t ATX = 11;
inline constexpr std::uint8_t PTR = 12;
inline constexpr std::uint8_t PVL = 13;
inline constexpr std::uint8_t PPO = 14;
inline constexpr std::uint8_t PLS = 15;
inline constexpr std::uint8_t PFA = 16;
inline constexpr std::uint8_t PFT = 17;
inline constexpr std::uint8_t PFC = 18;
inline constexpr std::uint8_t SLF = 19;
inline constexpr std::uint8_t SLC = 20;
inline constexpr std::uint8_t SLT = 21;
inline constexpr std::uint8_t SNH = 22;
inline constexpr std::uint8_t SPH = 23;
inline constexpr std::uint8_t SDH = 24;
inline constexpr std::uint8_t SFH = 25;
inline constexpr std::uint8_t SMF = 26;
inline constexpr std::uint8_t CRG = 27;
inline constexpr std::uint8_t COL = 28;
inline constexpr std::uint8_t PFL = 29;
inline constexpr std::uint8_t PFS = 30;

}  // namespace qv::rt
