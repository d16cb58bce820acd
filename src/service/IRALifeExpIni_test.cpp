// The life-expectancy figures a new installation gets: the mortality law's expectations, and the file's
// sections and keys as the withdrawal rate reads them.
#include "service/IRALifeExpIni.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/inifile/IniDocument.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/testsupport/TempFolder.h"

namespace qv::cdt_test::install {
namespace {

// Splits at single blanks and reads each piece with fixed format settings, so the machine's locale
// plays no part. After the last piece from is one past the size, which ends the loop. The check is
// an EXPECT because the fatal ASSERT forms cannot be used in a function that returns a value.
std::vector<double> Numbers(const std::string& text) {
    std::vector<double> out;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t to = text.find(' ', from);
        if (to == std::string::npos) to = text.size();
        double v = 0;
        EXPECT_TRUE(TryStrToFloat(text.substr(from, to - from), v, FixedFormatSettings())) << text;
        out.push_back(v);
        from = to + 1;
    }
    return out;
}

TEST(IRALifeExpLaw, ExpectationsAreTheIntegralOfSurvival) {
    // A constant hazard A (no ageing term) has closed forms: 1/A for one life, 1/(2A) until the first
    // of two deaths, so 2/A - 1/(2A) for the last survivor.
    const TIraMortalityLaw constant{0.05, 0, 1.1};
    // 1 / 0.05 = 20 years, and the age does not matter because B is 0. Survival drops below the
    // integrator's cutoff after about 553 years, well before its limit of 1000.
    EXPECT_NEAR(IraSingleLifeExpectancy(constant, 40), 20.0, 1e-3);
    // 20 + 20 - 10 = 30, again whatever the two ages are.
    EXPECT_NEAR(IraJointLastSurvivorExpectancy(constant, 70, 40), 30.0, 1e-3);

    const TIraMortalityLaw law;
    // Larger than any expectation, so the first comparison passes.
    double prior = 1e9;
    for (int age = 0; age <= 115; age += 5) {
        const double e = IraSingleLifeExpectancy(law, age);
        EXPECT_LT(e, prior) << age;
        EXPECT_GT(e, 0.5) << age;
        prior = e;
    }
    // These two figures pin the default constants of the law; changing A, B or c moves them.
    EXPECT_NEAR(IraSingleLifeExpectancy(law, 0), 85.6, 0.05);
    EXPECT_NEAR(IraSingleLifeExpectancy(law, 72), 16.9, 0.05);
    // The last survivor outlives either life alone.
    const double joint = IraJointLastSurvivorExpectancy(law, 75, 63);
    EXPECT_GT(joint, IraSingleLifeExpectancy(law, 63));
    // Exchanging the two ages must not change the result.
    EXPECT_NEAR(IraJointLastSurvivorExpectancy(law, 63, 75), joint, 1e-9);
}

TEST(IRALifeExpIni, TheSectionsAndKeysTheRateReadsHoldNumbers) {
    const std::string text = IRALifeExpIniText();
    // rfind with position 0 can match only at the start, so this asks whether the text begins with
    // a comment line.
    EXPECT_EQ(text.rfind("; ", 0), 0u);
    EXPECT_NE(text.find("Gompertz-Makeham"), std::string::npos);
    EXPECT_NE(text.find("official"), std::string::npos);

    const IniDocument doc = IniDocument::Parse(text);
    // Compares the order of the sections as well as their names.
    EXPECT_EQ(doc.Sections(), (std::vector<std::string>{"SingleBeneficiary", "SpouseWithin10Yrs", "Spouse30to39Yrs",
                                                         "Spouse40to49Yrs", "Spouse50to59Yrs", "Spouse60to69Yrs",
                                                         "Spouse70to79Yrs", "Spouse80to89Yrs", "Spouse90to99Yrs"}));
    const TIraMortalityLaw law;
    // Repeats the file's rounding to one decimal, so that the parsed factor and the computed one
    // can be compared as equal doubles.
    const auto rounded = [](double v) { return std::round(v * 10) / 10; };
    std::string value;
    // Fatal on purpose: without the key there is no value for the next line to read.
    ASSERT_TRUE(doc.Find("SingleBeneficiary", "72", value));
    EXPECT_DOUBLE_EQ(Numbers(value).at(0), rounded(IraSingleLifeExpectancy(law, 72)));
    for (const char* age : {"0", "115"}) EXPECT_TRUE(doc.HasKey("SingleBeneficiary", age)) << age;
    ASSERT_TRUE(doc.Find("SpouseWithin10Yrs", "75", value));
    EXPECT_DOUBLE_EQ(Numbers(value).at(0), rounded(IraJointLastSurvivorExpectancy(law, 75, 65)));
    // An owner of 75 with a spouse of 63: the fourth of the ten sixties.
    ASSERT_TRUE(doc.Find("Spouse60to69Yrs", "75", value));
    const std::vector<double> sixties = Numbers(value);
    ASSERT_EQ(sixties.size(), 10u);
    EXPECT_DOUBLE_EQ(sixties[3], rounded(IraJointLastSurvivorExpectancy(law, 75, 63)));
    // The first and last decade with the first and last owner age are the corners of the spouse
    // tables.
    for (const char* section : {"Spouse30to39Yrs", "Spouse90to99Yrs"})
        for (const char* age : {"20", "115"}) {
            ASSERT_TRUE(doc.Find(section, age, value)) << section << " " << age;
            EXPECT_EQ(Numbers(value).size(), 10u) << section << " " << age;
        }
}

TEST(IRALifeExpIni, SpouseAgesReadTheSectionOfTheirDecade) {
    // The cases sit at the edges: 25 and 39 fall to the thirties, 40 opens the next decade, 99 is
    // the last age with a section and 100 has none.
    struct Case {
        int age;
        const char* section;
    } cases[] = {{25, "Spouse30to39Yrs"}, {39, "Spouse30to39Yrs"}, {40, "Spouse40to49Yrs"},
                 {63, "Spouse60to69Yrs"}, {99, "Spouse90to99Yrs"}, {100, ""}};
    for (const Case& c : cases) EXPECT_EQ(IraSpouseDecadeSection(c.age), c.section) << c.age;
}

TEST(IRALifeExpIni, WrittenWhenMissingAndAnInstallationsOwnFileIsKept) {
    test::TempFolder tmp("qv_iralife");
    // The file lies in a subfolder that the test does not create itself.
    const std::string path = tmp.Path("scripts/IRALifeExp.ini");
    EXPECT_TRUE(WriteDefaultIRALifeExpIni(path));
    EXPECT_EQ(test::FileText(path), IRALifeExpIniText());
    EXPECT_EQ(tmp.Entries("scripts"), std::vector<std::string>{"IRALifeExp.ini"});  // no temporary left

    // The unnamed stream is closed at the end of this statement, so the text is on disk before the
    // next call looks for the file.
    std::ofstream(path) << "[SingleBeneficiary]\n72=27.4\n";
    EXPECT_FALSE(WriteDefaultIRALifeExpIni(path));
    EXPECT_EQ(test::FileText(path), "[SingleBeneficiary]\n72=27.4\n");
}

}  // namespace
}  // namespace qv::cdt_test::install
