#pragma once
// The job protocol's status lines that both ends of a job connection send and read.
#include <string_view>

namespace qv {

inline constexpr std::string_view kEndOfData = "Orvandel_Status_100";
inline constexpr std::string_view kAcknowledged = "Orvandel_Status_101";
inline constexpr std::string_view kJobSucceeded = "Orvandel_Status_200";
inline constexpr std::string_view kJobFailed = "Orvandel_Status_201";

}  // namespace qv
