#pragma once
// TFsvOps: the financial-operations facade a job creates once for its thread. Two-step construction:
// the constructor takes the login user; SetCallback binds the job's database callback and loads the
// switches of AutoTask.Ini, the user's preferences and the job's valuation and work-record objects.
// Record queries return record sets that belong to the caller (nullptr is "none", distinct from an
// empty set). Everything runs on the owning job's thread; nothing here takes a lock.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "finops/PFXcalcsIntf.h"
#include "finops/TPTROverlay.h"
#include "foundation/ByteSet.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTacCodes_symbols.h"
#include "foundation/QVTypes.h"
#include "platform/db/DbTypes.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"
#include "schema/FsvOpsIntf.h"
#include "schema/fs_Types.h"

namespace qv {

class Connection;
class Dialect;
class CustomIniFile;
class DataSet;
class StringList;
class TADOrec;
class TADTIntraDayObj;
class TCFlist;
class TDatOps;
class TFsvIntraDayObj;
class TFsvWhere;
enum class TRecClass : std::uint8_t;
class TIOCallBackType;
class TObjectList;
class TROIcalc;
struct DBFieldDef;

// The login user's preferences. Constructor values as listed; text fields are cut to their widths
// when stored.
class TFSUserPrefs : public TFSUserPrefsIntf {
public:
    TFSUserPrefs();
    bool MultiCurrencyPortfolios() const override { return MultiCurrencyPortfoliosOn; }

    // The stored preferences SetUserPrefs reads after "AuxSuperRepName", in the order it applies them.
    static std::span<const char* const> StoredPrefNames();
    // Sets every field but SuperRepId from the stored texts: Values[i] is the value of
    // StoredPrefNames()[i], empty when none is stored. Each field keeps or falls back as its
    // preference says when its text is empty or not convertible.
    void AssignStored(const std::vector<std::string>& Values);

    std::string SuperRepId;  // 20
    std::uint8_t QtyDecPlaces = 3;
    std::uint8_t PriceDecPlaces = 3;
    std::uint8_t AmountDecPlaces = 2;
    std::uint8_t PercentDecPlaces = 1;
    std::uint8_t RatioDecPlaces = 2;
    std::int32_t BatchValMonths = 6;
    std::int32_t FreezeMonths = 4;
    double ROIdaysPerYear = 365.25;
    bool SemiAnnualBondYTM = true;
    double RiskFreeRate = 3.0;
    std::string DefaultTaxClass = "TOP";  // 17
    bool MultiCurrencyPortfoliosOn = false;  // "User_MultiCurrencyPortfolios"
    bool GenOptionCloseTransactions = true;
    bool NoShortAcctg = false;
    bool NoWashLossAdj = false;
    bool NoValueAccrual = false;
    bool StrategyActive = false;
    bool NoLossCarryover = false;
    bool NoTaxComputations = false;
    bool OverridePrices = false;
    bool DoAccrueDiv = false;
    bool AcctIDActive = false;
    bool CashMarginActive = false;
    bool TrustAcctgActive = false;
    bool ForeignCashAcctg = false;
    std::int16_t DefaultTaxLot = 0;
    std::string BaseCurrency = "$";  // 4
    std::string DateFormat;          // the program-wide short date format
    std::string TimeFormat = "hh:nn";
    char DecSeparator = '.';
    char OneKSeparator = ',';
    std::uint16_t NegativeCurrencyFormat = 0;
    std::int32_t NegativeDispColor = 8421614;  // $8080EE
    TDateTime FiscalYE = 0;                    // 31 December of the current year
    std::string PrimaryMarketIndex = "SP500";  // 17
    std::string SecondaryIndex[8];             // 17 each
    std::string SchedReport[4];                // 40 each
    bool DoSchedRpt[4] = {false, false, false, false};
};

// One entry of the close-price cache: the price of a symbol filed under a day.
class TPriceCacheObj : public TObject {
public:
    TDateTime PriceDate = 0;  // whole day of the price (the day key it is filed under)
    TDateTime PriceTime = 0;  // time part of the price row
    double Price = 0;         // 0: a looked-up day without a usable price
    std::string PrcSource;    // 4
    bool Intraday = false;
};

// The transaction-code classes the tax-perturbed transaction query selects by.
enum class TTacLotType : std::uint8_t {
    tltAll, tltCalcTaxTacs, tltNonCloseTacs, tltCloseTacs, tltSpecLotCloseTac, tltRCVtac
};
using enum TTacLotType;

// The codes whose transaction rows carry running balances: every code but memo (MMO) and wash
// carry-forward (WCF) rows, which move nothing and are never written by the balance passes.
const TacSet& RunningBalanceTacs();

// What a dividend accrual counts: cash dividends or share dividends.
enum class TDivType : std::uint8_t { dt_CashDiv, dt_ShareDiv };
using enum TDivType;

class TFsvOps : public TFsvOpsIntf {
public:
    // ---- object, settings and progress
    explicit TFsvOps(std::string_view LogInUserId);
    ~TFsvOps() override;
    TFsvOps(const TFsvOps&) = delete;
    TFsvOps& operator=(const TFsvOps&) = delete;

    void SetCallback(TIOCallBackType* iCallBackObj) override;
    const std::string& UserId() const override { return UserId_; }
    TIOCallBackType* CallBackObj() const override { return CallBackObj_; }
    // The job's database connection, nullptr before SetCallback or without one.
    Connection* DBConnection() const;
    // The SQL dialect of that connection; SQLite's without one.
    const Dialect& SqlDialect() const;
    // Runs work as one unit on the job's connection, so a failure midway leaves nothing half written;
    // without an open connection it just runs (the record sets then report what is missing).
    void Atomically(const std::function<void()>& work);
    TPFXcalcs* PFXcalcs() const override;
    std::string GetUserPref(std::string_view PrefName, std::string_view RepId) override;
    const TFSUserPrefs& FSUserPrefs() const override { return *FSUserPrefs_; }
    TFSUserPrefs& UserPrefs() { return *FSUserPrefs_; }
    // The job server's entry: true when nothing could be done (the byte form's 1).
    bool SetIntraDayPricesForAccts(const StringList& AcctList, bool ServerJob, TDateTime IntraDayDateTime) override;

