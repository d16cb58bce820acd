/*
 * Picks the record class for a look-up and creates record sets of a given class. RecClassFor reads
 * the class from a fixed table, and CreateRecOfClass uses a class as the index into the registered
 * makers and calls the one it finds. The makers sit in one shared slot that starts with the plain
 * TADOrec maker alone, so SetRecClassMakers must run before any other class can be created.
 */
#include "finops/RecClassIntf.h"

#include <string>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Registered.h"
#include "schema/fsv_ADOrec.h"

namespace qv {

namespace {

// The order must match TRecClass, because RecClassName indexes with the enum value. Too many names
// will not compile, but a missing one would only leave an empty name at the end.
constexpr std::string_view kRecClassNames[kRecClassCount] = {
    "TADOrec", "TCDTrec", "TADTrec", "TATBrec", "TARCrec", "TAALrec", "TAFRrec", "TANTrec", "TAIRrec",
    "TATXrec", "TPTRrec", "TPVLrec", "TPPOrec", "TPFArec", "TPFTrec", "TPFCrec", "TSLFrec", "TSLCrec",
    "TSLTrec", "TSPHrec", "TSDHrec", "TSMFrec", "TCRGrec", "TCOLrec", "TPFSrec",
};

using C = TRecClass;
// One row per record type the look-ups name: the class of each look-up kind, in the order of
// TRecLookupKind.
struct ClassRow {
    int RecType;
    TRecClass ByKind[5];
};
// The search stops at the first match, so a record type gets one row. For type 3, PrimeKeysList is
// index 2 and gives ADTrec, while ForValue is index 1 and gives ADOrec.
constexpr ClassRow kClassTable[] = {
    {1, {C::CDTrec, C::ADOrec, C::CDTrec, C::ADOrec, C::ADOrec}},
    {3, {C::ADTrec, C::ADOrec, C::ADTrec, C::ADOrec, C::ADOrec}},
    {4, {C::ATBrec, C::ADOrec, C::ADOrec, C::ATBrec, C::ATBrec}},
    {5, {C::ARCrec, C::ARCrec, C::ADOrec, C::ARCrec, C::ARCrec}},
    {6, {C::AALrec, C::ADOrec, C::ADOrec, C::ADOrec, C::AALrec}},
    {7, {C::ADOrec, C::ADOrec, C::ADOrec, C::ADOrec, C::AFRrec}},
    {8, {C::ADOrec, C::ADOrec, C::ADOrec, C::ADOrec, C::ANTrec}},
    {10, {C::ADOrec, C::ADOrec, C::ADOrec, C::ADOrec, C::AIRrec}},
    {11, {C::ATXrec, C::ADOrec, C::ADOrec, C::ATXrec, C::ATXrec}},
    {12, {C::PTRrec, C::PTRrec, C::ADOrec, C::PTRrec, C::PTRrec}},
    {13, {C::PVLrec, C::PVLrec, C::ADOrec, C::PVLrec, C::PVLrec}},
    {14, {C::PPOrec, C::PPOrec, C::ADOrec, C::PPOrec, C::PPOrec}},
    {16, {C::PFArec, C::PFArec, C::ADOrec, C::PFArec, C::PFArec}},
    {17, {C::PFTrec, C::PFTrec, C::ADOrec, C::PFTrec, C::PFTrec}},
    {18, {C::PFCrec, C::PFCrec, C::ADOrec, C::PFCrec, C::PFCrec}},
    {19, {C::SLFrec, C::SLFrec, C::SLFrec, C::ADOrec, C::ADOrec}},
    {20, {C::SLCrec, C::SLCrec, C::SLCrec, C::ADOrec, C::ADOrec}},
    {21, {C::ADOrec, C::ADOrec, C::ADOrec, C::SLTrec, C::ADOrec}},
    {24, {C::SDHrec, C::ADOrec, C::ADOrec, C::ADOrec, C::SDHrec}},
    {26, {C::SMFrec, C::ADOrec, C::ADOrec, C::ADOrec, C::SMFrec}},
    {27, {C::CRGrec, C::CRGrec, C::ADOrec, C::CRGrec, C::CRGrec}},
    {28, {C::COLrec, C::COLrec, C::ADOrec, C::COLrec, C::COLrec}},
    {30, {C::PFSrec, C::PFSrec, C::ADOrec, C::PFSrec, C::PFSrec}},
};

std::unique_ptr<TADOrec> MakePlain(const TRecMakeArgs& a) {
    return TADOrec::Create(a.FsvOps, a.RecType, a.WhereFldValList, std::string(a.SelectFldNames), a.GetDistinct);
}

TRecClassMakers PlainOnly() {
    // The empty braces set every entry to nullptr, which CreateRecOfClass takes as not registered.
    TRecClassMakers m{};
    m[static_cast<std::size_t>(TRecClass::ADOrec)] = &MakePlain;
    return m;
}

Registered<TRecClassMakers>& MakersSlot() {
    static Registered<TRecClassMakers> slot;
    // Runs once, on the first call and before the slot is handed out, so the plain set can never
    // overwrite a later registration.
    static const bool filled = (slot.Set(PlainOnly()), true);
    (void)filled;
    return slot;
}

}  // namespace

std::string_view RecClassName(TRecClass cls) {
    // A value beyond the list falls back to the plain name, which keeps the function usable while
    // building an error text.
    const auto i = static_cast<std::size_t>(cls);
    return i < std::size(kRecClassNames) ? kRecClassNames[i] : std::string_view("TADOrec");
}

TRecClass RecClassFor(int RecType, TRecLookupKind kind) {
    for (const ClassRow& row : kClassTable)
        if (row.RecType == RecType) return row.ByKind[static_cast<std::size_t>(kind)];
    return TRecClass::ADOrec;
}

void SetRecClassMakers(const TRecClassMakers& makers) {
    // The new set replaces the old one entirely: a class left null here becomes unavailable even
    // if it was registered before. Only TADOrec is filled in.
    TRecClassMakers m = makers;
    if (!m[static_cast<std::size_t>(TRecClass::ADOrec)]) m[static_cast<std::size_t>(TRecClass::ADOrec)] = &MakePlain;
    MakersSlot().Set(m);
}

TRecClassMakers GetRecClassMakers() { return MakersSlot().Get(); }

std::unique_ptr<TADOrec> CreateRecOfClass(TRecClass cls, const TRecMakeArgs& args) {
    const TRecClassMaker maker = MakersSlot().Get()[static_cast<std::size_t>(cls)];
    if (!maker)
        throw Exception("The record class " + std::string(RecClassName(cls)) +
                        " is not available: the record classes were not registered at start-up.");
    return maker(args);
}

}  // namespace qv
