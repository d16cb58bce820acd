#pragma once
// Which record class a facade query makes, and how it is made. The facade's table (record type x
// look-up kind) names a class; the record-class library registers one maker per class at start-up.
// A maker builds the set and runs its AfterCreate once the rows are in place (two-phase creation:
// no virtual call from a constructor). Without a registration only TADOrec can be made.
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

namespace qv {

class TADOrec;
class TFsvOpsIntf;
class TObjectList;

enum class TRecClass : std::uint8_t {
    ADOrec, CDTrec, ADTrec, ATBrec, ARCrec, AALrec, AFRrec, ANTrec, AIRrec, ATXrec, PTRrec, PVLrec, PPOrec,
    PFArec, PFTrec, PFCrec, SLFrec, SLCrec, SLTrec, SPHrec, SDHrec, SMFrec, CRGrec, COLrec, PFSrec,
};
inline constexpr int kRecClassCount = static_cast<int>(TRecClass::PFSrec) + 1;
// "TADOrec", "TPTRrec" ...
std::string_view RecClassName(TRecClass cls);

// The facade's look-ups that pick a class by record type.
enum class TRecLookupKind : std::uint8_t {
    UniqueForBookMark,  // GetUniqueADOrecForBookMarkValue
    ForValue,           // GetADORecForValue
    PrimeKeysList,      // GetRecsForPrimeKeysList
    WithSeqNum,         // GetADOrecWithSeqNum
    WithSeqNums,        // GetADOrecsWithSeqNums
};
// The class a look-up makes for a record type; TADOrec for the types the table does not name.
TRecClass RecClassFor(int RecType, TRecLookupKind kind);

struct TRecMakeArgs {
    TFsvOpsIntf* FsvOps = nullptr;
    std::uint8_t RecType = 0;
    TObjectList* WhereFldValList = nullptr;  // stays with the caller
    std::string_view SelectFldNames = "*";
    bool GetDistinct = false;
};
using TRecClassMaker = std::unique_ptr<TADOrec> (*)(const TRecMakeArgs& args);
using TRecClassMakers = std::array<TRecClassMaker, kRecClassCount>;

// Set at start-up by the record-class library (tests set their own); null entries are not available.
void SetRecClassMakers(const TRecClassMakers& makers);
TRecClassMakers GetRecClassMakers();
// Opens a record set of the class. Raises qv::Exception naming the class when no maker is registered
// for it (TADOrec is always available).
std::unique_ptr<TADOrec> CreateRecOfClass(TRecClass cls, const TRecMakeArgs& args);

}  // namespace qv