    CustomIniFile& GetGlobScriptFHandle() { return *GlobScriptFHandle; }
    // The intraday download service ("<service file>=<download name>", empty when none); sets
    // DownloadsActive.
    std::string GetIntraDayDLService();
    // (Re)loads FSUserPrefs for UserId (an empty UserId first takes "AuxSuperRepName").
    void SetUserPrefs();
    // One column of a user's General_UserInfo row (empty text when not found); database errors raise.
    Variant GetUserInfo(std::string_view InfoName, std::string_view RepId);
    // VarType 3 integer, 11 Boolean, 256 string; any other type an unassigned value.
    Variant GetGlobalParamValue(std::string_view SectionName, std::string_view ParamName, std::uint16_t VarType,
                                const Variant& DefValue);
    void LoadGeneralParams();
    // The database definition of a column, cached per facade; nullptr (not cached) when unknown.
    const DBFieldDef* GetFldDef(std::string_view FieldName);
    // The job's progress sink: false (line dropped) before SetCallback. A line with a diagnostic
    // number other than 0 is written only in diagnostics mode (the SrvConfig\RptDiagnostics flag,
    // read once per facade at its first such line), the number appended after a blank.
    bool Progress(const std::string& Msg, int DiagNum = 0);
    void ProcStatusProgress(const std::string& AIdentStr, const std::string& MessageStr);

    // ---- intraday pricing
    // Prices the listed accounts at intraday prices; the list is filtered in place to the accounts
    // that take part. 1 when nothing could be done (no intraday download service, or an empty
    // list), else 0. IsOrvandelJob is not used.
    std::uint8_t SetIntraDayPricesForAccts(StringList& AcctsNumList, TDateTime IntraDayDT, bool IsOrvandelJob);
    // The amount to take off a prior close for the distributions and splits before ValDate.
    double GetPriceDividendAdjustment(std::string_view Symbol, TDateTime ValDate, double PriorPrc);
    // Submits a distributions download; the submission's answer (0 submitted).
    std::int32_t DownloadDistribs(const StringList& DnLoadSymbList, TDateTime StartDate, TDateTime IntraDayDate);
    // A put or call option's long symbol and option type; false for short symbols and unknown ones.
    bool IsOptionSymbol(std::string_view Symbol, std::string& LongSymbol, TOptionsType& Opttype);
    // Steps of the above (public for the tests).
    // Prepares one account's intraday valuation for MarketDate; the entry holds no record sets yet.
    std::unique_ptr<TADTIntraDayObj> BuildADTIntraDayObj(std::string_view AcctNum, TDateTime MarketDate);
    // Downloads and picks the prices of the working object's symbols; true when a newer price came.
    bool RefreshSymbPriceList(TFsvIntraDayObj& IntraDayObj, TDateTime& LatestDT, TDateTime PriorMarketDate,
                              TDateTime MarketDate);
    // The benchmark ratio of a mutual fund (0 when none can be formed), with the benchmark's symbol
    // and price time.
    double SelectIntraDayPrice(std::string_view FundSymbol, TDateTime MarketDate, TDateTime PriorDate,
                               std::string& BenchSymbol, TDateTime& BenchPriceDT);
    // The download request of the refresh; the submission's answer (0 submitted).
    std::int32_t SubmitIntraDayDLJob(const StringList& DnLoadSymbList, TDateTime StartDate, TDateTime EndDate);

    // ---- key and generic look-ups
    std::unique_ptr<TADOrec> GetUniqueADOrecForBookMarkValue(std::uint8_t Rectype, const Variant& BookMarkValues,
                                                             std::string_view SelectFldNames);
    std::unique_ptr<TADOrec> GetADORecForValue(std::uint8_t RecType, int FldId, std::string_view ValueStr,
                                               std::string_view SelectFldNames);
    std::unique_ptr<TADOrec> GetADORecsFromToValue(std::uint8_t RecType, int FldId, std::string_view FromValueStr,
                                                   std::string_view ToValueStr, std::string_view SelectFldNames);
    std::unique_ptr<TADOrec> GetADORecsNotValue(std::uint8_t RecType, int FldId, std::string_view NotValueStr,
                                                std::string_view SelectFldNames);
    // MoreWhereFldListObj, when given, joins the where-list and is freed with it.
    std::unique_ptr<TADOrec> GetRecsForPrimeKeysList(std::uint8_t RecType, int PrimeFldId, std::string_view PrimeKeysStr,
                                                     std::string_view SelectFldNames,
                                                     std::unique_ptr<TWhereFldListObj> MoreWhereFldListObj = nullptr);
    std::unique_ptr<TADOrec> GetADTrecs(std::string_view AcctNums, std::string_view SelectFldNames,
                                        std::unique_ptr<TWhereFldListObj> MoreWhereFldListObj = nullptr);
    std::unique_ptr<TADOrec> GetCDTrecs(std::string_view ClientIDs, std::string_view SelectFldNames,
                                        std::unique_ptr<TWhereFldListObj> MoreWhereFldListObj = nullptr);
    std::unique_ptr<TADOrec> GetSLFrecs(std::string_view Symbols, std::string_view SelectFldNames,
                                        std::unique_ptr<TWhereFldListObj> MoreWhereFldListObj = nullptr);
    std::unique_ptr<TADOrec> GetSLCrecs(std::string_view Symbols, std::string_view SelectFldNames,
                                        std::unique_ptr<TWhereFldListObj> MoreWhereFldListObj = nullptr);
    std::unique_ptr<TADOrec> GetSLFrec(std::string_view Symbol, std::string_view SelectFldNames,
                                       bool AddMissingSLFrec = false, bool ApprovalStatus = false,
                                       std::string_view Cusip = "");
    std::unique_ptr<TADOrec> GetSLCrec(std::string_view Symbol, std::string_view SelectFldNames,
                                       bool AddMissingSLCrec = false);
    Variant GetSLFData(std::string_view Symbol, std::uint8_t FldId);
    Variant GetSLCData(std::string_view Symbol, std::uint8_t FldId);
    Variant GetADTData(std::string_view AcctNum, std::uint8_t FldId);
    Variant GetPLSdata(std::string_view AcctNum, std::string_view Symbol, std::string_view AcctId, int FldId);
    std::unique_ptr<TADOrec> GetSLFrecForBondCalcs(std::string_view Symbol);
    std::unique_ptr<TADOrec> GetCDTrec(std::string_view TaxId, std::string_view SelectFldNames);
    std::unique_ptr<TADOrec> GetADTrec(std::string_view AcctNum, std::string_view SelectFldNames);
    std::unique_ptr<TADOrec> GetASArec(std::string_view BDAcctNum, std::string_view SelectFldNames);
    std::unique_ptr<TADOrec> GetASArecForAcctId(std::string_view CLAcctNum, std::string_view AcctId,
                                                std::string_view SelectFldNames);
    std::unique_ptr<TADOrec> GetSLFrecFromCusip(std::string_view Cusip, std::string_view SelectFldNames);
    std::unique_ptr<TADOrec> GetSLFrecFromDescrip(std::string_view Description, std::string_view SelectFldNames);
    std::string GetSymbolFromAltSymbol(std::string_view AltSymbol, int AltSymbFldId);
    // Rewrites each entry of SymbList as "entry=value"; 1 without a list, else 0.
    std::uint8_t GetSLFValueForSymbList(StringList* SymbList, int SLFfldId);
    std::unique_ptr<TADOrec> GetSLTrec(std::string_view Symbol, std::string_view TypeGrpEtc, std::uint8_t Categ,
                                       std::string_view SelectFldNames);
    std::unique_ptr<TADOrec> GetPLSrec(std::string_view Account, std::string_view Symbol, std::string_view AcctId,
                                       std::string_view SelectFldNames,
                                       std::unique_ptr<TWhereFldListObj> MoreWhereFldListObj = nullptr);
    // The valuation engine's cached security row (not owned); nullptr without one.
    TADOrec* GetRelevantSLFrec(std::string_view Symbol, bool Refetch);

