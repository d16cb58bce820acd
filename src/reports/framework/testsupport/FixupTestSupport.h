#pragma once
// Designs for the template fixer and the factories: a catalogue of named fields and the page set-up
// a new template gets, registered under a design class name of the class table.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "reports/framework/RepTypes.h"
#include "reports/framework/RepTypes_paper.h"
#include "reports/framework/rpt_BaseRep_design.h"

namespace qv::test {

struct FixupDesignSpec {
    std::vector<std::string> StringFields{"rf_Acct", "rf_Desc"};
    std::vector<std::string> MoneyFields{"rf_MktValue"};
    std::string Title = "Fixup Holdings";
    TReportStyles Style = TReportStyles::rps_Plain;
    // GetDefPageSetups answers these when PageSetups is set, false otherwise.
    bool PageSetups = false;
    float TopMargin = 0.5f, BottomMargin = 0.25f, LeftMargin = 0.375f, RightMargin = 0.125f;
    TReportPageSizeType PageSize = TReportPageSizeType::psUSStandardLetter;
    TPrinterOrientation Orientation = TPrinterOrientation::poLandscape;
    int BodyFontSize = 0;
};

class FixupTestDesign : public TBaseRptDesign {
public:
    FixupTestDesign(std::int16_t iReportClass, bool DoSetup, FixupDesignSpec Spec);
    void SetupDesign() override;
    std::string GetReportTitle() override { return Spec_.Title; }
    TReportStyles GetDefaultStyleTemplate() override { return Spec_.Style; }
    bool GetDefPageSetups(float& TopMargin, float& BottomMargin, float& LeftMargin, float& RightMargin,
                          TReportPageSizeType& PageSizeType, TPrinterOrientation& PageOrientation,
                          int& BodyFontSize) override;

private:
    FixupDesignSpec Spec_;
};

// Registers the design under the class name for as long as the scope lives.
class ScopedFixupDesign {
public:
    ScopedFixupDesign(std::string ClassName, FixupDesignSpec Spec = {});
    ~ScopedFixupDesign();
    ScopedFixupDesign(const ScopedFixupDesign&) = delete;
    ScopedFixupDesign& operator=(const ScopedFixupDesign&) = delete;

private:
    std::string name_;
};

}  // namespace qv::test
