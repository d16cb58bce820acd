#pragma once
// The one-statement rename of a column value behind ChangeFieldValueFromOldToNew, for the facade
// routines that run several renames in one transaction and take the pauses only after its commit.
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

class TFsvOps;

namespace rename {

// The pause after each rename statement, which lets the service's other jobs at the tables.
inline constexpr std::int64_t kPauseMs = 200;

struct TFieldRename {
    bool Ran = false;   // the statement went to the database
    std::string Error;  // the database's message, or why nothing ran; empty on success
};

// "update <table> set <column>=NewValue where <column>=OldValue" with both values bound, without a
// pause. Types without a sequence column are left alone: nothing runs and there is no error.
TFieldRename RunFieldRename(TFsvOps& Ops, std::uint8_t RecType, int FldId, std::string_view OldValue,
                            std::string_view NewValue);

// The rename statements ReassignDependentSymbol runs for one symbol. A caller that holds the
// transaction around it owes their pauses once it has committed (PauseAfterRenames).
int DependentSymbolRenames(bool ExcludePrimeKeyDependent);
// The pauses owed for that many renames, taken after the commit so the tables are free meanwhile.
void PauseAfterRenames(int Renames);

// A text the where-list compares exactly as it stands: the dialect's literal, so that "*" or a value
// that looks like a list of quoted texts selects only the rows holding that very text.
std::string ExactText(const TFsvOps& Ops, std::string_view Text);

}  // namespace rename
}  // namespace qv