    // ---- client look-ups by account (used by the dated queries)
    Variant GetCDTdataForAccountNum(std::string_view AcctNum, int CDTfldId);
    std::string GetRepIdFromAccountNum(std::string_view AcctNum);

    // ---- dated record queries
    std::unique_ptr<TADOrec> GetADOrecsForStrgFldAndDateRange(std::uint8_t RecType, std::uint8_t StrgFldId,
                                                              std::string_view StrgValue, std::uint8_t DateFldId,
                                                              TDateTime StartDate, TDateTime EndDate,
                                                              std::string_view SelectFldNames);
    std::unique_ptr<TADOrec> GetPVLrecsForDateRange(std::string_view AcctNums, TDateTime StartDate, TDateTime EndDate,
                                                    std::string_view SelectFldNames,
                                                    std::unique_ptr<TWhereFldListObj> MoreWhereFldListObj = nullptr);
    std::unique_ptr<TADOrec> GetLatestPVLrecPriorToDate(std::string_view AcctNums, TDateTime ADate,
                                                        const ByteSet& PVLflags, std::string_view SelectFldNames,
                                                        std::string_view LatestNextSpec = "LatestPrior",
                                                        std::unique_ptr<TWhereFldListObj> MoreWhereFldListObj = nullptr,
                                                        bool ChkExcludeROI = false);
    std::unique_ptr<TADOrec> GetNextPVLrecAfterDate(std::string_view AcctNums, TDateTime ADate,
                                                    const ByteSet& PVLflags, std::string_view SelectFldNames,
                                                    std::unique_ptr<TWhereFldListObj> MoreWhereFldListObj = nullptr,
                                                    bool ChkExcludeROI = false);
    std::unique_ptr<TADOrec> GetIntraDayPVLrecs(std::string_view AcctNum);
    std::unique_ptr<TADOrec> GetPPOrecsForDateRange(std::string_view AcctNums, std::string_view Symbol,
                                                    TDateTime StartDate, TDateTime EndDate,
                                                    std::string_view SelectFldNames, std::string_view AcctId = "",
                                                    std::string_view CashMargin = "", std::string_view ShortLong = "",
                                                    std::string_view Strategy = "",
                                                    std::unique_ptr<TWhereFldListObj> MoreWhereFldListObj = nullptr,
                                                    bool UseAcctId = false, bool UseStrat = false,
                                                    TDateTime OptionExpDate = 0, Currency ContractPrice = Currency());
    std::unique_ptr<TADOrec> GetPPOrecsForDateAndSymbol(std::string_view AcctNum, std::string_view Symbol,
                                                        TDateTime ValDate, std::string_view SelectFldNames,
                                                        std::string_view AcctId = "");
    std::unique_ptr<TADOrec> GetPPOrecsForAcctsDateAndSymbols(std::string_view AcctNums, std::string_view Symbols,
                                                              TDateTime ValDate, std::string_view SelectFldNames);
    std::unique_ptr<TADOrec> GetPPOrecsForDateAndPosTypes(std::string_view AcctNum, const ByteSet& PosRTypeSet,
                                                          TDateTime ValDate, std::string_view SelectFldNames);
    std::unique_ptr<TADOrec> GetLatestPPOrecsPriorToDate(std::string_view AcctNum, TDateTime ADate,
                                                         std::string_view Symbol, std::string_view SelectFldNames,
                                                         bool AllowOrphanPPOrec = false);
    std::unique_ptr<TADOrec> GetNextPPOrecOnOrAfterDate(std::string_view AcctNum, TDateTime Date,
                                                        std::string_view Symbol, std::string_view SelectFldNames);
    std::unique_ptr<TADOrec> GetPPOrecsForAcctList(const StringList& AcctList, TDateTime Date, std::string_view Symbol,
                                                   std::string_view SelectFldNames);
    std::unique_ptr<TADOrec> GetPTRRecsForDateRange(std::string_view AcctNums, std::string_view Symbol,
                                                    const TacSet& TacSet, TDateTime StartDate, TDateTime EndDate,
                                                    std::string_view SelectFldNames, std::int64_t ExceptSeqNum = -1,
                                                    std::unique_ptr<TWhereFldListObj> MoreWhereFldListObj = nullptr,
                                                    bool GetDistinct = false, std::string_view AcctId = "",
                                                    std::string_view CashMargin = "", std::string_view ShortLong = "",
                                                    std::string_view Strategy = "", bool UseAcctId = false,
                                                    bool UseStrat = false);
    std::unique_ptr<TADOrec> GetPTRrecsForAuxDate(std::string_view AcctNum, std::string_view Symbol,
                                                  const TacSet& TacSet, TDateTime AuxDate,
                                                  std::string_view SelectFldNames, std::int64_t ExceptSeqNum = -1);
    std::unique_ptr<TADOrec> GetPTRrecsForLotNum(std::string_view AcctNum, std::string_view Symbol,
                                                 const TacSet& TacSet, const Variant& LotNum, TDateTime StartDate,
                                                 TDateTime EndDate, std::string_view SelectFldNames,
                                                 std::int64_t ExceptSeqNum = -1);
    std::unique_ptr<TADOrec> GetPTRrecsForCurrSymbol(std::string_view AcctNum, std::string_view Symbol,
                                                     const TacSet& TacSet, std::string_view TrnCurrency,
                                                     TDateTime StartDate, TDateTime EndDate,
                                                     std::string_view SelectFldNames, bool LatestPrior = false);
    std::int32_t GetNextSpecLotNum(std::uint8_t RecType, std::string_view AcctNum, std::string_view Symbol,
                                   TDateTime Date);
    std::unique_ptr<TADOrec> GetATBRecsForDateRange(std::string_view AcctNum, std::string_view Symbol,
                                                    const TacSet& TacSet, TDateTime StartDate, TDateTime EndDate,
                                                    std::string_view SelectFldNames);
    std::unique_ptr<TADOrec> GetATBrecsForAcctList(const StringList& AcctList, std::string_view Symbol,
                                                   const TacSet& TacSet, TDateTime StartDate, TDateTime EndDate,
                                                   std::string_view SelectFldNames);
    std::unique_ptr<TADOrec> GetPFTrecsForDateRange(std::string_view PortfolioId, std::string_view FAccountNum,
                                                    std::string_view FundClass, const TacSet& TacSet,
                                                    TDateTime StartDate, TDateTime EndDate,
                                                    std::string_view SelectFldNames, std::int64_t ExceptSeqNum = -1);
    std::unique_ptr<TADOrec> GetPFArecs(std::string_view PortfolioId, std::string_view FAccountNum,
                                        std::string_view AcctClass, std::string_view SelectFldNames);
    std::unique_ptr<TADOrec> GetPFCrecs(std::string_view PortfolioId, std::string_view FundClass,
                                        std::string_view SelectFldNames);
    std::unique_ptr<TADOrec> GetLatestPFArec(std::string_view PortfolioId, std::string_view FAccountNum,
                                             TDateTime EndDate, std::string_view SelectFldNames);
    std::unique_ptr<TADOrec> GetLatestPFTrecPriorToDate(std::string_view PortfolioId, std::string_view FAccountNum,
                                                        std::string_view FundClass, const TacSet& TacSet,
                                                        TDateTime EndDate, std::string_view SelectFldNames,
                                                        std::string_view LatestNextSpec = "LatestPrior");
    std::unique_ptr<TADOrec> GetNextPFTrecAfterDate(std::string_view PortfolioId, std::string_view FAccountNum,
                                                    std::string_view FundClass, const TacSet& TacSet,
                                                    TDateTime EndDate, std::string_view SelectFldNames);
    std::unique_ptr<TADOrec> GetPFSrecsForDates(std::string_view PortfolioId, std::string_view FAccountNum,
                                                TDateTime StartDate, TDateTime EndDate,
                                                std::string_view SelectFldNames, std::string_view DateCondition);
    std::unique_ptr<TADOrec> GetLatestPriorPFCrecs(std::string_view PortfolioId, std::string_view FundClass,
                                                   TDateTime Date, std::string_view SelectFldNames);
    std::unique_ptr<TADOrec> GetATXrecsForRepId(std::string_view RepIdForAcct, std::string_view TaxRateClass,
                                                TDateTime Date, std::string_view SelectFldNames);
    std::unique_ptr<TADOrec> GetATXrecsForAcctNum(std::string_view AcctNum, TDateTime Date,
                                                  std::string_view SelectFldNames);
    std::unique_ptr<TADOrec> GetATXrecsForTaxRateClassesAndEndDate(std::string_view TaxRateClasses, TDateTime EndDate);
    void FilterATXrecsForAcctAndDate(TADOrec* ATXrecs, std::string_view AcctNum, std::string_view TaxRateClass,
                                     std::string_view RepIdForAcct, TDateTime Date);
    std::unique_ptr<TADOrec> GetAIRrecsForDateRange(std::string_view AcctNum, TDateTime StartDate, TDateTime EndDate,
                                                    std::string_view SelectFldNames);
    std::unique_ptr<TADOrec> GetSPHrecsForDateRange(std::string_view Symbol, TDateTime StartDate, TDateTime EndDate,
                                                    std::string_view SelectFldNames, bool AdjustForSplits = false,
                                                    bool AdjustForSplitsAndDivs = false);
    std::unique_ptr<TADOrec> GetSPHrecsForList(std::string_view Symbols, TDateTime StartDate, TDateTime EndDate,
                                               std::string_view SelectFldNames);
    std::unique_ptr<TADOrec> GetSDHrecsForDateRange(std::string_view Symbols, const TacSet& TacSet,
                                                    TDateTime StartDate, TDateTime EndDate,
                                                    std::string_view SelectFldNames,
                                                    std::string_view PriorOrNextSpec = "", bool TempOnly = false);
    std::unique_ptr<TADOrec> GetAccruableSDHrecsForDate(std::string_view Symbol, const TacSet& TacSet,
                                                        TDateTime ObjDate, std::string_view SelectFldNames);
    std::unique_ptr<TADOrec> GetSecHistRecsForDates(std::uint8_t Rectype, int DateFld, int SymbFld,
                                                    std::string_view Symbol, TDateTime FromDate, TDateTime ToDate,
                                                    std::string_view SelectFldNames);
    std::unique_ptr<TADOrec> GetLatestSecHistRecPriorToDate(std::uint8_t Rectype, std::string_view Symbol,
                                                            TDateTime ADate, std::string_view SelectFldNames,
                                                            const TacSet& SDHTacs,
                                                            std::string_view PriorOrNextSpec = "LatestPrior");
    std::unique_ptr<TADOrec> GetLatestSecHistRecToDate(std::uint8_t Rectype, std::string_view Symbol, TDateTime ADate,
                                                       std::string_view SelectFldNames, const TacSet& SDHTacs);
    std::unique_ptr<TADOrec> GetNextSecHistRecAfterDate(std::uint8_t Rectype, std::string_view Symbol,
                                                        TDateTime ADate, std::string_view SelectFldNames,
                                                        const TacSet& SDHTacs);

