// The benchmark index symbols of accounts and rep ids.
#include <array>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "finops/FsvOpsWhere.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "platform/db/Connection.h"
#include "platform/db/Dialect.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "schema/fs_RecTypes.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_CDTfields.h"

namespace qv {

namespace {

// Builds the lists of benchmark index symbols shown for accounts or for a rep id. For accounts, a
// row flagged to use its own indices supplies its nine fields, and the others lead through their
// client to a rep id, whose nine preferences are read with the super rep's as fallback. For a rep
// id the path runs the other way, from rep to clients to accounts, and then reuses the account
// lookup. Both paths pass symbols through one helper that drops repeats and fills blanks.
constexpr std::size_t kIdxSymbolChars = 16;

// The nine benchmark preferences of a rep id, in their order.
constexpr const char* kIndexPrefNames[] = {
    "User_PrimaryMarketIndex", "User_SecondaryIndex1", "User_SecondaryIndex2",
    "User_SecondaryIndex3",    "User_SecondaryIndex4", "User_SecondaryIndex5",
    "User_SecondaryIndex6",    "User_SecondaryIndex7", "User_SecondaryIndex8"};

// The account's own nine index fields, in the same order.
constexpr int kAcctIndexFlds[] = {adtf::PrimaryMarketIndex, adtf::SecondaryIndex1, adtf::SecondaryIndex2,
                                  adtf::SecondaryIndex3,    adtf::SecondaryIndex4, adtf::SecondaryIndex5,
                                  adtf::SecondaryIndex6,    adtf::SecondaryIndex7, adtf::SecondaryIndex8};

}  // namespace

// Adds the trimmed symbol unless the list already holds it in some letter case. Blanks skip that
// check, and each gets a name from the current count: "SPX", "", "spx" on an empty list leave
// "SPX" and "blankindex1".
void TFsvOps::AddIndexSymbolToList(StringList& List, std::string_view Symbol) {
    const std::string symbol = Trim(Symbol);
    if (symbol.empty()) {
        // A placeholder keeps the positions of the indices that follow.
        List.Add("blankindex" + std::to_string(List.Count()));
        return;
    }
    for (int i = 0; i < List.Count(); ++i)
        if (SameText(List[i], symbol)) return;
    List.Add(symbol);
}

// Makes two passes: the first takes the accounts' own symbols and collects the clients of the
// rest, the second adds the preferences of those clients' reps. Account symbols therefore precede
// rep symbols whatever the row order. The result is never null, only empty.
std::unique_ptr<StringList> TFsvOps::GetIndicesForAccounts(std::string_view AcctNumbers) {
    auto result = std::make_unique<StringList>();
    result->SetCaseSensitive(false);
    // Sorting would break the order of addition, which carries the primary-then-secondary
    // sequence.
    result->SetSorted(false);
    auto accounts = GetADTrecs(AcctNumbers,
                               "ADT_ClientAccountNumber,ADT_TaxIdentifier,ADT_PrimaryMarketIndex,ADT_SecondaryIndex1,"
                               "ADT_SecondaryIndex2,ADT_SecondaryIndex3,ADT_SecondaryIndex4,ADT_SecondaryIndex5,"
                               "ADT_SecondaryIndex6,ADT_SecondaryIndex7,ADT_SecondaryIndex8,ADT_UseAcctIndices");
    if (!accounts) return result;

    std::vector<std::string> clients;
    // The set detects repeated clients while the vector keeps them in the order first met.
    std::set<std::string, TextLess> seenClients;
    for (accounts->FsFirst(); !accounts->EoforEmpty(); accounts->Next()) {
        if (accounts->TFldValue(adtf::UseAcctIndices).AsBoolean()) {
            for (const int fld : kAcctIndexFlds) AddIndexSymbolToList(*result, accounts->TFldValue(fld).AsString());
            continue;
        }
        // An account without a client id has no rep whose preferences it could take.
        const std::string client = Trim(accounts->TFldValue(adtf::TaxIdentifier).AsString());
        if (!client.empty() && seenClients.insert(client).second) clients.push_back(client);
    }
    if (clients.empty()) return result;

    std::string clientList;
    for (const std::string& c : clients) clientList += (clientList.empty() ? "" : ",") + c;
    auto clientRows = GetCDTrecs(clientList, "CDT_TaxIdentifier,CDT_RepId");
    if (!clientRows) return result;
    const std::string superRep = FSUserPrefs().SuperRepId;
    // The super rep's preferences are the same for every rep: each is read once, when first needed.
    std::array<std::optional<std::string>, std::size(kIndexPrefNames)> superRepPrefs;
    std::set<std::string, TextLess> seenReps;
    for (clientRows->FsFirst(); !clientRows->EoforEmpty(); clientRows->Next()) {
        const std::string rep = clientRows->TFldValue(cdtf::RepId).AsString();
        // Clients often share a rep, and a second pass over the same nine preferences would add
        // only more placeholders.
        if (!seenReps.insert(rep).second) continue;
        for (std::size_t i = 0; i < std::size(kIndexPrefNames); ++i) {
            std::string symbol = GetUserPref(kIndexPrefNames[i], rep);
            // The fallback works slot by slot, so a rep with only a primary index keeps it and
            // takes the other eight from the super rep. If both are blank, the slot becomes a
            // placeholder.
            if (Trim(symbol).empty()) {
                // The optional tells a preference not yet read from one read and found blank, so a
                // blank one is not queried again.
                if (!superRepPrefs[i]) superRepPrefs[i] = GetUserPref(kIndexPrefNames[i], superRep);
                symbol = *superRepPrefs[i];
            }
            // The cut comes before the duplicate check, so symbols differing only beyond it count
            // as one.
            AddIndexSymbolToList(*result, Utf8Truncate(symbol, kIdxSymbolChars));
        }
    }
    return result;
}

// Returns a sorted list without repeats, unlike the account lookup, so a position here says
// nothing about primary or secondary. Placeholders from that lookup are carried over and sorted
// among the symbols.
std::unique_ptr<StringList> TFsvOps::GetIndicesForRepId(std::string_view RepId) {
    auto result = std::make_unique<StringList>();
    result->SetCaseSensitive(false);
    result->SetSorted(true);
    result->SetDuplicates(dupIgnore);
    const std::string rep = dated::Cut(Trim(RepId), dated::kRepIdChars);
    // A blank rep id names no clients.
    if (rep.empty()) return result;
    TFsvWhere where(cdtf::kRecType);
    where.AddTyped(cdtf::RepId, ftString, "=", rep);
    auto clientRows = where.Open(this, TRecClass::ADOrec, "CDT_TaxIdentifier");
    std::vector<std::string> clients;
    for (clientRows->FsFirst(); !clientRows->EoforEmpty(); clientRows->Next()) {
        // Trimming only decides whether the id is blank; the id is kept as stored for the account
        // query.
        std::string client = clientRows->TFldValue(cdtf::TaxIdentifier).AsString();
        // Accounts without a client id belong to no client.
        if (!Trim(client).empty()) clients.push_back(std::move(client));
    }
    // The accounts of every client in one query rather than one per client, quoted as literals.
    const Dialect& dialect = SqlDialect();
    std::string accounts;
    ForEachRowOfSymbols(*this, rt::ADT, adtf::TaxIdentifier, clients, "ADT_ClientAccountNumber",
                        [&](TADOrec& row) {
                            const std::string acct = row.TFldValue(adtf::ClientAccountNumber).AsString();
                            if (Trim(acct).empty()) return;
                            accounts += (accounts.empty() ? "" : ",") + dialect.TextLiteral(acct);
                        });
    if (accounts.empty()) return result;
    auto indices = GetIndicesForAccounts(accounts);
    // Adding one by one lets the sorted list place each symbol and ignore repeats.
    for (int i = 0; i < indices->Count(); ++i) result->Add((*indices)[i]);
    return result;
}

}  // namespace qv
