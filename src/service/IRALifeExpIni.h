#pragma once
// The life-expectancy file the retirement withdrawal rate of an account is read from, and the one a new
// installation gets. The installed figures come from a stated mortality law (see the file's own
// comment); an installation may put the official tables in its place, in the same sections and keys.
#include <string>
#include <string_view>

namespace qv {

inline constexpr std::string_view kIRALifeExpFileName = "IRALifeExp.ini";
// Sections: owner age = factor.
inline constexpr std::string_view kIraSingleSection = "SingleBeneficiary";
inline constexpr std::string_view kIraSpouseWithin10Section = "SpouseWithin10Yrs";
// The section of a spouse's age, 30 to 99 by decade (ages below 30 read the thirties): owner age = ten
// factors, blank separated, for the spouse ages of that decade. Empty for ages of 100 and above.
std::string IraSpouseDecadeSection(int SpouseAge);

// The Gompertz-Makeham law behind the installed figures: hazard mu(x) = A + B * c^x at age x in years.
struct TIraMortalityLaw {
    double A = 0.00022;
    double B = 0.0000027;
    double c = 1.124;
};
// Complete expectation of life at age x (the integral of survival).
double IraSingleLifeExpectancy(const TIraMortalityLaw& law, double x);
// Joint and last survivor: e(x) + e(y) - e(x:y), e(x:y) the expectation until the first death.
double IraJointLastSurvivorExpectancy(const TIraMortalityLaw& law, double x, double y);

// The file's whole text: a comment saying what the figures are, then the sections.
std::string IRALifeExpIniText(const TIraMortalityLaw& law = {});
// Writes the file at path when none is there (made complete the moment it appears); an existing file
// is kept. False when it existed. Raises FileError when it cannot be written.
bool WriteDefaultIRALifeExpIni(const std::string& path);

}  // namespace qv