    // ---- prices, the close-price cache and exchange rates
    double GetPHMktPrice(TDateTime ReqDate, std::string_view Symbol, const Variant& OrigPrice, bool StalePriceOk,
                         std::string& DataSource, TDateTime& PriceDateTime, TDnloadType& DnloadType, bool& IsIntraday,
                         std::uint16_t PriorDays, bool WaitForDnLoadResult, std::string_view ADTCustCode);
    void ClearPriceLists();
    double GetExchgRate(TDateTime ReqDate, std::string_view FromCurrency, std::string_view ToCurrency,
                        std::string_view AcctBaseCurrency, bool StalePriceOk, double DefaultXrate,
                        TDateTime& PriceDateTime, std::string_view ADTCustCode);
    double GetXrateForAcctDateAndSymbol(std::string_view AcctNum, TDateTime ADate, std::string_view Symbol,
                                        TDateTime& XrateDateTime, double OrigXRate);
    std::string GetBaseCurrency(std::string_view AcctNum);
    std::string GetCurrencyFromSymbol(std::string_view BaseCurrency, std::string_view Symbol, std::string_view AcctNum);

    // ---- holdings
    double GetPortfolioPosition(std::string_view ObjAcct, TDateTime ObjDate, std::string_view ObjSymbol,
                                std::string_view ObjAcctId, std::string_view ObjCshMgn, std::string_view ObjShtLng,
                                std::string_view ObjStrat);
    std::unique_ptr<StringList> GetRelevantSymbolList(TDateTime StartDate, TDateTime EndDate,
                                                      std::string_view CurAccount);
    std::unique_ptr<StringList> GetSymbolsHeldList(std::string_view AcctNums, const ByteSet& RecTypes,
                                                   TDateTime StartDate, TDateTime EndDate);
    bool UpdateSPHrecsforManualPrices(std::string_view Symbol, TDateTime PriceDate, double Price);

