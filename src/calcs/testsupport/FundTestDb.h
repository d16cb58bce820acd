#pragma once
// The fund-accounting fixture on both backends: the engine with the real fund calculator and the
// return calculator installed, a fund portfolio "FUND" (fund accounting on, one class row with the
// fund symbol "FUNDX") and helpers that write participant-account, participant-transaction and
// valuation rows. Dates are whole days; the clock stands at noon of kFinOpsToday (2024-05-20).
#include <memory>
#include <string>
#include <vector>

#include "calcs/CalcsStart.h"
#include "calcs/fsv_FAcalcs.h"
#include "engine/testsupport/ColValues.h"
#include "engine/testsupport/EngineTestDb.h"
#include "finops/CalcsIntf.h"
#include "finops/PFXcalcsIntf.h"
#include "finops/TFsvOps.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Variant.h"

namespace qv::test {

inline constexpr const char* kFund = "FUND";
inline constexpr const char* kFundSymbol = "FUNDX";
inline constexpr int kFundADT = 3, kFundPTR = 12, kFundPVL = 13, kFundPPO = 14, kFundPLS = 15, kFundPFA = 16,
                     kFundPFT = 17, kFundPFC = 18, kFundSLF = 19, kFundPFS = 30;

inline Variant FDay(TDateTime d) { return Variant::FromDate(d); }
inline Variant FMoney(const char* text) { return Variant(Currency::FromString(text)); }

class FundDb : public EngineTestDb {
protected:
    void SetUp() override {
        EngineTestDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        savedCalcs_ = GetCalcsFactory();
        // The real calculator in place of the recording one; EngineTestDb puts its saved factory back.
        InstallCalcs();
        Insert(kFundADT, AccountRow(kFund, {{"ADT_FundAccounting", true}}));
        Insert(kFundSLF, SecurityRow(kFundSymbol));
        Insert(kFundPFC, {{"PFC_PortfolioId", kFund},
                          {"PFC_EffectiveDate", FDay(EncodeDate(2020, 1, 1))},
                          {"PFC_FundClass", ""},
                          {"PFC_FundSymbol", kFundSymbol}});
    }
    void TearDown() override {
        SetCalcsFactory(std::move(savedCalcs_));
        EngineTestDb::TearDown();
    }

    // The engine's calculator bound to FUND (ask again after binding another fund).
    TCalcsFAcalcs& Calcs(const char* fund = kFund) {
        auto* calcs = dynamic_cast<TCalcsFAcalcs*>(Engine().GetFAcalcs(fund));
        if (!calcs) throw Exception("The engine made no real fund calculator for the fund.");
        return *calcs;
    }

    // A participant-account row of FUND dated 1 January 2020, with the case's columns over it.
    void Participant(const char* acct, const std::vector<ColValue>& more = {}) {
        Insert(kFundPFA, With({{"PFA_PortfolioId", kFund},
                               {"PFA_FAccountNum", acct},
                               {"PFA_Date", FDay(EncodeDate(2020, 1, 1))},
                               {"PFA_AcctClass", ""}},
                              more));
    }
    // A participant transaction of FUND (class "", not perturbed), with the case's columns over it.
    void Pft(TDateTime date, const char* acct, const char* tac, const char* amount, double quantity, double nav,
             const std::vector<ColValue>& more = {}) {
        Insert(kFundPFT, With({{"PFT_PortfolioId", kFund},
                               {"PFT_Date", FDay(date)},
                               {"PFT_FAccountNum", acct},
                               {"PFT_FundClass", ""},
                               {"PFT_TAC", tac},
                               {"PFT_Amount", FMoney(amount)},
                               {"PFT_Quantity", quantity},
                               {"PFT_NAVprice", nav},
                               {"PFT_Perturbed", false}},
                              more));
    }
    // A valuation row of FUND.
    void FundValuation(TDateTime date, const char* value, double navShares, double nav,
                       const std::vector<ColValue>& more = {}) {
        Insert(kFundPVL, With({{"PVL_ClientAccountNumber", kFund},
                               {"PVL_Date", FDay(date)},
                               {"PVL_Value", FMoney(value)},
                               {"PVL_NAVShares", navShares},
                               {"PVL_NAV", nav},
                               {"PVL_MissingPrices", false},
                               {"PVL_Perturbed", false}},
                              more));
    }
    // Acct (with the case's account columns) bought the fund's only shares at 10 on 15 December 2023;
    // the fund is valued on 31 December 2023 at 10 and on 31 March 2024 at EndValue and EndNav, with
    // the same shares.
    void SoleHolder(const char* acct, double shares, const char* endValue, double endNav,
                    const std::vector<ColValue>& account = {}) {
        Participant(acct, account);
        const std::string cost = Currency::FromDouble(-shares * 10).ToString();
        Pft(EncodeDate(2023, 12, 15), acct, "BYD", cost.c_str(), shares, 10, {{"PFT_CumAcctQuantity", shares}});
        FundValuation(EncodeDate(2023, 12, 31), Currency::FromDouble(shares * 10).ToString().c_str(), shares, 10);
        FundValuation(EncodeDate(2024, 3, 31), endValue, shares, endNav);
    }

private:
    TCalcsFactory savedCalcs_;
};

}  // namespace qv::test
