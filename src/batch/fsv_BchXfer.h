#pragma once
// Account transfers (job 44): the holdings of one source account, or a percentage of them, move into
// up to four destination accounts on a transfer date as delivery and receipt transactions, and with
// the history option the source's later transactions are shared out too, the source keeping what the
// destinations do not take. A sub-account value of "ACCTID" instead splits the source account by its
// sub-account ids. The accounts involved are saved as an extract before anything changes.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "batch/fsv_BchOps.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"

namespace qv {

class TADOrec;
class TPTRrec;

class TBatchAcctTransfers final : public TBatchOperation<> {
public:
    // XferDate today; the operation names its own accounts.
    explicit TBatchAcctTransfers(TBatchOpsArgs args);

    // After the base: a source account, percentages summing to 100 when more than destination A takes
    // part, and each destination with a percentage an existing account.
    bool ValidInputData(std::string& ErrorMsg) override;
    // The comma text of source, A, B, C and D, empty ones included.
    std::string GetSelectedAccounts() const;

    // The transfer proper, after the extract.
    void TransferAccount();
    // The delivery and receipt rows of one destination taking P of the source's positions (T the
    // total of the percentages). Without step-up the deliveries are booked first, so that the lots
    // they relieve give their purchase date and cost to the receipts; with ToBlotter the receipts go
    // to the blotter and the deliveries stay booked until SendDeliveriesToBlotter (TransferAccount
    // calls it after the last destination), so that each destination's deliveries relieve the lots
    // the destinations before it left.
    void DeliverPercent(const std::string& Source, const std::string& Destination, bool ToBlotter,
                        TADOrec& Positions, double T, double P);
    // One delivery (Kind 6) or receipt (Kind 5) row of Account for the current position of the
    // DeliverPercent that runs; the receipt takes the purchase date and cost basis its delivery was
    // given.
    void GenDLVRCVtransactions(const std::string& Account, int Kind);
    // What the destinations took of each source row, by its sequence number: one sum per amount
    // column, in the order the transfer shares them out.
    using TMovedAmounts = std::map<std::int64_t, std::vector<double>>;
    // Copies the destination's share of each source transaction dated after XferDate to it; Moved,
    // when given, adds up what was copied.
    void MoveTransactions(const std::string& Destination, TADOrec& SrcPTRrecs, bool ToBlotter, TDateTime XferDate,
                          double T, double P, TMovedAmounts* Moved = nullptr);

    TDateTime XferDate;
    double PercentA = 0;
    double PercentB = 0;
    double PercentC = 0;
    double PercentD = 0;
    std::string FXferSourceAcct;
    std::string FXferSymbol;  // empty or "*": every symbol
    std::string FXferAcctId;  // empty: every sub-account; "ACCTID" (any case): split by sub-account id
    std::string FDestAccountA;
    std::string FDestAccountB;
    std::string FDestAccountC;
    std::string FDestAccountD;
    bool XferTransHist = false;   // also share out the transactions after XferDate
    bool StepUpCostBase = false;  // receipts take the transfer-date value as their cost basis

protected:
    // The extract first: when it fails nothing changes. Percentages are taken as they are, checked or
    // not.
    void RunBatchOperations(StringList& SelAcctList) override;
    void AddPublished(TPublishedView& View) override;

private:
    // What a delivery gives its receipt.
    struct TCarriedCost {
        TDateTime PurchDate = 0;
        Currency Base;
    };
    // What one DeliverPercent shares with its GenDLVRCVtransactions steps.
    struct TDelivery {
        TADOrec* Positions = nullptr;
        TPTRrec* Rows = nullptr;
        std::string Source, Destination;
        std::string AcctId;        // the sub-account id written into the rows
        std::string BaseCurrency;  // the source's
        bool ToBlotter = false;
        double T = 0, P = 0;
        TDateTime Date = 0;
        TCarriedCost Cost;  // of the delivery whose receipt is written
    };

    struct TDestination {
        char Letter;
        double Pct;
        std::string* Acct;
    };
    // A, B, C and D in order.
    std::array<TDestination, 4> Destinations();
    // Shares the source's transactions after XferDate out to the destinations and scales what stays.
    void TransferHistory(const std::string& Symbol, double T);
    // The purchase date and cost of the lots each stored delivery of the set relieved, in the order
    // of the set, written into the deliveries; where the engine has no answer, the position's cost
    // share the delivery carries.
    std::vector<TCarriedCost> CostOfDeliveries(TPTRrec& Deliveries);
    // Moves the deliveries kept for the blotter out of the transactions table into it and recomputes
    // the source without them.
    void SendDeliveriesToBlotter();
    // Recomputes the account's first valuation after Day and writes it.
    void RecalcFirstValuationAfter(const std::string& Acct, TDateTime Day);
    // The decimals a split quantity of the symbol keeps.
    static int QuantityDecimals(double Q, const std::string& Symbol, const std::string& BaseCurrency);

    TDelivery Deliv_;
    // Sequence numbers of the deliveries bound for the blotter, one list per destination.
    std::vector<std::vector<std::int64_t>> BlotterDeliveries_;
};

}  // namespace qv