    // ---- cash balances and accruals
    // The day-weighted average cash balance (or balance of one symbol, or of one foreign cash) of an
    // account from FromDate to ToDate, with credit and debit averages and their days, and with
    // DoShortVal the average value of short positions.
    Currency GetAvgCashBalanceForAcct(std::string_view AcctNum, std::string_view Symbol, TDateTime FromDate,
                                      TDateTime ToDate, Currency& AvgCrdAmt, Currency& AvgDbtAmt,
                                      Currency& AvgShortVal, std::int32_t& CreditDays, std::int32_t& DebitDays,
                                      bool DoShortVal, bool IsFornCash);
    Currency GetCashEquivAccrual(std::string_view PaymentDateStr, std::string_view AcctNum, std::string_view Symbol,
                                 TDateTime AsOfDate, std::uint8_t AccrualMethod, bool AccrueExpenses);
    double GetDividendAccrualValue(std::string_view AccountNum, std::string_view Symbol, TDateTime ObjDate,
                                   TADOrec* iSLFrec, TDivType DivType);
    // 0 for a symbol without a security row.
    Currency GetIRSFairMarketValuation(std::string_view Symbol, TDateTime FMVDate, double Shares,
                                       TDateTime& TradeDate1, TDateTime& TradeDate2, double& High1, double& Low1,
                                       double& Mean1, double& High2, double& Low2, double& Mean2, double& FMVmean);

    // ---- weighted benchmark indices
    // The index-list definitions of a blend by date: security notes (RecType 22) of a symbol or account
    // notes (RecType 8) of an account, note type 2; each entry's text is the note's whole-day serial
    // number, its object a TIndexListObj (owned by the list). Any other type gives an empty list.
    std::unique_ptr<TQVStrObjList> GetWtdIndexListsFromNotes(std::uint8_t RecType, std::string_view SymbOrAcct,
                                                             TDateTime StartDate, TDateTime EndDate);
    // The period return of a blend of index items ("60% SPX" or "SPX 60%"), weights normalised to
    // their sum; the annual return in WtdIdxaROI and the weighted statistics in ROIcalc.
    double ComputeWtdIndexROIs(const StringList& IndexList, TDateTime StartDate, TDateTime EndDate,
                               TROIcalc& ROIcalc, double& WtdIdxaROI, bool AIMRize, bool Under1Yrize, bool DoStats);
    // The return over a record set of dated index notes in date order (account or security notes),
    // chaining the sub-periods between notes, less any "FEE=" item; the annual return in WtdIdxaROI.
    double ComputeWtdIndexROIsForNoterecs(TADOrec* NoteRecs, TDateTime StartDate, TDateTime EndDate, TROIcalc& ROIcalc,
                                          double& WtdIdxaROI, bool AIMRize, bool Under1Yrize, bool DoStats);
    // The synthetic daily price series of a blend (security notes of IdxSymbol, or with
    // IsAcctNoteIndex the account notes of the account IdxSymbol). The rows live in the returned set
    // only: never write it.
    std::unique_ptr<TADOrec> GetSyntheticSPHrecs(std::string_view IdxSymbol, TDateTime StartDate, TDateTime EndDate,
                                                 bool IsAcctNoteIndex);
    // An index's closes as valuations and its distributions as flows; nullptr for a blank symbol.
    std::unique_ptr<TCFlist> GetPriceHistCFList(std::string_view IdxSymbol, TDateTime StartDate, TDateTime EndDate);
    // The benchmark symbols of a comma list of accounts, in the order found (case-insensitive,
    // unsorted; blank indices as "blankindex" placeholders).
    std::unique_ptr<StringList> GetIndicesForAccounts(std::string_view AcctNumbers);
    // The benchmark symbols of every account of every client of a rep id, sorted, without duplicates.
    std::unique_ptr<StringList> GetIndicesForRepId(std::string_view RepId);
    // Appends Symbol unless the list holds it (case ignored); a blank one appends "blankindex" and the
    // list's count.
    static void AddIndexSymbolToList(StringList& List, std::string_view Symbol);

    // ---- symbol reassignment and security upkeep
    // Renames FromSymbol to ToSymbol in every dependent symbol column (and, unless
    // ExcludePrimeKeyDependent, in the symbol-keyed history tables) as one unit: all change or none.
    // A database error is logged with its table and raised.
    void ReassignDependentSymbol(std::string_view FromSymbol, std::string_view ToSymbol, bool ExcludePrimeKeyDependent);
    // Gives the security of ImpSymbol a new symbol, CUSIP or long symbol and renames its dependents;
    // the text of the change, empty when nothing changed.
    std::string ReAssignSecuritySymbol(std::string_view ImpSymbol, std::string_view ImpCusip, std::string_view NewSymbol,
                                       std::string_view NewCusip, std::string_view LongSymbol);
    void ReassignDependentFundAcctNum(std::string_view PortfolioId, std::string_view FromAcctNum,
                                      std::string_view ToAcctNum);
    void ReassignCBFClientIdOrBenifId(std::string_view FromId, std::string_view ToId);
    // "'SYMBOL'=price/description" for each benchmark index of the accounts on ReqDate (moved back to
    // a business day), downloading the missing ones unless DnloadType is DontDnload.
    std::unique_ptr<StringList> PriceBenchMarkIndices(std::string_view AcctNums, TDateTime ReqDate,
                                                      TDnloadType DnloadType, int DnloadDays);
    // Does nothing: false.
    bool FillSecurityRecFromLookupFile(TADOrec* pSLFrec, std::string_view LookupFspec, const StringList* LookupSpecs);
    // Deletes the inactive securities that no transaction uses, with their computed data.
    void PurgeInactiveSecurityRecords(std::uint8_t PurgeType);
    // Refreshes each symbol's computed data from a price of the last 7 days; always 0.
    std::uint8_t UpdateSLCrecsForSymbols(const StringList& SymbolsList);

    // ---- split transactions and de-duplication
    // One "SP+" transaction per split of the dividend history for the shares held before it; SymbList
    // nullptr: every symbol of the account's transactions in the dates.
    void AddSplitTransRecords(std::string_view Account, const StringList* SymbList, TDateTime StartDate,
                              TDateTime EndDate);
    // Removes duplicate transactions (rectype 12 only) of an account, comparing every column but ExcludeFldsSet.
    void SpecialDedup(std::uint8_t rectype, std::string_view AcctNum, TDateTime FromDate, TDateTime ToDate,
                      const ByteSet& ExcludeFldsSet);
    // Joins the partial fills of one trade (same day, symbol, code and broker account id, price within
    // PricePercent of the first fill's) into one row.
    void ConsolidateSplitTransactions(std::string_view AcctNum, TDateTime StartDate, TDateTime EndDate,
                                      double PricePercent);

