#pragma once
// The job protocol's status lines that both ends of a job connection send and read.
#include <string_view>

namespace qv {

inline constexpr std::string_view kEndOfData = "Orvandel_Status_100";
inline constexpr std::string_view kAcknowledged = "Orvandel_Status_101";
inline constexpr std::string_view kJobSucceeded = "Orvandel_Status_200";
inline constexpr std::string_view kJobFailed = "Orvandel_Status_201";
// The result transfer of a report-set job: 300, then 301 and the name, 302 and the size, 303 and the
// output format, 304 and exactly that many raw bytes.
inline constexpr std::string_view kResultFollows = "Orvandel_Status_300";
inline constexpr std::string_view kResultName = "Orvandel_Status_301";
inline constexpr std::string_view kResultSize = "Orvandel_Status_302";
inline constexpr std::string_view kResultFormat = "Orvandel_Status_303";
inline constexpr std::string_view kResultBytes = "Orvandel_Status_304";

}  // namespace qv
