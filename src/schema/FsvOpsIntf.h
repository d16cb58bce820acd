#pragma once
// What the record sets ask of a job's operations facade and of its valuation object. The facade and
// the valuation engine live above this library and implement these interfaces.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/rtl/DateTime.h"

namespace qv {

class StringList;
class TIOCallBackType;

class TPFXcalcsIntf {
public:
    virtual ~TPFXcalcsIntf() = default;
    // Marks the account's first valuation on or after Date and its position rows that a transaction
    // of Symbol affects as perturbed (an empty symbol, or one starting "FA~", stands for cash), with
    // PerturbCash also the row of the cash symbol; a missing position row is inserted.
    virtual void PerturbNextPPOforSymbol(std::string_view AcctNum, std::string_view Symbol, TDateTime Date,
                                         bool PerturbCash) = 0;
};

// The user's preferences as the facade holds them.
class TFSUserPrefsIntf {
public:
    virtual ~TFSUserPrefsIntf() = default;
    // Whether portfolios may hold several currencies.
    virtual bool MultiCurrencyPortfolios() const = 0;
};

class TFsvOpsIntf {
public:
    virtual ~TFsvOpsIntf() = default;
    // The second construction step: keeps the callback (not owned), loads the global parameters and
    // the user's preferences through it, and makes the job's valuation and work-record objects.
    virtual void SetCallback(TIOCallBackType* iCallBackObj) = 0;
    // The login user id (at most 20 characters).
    virtual const std::string& UserId() const = 0;
    // The job's database callback; not owned by the caller.
    virtual TIOCallBackType* CallBackObj() const = 0;
    // The job's valuation object, present once the callback is set.
    virtual TPFXcalcsIntf* PFXcalcs() const = 0;
    // The stored value of the preference for login RepId (the facade's own user when RepId is empty;
    // at most 22 characters are used); empty when it is not stored. Never raises for a missing one.
    virtual std::string GetUserPref(std::string_view PrefName, std::string_view RepId) = 0;
    virtual const TFSUserPrefsIntf& FSUserPrefs() const = 0;
    // Values the listed accounts with intraday prices (progress through the callback) when an intraday
    // download service is active and the list is not empty, and returns false; true when nothing was
    // done (no active intraday service, no intraday script, or an empty list). Server jobs pass true.
    virtual bool SetIntraDayPricesForAccts(const StringList& AcctList, bool ServerJob, TDateTime IntraDayDateTime) = 0;
};

// Makes a facade for a login user with default preferences; its callback is set next.
using TFsvOpsFactory = std::function<std::unique_ptr<TFsvOpsIntf>(std::string_view LogInUserId)>;
// The process's factory: set at start-up by the library that implements the facade (tests set a test
// double); an empty one unsets it.
void SetFsvOpsFactory(TFsvOpsFactory factory);
// A new facade from the process's factory (the caller owns it). Raises qv::Exception when no factory
// is set.
std::unique_ptr<TFsvOpsIntf> CreateFsvOps(std::string_view LogInUserId);

}  // namespace qv