    // ---- portfolio initialisation from custodian rows
    // Opening transactions ("**Initial**") from the custodian's position rows of their earliest date,
    // when that lies before the account's first transaction; true when the portfolio was (re)built.
    bool InitializePortfolioFromARCrecs(std::string_view AcctNum);
    // The same from the custodian's open-lot rows of their first data date.
    bool InitializePortfolioFromCOLrecs(std::string_view AcctNum);
    // Gives the opening receive matching the current open-lot row its cost and acquisition date, or
    // cuts a receive for the lot out of it.
    void AssignRCVcostFromCOLrec(TADOrec& iCOLrec);

    // ---- account renumbering, merging and splitting
    // Gives the account row of SrcAcctNum the number DestAcctNum and records the old number as a
    // custodian sub-account of it; no other row moves. True when it renumbered.
    bool RenumberAccount(std::string_view SrcAcctNum, std::string_view DestAcctNum);
    // Folds the source account into the destination as of RCVDate (0 or less: no transfer rows), the
    // destination receiving SrcPct percent (0: 100) of each position; false when nothing ran.
    bool MergeAccounts(std::string_view SrcAcctNum, std::string_view DestAcctNum, TDateTime RCVDate, double SrcPct,
                       bool RenumberNonSyncdValuations);
    // Copies the account's transactions and positions into one account per broker account id of its
    // positions (<first 12 characters>_<id>); the source stays as it was.
    void SplitAccountByAcctId(std::string_view SrcAccountNum);

    // ---- dividend and interest rates
    // The income of a holding on AsOfDate: payments per year, latest payment date, applicable ex- and
    // payment dates, rate per share per year and latest payment per share (all 0 when unknown), from
    // the security's statistics and, unless DivIntLookup excludes it, the account's trailing year.
    // IsForecast is accepted and not used.
    void GetDivIntRate(std::string_view AcctNum, std::string_view Symbol, TDateTime AsOfDate,
                       TDivIntLookUp DivIntLookup, std::uint16_t& Freq, TDateTime& LatestDate,
                       TDateTime& ApplicExDate, TDateTime& ApplicPmtDate, double& DivIntRatePerYr,
                       double& LatestRatePerShr, bool IsForecast);

    // ---- client field-value requests
    // Answers the fixed-layout request a client sent in the byte array VarArray, in place: 0 answered,
    // 1 otherwise (a malformed request leaves VarArray as it was).
    std::uint8_t LoadFldValueForVarArray(Variant& VarArray);

    // ---- look-ups for reports and fees
    // The options and contracts on an underlying (TSLFrec).
    std::unique_ptr<TADOrec> GetSLFrecsForAssetSymbol(std::string_view AssetSymbol, std::string_view SelectFldNames);
    // Account notes: with LatestOnly the latest created on or before EndDate, else those created after
    // StartDate up to EndDate; NoteType 0 any type.
    std::unique_ptr<TADOrec> GetANTrecs(std::string_view AcctNumber, std::string_view Symbol, std::string_view Subject,
                                        TDateTime StartDate, TDateTime EndDate, std::int32_t NoteType,
                                        std::string_view SelectFldNames, bool LatestOnly);
    std::unique_ptr<TADOrec> GetSNHrecs(std::string_view Symbol, TDateTime StartDate, TDateTime EndDate,
                                        std::int32_t NoteType, std::string_view SelectFldNames, bool LatestOnly);
    // The allocation rows of the account's investment style in force for the period, for its rep id
    // when it has rows of its own.
    std::unique_ptr<TADOrec> GetAALrecs(std::string_view AcctNum, std::string_view Symbol, TDateTime FromDate,
                                        TDateTime ToDate, std::string_view SelectFldNames, bool UpdateSLFstuff,
                                        bool UseNowDateIfEmpty);
    // nullptr for an empty FeeClass.
    std::unique_ptr<TADOrec> GetAFRrecsForFeeClass(std::string_view FeeClass, std::string_view RepId,
                                                   TDateTime FromDate, TDateTime ToDate,
                                                   std::string_view SelectFldNames);
    // nullptr for an empty AcctNum.
    std::unique_ptr<TADOrec> GetAFRrecsForAcctNum(std::string_view AcctNum, TDateTime FromDate, TDateTime ToDate,
                                                  std::string_view SelectFldNames);
    // Never nullptr.
    std::unique_ptr<StringList> GetAccountsToReport(TAcctSelectionMethods AcctSelectionMethod,
                                                    std::string_view AcctsIdentifier);
    std::unique_ptr<StringList> GetAccountsWithBirthday(TDateTime RptRunDate, TDLPeriodType RptFreq);
    // Comma list of the accounts whose column FldId takes one of the values.
    std::string GetAcctNumsForAcctFld(int FldId, std::string_view FldValues);
    std::string GetSLTdescrip(std::string_view SLFFldName, std::string_view TypeGrpEtc);
    std::string GetAcctInvestStyleForDate(std::string_view AcctNum, TDateTime FromDate, TDateTime ToDate);
    bool IsAccruedFeeAcct(std::string_view AcctNum, std::string_view FeeClass);
    // The regulatory fee of a trade, rounded up to the next cent.
    Currency GetSECFee(std::string_view Symbol, TDateTime Date, double Quantity, double TradePrice,
                       double PriceFactor);
    Currency GetTotalNetFundAcctAssets();
    // Unassigned for an account without fund accounting.
    Variant FundAcctgNAVShrsAsOf(std::string_view PortfolioId, TDateTime AsOfDate);
    // 0 (MktPrc untouched) for any code but CCC.
    double GetCapCommitCloseQty(std::string_view AcctNum, TacNum TrTac, TDateTime TrDate, std::string_view TrSymb,
                                double& MktPrc);
    // The acquisition date and cost basis a receive row brings in; true when a custodian open lot gave them.
    bool GetOpenLotCostBasisForRCVPTRrec(TADOrec& PTRrec, TDateTime& AuxDate, Currency& AuxBasis, bool UseCOLrecs);
    // Submits a relevant-information download (job 3) for the symbols of a table's column.
    void UpdateSecListForNewSymbols(std::uint8_t SrcRecType, int SymbFldId, TDnloadType DnLoadType);
    // Refreshes the security-derived columns and prices of allocation rows in place.
    void SyncronizeAALrecsForSLFdata(TADOrec& AALrecs);

