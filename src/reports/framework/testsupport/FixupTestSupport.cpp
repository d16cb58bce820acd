/*
 * Lets a test put its own report design behind a class name. ScopedFixupDesign registers a maker
 * that holds the spec, the maker builds a FixupTestDesign with a copy of it, and SetupDesign turns
 * the spec's field names into catalogue entries through a short-lived setup object.
 */
#include "reports/framework/testsupport/FixupTestSupport.h"

#include <utility>

#include "reports/framework/rpt_BaseRep_setup.h"
#include "reports/framework/rpt_Factories.h"

namespace qv::test {
namespace fixup_support_detail {

// Keeps a reference to the spec, so the spec must outlive the setup object.
class NamedFieldsSetup : public TRptSetup {
public:
    NamedFieldsSetup(std::int16_t cls, const FixupDesignSpec& spec) : TRptSetup(cls), spec_(spec) {}
    void SetRptFldsList(std::uint8_t iPrimeRecType, StringList* iRptFldsList, bool DesignTime) override {
        TRptSetup::SetRptFldsList(iPrimeRecType, iRptFldsList, DesignTime);
        // Ids run on across both lists: the default spec gives rf_Acct 100, rf_Desc 101 and
        // rf_MktValue 102.
        int id = 100;
        for (const std::string& name : spec_.StringFields) AddStringRptFld(id++, 250, 0, name, name, 1.0f, false);
        for (const std::string& name : spec_.MoneyFields) AddCurrencyRptFld(id++, 250, 0, name, name, 1.0f, 2);
    }

private:
    const FixupDesignSpec& spec_;
};

}  // namespace fixup_support_detail

FixupTestDesign::FixupTestDesign(std::int16_t iReportClass, bool DoSetup, FixupDesignSpec Spec)
    : TBaseRptDesign(iReportClass, DoSetup), Spec_(std::move(Spec)) {}

// Reads Spec_, so it can run only after construction; a call from the base constructor would not
// reach this override.
void FixupTestDesign::SetupDesign() {
    fixup_support_detail::NamedFieldsSetup setup(static_cast<std::int16_t>(ReportClass), Spec_);
    setup.SetReportLists(3, RptFldsList.get(), ChartsList.get(), nullptr, OptionsList.get());
}

bool FixupTestDesign::GetDefPageSetups(float& TopMargin, float& BottomMargin, float& LeftMargin, float& RightMargin,
                                       TReportPageSizeType& PageSizeType, TPrinterOrientation& PageOrientation,
                                       int& BodyFontSize) {
    // On false the caller's variables keep their values.
    if (!Spec_.PageSetups) return false;
    TopMargin = Spec_.TopMargin;
    BottomMargin = Spec_.BottomMargin;
    LeftMargin = Spec_.LeftMargin;
    RightMargin = Spec_.RightMargin;
    PageSizeType = Spec_.PageSize;
    PageOrientation = Spec_.Orientation;
    BodyFontSize = Spec_.BodyFontSize;
    return true;
}

ScopedFixupDesign::ScopedFixupDesign(std::string ClassName, FixupDesignSpec Spec) : name_(std::move(ClassName)) {
    RegisterRptDesignMaker(name_, [spec = std::move(Spec)](std::int16_t cls, bool doSetup) -> std::unique_ptr<TBaseRptDesign> {
        return MakeRptDesign<FixupTestDesign>(cls, doSetup, spec);
    });
}

// A null maker replaces the one that holds the spec.
ScopedFixupDesign::~ScopedFixupDesign() { RegisterRptDesignMaker(name_, nullptr); }

}  // namespace qv::test
