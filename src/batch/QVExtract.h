#pragma once
// The account extract an account transfer saves before it changes anything.
#include <cstdint>

#include "foundation/QVTypes.h"

namespace qv {

class StringList;
class TFsvOps;

// Extracts the clients (ExtractKind 1: Ids are client ids) or accounts (3: account numbers) into a
// zip archive of the archive folder, on a connection of its own, its lines going to StatusCallBack
// (may be empty). 0 on success or when there is nothing to extract, else a failure code.
std::uint8_t ExtractAccountsToZip(std::uint8_t ExtractKind, const StringList& Ids, TFsvOps& FsvOps,
                                  const TCallBackFuncType& StatusCallBack);

}  // namespace qv