    // ---- account look-ups
    std::string GetBDAcctNumFromAcctID(std::string_view QVAcctNum, std::string_view AcctID, std::string_view Symbol,
                                       std::string& SubAcctSymb, std::string& SweepFund, std::string& SubAcctDescrip);
    std::string GetCLAcctNumFromBDAcctNum(std::string_view BDAcctNum, std::string& AcctId, std::string& SweepSymb,
                                          std::string& AcctSymbol);
    std::unique_ptr<TADOrec> GetADTrecFromSubAcct(std::string_view SubAcctNum, std::string_view SelectFldNames);
    std::string GetATBCLAccountNumbers(std::string_view CustodianAcctNum);
    std::string GetTaxIdFromAccountNum(std::string_view AcctNum);
    std::string GetFamilyFromAccountNum(std::string_view AcctNum);
    std::string GetAcctsForClientId(std::string_view ClientId, bool Quoted);
    std::unique_ptr<TADOrec> GetFundAcctgADTrecs(std::string_view PortfolioId, std::string_view SelectFldNames);
    double MinHoldPeriodPosition(TDateTime PosDate, std::string_view QVAcctNum, std::string_view Symbol,
                                 double Position, int NumDaysAgo);
    std::unique_ptr<TADOrec> GetADOrecForFldEndingValue(std::uint8_t Rectype, int FldId, std::string_view EndingValue,
                                                        std::string_view SelectFldNames);
    bool KeyFieldValueChange(std::uint8_t Rtype, int FldId, std::string_view TestValue, std::string& LookupResult);

    // ---- freezing
    std::unique_ptr<TADOrec> GetUnfrozenPfRecs(std::uint8_t Rectype, std::string_view AcctNum, TDateTime EndDate,
                                               std::string_view SelectFldNames);
    void FreezePfRecs(std::string_view AcctNum, const ByteSet& RecSet, TDateTime FreezeDate, bool IsFundAcctg);
    void FreezeAccounts(const StringList& AcctList, TDateTime BatchDate);
    std::unique_ptr<TADOrec> GetLatestFrozenPfRec(std::uint8_t RecType, std::string_view AcctNum,
                                                  std::string_view SelectFldNames);
    TDateTime GetLatestFrozenPfDate(std::string_view AcctNum);
    TDateTime GetLatestFrozenValDateForAcct(std::string_view AccountNum);
    void ResetRecFreeze(std::uint8_t Rectype, int AcctFldId, int DateFldId, int FreezeFldId, std::string_view AcctNum,
                        TDateTime& NewFreezeDate);

    // ---- changed-record sets and sequence numbers
    std::unique_ptr<TADOrec> GetPerturbedPTRrecs(std::string_view AcctNum, std::string_view SelectFldNames,
                                                 std::int64_t ExceptSeqNum);
    std::unique_ptr<TADOrec> GetTaxPerturbedPTRrecs(std::string_view AcctNum, std::string_view SelectFldNames,
                                                    std::int64_t ExceptSeqNum, TTacLotType TacLotType);
    std::unique_ptr<TADOrec> GetPerturbedPFTrecs(std::string_view AcctNum, std::string_view SelectFldNames,
                                                 bool EarliestOnly);
    std::unique_ptr<TADOrec> GetPerturbedPPOrecs(std::string_view AcctNum, TDateTime Date,
                                                 std::string_view SelectFldNames, std::int64_t ExceptSeqNum);
    std::unique_ptr<TADOrec> GetPerturbedPVLrecs(std::string_view AcctNum, std::string_view SelectFldNames,
                                                 bool EarliestOnly);
    std::unique_ptr<TADOrec> GetADOrecWithSeqNum(std::uint8_t Rectype, std::int64_t SeqNum,
                                                 std::string_view SelectFldNames);
    // An empty list first gets the entry "-1".
    std::unique_ptr<TADOrec> GetADOrecsWithSeqNums(std::uint8_t Rectype, StringList& SeqNumbers,
                                                   std::string_view SelectFldNames);
    std::unique_ptr<TADOrec> GetPTRrecWithSeqNum(std::uint8_t Rectype, std::int64_t SeqNum,
                                                 std::string_view SelectFldNames);
    bool FindADOrecForSeqNum(std::uint8_t Rectype, DataSet& ADOrecs, std::int64_t SeqNum);
    std::string GetValueForPrimeFldValue(std::uint8_t Rectype, const Variant& PrimeFldValue,
                                         std::uint8_t ValueFieldId);
    // CalcPositionValue with the user's price and amount decimals.
    void RecalcPositionValues(int RecType, std::string_view Symbol, TOptionsType OptionType, bool PreservePrice,
                              bool AddAccrued, bool UseInTheMoneyPricing, bool IsManualValue, Currency CostBase,
                              Currency& Value, Currency& Accrued, Currency& LocalValue, Currency& LocalAccrued,
                              double ContractPrice, double& MarketPrice, double& PriceFactor, double& ExchangeRate,
                              TDateTime OptionExpiry, TDateTime PositionDate, double Position);
    std::unique_ptr<TADOrec> GetEarliestNextPTRrec(std::string_view AcctNums, TDateTime Date, std::string_view Symbol,
                                                   const TacSet& TacSet, bool UnPerturbed,
                                                   std::string_view SelectFldNames, bool UseLatestPrior = false);
    std::unique_ptr<TADOrec> GetLatestPriorPTRrec(std::string_view AcctNums, TDateTime Date, std::string_view Symbol,
                                                  const TacSet& TacSet, bool UnPerturbed,
                                                  std::string_view SelectFldNames);
    TDateTime GetFirstTrnDateForAccts(std::string_view AcctNums, std::string_view Symbol);
    std::unique_ptr<TADOrec> GetEarliestNextPFTrec(std::string_view PortfolioId, std::string_view FAccountNum,
                                                   TDateTime Date, const TacSet& TacSet, bool UnPerturbed,
                                                   std::string_view SelectFldNames);
    std::unique_ptr<TADOrec> GetARCRecs(std::string_view BrokerDealerAccountNumbers,
                                        std::string_view ClientAccountNumbers, std::string_view Symbol,
                                        std::string_view SelectFldNames, TDateTime ReconDate);
    std::unique_ptr<TADOrec> GetLatestARCrecPriorToDate(std::string_view AcctNum, TDateTime Date,
                                                        std::string_view SelectFldNames,
                                                        std::string_view LatestNextSpec);
    std::unique_ptr<TADOrec> GetRelevARCrecsForDateAndSymbol(std::string_view AcctNum, TDateTime Date,
                                                             std::string_view Symbol, std::string_view SelectFldNames,
                                                             bool UseBDAcct);
    std::unique_ptr<TADOrec> GetCOLRecs(std::string_view CLacctNum, std::string_view Symbol,
                                        std::string_view SelectFldNames);

