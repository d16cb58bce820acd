/*
 * Builds its rows by formula, with nothing random, so each run measures the same data. The index
 * into the list from Weekdays ties prices to trades: Fill values a trade with the same
 * Price(symbol, index) that it stored as that day's close. Fill only appends, so the tables must
 * exist beforehand and hold none of these rows yet.
 */
#pragma once
// One account's eight years for the position and valuation benchmarks: about 1,900 purchases and sales
// of five securities, a price for every weekday, a valuation row on every weekday (no positions yet),
// and a million in cash deposited the day before the first weekday.
#include <cstddef>
#include <iterator>
#include <vector>

#include "BenchFacadeDb.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"

namespace qv::bench::eightyears {

// Counts the deposit as well: Fill's loop starts at 1, so 1,899 trades and one deposit make 1,900
// rows.
inline constexpr int kTrades = 1900;
inline constexpr int kYears = 8;
inline const char* const kAccount = "A-1";
inline const char* const kSymbols[] = {"S1", "S2", "S3", "S4", "S5"};
inline const qv::TDateTime kFirstDay = qv::EncodeDate(2017, 1, 2);  // a Monday

// 8 * 365.25 is 2,922 days, or 417 weeks and 3 days from a Monday, which gives 2,088 weekdays.
// DayOfWeek counts from Sunday as 1, so 1 and 7 are the weekend.
inline std::vector<qv::TDateTime> Weekdays() {
    std::vector<qv::TDateTime> out;
    for (qv::TDateTime d = kFirstDay; d < kFirstDay + 365.25 * kYears; d += 1)
        if (qv::DayOfWeek(d) != 1 && qv::DayOfWeek(d) != 7) out.push_back(d);
    return out;
}

// A sawtooth of 50 weekdays: the first symbol climbs from 20 to 32.25 in steps of 0.25, then drops
// back to 20.
inline double Price(std::size_t symbol, std::size_t day) {
    return 20.0 + static_cast<double>(symbol) + day % 50 * 0.25;
}

inline void Fill(qv::Connection& db) {
    const std::vector<qv::TDateTime> days = Weekdays();
    SeedRow(db, "Client_Details", {{"CDT_TaxIdentifier", qv::Variant("C-1")}});
    SeedRow(db, "Account_Details",
            {{"ADT_ClientAccountNumber", qv::Variant(kAccount)},
             {"ADT_TaxIdentifier", qv::Variant("C-1")},
             {"ADT_BaseCurrency", qv::Variant("$")},
             {"ADT_NoValueAccruals", qv::Variant(true)}});
    for (const char* s : kSymbols)
        SeedRow(db, "SecList_FixedData",
                {{"SLF_Symbol", qv::Variant(s)}, {"SLF_Currency", qv::Variant("$")},
                 {"SLF_MaxStalePriceDays", qv::Variant(5)}});

    auto sph = EmptyTable(db, "SecList_PriceHistory");
    for (std::size_t s = 0; s < std::size(kSymbols); ++s)
        for (std::size_t i = 0; i < days.size(); ++i) {
            sph->Append();
            sph->FieldByName("SPH_Symbol").SetAsString(kSymbols[s]);
            sph->FieldByName("SPH_Date").SetAsDateTime(days[i]);
            sph->FieldByName("SPH_Close").SetAsFloat(Price(s, i));
            sph->FieldByName("SPH_DataSource").SetAsString("Y");
            sph->Post();
        }
    sph->UpdateBatch();

    auto ptr = EmptyTable(db, "Portfolio_Transactions");
    const auto add = [&](qv::TDateTime day, const char* tac, const char* symbol, double qty, qv::Currency amount) {
        AppendTrade(*ptr, kAccount, day, tac, symbol, qty, amount);
    };
    // The 1,266 purchases cost at most 362.50 each, under 460,000 together, so this deposit covers
    // them.
    add(kFirstDay - 1, "DPF", "(CASH)", 0, qv::Currency::FromDouble(1000000));
    for (int k = 1; k < kTrades; ++k) {
        // Multiplying before dividing spreads the trades over the whole period: k = 1 gives day 1
        // and k = 1,899 gives day 2,086, inside the 2,088 entries.
        const std::size_t i = static_cast<std::size_t>(k) * days.size() / kTrades;
        const std::size_t s = static_cast<std::size_t>(k) % std::size(kSymbols);
        // two purchases of 10 to each sale of 5, so every holding grows
        const bool sale = k % 3 == 0;
        const double qty = sale ? -5 : 10;
        // The amount takes the opposite sign to the quantity: k = 1 buys 10 S2 at 21.25 for
        // -212.50, k = 6 sells 5 at 22.50 for 112.50.
        add(days[i], sale ? "SLL" : "BUY", kSymbols[s], qty, qv::Currency::FromDouble(-qty * Price(s, i)));
    }
    ptr->UpdateBatch();

    auto pvl = EmptyTable(db, "Portfolio_Valuations");
    for (const qv::TDateTime d : days) {
        pvl->Append();
        pvl->FieldByName("PVL_ClientAccountNumber").SetAsString(kAccount);
        pvl->FieldByName("PVL_Date").SetAsDateTime(d);
        pvl->FieldByName("PVL_ProgCtrlBits").SetAsInteger(0);
        pvl->FieldByName("PVL_Perturbed").SetAsBoolean(false);
        pvl->Post();
    }
    pvl->UpdateBatch();
}

}  // namespace qv::bench::eightyears
