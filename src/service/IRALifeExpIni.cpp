/*
 * Computes life expectancies by integrating a mortality law's survival curve and renders them as
 * the INI text a new installation gets. One integrator serves single lives and pairs: until its
 * first death a pair behaves like one life with twice the constant hazard and the sum of both
 * ageing terms. The text builder works out the single expectations once, derives each pair factor
 * from them and rounds only when printing. The writer puts the text on disk only where no file
 * exists yet.
 */
#include "service/IRALifeExpIni.h"

#include <fmt/format.h>

#include <cmath>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/rtl/FileSystem.h"

namespace qv {

namespace {

constexpr int kCdtFirstSingleAge = 0;
constexpr int kCdtFirstOwnerAge = 20;  // the spouse sections start with owners of working age
// Also the highest index of the table of single expectations, so no owner or spouse age looked up
// there may pass it.
constexpr int kCdtLastAge = 115;
constexpr int kCdtFirstSpouseDecade = 30;
constexpr int kCdtLastSpouseDecade = 90;

// Expected years until the first of `lives` deaths, the lives' c^age summing to cPowSum:
// the integral over t of exp(-lives*A*t - B*cPowSum*(c^t - 1)/ln c), by Simpson's rule in monthly
// steps until the survival is negligible.
double CdtExpectedYears(const TIraMortalityLaw& law, int lives, double cPowSum) {
    const double lnc = std::log(law.c);
    // expm1 gives c^t - 1 without the loss of digits that subtracting 1 brings for small t. The
    // division needs a c other than 1, whose logarithm is 0.
    const auto survival = [&](double t) {
        return std::exp(-lives * law.A * t - law.B * cPowSum * std::expm1(t * lnc) / lnc);
    };
    constexpr double h = 1.0 / 12;
    constexpr double kMaxYears = 1000;  // reached only by laws without ageing
    // Simpson's weights run 1, 4, 2, 4, ..., 4, 1. The first point, where survival is 1, enters
    // once here.
    double sum = survival(0);
    double t = 0;
    while (t < kMaxYears) {
        // Each pass covers two monthly steps. The end point gets weight 2 because the next pass
        // starts from it.
        const double mid = survival(t + h), end = survival(t + 2 * h);
        sum += 4 * mid + 2 * end;
        t += 2 * h;
        if (end < 1e-12) {
            sum -= end;  // the last point counts once
            return sum * h / 3;
        }
    }
    // The year limit ended the loop, so the last end point is still in the sum twice and one copy
    // comes off, as in the early return.
    return (sum - survival(t)) * h / 3;
}

std::string CdtFactor(double years) { return fmt::format("{:.1f}", years); }

}  // namespace

std::string IraSpouseDecadeSection(int SpouseAge) {
    if (SpouseAge >= 100) return {};
    // Integer division drops the last digit: 63 / 10 * 10 is 60, giving Spouse60to69Yrs.
    const int decade = SpouseAge <= 39 ? kCdtFirstSpouseDecade : SpouseAge / 10 * 10;
    return fmt::format("Spouse{}to{}Yrs", decade, decade + 9);
}

double IraSingleLifeExpectancy(const TIraMortalityLaw& law, double x) {
    // Age enters the law only through c^x: t years later the ageing term is B * c^x * c^t.
    return CdtExpectedYears(law, 1, std::pow(law.c, x));
}

double IraJointLastSurvivorExpectancy(const TIraMortalityLaw& law, double x, double y) {
    const double cx = std::pow(law.c, x), cy = std::pow(law.c, y);
    // The years in which both live are in both single terms, so they are taken off once. With a
    // constant hazard of 0.05 that is 20 + 20 - 10 = 30.
    return CdtExpectedYears(law, 1, cx) + CdtExpectedYears(law, 1, cy) - CdtExpectedYears(law, 2, cx + cy);
}

std::string IRALifeExpIniText(const TIraMortalityLaw& law) {
    std::string text = fmt::format(
        "; Life-expectancy factors for the minimum yearly withdrawal of retirement accounts: the rate is\n"
        "; 100 / factor percent, the factor read at the owner's age in years.\n"
        "; These figures are not an official table: they are computed from a Gompertz-Makeham mortality law\n"
        "; with hazard mu(x) = A + B * c^x at age x, A = {}, B = {}, c = {}:\n"
        ";   single life e(x) = the integral over t of the survival from age x to x + t;\n"
        ";   joint and last survivor e(x,y) = e(x) + e(y) - e(x:y), e(x:y) the expectation until the first\n"
        ";   of the two deaths.\n"
        "; [SingleBeneficiary] age = e(age); [SpouseWithin10Yrs] age = e(age, age - 10);\n"
        "; [SpouseNNtoMMYrs] owner age = e(owner age, spouse age) for the spouse ages NN to MM, blank separated.\n"
        "; Factors are rounded to one decimal. An installation may replace this file with the official\n"
        "; tables, keeping these sections and keys.\n",
        law.A, law.B, law.c);

    // Each life's own expectation once; a pair adds the expectation until its first death.
    std::vector<double> single;
    // Starts at 0 so that the index is the age itself.
    for (int age = 0; age <= kCdtLastAge; ++age) single.push_back(IraSingleLifeExpectancy(law, age));
    const auto joint = [&](int x, int y) {
        return single[static_cast<std::size_t>(x)] + single[static_cast<std::size_t>(y)] -
               CdtExpectedYears(law, 2, std::pow(law.c, x) + std::pow(law.c, y));
    };

    text += fmt::format("[{}]\n", kIraSingleSection);
    for (int age = kCdtFirstSingleAge; age <= kCdtLastAge; ++age)
        text += fmt::format("{}={}\n", age, CdtFactor(single[static_cast<std::size_t>(age)]));

    text += fmt::format("[{}]\n", kIraSpouseWithin10Section);
    // The first owner age of 20 keeps the spouse's index, age - 10, from going below 0.
    for (int age = kCdtFirstOwnerAge; age <= kCdtLastAge; ++age)
        text += fmt::format("{}={}\n", age, CdtFactor(joint(age, age - 10)));

    for (int decade = kCdtFirstSpouseDecade; decade <= kCdtLastSpouseDecade; decade += 10) {
        text += fmt::format("[{}]\n", IraSpouseDecadeSection(decade));
        for (int age = kCdtFirstOwnerAge; age <= kCdtLastAge; ++age) {
            text += fmt::format("{}=", age);
            // The blank goes before the second to tenth factor only, so a spouse of 63 is at index
            // 3 of the sixties and no blank ends the line.
            for (int spouse = decade; spouse < decade + 10; ++spouse)
                text += (spouse == decade ? "" : " ") + CdtFactor(joint(age, spouse));
            text += '\n';
        }
    }
    return text;
}

bool WriteDefaultIRALifeExpIni(const std::string& path) {
    if (std::filesystem::exists(path)) return false;
    // With the error code this call does not throw; a folder that could not be made shows when the
    // file is written.
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    FileReplacement file(path);
    file.Write(IRALifeExpIniText());
    // The commit decides, not the check at the top, since a file may have appeared while the text
    // was computed.
    return file.CommitIfMissing();
}

}  // namespace qv