    // ---- reconciliation against custodian positions, open lots and realized gains
    // Fills the portfolio columns and differences of the account's custodian position rows from its
    // positions and adds rows for positions the custodian lacks; an account marked "NOTRANSACTIONS"
    // gets positions and valuations built from the custodian rows instead.
    void UpdateARCrecsVsPPOrecs(std::string_view CLAcctNum);
    // Recomputes the reconciliation price and value of each selected row whose value is 0.
    void FillMissingReconPrices(std::string_view BDacctNums, std::string_view CLAcctNums);
    // Moves the portfolio columns of the program-only row of (CLacctNum, Symbol) into row SeqNum and
    // deletes the program-only row.
    void CombineMatchedARCrecs(std::string_view BDacctNum, std::string_view CLacctNum, std::string_view Symbol,
                               std::int64_t SeqNum);
    // Age purge of the whole table, then the listed accounts' unfrozen rows dated outside
    // EarliestDate..LatestDate go.
    void ClearARCrecsForCLAcctNumList(const StringList& CLAcctNumEqDateList, TDateTime EarliestDate,
                                      TDateTime LatestDate, std::string_view SourceId);
    // Steps of UpdateARCrecsVsPPOrecs (public for the tests).
    void CreatePPOandPVLrecsFromARCrecs(std::string_view AcctNum);
    // On the current row of ARCrecs, from the open-lot rows (nullptr: none were opened).
    void FillARCcostFromCOLrecs(TADOrec& ARCrecs, TADOrec* COLrecs);

    // Matches the open lots of the account's positions, rolled forward to the custodian's data date,
    // to its open-lot rows and fills their portfolio columns; adds rows for unmatched lots.
    void UpdateCOLrecsVsPfrecs(std::string_view CLAcctNum);
    // Matches the account's lot-closing transactions of the year to its realized-gain rows of the
    // latest data date; adds rows for unmatched closings.
    void UpdateCRGrecsVsPfrecs(std::string_view CLAcctNum);
    // Deletes each listed account's unfrozen open-lot rows whose data date no entry names.
    void ClearCOLrecsForCLAcctNumList(const StringList& CLAcctNumEqDateList);
    // Makes room for one delivery of the listed accounts in the table of Rtype: each listed account's
    // unfrozen rows dated EarliestDate to LatestDate (whole days) go; its older rows, frozen rows and
    // other accounts' rows stay. Raises qv::Exception for a record type or field ids without columns.
    void ClearRecsForAcctNums(std::uint8_t Rtype, int AcctFldId, int DateFldId, const StringList& CLAcctNumEqDateList,
                              TDateTime EarliestDate, TDateTime LatestDate);
    // The realized-gain rows of an account ("" or "*" symbol: all; AsOfDate 0: every date), on the first.
    std::unique_ptr<TADOrec> GetCRGRecs(std::string_view CLAcctNum, std::string_view Symbol, TDateTime AsOfDate);

    // ---- marking rows perturbed, renaming values, the duplicate test and counts
    void PerturbNextPFTrecAfterDate(std::string_view PortfolioId, TDateTime Date, std::string_view FAAcctNum);
    void PerturbAPVLRecForDate(std::string_view AcctNum, TDateTime ADate);
    void SubmitPerturbPPOrecsForSLFChangesJob(std::string_view Symbol);
    // The database's error text, empty on success.
    std::string ChangeFieldValueFromOldToNew(std::uint8_t RecType, int FldId, std::string_view OldValue,
                                             std::string_view NewValue);
    int ChangeSymbFldValue(std::uint8_t RecType, std::string_view OldSymb, std::string_view NewSymb);
    // DataSetRec: a client data set (MemDataSet) of edits, or a record set (TADOrec). For many new
    // rows of one batch, TNewRowDuplicates (TFsvOps_dups.h) gives the same answers with fewer queries.
    bool RecIsDuplicate(std::uint8_t RecType, DataSet& DataSetRec, TUpdateKind UpdateKind);
    std::int64_t GetDBRecordCountForRecType(std::uint8_t RecType, TObjectList* WhereFldValList);
    std::int64_t GetUniqueDBRecordCountForRecType(std::uint8_t RecType, std::string_view AFieldName);
    std::int64_t GetUniqueDBRecordCountForFldVal(std::uint8_t RecType, int DistinctFldId, int ForFldEqId,
                                                 std::string_view ForFldValue);

    // ---- fields (public as the job code reads them)
    tDBTypes DBType = tDBTypes::db_Unknown;
    std::string DBPath;
    bool DownloadsActive = false;
    std::string IntraDayDownloadScript;
    double QVServerTZOffset = 0;
    bool DontRecalcFrozenValRecs = false;
    bool MultiCustodianPricing = false;
    bool OrderExecNoteInDescrip = false;
    std::int32_t BatchJobsBy = 0;
    bool GenerateExpiredOptions = false;
    bool FailSafePerturbedFlags = false;
    TQVStrObjList AltSymbolsLists;  // field id text -> sorted "alt=symbol" list
    TQVStrObjList ClosePriceLists;  // sorted; closing prices by day
    TQVStrObjList FldDefList;       // column name -> DBFieldDef
    std::unique_ptr<TFsvIntraDayObj> FsvIntraDayObj;
    TDatOps* DatOps() const { return DatOps_.get(); }

    // ---- the run's transaction overlay
    // While installed, the transaction reads of the overlay's accounts (GetPTRRecsForDateRange and the
    // cost calculator's) show the overlay's rows; nullptr drops it.
    void SetPTROverlay(std::unique_ptr<TPTROverlay> Overlay);
    const TPTROverlay* PTROverlay() const { return PTROverlay_.get(); }
    // Whether a transaction read of the accounts ("" or "*": any) must go through OpenOverlaidPTR.
    bool PTROverlaid(std::string_view AcctNums) const;
    // Opens the transaction read of Where as the run sees it: the overlay applied under Terms, which
    // say what Where asks. Where's conditions on columns the overlay changes are left to the overlay.
    std::unique_ptr<TADOrec> OpenOverlaidPTR(TFsvWhere& Where, TRecClass Class, std::string_view SelectFldNames,
                                             const TPTROverlay::TReadTerms& Terms);

private:
    std::unique_ptr<CustomIniFile> GlobScriptFHandle;
    std::string UserId_;
    TIOCallBackType* CallBackObj_ = nullptr;  // not owned
    std::int8_t RptDiagnostics_ = -1;         // -1 until read, else 0 or 1
    std::unique_ptr<TFSUserPrefs> FSUserPrefs_;
    std::unique_ptr<TPFXcalcs> PFXcalcs_;
    std::unique_ptr<TDatOps> DatOps_;
    std::unique_ptr<TPTROverlay> PTROverlay_;
};
}  // namespace qv
