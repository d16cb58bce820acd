// The view class of each record type.
#include "schema/fs_Views.h"

namespace qv {

// These ranges restate the case labels of CreateTabBaseForRecType, so a type added to or removed
// from the switch must change here too. If the two disagree, a caller that trusts this answer
// either gets a null view or never asks for one that exists.
bool HasViewClass(int recType) {
    // The second range is cut by its last clause: 104 lies within 100..106 but is turned down,
    // while 103 and 105 pass. Zero, negative numbers and 31..99 fail both ranges.
    return (recType >= 1 && recType <= 30) || (recType >= 100 && recType <= 106 && recType != 104);
}

std::unique_ptr<TTabBase> CreateTabBaseForRecType(int recType, tTableInfoObj* tableInfo, bool isInitInfo) {
    // The narrowing loses nothing for the types handled below, since the largest, 106, fits in a
    // byte.
    const auto rt = static_cast<std::uint8_t>(recType);
    // The switch tests the full int, not the narrowed byte. A recType of 257 would narrow to 1,
    // yet it matches no label and yields null instead of a client view.
    switch (recType) {
        case 1: return TTabBase::Create<TCDTTabBase>(rt, tableInfo, isInitInfo);
        case 2: return TTabBase::Create<TCBFTabBase>(rt, tableInfo, isInitInfo);
        case 3: return TTabBase::Create<TADTTabBase>(rt, tableInfo, isInitInfo);
        case 4: return TTabBase::Create<TATBTabBase>(rt, tableInfo, isInitInfo);
        case 5: return TTabBase::Create<TARCTabBase>(rt, tableInfo, isInitInfo);
        case 6: return TTabBase::Create<TAALTabBase>(rt, tableInfo, isInitInfo);
        case 7: return TTabBase::Create<TAFRTabBase>(rt, tableInfo, isInitInfo);
        case 8: return TTabBase::Create<TANTTabBase>(rt, tableInfo, isInitInfo);
        case 9: return TTabBase::Create<TASATabBase>(rt, tableInfo, isInitInfo);
        case 10: return TTabBase::Create<TAIRTabBase>(rt, tableInfo, isInitInfo);
        case 11: return TTabBase::Create<TATXTabBase>(rt, tableInfo, isInitInfo);
        case 12: return TTabBase::Create<TPTRTabBase>(rt, tableInfo, isInitInfo);
        case 13: return TTabBase::Create<TPVLTabBase>(rt, tableInfo, isInitInfo);
        case 14: return TTabBase::Create<TPPOTabBase>(rt, tableInfo, isInitInfo);
        case 15: return TTabBase::Create<TPLSTabBase>(rt, tableInfo, isInitInfo);
        case 16: return TTabBase::Create<TPFATabBase>(rt, tableInfo, isInitInfo);
        case 17: return TTabBase::Create<TPFTTabBase>(rt, tableInfo, isInitInfo);
        case 18: return TTabBase::Create<TPFCTabBase>(rt, tableInfo, isInitInfo);
        case 19: return TTabBase::Create<TSLFTabBase>(rt, tableInfo, isInitInfo);
        case 20: return TTabBase::Create<TSLCTabBase>(rt, tableInfo, isInitInfo);
        case 21: return TTabBase::Create<TSLTTabBase>(rt, tableInfo, isInitInfo);
        case 22: return TTabBase::Create<TSNHTabBase>(rt, tableInfo, isInitInfo);
        case 23: return TTabBase::Create<TSPHTabBase>(rt, tableInfo, isInitInfo);
        case 24: return TTabBase::Create<TSDHTabBase>(rt, tableInfo, isInitInfo);
        case 25: return TTabBase::Create<TSFHTabBase>(rt, tableInfo, isInitInfo);
        case 26: return TTabBase::Create<TSMFTabBase>(rt, tableInfo, isInitInfo);
        case 27: return TTabBase::Create<TCRGTabBase>(rt, tableInfo, isInitInfo);
        case 28: return TTabBase::Create<TCOLTabBase>(rt, tableInfo, isInitInfo);
        case 29: return TTabBase::Create<TPFLTabBase>(rt, tableInfo, isInitInfo);
        case 30: return TTabBase::Create<TPFSTabBase>(rt, tableInfo, isInitInfo);
        case 100: return TTabBase::Create<TPTLTabBase>(rt, tableInfo, isInitInfo);
        case 101: return TTabBase::Create<TABVTabBase>(rt, tableInfo, isInitInfo);
        case 102: return TTabBase::Create<TABPTabBase>(rt, tableInfo, isInitInfo);
        case 103: return TTabBase::Create<TATDTabBase>(rt, tableInfo, isInitInfo);
        case 105: return TTabBase::Create<TMFETabBase>(rt, tableInfo, isInitInfo);
        // TWHSTabBase shares its overrides with the class of case 102, but the view is created
        // with its own number, 106.
        case 106: return TTabBase::Create<TWHSTabBase>(rt, tableInfo, isInitInfo);
        // An unknown type is an ordinary result, not an error: nothing is created or thrown, so
        // the caller must test the pointer before use.
        default: return nullptr;
    }
}

}  // namespace qv
