// The field catalogue: every column of every table and work set, in field-id order.
// A persisted format shared with the product's other programs: names, order and types never change;
// new columns are appended. One row a line: column name, caption, type.
#include "schema/fs_TabDefs_catalogue.h"

namespace qv {

namespace {

using enum TFieldType;

// 1 Client_Details
constexpr TFieldRec kClient_Details[] = {
    {"CDT_TaxIdentifier", "Client ID#", ftString},  // 1
    {"CDT_LastName", "Last Name", ftString},  // 2
    {"CDT_FirstNameMI", "First Name MI", ftString},  // 3
    {"CDT_RepId", "Rep Id", ftString},  // 4
    {"CDT_ClientGroup", "Client Group", ftString},  // 5
    {"CDT_ClientInActive", "Client In Active", ftBoolean},  // 6
    {"CDT_DateClosed", "Date Closed", ftDate},  // 7
    {"CDT_FormalTitle", "Formal Title", ftString},  // 8
    {"CDT_Salutation", "Salutation", ftString},  // 9
    {"CDT_DateOfBirth", "Date Of Birth", ftDate},  // 10
    {"CDT_Citizenship", "Citizenship", ftString},  // 11
    {"CDT_StateResidency", "State Residency", ftString},  // 12
    {"CDT_Family", "Family", ftString},  // 13
    {"CDT_FamilyMember", "Relation", ftString},  // 14
    {"CDT_HomePhone", "Alt Phone", ftString},  // 15
    {"CDT_WorkPhone", "Work Phone", ftString},  // 16
    {"CDT_CellPhone", "Mobile Phone", ftString},  // 17
    {"CDT_PrimaryAddress", "Primary Address", ftString},  // 18
    {"CDT_PrimaryCity", "Primary City", ftString},  // 19
    {"CDT_PrimaryState", "Primary State", ftString},  // 20
    {"CDT_PrimaryPostal", "Pr. Zip", ftString},  // 21
    {"CDT_WorkAddress", "Work Address", ftString},  // 22
    {"CDT_WorkCity", "Work City", ftString},  // 23
    {"CDT_WorkState", "Work State", ftString},  // 24
    {"CDT_WorkPostal", "Wk. Zip", ftString},  // 25
    {"CDT_Otheraddress", "Otheraddress", ftString},  // 26
    {"CDT_OtherCity", "Other City", ftString},  // 27
    {"CDT_OtherState", "Other State", ftString},  // 28
    {"CDT_OtherPostal", "Oth. Zip", ftString},  // 29
    {"CDT_HomeFax", "Home Fax", ftString},  // 30
    {"CDT_OneDriveID", "One Drive ID", ftString},  // 31
    {"CDT_AltCloudID", "Alt Cloud ID", ftString},  // 32
    {"CDT_EMailA", "E Mail A", ftString},  // 33
    {"CDT_EMailB", "E Mail B", ftString},  // 34
    {"CDT_TaxRateClass", "Tax Rate Class", ftString},  // 35
    {"CDT_TotalValue", "Total Value", ftCurrency},  // 36
    {"CDT_UseAddressType", "Use Address Type", ftSmallint},  // 37
    {"CDT_SendRptToHomeFax", "Use Home Fax", ftBoolean},  // 38
    {"CDT_SendToOneDrv", "Send to OneDrive", ftBoolean},  // 39
    {"CDT_SendToAltCloud", "Send To Alt Cloud", ftBoolean},  // 40
    {"CDT_SendRptToEmailA", "Use Email A", ftBoolean},  // 41
    {"CDT_SendRptToEmailB", "Use Email B", ftBoolean},  // 42
    {"CDT_SendRptToPrinter", "Print Report", ftBoolean},  // 43
    {"CDT_SendRptToEMail", "Email Report", ftBoolean},  // 44
    {"CDT_SendRptToFax", "Fax Report", ftBoolean},  // 45
    {"CDT_UsePassword", "Use Password", ftBoolean},  // 46
    {"CDT_ReportPwd", "Report Pwd", ftString},  // 47
    {"CDT_AttachmentType", "Attachment Type", ftSmallint},  // 48
    {"CDT_ShortClientNotes", "Short Client Notes", ftString},  // 49
    {"CDT_ProgCtrlBits", "Prog Ctrl Bits", ftInteger},  // 50
    {"CDT_TempRecord", "Temp", ftBoolean},  // 51
    {"CDT_IsFrozen", "Frozen", ftBoolean},  // 52
    {"CDT_UserDef1", "User Def1", ftString},  // 53
    {"CDT_UserDef2", "User Def2", ftString},  // 54
    {"CDT_UserDef3", "User Def3", ftString},  // 55
    {"CDT_UserDef4", "User Def4", ftString},  // 56
    {"CDT_UserDef5", "User Def5", ftString},  // 57
    {"CDT_UserDef6", "User Def6", ftString},  // 58
    {"CDT_UserDef7", "User Def7", ftString},  // 59
    {"CDT_UserDef8", "User Def8", ftString},  // 60
    {"CDT_UserDef9", "User Def9", ftString},  // 61
    {"CDT_RepFeePct", "Rep Fee Pct", ftFloat},  // 62
    {"CDT_CliSkypeID", "Cli Skype ID", ftString},  // 63
    {"CDT_CliAltSvcID", "Cli Alt Svc ID", ftString},  // 64
    {"CDT_CliAltMsgSvc", "Alt Msg Service", ftSmallint},  // 65
};
// Pins the row count, so a column added or dropped by accident stops the build. Field ids are one
// more than the array index: CDT_TaxIdentifier sits at index 0 and is id 1, CDT_CliAltMsgSvc at
// index 64 is id 65. To add a column, put it after CDT_CliAltMsgSvc as id 66 and raise the 65 here
// to 66 in the same edit. The check sees quantity alone: two rows swapped, a name respelled or a
// type altered still compile, though each changes what an existing id means.
static_assert(std::size(kClient_Details) == 65);

// 2 Client_Benef
constexpr TFieldRec kClient_Benef[] = {
    {"CBF_TaxIdentifier", "Client ID#", ftString},  // 1
    {"CBF_BenefTaxID", "Relation's ID#", ftString},  // 2
    {"CBF_BenefLastName", "Benef Last Name", ftString},  // 3
    {"CBF_BenefFirstMid", "First Name/MI", ftString},  // 4
    {"CBF_BenefDateOfBirth", "Benef Date Of Birth", ftDate},  // 5
    {"CBF_BenefPercentage", "Benif %", ftFloat},  // 6
    {"CBF_BenefRelationship", "Benef Relationship", ftString},  // 7
    {"CBF_BenefNote", "Benef Note", ftString},  // 8
    {"CBF_TempRecord", "Temp", ftBoolean},  // 9
    {"CBF_IsFrozen", "Frozen", ftBoolean},  // 10
};
// Temp and Frozen are the last two rows here, at ids 9 and 10, and a new column still goes behind
// them as id 11. Slipping it in above CBF_TempRecord would look tidier, but would push Temp to 10
// and Frozen to 11, and this assertion would accept that once its number was raised. There is no
// Sequence column in this table: id 1 is CBF_TaxIdentifier, captioned "Client ID#" like
// CDT_TaxIdentifier, while the second identifier, CBF_BenefTaxID, has its own caption, "Relation's
// ID#".
static_assert(std::size(kClient_Benef) == 10);

// 3 Account_Details
constexpr TFieldRec kAccount_Details[] = {
    {"ADT_ClientAccountNumber", "Client Account Number", ftString},  // 1
    {"ADT_TaxIdentifier", "Client ID#", ftString},  // 2
    {"ADT_AccountGroup", "Account Group", ftString},  // 3
    {"ADT_AccountInActive", "Account In Active", ftBoolean},  // 4
    {"ADT_UseAcctPfSettings", "Use Acct Pf Settings", ftBoolean},  // 5
    {"ADT_ShortAccountName", "Short Account Name", ftString},  // 6
    {"ADT_DateOpened", "Date Opened", ftDate},  // 7
    {"ADT_DateClosed", "Date Closed", ftDate},  // 8
    {"ADT_AccountTitle", "Account Title", ftString},  // 9
    {"ADT_ValueDate", "Value Date", ftDate},  // 10
    {"ADT_Value", "Value", ftCurrency},  // 11
    {"ADT_NetContributions", "Net Contributions", ftCurrency},  // 12
    {"ADT_AvailCash", "Avail Cash", ftCurrency},  // 13
    {"ADT_MinimumCash", "Minimum Cash", ftCurrency},  // 14
    {"ADT_RemainingMargin", "Remaining Margin", ftCurrency},  // 15
    {"ADT_InvestmentStyle", "Investment Style", ftString},  // 16
    {"ADT_ShortAccountNotes", "Short Account Notes", ftString},  // 17
    {"ADT_CashEquivSymbols", "Cash Equiv Symbols", ftString},  // 18
    {"ADT_MiscUserFields1", "Misc User Fields1", ftString},  // 19
    {"ADT_MiscUserFields2", "Misc User Fields2", ftString},  // 20
    {"ADT_MiscUserFields3", "Function Field", ftString},  // 21
    {"ADT_AccountType", "Account Type", ftString},  // 22
    {"ADT_AccountCode", "Account Code", ftString},  // 23
    {"ADT_IsTaxDeferred", "Is Tax Deferred", ftBoolean},  // 24
    {"ADT_MaxMarginPct", "Max Margin Pct", ftFloat},  // 25
    {"ADT_MaxShortsPct", "Max Shorts Pct", ftFloat},  // 26
    {"ADT_MgmtFeeDiscountPct", "Mgmt Fee Discount Pct", ftFloat},  // 27
    {"ADT_TaxWithholdPct", "Tax Withhold Pct", ftFloat},  // 28
    {"ADT_IRATaxWHPct", "IRA Min. Withdraw%", ftFloat},  // 29
    {"ADT_TransferCode", "Transfer Code", ftSmallint},  // 30
    {"ADT_Discretionary", "Discretionary", ftSmallint},  // 31
    {"ADT_SalesProceeds", "Sales Proceeds", ftSmallint},  // 32
    {"ADT_DivProceeds", "Div Proceeds", ftSmallint},  // 33
    {"ADT_SecurityDelivery", "Security Delivery", ftSmallint},  // 34
    {"ADT_TaxWitholding", "Tax Witholding", ftBoolean},  // 35
    {"ADT_Custodian", "Custodian", ftString},  // 36
    {"ADT_IntClass", "Int Class", ftString},  // 37
    {"ADT_FeeClass", "Fee Class", ftString},  // 38
    {"ADT_BillingSymbol", "Billing Symbol", ftString},  // 39
    {"ADT_FeeExcludedValue", "Fee Excluded Value", ftFloat},  // 40
    {"ADT_FeesDue", "Est. Annual Fees", ftCurrency},  // 41
    {"ADT_RptMergeBy", "Rpt Merge By", ftSmallint},  // 42
    {"ADT_NoBatch", "No Batch", ftBoolean},  // 43
    {"ADT_TaxIDMStr", "TaxID/Acct Grp Master", ftBoolean},  // 44
    {"ADT_FamilyMStr", "Family/Clnt Grp Master", ftBoolean},  // 45
    {"ADT_FeeMstr", "Fee Master", ftBoolean},  // 46
    {"ADT_NoReports", "No Reports", ftBoolean},  // 47
    {"ADT_ReportConsolidation", "Report Consolidation", ftSmallint},  // 48
    {"ADT_BaseCurrency", "Base Currency", ftString},  // 49
    {"ADT_FiscalYE", "Fiscal YE", ftDate},  // 50
    {"ADT_TaxAdjust", "Tax Adjust", ftBoolean},  // 51
    {"ADT_LossCarryover", "Carryover Tax Losses", ftBoolean},  // 52
    {"ADT_CGIndex", "CG Index", ftBoolean},  // 53
    {"ADT_PrimaryMarketIndex", "Primary Market Index", ftString},  // 54
    {"ADT_SecondaryIndex1", "Secondary Index1", ftString},  // 55
    {"ADT_SecondaryIndex2", "Secondary Index2", ftString},  // 56
    {"ADT_SecondaryIndex3", "Secondary Index3", ftString},  // 57
    {"ADT_SecondaryIndex4", "Secondary Index4", ftString},  // 58
    {"ADT_SecondaryIndex5", "Secondary Index5", ftString},  // 59
    {"ADT_SecondaryIndex6", "Secondary Index6", ftString},  // 60
    {"ADT_SecondaryIndex7", "Secondary Index7", ftString},  // 61
    {"ADT_SecondaryIndex8", "Secondary Index8", ftString},  // 62
    {"ADT_NoTaxComputations", "No Tax Calcs", ftBoolean},  // 63
    {"ADT_NoValueAccruals", "No Valuation Accruals", ftBoolean},  // 64
    {"ADT_DoAccrueDiv", "Accrue Dividends", ftBoolean},  // 65
    {"ADT_ForeignCashAcctg", "Foreign Cash Acctg", ftBoolean},  // 66
    {"ADT_AcctIDActive", "Acct ID Active", ftBoolean},  // 67
    {"ADT_CashMarginActive", "Cash Margin Active", ftBoolean},  // 68
    {"ADT_TrustAccounting", "Trust Accounting", ftBoolean},  // 69
    {"ADT_FundAccounting", "Fund Accounting", ftBoolean},  // 70
    {"ADT_ShortAcctg", "Short Acctg", ftBoolean},  // 71
    {"ADT_WashLossAdj", "Adjust for Wash Loss", ftBoolean},  // 72
    {"ADT_StrategyActive", "Strategy Active", ftBoolean},  // 73
    {"ADT_TaxQualified", "Tax Qualified", ftBoolean},  // 74
    {"ADT_DefaultTaxLot", "Default Tax Lot", ftSmallint},  // 75
    {"ADT_FundAcctgNAVdecimal", "Fixups", ftSmallint},  // 76
    {"ADT_FundAcctgQtydecimal", "Fund Acctg Qtydecimal", ftSmallint},  // 77
    {"ADT_FundAcctgParticipants", "Fund Acctg Participants", ftSmallint},  // 78
    {"ADT_UseAcctIndices", "Use Acct Indices", ftBoolean},  // 79
    {"ADT_UseAcctSchedRpts", "Use Acct Sched Rpts", ftBoolean},  // 80
    {"ADT_OverrideAddressType", "Override Address Type", ftBoolean},  // 81
    {"ADT_UseAddressType", "Override Address Type", ftSmallint},  // 82
    {"ADT_OverrideFaxType", "Override Fax Type", ftBoolean},  // 83
    {"ADT_SendRptToHomeFax", "Send Rpt To Home Fax", ftBoolean},  // 84
    {"ADT_SendRptToWorkFax", "Save Rpt To Cloud DrvA", ftBoolean},  // 85
    {"ADT_SendRptToOtherFax", "Save Rpt To Cloud DrvB", ftBoolean},  // 86
    {"ADT_OverrideEMailType", "Override E Mail Type", ftBoolean},  // 87
    {"ADT_SendRptToEmailA", "Send Rpt To Email A", ftBoolean},  // 88
    {"ADT_SendRptToEmailB", "Send Rpt To Email B", ftBoolean},  // 89
    {"ADT_SendRptToPrinter", "Print Report", ftBoolean},  // 90
    {"ADT_SendRptToEMail", "Email Report", ftBoolean},  // 91
    {"ADT_SendRptToFax", "Fax Report", ftBoolean},  // 92
    {"ADT_OverridePrices", "Override Prices", ftBoolean},  // 93
    {"ADT_ProgCtrlFlags", "Prog Ctrl Flags", ftInteger},  // 94
    {"ADT_AllocMergeBy", "Alloc Merge By", ftWord},  // 95
    {"ADT_BillingAcctNum", "Billing Acct Num", ftString},  // 96
    {"ADT_TempRecord", "Temp", ftBoolean},  // 97
    {"ADT_IsFrozen", "Frozen", ftBoolean},  // 98
    {"ADT_ROIStartDate", "ROI Start Date", ftDate},  // 99
    {"ADT_UserDefined1", "User Defined1", ftString},  // 100
    {"ADT_UserDefined2", "User Defined2", ftString},  // 101
    {"ADT_UserDefined3", "User Defined3", ftString},  // 102
    {"ADT_UserDefined4", "User Defined4", ftString},  // 103
    {"ADT_UserDefined5", "User Defined5", ftString},  // 104
    {"ADT_CDT_Family", "CDT Family", ftString},  // 105
    {"ADT_CDT_LastName", "CDT Last Name", ftString},  // 106
    {"ADT_CDT_FirstNameMI", "CDT First Name MI", ftString},  // 107
    {"ADT_CDT_DateOfBirth", "CDT Date Of Birth", ftDate},  // 108
    {"ADT_CDT_ClientGroup", "CDT Client Group", ftString},  // 109
    {"ADT_CustodianId", "Custodian Id", ftString},  // 110
    {"ADT_OptionCashAcctg", "Option Cash Acctg", ftBoolean},  // 111
    {"ADT_ROIEndDate", "ROI End Date", ftDate},  // 112
    {"ADT_BaseCurTaxWH", "Base Currency Tax WH", ftBoolean},  // 113
    {"ADT_PerturbedDate", "Perturbed Date", ftDate},  // 114
    {"ADT_GrossValue", "Gross Value", ftCurrency},  // 115
    {"ADT_IntraDayActive", "Intra Day Active", ftBoolean},  // 116
    {"ADT_UseFeeGrpOverride", "Use Fee Group Override", ftBoolean},  // 117
    {"ADT_AccountFeeGrp", "Account Fee Group", ftSmallint},  // 118
    {"ADT_FeeAssetMethod", "Account Fee Asset Method", ftSmallint},  // 119
    {"ADT_IntraDayDate", "Intra-Day Date-Time", ftDateTime},  // 120
    {"ADT_IntraDayValue", "Intra Day Value", ftCurrency},  // 121
    {"ADT_IntraDayGain", "Intra Day Gain", ftCurrency},  // 122
    {"ADT_EstIncPerYr", "Est. Income /year", ftCurrency},  // 123
};
// Ids 105 to 109 carry client columns inside the account record: drop the ADT_ prefix from
// ADT_CDT_Family and CDT_Family of kClient_Details remains. The five types agree with the client
// table today (four ftString and ftDate for CDT_DateOfBirth), but nothing ties the two arrays
// together, so compare both when touching either. Captions are labels and not a guide to names:
// ADT_MiscUserFields3 is shown as "Function Field" and ADT_SendRptToWorkFax as "Save Rpt To Cloud
// DrvA". Look columns up by name or id.
static_assert(std::size(kAccount_Details) == 123);

// 4 Account_TranBlotter
constexpr TFieldRec kAccount_TranBlotter[] = {
    {"ATB_Sequence", "Sequence", ftInteger},  // 1
    {"ATB_RepID", "Rep ID", ftString},  // 2
    {"ATB_BrokerDealerAcctNo", "Custodian# ShortName", ftString},  // 3
    {"ATB_ClientAccountNumber", "Quorvel Acct #", ftString},  // 4
    {"ATB_ExecDate", "Exec Date", ftDate},  // 5
    {"ATB_ExecTime", "Exec Time", ftTime},  // 6
    {"ATB_Symbol", "Symbol", ftString},  // 7
    {"ATB_AcctID", "Acct ID", ftString},  // 8
    {"ATB_CashMargin", "Cash Margin", ftString},  // 9
    {"ATB_Strategy", "Strategy", ftString},  // 10
    {"ATB_TAC", "TAC", ftString},  // 11
    {"ATB_Lot", "Lot", ftInteger},  // 12
    {"ATB_Quantity", "Quantity", ftFloat},  // 13
    {"ATB_Price", "Price", ftFloat},  // 14
    {"ATB_PriceFactor", "Price Factor", ftFloat},  // 15
    {"ATB_Commis", "Commission", ftCurrency},  // 16
    {"ATB_TradeFees", "Trade Fees", ftCurrency},  // 17
    {"ATB_AccruedInt", "Accrued Int", ftCurrency},  // 18
    {"ATB_LocalAmt", "Local Amt", ftCurrency},  // 19
    {"ATB_TaxWithheld", "Tax Withheld", ftCurrency},  // 20
    {"ATB_XRate", "Exchg Rate", ftFloat},  // 21
    {"ATB_Amount", "Net Amount", ftCurrency},  // 22
    {"ATB_EstTaxes", "Est Taxes", ftCurrency},  // 23
    {"ATB_AuxDate", "Aux Date", ftDate},  // 24
    {"ATB_AuxAmount", "Aux Amount", ftCurrency},  // 25
    {"ATB_HoldPeriod", "Hold Period", ftSmallint},  // 26
    {"ATB_Description", "Description", ftString},  // 27
    {"ATB_SettleDays", "Settle Date", ftDate},  // 28
    {"ATB_OrderDate", "Order Date", ftDate},  // 29
    {"ATB_OrderTime", "Order Time", ftTime},  // 30
    {"ATB_LimitPrice", "Limit Price", ftFloat},  // 31
    {"ATB_StopPrice", "Stop Price", ftFloat},  // 32
    {"ATB_Expires", "Expires", ftSmallint},  // 33
    {"ATB_CUSIP", "CUSIP", ftString},  // 34
    {"ATB_Solicited", "Solicited", ftBoolean},  // 35
    {"ATB_Discretionary", "Discretionary", ftBoolean},  // 36
    {"ATB_NoQtyCalc", "No Qty Calc", ftBoolean},  // 37
    {"ATB_NoCommisCalc", "No Commis Calc", ftBoolean},  // 38
    {"ATB_NoTrFeeCalc", "No Tr Fee Calc", ftBoolean},  // 39
    {"ATB_NoAcrIntCalc", "No Acr Int Calc", ftBoolean},  // 40
    {"ATB_NoAmtCalc", "No Amt Calc", ftBoolean},  // 41
    {"ATB_CommisLocal", "Commis Local", ftBoolean},  // 42
    {"ATB_OtherFeesLocal", "Other Fees Local", ftBoolean},  // 43
    {"ATB_AccruedIntLocal", "Accrued Int Local", ftBoolean},  // 44
    {"ATB_TaxWithheldLocal", "Tax Withheld Local", ftBoolean},  // 45
    {"ATB_Reversal", "Reversal", ftBoolean},  // 46
    {"ATB_AuxAmountLocal", "Aux Amount Local", ftBoolean},  // 47
    {"ATB_IsDuplicate", "Is Duplicate", ftBoolean},  // 48
    {"ATB_ProgCtrlBits", "Internal control Field", ftInteger},  // 49
    {"ATB_TempRecord", "Temp", ftBoolean},  // 50
    {"ATB_IsFrozen", "Frozen", ftBoolean},  // 51
    {"ATB_TradeId", "Trade Id", ftWord},  // 52
    {"ATB_ExtendedDescription", "Description2", ftString},  // 53
    {"ATB_PoolFactor", "Pool Factor", ftFloat},  // 54
    {"ATB_TradeCounterParty", "Trade Counter Party", ftString},  // 55
    {"ATB_IsShort", "Is Short", ftBoolean},  // 56
    {"ATB_IsinDLVRCVPair", "Isin DLVRCV Pair", ftBoolean},  // 57
    {"ATB_TransCurrency", "Trans Currency", ftString},  // 58
    {"ATB_ImportSource", "Import Source", ftString},  // 59
};
// Many columns here have a namesake in kPortfolio_Transactions, yet neither ids nor types carry
// over. ATB_SettleDays is ftDate and captioned "Settle Date", while PTR_SettleDays is ftInteger;
// ATB_HoldPeriod is ftSmallint, while PTR_HoldPeriod is ftInteger. ATB_ImportSource is id 59 and
// PTR_ImportSource is id 55. Code that moves a row from one layout to the other therefore has to
// map column by column and convert where the types differ, not copy by position or assume that
// equal name endings mean equal types.
static_assert(std::size(kAccount_TranBlotter) == 59);

// 5 Account_Reconcile
constexpr TFieldRec kAccount_Reconcile[] = {
    {"ARC_Sequence", "Sequence", ftInteger},  // 1
    {"ARC_RepId", "Rep Id", ftString},  // 2
    {"ARC_AcctId", "Acct Id", ftString},  // 3
    {"ARC_BrokerDealerAcctNo", "Custodian Acct #", ftString},  // 4
    {"ARC_Symbol", "Symbol", ftString},  // 5
    {"ARC_ReconDate", "Recon Date", ftDate},  // 6
    {"ARC_ReconQty", "Recon Qty", ftFloat},  // 7
    {"ARC_ReconPrice", "Recon Price", ftFloat},  // 8
    {"ARC_ReconAccrued", "Recon Accrued", ftCurrency},  // 9
    {"ARC_ReconXRate", "Recon X Rate", ftFloat},  // 10
    {"ARC_ReconValue", "Recon Value", ftCurrency},  // 11
    {"ARC_ClientAccountNumber", "Portf. Account #", ftString},  // 12
    {"ARC_PortfolioDate", "Portfolio Date", ftDate},  // 13
    {"ARC_PFQty", "Portf. Qty", ftFloat},  // 14
    {"ARC_PFPrice", "Portf. Price", ftFloat},  // 15
    {"ARC_PFAccrued", "Portf. Accrued", ftCurrency},  // 16
    {"ARC_PFXRate", "Portf. X-Rate", ftFloat},  // 17
    {"ARC_PFValue", "Portf. Value", ftCurrency},  // 18
    {"ARC_QtyDiff", "Qty Diff", ftFloat},  // 19
    {"ARC_ValDiff", "Val Diff", ftCurrency},  // 20
    {"ARC_UnsettledQty", "Unsettled Qty", ftFloat},  // 21
    {"ARC_UnsettledValue", "Unsettled Value", ftCurrency},  // 22
    {"ARC_TempRecord", "Temp", ftBoolean},  // 23
    {"ARC_IsFrozen", "Frozen", ftBoolean},  // 24
    {"ARC_ProgCtrlBits", "Field Ctrl", ftInteger},  // 25
    {"ARC_AccountShortName", "Account Short Name", ftString},  // 26
    {"ARC_Cusip", "Cusip", ftString},  // 27
    {"ARC_LongSymbol", "Long Symbol", ftString},  // 28
    {"ARC_ReconLongShort", "Recon Long Short", ftString},  // 29
    {"ARC_ReconCostDate", "Recon Cost Date", ftDate},  // 30
    {"ARC_ReconCost", "Recon Cost", ftCurrency},  // 31
    {"ARC_ReconLotMethod", "Recon Lot Method", ftString},  // 32
    {"ARC_ReconWashed", "Recon Washed", ftString},  // 33
    {"ARC_TaxDeferred", "Recon Tax Def", ftString},  // 34
    {"ARC_PFCostDate", "PF Cost Date", ftDate},  // 35
    {"ARC_PFCostBasis", "PF Cost Basis", ftCurrency},  // 36
    {"ARC_PFLot", "PF Lot", ftInteger},  // 37
    {"ARC_CostDiff", "Cost Diff", ftCurrency},  // 38
    {"ARC_PoolFactor", "Pool Factor", ftFloat},  // 39
};
// The Recon and portfolio sides run in parallel for part of the table. ARC_ReconDate to
// ARC_ReconValue are ids 6 to 11, and their counterparts ARC_PortfolioDate to ARC_PFValue are ids
// 13 to 18, so the step is 7: ARC_ReconQty at 7 pairs with ARC_PFQty at 14. The cost columns
// further down use a step of 5 instead: ARC_ReconCostDate at 30 with ARC_PFCostDate at 35, and
// ARC_ReconCost at 31 with ARC_PFCostBasis at 36. One offset for the whole record would pair the
// wrong columns.
static_assert(std::size(kAccount_Reconcile) == 39);

// 6 Account_Allocation
constexpr TFieldRec kAccount_Allocation[] = {
    {"AAL_Sequence", "Sequence", ftInteger},  // 1
    {"AAL_RepId", "Rep Id", ftString},  // 2
    {"AAL_AllocationDate", "Allocation Date", ftDate},  // 3
    {"AAL_InvestmentStyle", "Investment Style", ftString},  // 4
    {"AAL_Symbol", "Symbol", ftString},  // 5
    {"AAL_SecType", "Sec Type", ftString},  // 6
    {"AAL_SecGroup", "Sec Group", ftString},  // 7
    {"AAL_SecClass", "Sec Class", ftString},  // 8
    {"AAL_SecStyle", "Sec Style", ftString},  // 9
    {"AAL_SecCurrency", "Sec Currency", ftString},  // 10
    {"AAL_AllocationPct", "Allocation Pct", ftFloat},  // 11
    {"AAL_MinValue", "Min Value", ftCurrency},  // 12
    {"AAL_MinBuyAmount", "Min Buy Amount", ftCurrency},  // 13
    {"AAL_MinSellAmount", "Min Sell Amount", ftCurrency},  // 14
    {"AAL_MinQuantity", "Min Quantity", ftFloat},  // 15
    {"AAL_MinPlusPct", "+Trade%", ftFloat},  // 16
    {"AAL_MinMinusPct", "-Trade%", ftFloat},  // 17
    {"AAL_MinHoldPeriod", "Min Hold Mons", ftWord},  // 18
    {"AAL_AllocationPrice", "Allocation Price", ftFloat},  // 19
    {"AAL_AllocationXrate", "Allocation Xrate", ftFloat},  // 20
    {"AAL_BuySellSpec", "Buy Sell Spec", ftWord},  // 21
    {"AAL_ByTypeFlag", "By Type Flag", ftBoolean},  // 22
    {"AAL_ByGroupFlag", "By Group Flag", ftBoolean},  // 23
    {"AAL_ByClassFlag", "By Class Flag", ftBoolean},  // 24
    {"AAL_BySecStyleFlag", "By Sec Style Flag", ftBoolean},  // 25
    {"AAL_ByCurrencyFlag", "By Currency Flag", ftBoolean},  // 26
    {"AAL_ByTaxIDFlag", "By Tax ID Flag", ftBoolean},  // 27
    {"AAL_ByFamilyFlag", "By Family Flag", ftBoolean},  // 28
    {"AAL_ByClientGroupFlag", "By Client Group Flag", ftBoolean},  // 29
    {"AAL_ByAccountGroupFlag", "By Account Group Flag", ftBoolean},  // 30
    {"AAL_TaxQualifiedOnlyFlag", "Tax Qualified Only Flag", ftBoolean},  // 31
    {"AAL_TempRecord", "Temp", ftBoolean},  // 32
    {"AAL_IsFrozen", "Frozen", ftBoolean},  // 33
    {"AAL_SLF_Description", "SLF Description", ftString},  // 34
    {"AAL_SLC_YieldPercent", "SLC Yield Percent", ftFloat},  // 35
    {"AAL_SLC_PriceEarningsRatio", "SLC Price Earnings Ratio", ftFloat},  // 36
    {"AAL_SLC_PriceSalesRatio", "SLC Price Sales Ratio", ftFloat},  // 37
    {"AAL_SLC_DebtEquity", "SLC Debt Equity", ftFloat},  // 38
    {"AAL_SLC_DebtvsRevenue", "SLC Debtvs Revenue", ftFloat},  // 39
    {"AAL_SLC_InstitPercent", "SLC Instit Percent", ftFloat},  // 40
    {"AAL_SLC_InsiderPercent", "SLC Insider Percent", ftFloat},  // 41
    {"AAL_SLC_FCEarningsGrowthP", "FC EPS%", ftFloat},  // 42
    {"AAL_SLC_FCSalesGrowthP", "FC RPS%", ftFloat},  // 43
    {"AAL_SLC_PriceVsEpriseValue", "PEG Ratio", ftFloat},  // 44
    {"AAL_SLC_Alpha", "SLC Alpha", ftFloat},  // 45
    {"AAL_SLC_Beta", "SLC Beta", ftFloat},  // 46
    {"AAL_SLC_StdDeviation", "SLC Std Deviation", ftFloat},  // 47
    {"AAL_SLC_SharpeRatio", "SLC Sharpe Ratio", ftFloat},  // 48
};
// From id 34 the rows repeat security columns: AAL_SLF_Description matches SLF_Description, and
// the fourteen AAL_SLC_ rows at 35 to 48 match columns of kSecList_ComputedData by name and by
// type, ftFloat throughout. The order is not the same, though. AAL_SLC_Beta is id 46 where
// SLC_Beta is id 24, and the Sharpe ratio comes after Alpha, Beta and StdDeviation here but before
// them there. Pair these columns by the name left after AAL_ is removed, not by position.
static_assert(std::size(kAccount_Allocation) == 48);

// 7 Account_FeeRate
constexpr TFieldRec kAccount_FeeRate[] = {
    {"AFR_Sequence", "Sequence", ftInteger},  // 1
    {"AFR_RepId", "Rep Id", ftString},  // 2
    {"AFR_FeeClass", "Fee Class", ftString},  // 3
    {"AFR_EffectiveDate", "Effective Date", ftDate},  // 4
    {"AFR_FeeMethod", "Fee Method", ftSmallint},  // 5
    {"AFR_FeeLayering", "Fee Layering", ftSmallint},  // 6
    {"AFR_UseGroupValues", "Use Group Values", ftSmallint},  // 7
    {"AFR_MinAmount", "Min Amount", ftCurrency},  // 8
    {"AFR_FeeRate", "Fee Rate", ftFloat},  // 9
    {"AFR_TaxRateOnFee", "Tax Rate On Fee", ftFloat},  // 10
    {"AFR_IncentiveRate", "Incentive Rate", ftFloat},  // 11
    {"AFR_IncentiveBase", "Incentive Base", ftFloat},  // 12
    {"AFR_MinFee", "Min Fee", ftCurrency},  // 13
    {"AFR_ServiceCharge", "Service Charge", ftCurrency},  // 14
    {"AFR_DownMktThreshhold", "Down Mkt Threshhold", ftFloat},  // 15
    {"AFR_DownMktFeeRate", "Down Mkt Fee Rate", ftFloat},  // 16
    {"AFR_MinPercentage", "Min Percentage", ftFloat},  // 17
    {"AFR_UseSecFactors", "Use Sec Factors", ftBoolean},  // 18
    {"AFR_SumMinFees", "Per Acct Min Fees", ftBoolean},  // 19
    {"AFR_MonthEndValsOnly", "Month End Values Only", ftBoolean},  // 20
    {"AFR_UseMinPercentLayering", "Use Min Percent Layering", ftBoolean},  // 21
    {"AFR_DaysPerYear", "Days Per Year", ftSmallint},  // 22
    {"AFR_BillingMonths", "Billing Months", ftSmallint},  // 23
    {"AFR_HighwaterProfits", "Highwater Profits", ftBoolean},  // 24
    {"AFR_NonTimeProratedIncentBase", "Non Pro-Rated Incentive Base", ftBoolean},  // 25
    {"AFR_AssumeUniformPeriods", "Assume Uniform Periods", ftBoolean},  // 26
    {"AFR_MultiDateFeeDetail", "Multi Date Fee Detail", ftBoolean},  // 27
    {"AFR_NonMergedFeeRates", "Fifo Merged Fees", ftBoolean},  // 28
    {"AFR_TempRecord", "Symbol", ftBoolean},  // 29
    {"AFR_IsFrozen", "Symbol", ftBoolean},  // 30
    {"AFR_AssetType", "Asset Type", ftString},  // 31
    {"AFR_BillGrossValue", "Bill Gross Value", ftBoolean},  // 32
    {"AFR_IncentFeeMethod", "Incent Fee Method", ftSmallint},  // 33
    {"AFR_SecGroup", "Asset Group", ftString},  // 34
    {"AFR_SecClass", "Asset Class", ftString},  // 35
    {"AFR_SecRegion", "Asset Region", ftString},  // 36
    {"AFR_Currency", "Asset Currency", ftString},  // 37
    {"AFR_AccruedFees", "Accrued Fees", ftBoolean},  // 38
    {"AFR_NonProRatedEndValue", "Non Pro Rated End Value", ftBoolean},  // 39
    {"AFR_BillDate", "Bill Date", ftBoolean},  // 40
    {"AFR_AdvisorName", "Advisor Name", ftString},  // 41
    {"AFR_AdvisorPctOfFee", "Advisor Pct Of Fee", ftFloat},  // 42
};
// The asset selectors are split: AFR_AssetType is id 31, then AFR_BillGrossValue (32, ftBoolean)
// and AFR_IncentFeeMethod (33, ftSmallint) intervene before AFR_SecGroup, AFR_SecClass,
// AFR_SecRegion and AFR_Currency at 34 to 37. A loop over ids 31 to 37 would thus pick up two
// columns that are not strings. A name that begins with Use does not settle the type either:
// AFR_UseGroupValues is ftSmallint, while AFR_UseSecFactors and AFR_UseMinPercentLayering are
// ftBoolean. Read the type from the row.
static_assert(std::size(kAccount_FeeRate) == 42);

// 8 Account_Notes
constexpr TFieldRec kAccount_Notes[] = {
    {"ANT_Sequence", "Sequence", ftInteger},  // 1
    {"ANT_ClientAccountNumber", "Client Account Number", ftString},  // 2
    {"ANT_CreateDate", "Record Date", ftDate},  // 3
    {"ANT_CreateTime", "Record Time", ftTime},  // 4
    {"ANT_SessionDate", "Session Date", ftDate},  // 5
    {"ANT_SessionTime", "Session Time", ftTime},  // 6
    {"ANT_Subject", "Subject (or Index Spec.)", ftString},  // 7
    {"ANT_Symbol", "Symbol/ Style", ftString},  // 8
    {"ANT_Note", "Note Body", ftString},  // 9
    {"ANT_NoteType", "Note Type", ftWord},  // 10
    {"ANT_Continuation", "Continuation", ftBoolean},  // 11
    {"ANT_TempRecord", "Temp", ftBoolean},  // 12
    {"ANT_IsFrozen", "Frozen", ftBoolean},  // 13
    {"ANT_CreatorName", "Creator Name", ftString},  // 14
};
// Dates and times are separate columns here, in two pairs: ids 3 and 4 for Create, ids 5 and 6 for
// Session, each an ftDate followed by an ftTime. A full moment has to be put together from both
// halves, unlike PVL_CalcDate, which is one ftDateTime. The Create pair is captioned "Record Date"
// and "Record Time", so a search for the word Create finds the names but not the labels. ANT_Note
// is a plain ftString, with no type of its own to mark it as body text.
static_assert(std::size(kAccount_Notes) == 14);

// 9 Account_SubAccounts
constexpr TFieldRec kAccount_SubAccounts[] = {
    {"ASA_CustodianAcctNum", "Sub-Acct #", ftString},  // 1
    {"ASA_ClientAccountNumber", "Client Account Number", ftString},  // 2
    {"ASA_AcctID", "Acct ID", ftString},  // 3
    {"ASA_Symbol", "SubAcct. Symbol", ftString},  // 4
    {"ASA_SweepFund", "Sweep Symbol", ftString},  // 5
    {"ASA_Description", "Description", ftString},  // 6
    {"ASA_LogInUserId", "Log In User Id", ftString},  // 7
    {"ASA_LogInPassWord", "Log In Pass Word", ftString},  // 8
    {"ASA_TempRecord", "Temp", ftBoolean},  // 9
    {"ASA_IsFrozen", "Frozen", ftBoolean},  // 10
};
// ASA_CustodianAcctNum leads as id 1 and ASA_ClientAccountNumber follows as id 2, with no Sequence
// column ahead of them. Code that takes id 1 for an ftInteger sequence number, which holds for
// many of the other tables, would read an ftString here. The same care is needed for
// kClient_Details, kClient_Benef, kAccount_Details, kSecList_FixedData, kSecList_ComputedData and
// kSecList_MutualFunds, which also start with a string column.
static_assert(std::size(kAccount_SubAccounts) == 10);

// 10 Account_InterestRates
constexpr TFieldRec kAccount_InterestRates[] = {
    {"AIR_Sequence", "Sequence", ftInteger},  // 1
    {"AIR_RepID", "Rep ID", ftString},  // 2
    {"AIR_Date", "Eff. Date", ftDate},  // 3
    {"AIR_IntClass", "Int Class", ftString},  // 4
    {"AIR_CreditRate", "Credit Rate", ftFloat},  // 5
    {"AIR_DebitRate", "Debit Rate", ftFloat},  // 6
    {"AIR_TempRecord", "Temp", ftBoolean},  // 7
    {"AIR_IsFrozen", "Frozen", ftBoolean},  // 8
    {"AIR_ShortRate", "Short Rate", ftFloat},  // 9
};
// The three rates are not together: AIR_CreditRate and AIR_DebitRate are ids 5 and 6,
// AIR_ShortRate is id 9, behind Temp and Frozen. Moving it up beside the others would turn id 7
// from AIR_TempRecord into a rate, and the count of 9 would still hold. Spelling matters as well:
// this table has AIR_RepID with a capital D, as does ATB_RepID, while kAccount_FeeRate and
// kAccount_TaxRates end the name in RepId. A name built from prefix plus ending must allow for
// that or compare without case.
static_assert(std::size(kAccount_InterestRates) == 9);

// 11 Account_TaxRates
constexpr TFieldRec kAccount_TaxRates[] = {
    {"ATX_Sequence", "Sequence", ftInteger},  // 1
    {"ATX_RepId", "Rep Id", ftString},  // 2
    {"ATX_TaxRateClass", "Tax Rate Class", ftString},  // 3
    {"ATX_Date", "Date", ftDate},  // 4
    {"ATX_SecType", "Sec Type", ftString},  // 5
    {"ATX_OrdFedRate", "Fed. Tax%", ftFloat},  // 6
    {"ATX_OrdStateRate", "State Tax%", ftFloat},  // 7
    {"ATX_OrdLocalRate", "Loc. Tax%", ftFloat},  // 8
    {"ATX_STGainsRate", "ST Gains Rate", ftFloat},  // 9
    {"ATX_LTGainsHoldMons", "LT Hold Months", ftInteger},  // 10
    {"ATX_LTGainsRate", "LT Gains Rate", ftFloat},  // 11
    {"ATX_VLTGainsHoldMons", "VLT Hold Months", ftInteger},  // 12
    {"ATX_VLTGainsRate", "VLT Gains Rate", ftFloat},  // 13
    {"ATX_ULTGainsHoldMons", "ULT Hold Months", ftInteger},  // 14
    {"ATX_ULTGainsRate", "ULT Gains Rate", ftFloat},  // 15
    {"ATX_WashLossDays", "Wash Loss Days", ftInteger},  // 16
    {"ATX_MaxLossDeduction", "Max Loss Deduction", ftFloat},  // 17
    {"ATX_DivTaxRate", "NQ Div. Tax%", ftFloat},  // 18
    {"ATX_QualifDivHoldDays", "Qualif Div Hold Days", ftInteger},  // 19
    {"ATX_QualifDivTaxRate", "Qualif Div Tax Rate", ftFloat},  // 20
    {"ATX_IntTaxRate", "Int Tax Rate", ftFloat},  // 21
    {"ATX_OrdIncTacSet", "Ord Inc Tac Set", ftBytes},  // 22
    {"ATX_GainsTacSet", "Gains Tac Set", ftBytes},  // 23
    {"ATX_DivTacSet", "Div Tac Set", ftBytes},  // 24
    {"ATX_IntTacSet", "Int Tac Set", ftBytes},  // 25
    {"ATX_ZeroTaxTacSet", "Zero Tax Tac Set", ftBytes},  // 26
    {"ATX_CrossDeductions", "Cross Deductions", ftSmallint},  // 27
    {"ATX_UseCPIndex", "Apply CPIndex", ftBoolean},  // 28
    {"ATX_CPIndexSymbol", "CP Index Symbol", ftString},  // 29
    {"ATX_MinCPIndexHold", "Min CP Index Hold", ftInteger},  // 30
    {"ATX_NotesKeywords", "Notes Keywords", ftString},  // 31
    {"ATX_TempRecord", "Temp", ftBoolean},  // 32
    {"ATX_IsFrozen", "Frozen", ftBoolean},  // 33
};
// Ids 22 to 26, the five TacSet columns, are the sole ftBytes rows in the catalogue, so a switch
// on TFieldType elsewhere needs its ftBytes branch for record type 11 alone and is easy to leave
// untested. The rows give no byte length for them. The gains tiers alternate in two types: hold
// months at 10, 12 and 14 are ftInteger, each followed by its rate at 11, 13 and 15 as ftFloat.
// ATX_STGainsRate at 9 stands before them with no hold-months column of its own.
static_assert(std::size(kAccount_TaxRates) == 33);

// 12 Portfolio_Transactions
constexpr TFieldRec kPortfolio_Transactions[] = {
    {"PTR_Sequence", "Sequence", ftInteger},  // 1
    {"PTR_ClientAccountNumber", "Client Account Number", ftString},  // 2
    {"PTR_Date", "Date", ftDate},  // 3
    {"PTR_Symbol", "Symbol", ftString},  // 4
    {"PTR_AcctID", "Acct ID", ftString},  // 5
    {"PTR_CashMargin", "Cash Margin", ftString},  // 6
    {"PTR_Strategy", "Strategy", ftString},  // 7
    {"PTR_TAC", "TAC", ftString},  // 8
    {"PTR_Lot", "Lot", ftInteger},  // 9
    {"PTR_Description", "Description", ftString},  // 10
    {"PTR_Quantity", "Quantity", ftFloat},  // 11
    {"PTR_TradePrc", "Trade Price", ftFloat},  // 12
    {"PTR_PriceFactor", "Price Factor", ftFloat},  // 13
    {"PTR_Commission", "Commission", ftCurrency},  // 14
    {"PTR_TradeFees", "Trade Fees", ftCurrency},  // 15
    {"PTR_AccruedInt", "Interest /(Accrued)", ftCurrency},  // 16
    {"PTR_LocalAmt", "Local Amt", ftCurrency},  // 17
    {"PTR_TaxWithheld", "Tax/Fee Withheld", ftCurrency},  // 18
    {"PTR_XRate", "Exchg. Rate", ftFloat},  // 19
    {"PTR_Amount", "Net Amount", ftCurrency},  // 20
    {"PTR_EstTaxes", "Est Taxes", ftCurrency},  // 21
    {"PTR_ShareBalance", "Share Balance", ftFloat},  // 22
    {"PTR_CashBalance", "Cash Balance", ftCurrency},  // 23
    {"PTR_AuxDate", "Aux Date", ftDate},  // 24
    {"PTR_AuxBase", "Aux. Amount", ftCurrency},  // 25
    {"PTR_HoldPeriod", "Hold Period", ftInteger},  // 26
    {"PTR_WashSaleId", "Wash Sale Id", ftInteger},  // 27
    {"PTR_SettleDays", "Settle Days", ftInteger},  // 28
    {"PTR_AuxXRate", "Aux X Rate", ftFloat},  // 29
    {"PTR_CommissionLocal", "Commission Local", ftBoolean},  // 30
    {"PTR_TradeFeesLocal", "Trade Fees Local", ftBoolean},  // 31
    {"PTR_AccruedIntLocal", "Accrued Int Local", ftBoolean},  // 32
    {"PTR_TaxWithheldLocal", "Tax Withheld Local", ftBoolean},  // 33
    {"PTR_AuxAmountLocal", "Aux Amount Local", ftBoolean},  // 34
    {"PTR_TaxWHinEstTax", "Tax W Hin Est Tax", ftBoolean},  // 35
    {"PTR_IsShort", "Force Short", ftBoolean},  // 36
    {"PTR_NoQtyCalc", "No Qty Calc", ftBoolean},  // 37
    {"PTR_NoCommisCalc", "No Commis Calc", ftBoolean},  // 38
    {"PTR_NoTrFeeCalc", "No Tr Fee Calc", ftBoolean},  // 39
    {"PTR_NoAcrIntCalc", "No Acr Int Calc", ftBoolean},  // 40
    {"PTR_NoAmtCalc", "No SignCalc", ftBoolean},  // 41
    {"PTR_Reversal", "Reversal", ftBoolean},  // 42
    {"PTR_IsDuplicate", "Is Duplicate", ftBoolean},  // 43
    {"PTR_IsinDLVRCVPair", "Isin DLVRCV Pair", ftBoolean},  // 44
    {"PTR_Perturbed", "Perturbed", ftBoolean},  // 45
    {"PTR_ProgCtrlBits", "Internal Control Field", ftInteger},  // 46
    {"PTR_TaxBits", "Tax Bits Field", ftSmallint},  // 47
    {"PTR_TempRecord", "Temp", ftBoolean},  // 48
    {"PTR_IsFrozen", "Frozen", ftBoolean},  // 49
    {"PTR_TradeId", "Trade Id", ftWord},  // 50
    {"PTR_TradeCounterParty", "Trade Counter Party", ftString},  // 51
    {"PTR_MiscStatus", "Misc Status", ftInteger},  // 52
    {"PTR_TransCurrency", "Trans Currency", ftString},  // 53
    {"PTR_LocalCashBal", "Local Cash Bal", ftCurrency},  // 54
    {"PTR_ImportSource", "Src File", ftString},  // 55
};
// The five flags ending in Local, ids 30 to 34, share stems with the amounts further up, but no
// fixed distance links them. PTR_Commission is 14 and its flag 30, a step of 16; PTR_TaxWithheld
// is 18 and its flag 33, a step of 15, because PTR_LocalAmt at 17 has no flag. The last flag,
// PTR_AuxAmountLocal, has no exact namesake at all: the nearest column is PTR_AuxBase at 25,
// captioned "Aux. Amount". Pair them explicitly, not by arithmetic on ids or names.
static_assert(std::size(kPortfolio_Transactions) == 55);

// 13 Portfolio_Valuations
constexpr TFieldRec kPortfolio_Valuations[] = {
    {"PVL_Sequence", "Sequence", ftInteger},  // 1
    {"PVL_ClientAccountNumber", "Client Account Number", ftString},  // 2
    {"PVL_Date", "Date", ftDate},  // 3
    {"PVL_Value", "Value", ftCurrency},  // 4
    {"PVL_Cost", "Cost", ftCurrency},  // 5
    {"PVL_TaxableGain", "Taxable Gain", ftCurrency},  // 6
    {"PVL_GainP", "Gain P", ftFloat},  // 7
    {"PVL_NetInvestment", "Net Investment", ftCurrency},  // 8
    {"PVL_InvGain", "Inv Gain", ftCurrency},  // 9
    {"PVL_InvGainP", "Inv Gain P", ftFloat},  // 10
    {"PVL_PeriodGain", "Period Gain", ftCurrency},  // 11
    {"PVL_PeriodGainP", "Period Gain P", ftFloat},  // 12
    {"PVL_PeriodEstTaxes", "Period Est Taxes", ftCurrency},  // 13
    {"PVL_MarginInterest", "Prd. Margin Int.", ftCurrency},  // 14
    {"PVL_CashAvail", "Cash Avail", ftCurrency},  // 15
    {"PVL_MarginAvail", "Margin Avail", ftCurrency},  // 16
    {"PVL_MarginUsed", "Margin Used", ftCurrency},  // 17
    {"PVL_MarginRemaining", "Margin Remaining", ftCurrency},  // 18
    {"PVL_GrossValue", "Gross Value", ftCurrency},  // 19
    {"PVL_Leverage", "Leverage", ftFloat},  // 20
    {"PVL_XRate", "X Rate", ftFloat},  // 21
    {"PVL_GlobalValue", "Global Value", ftCurrency},  // 22
    {"PVL_NAVShares", "Fund NAV Shares", ftFloat},  // 23
    {"PVL_MarginProfit", "Margin Profit", ftCurrency},  // 24
    {"PVL_NonMarginProfit", "Non Margin Profit", ftCurrency},  // 25
    {"PVL_NAV", "Fund NAV", ftFloat},  // 26
    {"PVL_CumAdditions", "Total Additions", ftCurrency},  // 27
    {"PVL_CumRemovals", "Total Removals", ftCurrency},  // 28
    {"PVL_IntraDayGain", "Intra Day Gain", ftFloat},  // 29
    {"PVL_BefMrgnAndFeePrdROI", "Bef Mrgn And Fee Prd ROI", ftFloat},  // 30
    {"PVL_BefFeePrdROI", "Bef Fee Prd ROI", ftFloat},  // 31
    {"PVL_AftFeePrdROI", "Prd ROI Aft. Fee/Bef. Tax", ftFloat},  // 32
    {"PVL_AftTaxPrdROI", "Aft Tax Prd ROI", ftFloat},  // 33
    {"PVL_MissingPrices", "Missing Prices", ftBoolean},  // 34
    {"PVL_ExcludePeriodFromROI", "Exclude Period From ROI", ftBoolean},  // 35
    {"PVL_Perturbed", "Perturbed", ftBoolean},  // 36
    {"PVL_ValuationOnly", "Intraday", ftBoolean},  // 37
    {"PVL_TempRecord", "Temp", ftBoolean},  // 38
    {"PVL_IsFrozen", "Frozen", ftBoolean},  // 39
    {"PVL_BrkrCashBal", "Brkr Cash Bal", ftCurrency},  // 40
    {"PVL_CalcDate", "Calc Date", ftDateTime},  // 41
    {"PVL_CalcRelVerDate", "Calc Rel Ver Date", ftDateTime},  // 42
    {"PVL_ProgCtrlBits", "Prog Ctrl Bits", ftInteger},  // 43
    {"PVL_AccruedDividends", "Accrued Dividends", ftCurrency},  // 44
    {"PVL_ValueWoAccrual", "Value Wo Accrual", ftCurrency},  // 45
    {"PVL_EstIncentiveFee", "Est Accrued Fees", ftInteger},  // 46
};
// PVL_Date is ftDate, while PVL_CalcDate and PVL_CalcRelVerDate at ids 41 and 42 are ftDateTime,
// so comparing one with the other means dropping or supplying a time of day. Money and ratios
// differ in type too: PVL_PeriodGain is ftCurrency and PVL_PeriodGainP next to it is ftFloat, and
// the same holds for InvGain and InvGainP at 9 and 10. PVL_ValuationOnly is labelled "Intraday",
// so a user who names that caption means id 37, not PVL_IntraDayGain at 29.
static_assert(std::size(kPortfolio_Valuations) == 46);

// 14 Portfolio_Positions
constexpr TFieldRec kPortfolio_Positions[] = {
    {"PPO_Sequence", "Sequence", ftInteger},  // 1
    {"PPO_ClientAccountNumber", "Client Account Number", ftString},  // 2
    {"PPO_Date", "Date", ftDate},  // 3
    {"PPO_Symbol", "Symbol", ftString},  // 4
    {"PPO_SortType", "Sort Type", ftString},  // 5
    {"PPO_RType", "R Type", ftInteger},  // 6
    {"PPO_AcctID", "Acct ID", ftString},  // 7
    {"PPO_CashMargin", "Cash Margin", ftString},  // 8
    {"PPO_ShortLong", "Short Long", ftString},  // 9
    {"PPO_Strategy", "Strategy", ftString},  // 10
    {"PPO_OptionExpDate", "Contract Date", ftDate},  // 11
    {"PPO_ContractPrice", "Contract Price", ftFloat},  // 12
    {"PPO_Position", "Position", ftFloat},  // 13
    {"PPO_MktPrice", "Mkt Price", ftFloat},  // 14
    {"PPO_PriceFactor", "Price Factor", ftFloat},  // 15
    {"PPO_LocalAccrued", "Local Accrued", ftCurrency},  // 16
    {"PPO_LocValue", "Loc Value", ftCurrency},  // 17
    {"PPO_XRate", "X Rate", ftFloat},  // 18
    {"PPO_Accrued", "Accrued", ftCurrency},  // 19
    {"PPO_Value", "Value", ftCurrency},  // 20
    {"PPO_LocCost", "Loc Cost", ftCurrency},  // 21
    {"PPO_Cost", "Cost", ftCurrency},  // 22
    {"PPO_CumAdditions", "Total Additions", ftCurrency},  // 23
    {"PPO_CumRemovals", "Total Removals", ftCurrency},  // 24
    {"PPO_UnSettledQty", "Un Settled Qty", ftFloat},  // 25
    {"PPO_UnSettledAmt", "Bond Principal", ftCurrency},  // 26
    {"PPO_PriceSource", "Price Source", ftString},  // 27
    {"PPO_PriorPrice", "Prior Price", ftFloat},  // 28
    {"PPO_AftTaxPrdROI", "Pending Income", ftFloat},  // 29
    {"PPO_StalePriceDays", "Stale Price Days", ftInteger},  // 30
    {"PPO_MarginFactor", "Margin Factor", ftFloat},  // 31
    {"PPO_ProgCtrlBits", "Prog Ctrl Bits", ftInteger},  // 32
    {"PPO_TempRecord", "Temp", ftBoolean},  // 33
    {"PPO_IsFrozen", "Frozen", ftBoolean},  // 34
    {"PPO_SLF_Description", "SLF Description", ftString},  // 35
    {"PPO_SLF_SecType", "SLF Sec Type", ftString},  // 36
    {"PPO_SLF_Group", "SLF Group", ftString},  // 37
    {"PPO_SLF_SecClass", "SLF Sec Class", ftString},  // 38
    {"PPO_SLC_LastDivDate", "SLC Last Div Date", ftDate},  // 39
    {"PPO_SLC_DivIntRate", "Div|Int/Yr", ftFloat},  // 40
    {"PPO_SLC_YieldPercent", "SLC Yield Percent", ftFloat},  // 41
    {"PPO_SLC_AnnualHigh", "12 Mo High", ftFloat},  // 42
    {"PPO_SLC_AnnualLow", "12 Mo Low", ftFloat},  // 43
    {"PPO_SLC_PriceEarningsRatio", "SLC Price Earnings Ratio", ftFloat},  // 44
    {"PPO_SLC_PriceSalesRatio", "SLC Price Sales Ratio", ftFloat},  // 45
    {"PPO_Poolfactor", "Poolfactor", ftFloat},  // 46
};
// Columns of two security tables are repeated here: PPO_SLF_ at ids 35 to 38 and PPO_SLC_ at 39 to
// 45, with the same types as SLF_ and SLC_ columns in kSecList_FixedData and
// kSecList_ComputedData. Name and caption part ways for PPO_UnSettledAmt, shown as "Bond
// Principal", and PPO_AftTaxPrdROI, shown as "Pending Income": use the name to find the column and
// the caption to label it. The last column is spelled PPO_Poolfactor with a small f, where
// ATB_PoolFactor and ARC_PoolFactor use a capital.
static_assert(std::size(kPortfolio_Positions) == 46);

// 15 Portfolio_LocalSecurityList
constexpr TFieldRec kPortfolio_LocalSecurityList[] = {
    {"PLS_Sequence", "Sequence", ftInteger},  // 1
    {"PLS_ClientAccountNumber", "Client Account Number", ftString},  // 2
    {"PLS_Symbol", "Symbol", ftString},  // 3
    {"PLS_AcctId", "Acct Id", ftString},  // 4
    {"PLS_LoPrice", "Low Price", ftFloat},  // 5
    {"PLS_HiPrice", "High Price", ftFloat},  // 6
    {"PLS_Distributions", "Distributions", ftInteger},  // 7
    {"PLS_MMFSymbol", "MMF Symbol", ftString},  // 8
    {"PLS_Allocation", "Alloc. Target%", ftFloat},  // 9
    {"PLS_Description", "Description", ftString},  // 10
    {"PLS_PeriodicWDFDates", "Periodic WDF Dates", ftString},  // 11
    {"PLS_PeriodicWDFAmounts", "Periodic WDF Amounts", ftCurrency},  // 12
    {"PLS_FeeExclusionFactor", "Fee Exclusion Factor", ftFloat},  // 13
    {"PLS_ShrsExcludedFromFee", "Shrs Excluded From Fee", ftFloat},  // 14
    {"PLS_TaxWithHoldPct", "Tax With Hold Pct", ftFloat},  // 15
    {"PLS_LocalTaxFactor", "Local Tax Factor", ftFloat},  // 16
    {"PLS_IsMarketIndex", "Is Market Index", ftBoolean},  // 17
    {"PLS_IsPrimaryMarketIndex", "Is Primary Market Index", ftBoolean},  // 18
    {"PLS_NoROI", "No ROI", ftBoolean},  // 19
    {"PLS_NoFee", "No Fee", ftBoolean},  // 20
    {"PLS_NoTrade", "No Trade", ftBoolean},  // 21
    {"PLS_LiquidFund", "Liquid Fund", ftBoolean},  // 22
    {"PLS_TempRecord", "Temp", ftBoolean},  // 23
    {"PLS_IsFrozen", "Frozen", ftBoolean},  // 24
    {"PLS_FedTaxFactor", "Fed Tax Factor", ftFloat},  // 25
};
// A plural name can stand for a single text value: PLS_PeriodicWDFDates is ftString, not ftDate,
// so date formatting or comparison chosen from the name would go wrong. PLS_PeriodicWDFAmounts
// beside it is ftCurrency. The two tax factors are apart, PLS_LocalTaxFactor at 16 and
// PLS_FedTaxFactor at 25 behind the Temp and Frozen pair, whereas kSecList_FixedData keeps them
// adjacent at 17 and 18 in the opposite order. Copying factors between the two layouts has to go
// by name.
static_assert(std::size(kPortfolio_LocalSecurityList) == 25);

// 16 Portfolio_FundAccounts
constexpr TFieldRec kPortfolio_FundAccounts[] = {
    {"PFA_Sequence", "Sequence", ftInteger},  // 1
    {"PFA_PortfolioId", "Fund Id", ftString},  // 2
    {"PFA_Date", "Date", ftDate},  // 3
    {"PFA_FAccountNum", "Fund Account#", ftString},  // 4
    {"PFA_LinkedAccount", "Linked Account", ftString},  // 5
    {"PFA_AcctTaxId", "Client Id", ftString},  // 6
    {"PFA_AcctType", "Acct Type", ftString},  // 7
    {"PFA_AcctClass", "Acct Class", ftString},  // 8
    {"PFA_AcctName", "Acct Name", ftString},  // 9
    {"PFA_NetContrib", "Incentive Base", ftCurrency},  // 10
    {"PFA_CurValue", "Current Value", ftCurrency},  // 11
    {"PFA_CumProfit", "Incentive Profit", ftCurrency},  // 12
    {"PFA_AllowedLvrg", "Income Shares", ftFloat},  // 13
    {"PFA_TaxRateClass", "Tax Rate Class", ftString},  // 14
    {"PFA_TaxWithHoldRate", "Tax With Hold Rate", ftFloat},  // 15
    {"PFA_OverrideFundRates", "Override Fund Rates", ftBoolean},  // 16
    {"PFA_ProfitConMethod", "Incent. Fee Method", ftSmallint},  // 17
    {"PFA_ProfitConBasePct", "Incent. Fee Base%", ftFloat},  // 18
    {"PFA_ProfitConPct", "Incent. Fee%", ftFloat},  // 19
    {"PFA_MgmtFeeMethod", "Mgmt Fee Method", ftSmallint},  // 20
    {"PFA_MgmtFeePct", "Mgmt Fee Pct", ftFloat},  // 21
    {"PFA_ExpenseFactor", "Expense Factor", ftFloat},  // 22
    {"PFA_RepAccount", "Rep Id", ftString},  // 23
    {"PFA_RepPctOfConcession", "Rep% Of Profit Fees", ftFloat},  // 24
    {"PFA_RepPctOfFees", "Rep% of Mgmt Fees", ftFloat},  // 25
    {"PFA_RepPctOfCommis", "Rep Pct Of Commis", ftFloat},  // 26
    {"PFA_TrustMFeePctOfPrincip", "Trust M Fee Pct Of Princip", ftFloat},  // 27
    {"PFA_TrustAdmFeePctofPrincip", "Trust Adm Fee Pctof Princip", ftFloat},  // 28
    {"PFA_TrustExpensePctofPrincip", "Trust Expense Pctof Princip", ftFloat},  // 29
    {"PFA_OverrideAddress", "Override Address", ftSmallint},  // 30
    {"PFA_OverridePhone", "Override Phone", ftSmallint},  // 31
    {"PFA_OverrideFax", "Override Fax", ftSmallint},  // 32
    {"PFA_OverrideEmail", "Override Email", ftSmallint},  // 33
    {"PFA_Codes", "Codes", ftString},  // 34
    {"PFA_LinkedToAcct", "Linked To Acct", ftBoolean},  // 35
    {"PFA_DivReinvest", "Div Reinvest", ftBoolean},  // 36
    {"PFA_STCGReinvest", "STCG Reinvest", ftBoolean},  // 37
    {"PFA_LTCGReinvest", "LTCG Reinvest", ftBoolean},  // 38
    {"PFA_IntReinvest", "Int Reinvest", ftBoolean},  // 39
    {"PFA_OtherReinvest", "Other Reinvest", ftBoolean},  // 40
    {"PFA_HotIssuesNotOk", "Hot Issues Not Ok", ftBoolean},  // 41
    {"PFA_MarginNotOk", "Margin Not Ok", ftBoolean},  // 42
    {"PFA_IsMgmtOrRep", "Is Mgmt Or Rep", ftBoolean},  // 43
    {"PFA_TrustPandIbyShares", "Reinv. to Principal", ftBoolean},  // 44
    {"PFA_ProgCtrlBits", "Prog Ctrl Bits", ftInteger},  // 45
    {"PFA_TempRecord", "Temp", ftBoolean},  // 46
    {"PFA_IsFrozen", "Frozen", ftBoolean},  // 47
    {"PFA_ValueDate", "Value Date", ftDate},  // 48
    {"PFA_CurShares", "Cur Shares", ftFloat},  // 49
    {"PFA_PctOfFund", "Pct Of Fund", ftFloat},  // 50
    {"PFA_OpenDate", "Open Date", ftDate},  // 51
    {"PFA_CloseDate", "Close Date", ftDate},  // 52
    {"PFA_NextRedemptDate", "Next Redempt Date", ftDate},  // 53
    {"PFA_NextMaxRedemptAmt", "Next Max Redempt Amt", ftDate},  // 54
    {"PFA_CDT_CellPhone", "Mobile Ph", ftString},  // 55
    {"PFA_CDT_EmailA", "CDT Email A", ftString},  // 56
    {"PFA_CDT_CliSkypeID", "CDT Cli Skype ID", ftString},  // 57
    {"PFA_Address", "Address", ftString},  // 58
    {"PFA_CDT_Citizenship", "CDT Citizenship", ftString},  // 59
};
// Four rows repeat client columns, at ids 55, 56, 57 and 59, with PFA_Address at 58 in between, so
// they are not one run. Taking off PFA_ gives the client name for three of them exactly; the
// fourth yields CDT_EmailA where kClient_Details has CDT_EMailA, which matches only when case is
// ignored. The Override columns mix types: PFA_OverrideFundRates is ftBoolean, but
// PFA_OverrideAddress, PFA_OverridePhone, PFA_OverrideFax and PFA_OverrideEmail at 30 to 33 are
// ftSmallint and can hold more than yes or no.
static_assert(std::size(kPortfolio_FundAccounts) == 59);

// 17 Portfolio_FundAccountingTransactions
constexpr TFieldRec kPortfolio_FundAccountingTransactions[] = {
    {"PFT_Sequence", "Sequence", ftInteger},  // 1
    {"PFT_PortfolioId", "Fund Id", ftString},  // 2
    {"PFT_Date", "Date", ftDate},  // 3
    {"PFT_FAccountNum", "F Account Num", ftString},  // 4
    {"PFT_FundClass", "Fund Class", ftString},  // 5
    {"PFT_TAC", "TAC", ftString},  // 6
    {"PFT_Amount", "Amount", ftCurrency},  // 7
    {"PFT_Commission", "Commission", ftCurrency},  // 8
    {"PFT_Fee", "Fee", ftCurrency},  // 9
    {"PFT_NAVprice", "NA Vprice", ftFloat},  // 10
    {"PFT_Quantity", "Quantity", ftFloat},  // 11
    {"PFT_EstTax", "Est Tax", ftCurrency},  // 12
    {"PFT_TaxWithHeld", "Tax With Held", ftCurrency},  // 13
    {"PFT_IncomeDistribs", "Income Distributions", ftCurrency},  // 14
    {"PFT_TaxLot", "Tax Lot", ftInteger},  // 15
    {"PFT_AuxDate", "Aux Date", ftDate},  // 16
    {"PFT_AuxAmount", "Aux Amount", ftCurrency},  // 17
    {"PFT_HoldPeriod", "Hold Period", ftInteger},  // 18
    {"PFT_CumAcctQuantity", "Acct Shares", ftFloat},  // 19
    {"PFT_CumTotQuantity", "Fund Shares", ftFloat},  // 20
    {"PFT_Description", "Description", ftString},  // 21
    {"PFT_WashSaleId", "Wash Sale Id", ftInteger},  // 22
    {"PFT_Perturbed", "Perturbed", ftBoolean},  // 23
    {"PFT_NoQtyCalc", "No Qty Calc", ftBoolean},  // 24
    {"PFT_NoAmtCalc", "No Amt Calc", ftBoolean},  // 25
    {"PFT_NoFeeCalc", "No Fee Calc", ftBoolean},  // 26
    {"PFT_NoCommisCalc", "No Commis Calc", ftBoolean},  // 27
    {"PFT_MrgnFactor", "Margin Factor", ftFloat},  // 28
    {"PFT_TaxWHinEstTax", "Tax W Hin Est Tax", ftBoolean},  // 29
    {"PFT_ProgCtrlBits", "Internal Control Field", ftInteger},  // 30
    {"PFT_PercentofFund", "Percentof Fund", ftFloat},  // 31
    {"PFT_TaxBits", "Tax Bits", ftInteger},  // 32
    {"PFT_TempRecord", "Temp", ftBoolean},  // 33
    {"PFT_IsFrozen", "Frozen", ftBoolean},  // 34
    {"PFT_LinkToPTR", "Link To PTR", ftInteger},  // 35
    {"PFT_PFA_AcctName", "PFA Acct Name", ftString},  // 36
};
// PFT_PFA_AcctName at the end repeats PFA_AcctName from kPortfolio_FundAccounts, an ftString in
// both. PFT_LinkToPTR is ftInteger, the same type as PTR_Sequence. Similar endings again hide
// differences from kPortfolio_Transactions: PFT_TaxBits is ftInteger but PTR_TaxBits is
// ftSmallint, so a value taken from here may not fit there. PFT_CumAcctQuantity and
// PFT_CumTotQuantity are shown as "Acct Shares" and "Fund Shares", which is what to search for
// when starting from a screen or a report heading.
static_assert(std::size(kPortfolio_FundAccountingTransactions) == 36);

// 18 Portfolio_FundClasses
constexpr TFieldRec kPortfolio_FundClasses[] = {
    {"PFC_Sequence", "Sequence", ftInteger},  // 1
    {"PFC_PortfolioId", "Fund Id", ftString},  // 2
    {"PFC_EffectiveDate", "Effective Date", ftDate},  // 3
    {"PFC_FundClass", "Fund Class", ftString},  // 4
    {"PFC_ClassDescription", "Class Description", ftString},  // 5
    {"PFC_FundSymbol", "Fund Symbol", ftString},  // 6
    {"PFC_MaxLeverageFactor", "Max Leverage Factor", ftFloat},  // 7
    {"PFC_MgmtExpensePct", "Max Exp.%", ftFloat},  // 8
    {"PFC_MgmtExpSweepFreq", "Max Exp Sweep Freq", ftSmallint},  // 9
    {"PFC_AdminExpenseFactor", "Admin Expense Factor", ftFloat},  // 10
    {"PFC_AdminExpSweepFreq", "Admin Exp Sweep Freq", ftSmallint},  // 11
    {"PFC_PerAcctCharge", "Flat Fee/Acct", ftFloat},  // 12
    {"PFC_PerAcctChargeFreq", "Per Acct Charge Freq", ftSmallint},  // 13
    {"PFC_AcctChargeWaiverLevel", "Acct Charge Waiver Level", ftCurrency},  // 14
    {"PFC_EntryLoadPct", "Entry Load Pct", ftFloat},  // 15
    {"PFC_ExitLoadPct", "Exit Load Pct", ftFloat},  // 16
    {"PFC_FreeExitHoldDays", "Free Exit Hold Days", ftInteger},  // 17
    {"PFC_FundAcctgNAVdecimal", "NAV decimals", ftInteger},  // 18
    {"PFC_FundAcctgQtydecimal", "Share decimals", ftInteger},  // 19
    {"PFC_FundAcctgParticipant", "Active Participants", ftInteger},  // 20
    {"PFC_DistribIncomeFreq", "Distrib Income Freq", ftSmallint},  // 21
    {"PFC_DistribRealizedGainsFreq", "Distrib Realized Gains Freq", ftSmallint},  // 22
    {"PFC_DistribShareBasis", "Distrib Share Basis", ftInteger},  // 23
    {"PFC_UseFundIncomeRecords", "Use Fund Income Records", ftBoolean},  // 24
    {"PFC_AllocIncomeOnBydSlw", "Alloc Income On Byd Slw", ftBoolean},  // 25
    {"PFC_AllocURGainsOnBydSlw", "Alloc UR Gains On Byd Slw", ftBoolean},  // 26
    {"PFC_IncentFeeMethod", "Incent Fee Method", ftSmallint},  // 27
    {"PFC_IncentFeeBasePct", "Incent Fee Base Pct", ftFloat},  // 28
    {"PFC_IncentFeePct", "Incent. Fee %/Yr", ftFloat},  // 29
    {"PFC_IncentFeeFreq", "Incent Fee Freq", ftSmallint},  // 30
    {"PFC_IncentFeeTac", "Incent Fee Tac", ftString},  // 31
    {"PFC_IncentFeeDateOffset", "Incent Fee Date Offset", ftInteger},  // 32
    {"PFC_MgmtFeeMethod", "Mgmt Fee Method", ftSmallint},  // 33
    {"PFC_MgmtFeePct", "Mgmt. Fee Base%", ftFloat},  // 34
    {"PFC_MgmtFeeFreq", "Mgmt Fee Freq", ftSmallint},  // 35
    {"PFC_MgmtFeeTAC", "Mgmt Fee TAC", ftString},  // 36
    {"PFC_MgmtFeeDateOffset", "Mgmt Fee Date Offset", ftSmallint},  // 37
    {"PFC_RepPctOfConcession", "Rep Incent.%", ftFloat},  // 38
    {"PFC_RepPctOfFees", "Rep Mgmt. Fee%", ftFloat},  // 39
    {"PFC_RepPctOfCommis", "Rep Pct Of Commis", ftFloat},  // 40
    {"PFC_UseTrustfundAcctg", "Use Trustfund Acctg", ftBoolean},  // 41
    {"PFC_TrustExpensePctofPrincip", "Princip. Based Expenses", ftBoolean},  // 42
    {"PFC_TrustMFeePctOfPrincip", "Princip. Based Fees", ftBoolean},  // 43
    {"PFC_TrustAdmFeePctofPrincip", "Princip. Based Admin", ftBoolean},  // 44
    {"PFC_CustomCodes", "Custom Codes", ftString},  // 45
    {"PFC_TempRecord", "Temp", ftBoolean},  // 46
    {"PFC_IsFrozen", "Frozen", ftBoolean},  // 47
    {"PFC_PostFeesEtcSameDay", "Post Fees Etc Same Day", ftBoolean},  // 48
    {"PFC_EqualizeMonths", "Equalize Months", ftBoolean},  // 49
    {"PFC_UseAssignedFees", "Use Assigned Fees", ftBoolean},  // 50
    {"PFC_IProfitNetofFees", "I Profit Netof Fees", ftBoolean},  // 51
    {"PFC_MaxSidePocketPct", "Max Side Pocket Pct", ftFloat},  // 52
    {"PFC_GateDates", "Profit Net of Fees", ftDate},  // 53
    {"PFC_GatePercent", "Gate Percent", ftBoolean},  // 54
    {"PFC_LockupMonths", "Lockup Months", ftWord},  // 55
};
// Three columns share their endings with kPortfolio_FundAccounts but mean a different kind of
// value: PFC_TrustExpensePctofPrincip, PFC_TrustMFeePctOfPrincip and PFC_TrustAdmFeePctofPrincip
// are ftBoolean at ids 42 to 44, whereas the PFA_ columns of those names are ftFloat at 27 to 29,
// with the expense one last instead of first. A class-level value therefore cannot be used as the
// default for an account-level one. The seven columns ending in Freq are all ftSmallint; the two
// DateOffset columns differ, ftInteger for IncentFee and ftSmallint for MgmtFee.
static_assert(std::size(kPortfolio_FundClasses) == 55);

// 19 SecList_FixedData
constexpr TFieldRec kSecList_FixedData[] = {
    {"SLF_Symbol", "Symbol", ftString},  // 1
    {"SLF_Cusip", "Cusip", ftString},  // 2
    {"SLF_SecType", "Sec Type", ftString},  // 3
    {"SLF_Group", "Group", ftString},  // 4
    {"SLF_SecClass", "Sec Class", ftString},  // 5
    {"SLF_SecStyle", "Sec Style", ftString},  // 6
    {"SLF_SecRegion", "Sec Region", ftString},  // 7
    {"SLF_Currency", "Currency", ftString},  // 8
    {"SLF_TaxLotMethod", "Tax Lot Method", ftWord},  // 9
    {"SLF_MarginFactor", "Margin Factor", ftFloat},  // 10
    {"SLF_MgmtFeeFactor", "Mgmt Fee Factor", ftFloat},  // 11
    {"SLF_ExDivDates", "Ex-Pmt Dates", ftString},  // 12
    {"SLF_PaymentDates", "Payment Dates", ftString},  // 13
    {"SLF_PaymentRate", "Payment Rate", ftFloat},  // 14
    {"SLF_PriceFactor", "Price Factor", ftFloat},  // 15
    {"SLF_VolumeDivisor", "Volume Divisor", ftFloat},  // 16
    {"SLF_FedTaxFactor", "Fed Tax Factor", ftFloat},  // 17
    {"SLF_LocalTaxFactor", "Local Tax Factor", ftFloat},  // 18
    {"SLF_TaxWithHFactor", "Tax With H Factor", ftFloat},  // 19
    {"SLF_Description", "Description", ftString},  // 20
    {"SLF_BenchmarkIndex", "Benchmark Index", ftString},  // 21
    {"SLF_Optiontype", "Option or Contract Type", ftSmallint},  // 22
    {"SLF_AssetSymbol", "Asset Symbol", ftString},  // 23
    {"SLF_OptionExpireDate", "Contract Date", ftDate},  // 24
    {"SLF_OptionContractPrice", "Strike Price", ftFloat},  // 25
    {"SLF_MutFundFirmId", "Mut Fund Firm Id", ftString},  // 26
    {"SLF_MutFundNumber", "Mut Fund Number", ftString},  // 27
    {"SLF_BondRating1", "Bond Rating1", ftString},  // 28
    {"SLF_BondRating2", "Bond Rating2", ftString},  // 29
    {"SLF_BondRating3", "Bond Rating3", ftString},  // 30
    {"SLF_IssueDate", "Issue/Base Date", ftDate},  // 31
    {"SLF_MaturityDate", "Maturity Date", ftDate},  // 32
    {"SLF_CallDate1", "Call Date1", ftDate},  // 33
    {"SLF_CallDate2", "Call Date2", ftDate},  // 34
    {"SLF_CallDate3", "Call Date3", ftDate},  // 35
    {"SLF_NextExDate", "Next Ex Date", ftDate},  // 36
    {"SLF_NextRecDate", "Next Rec Date", ftDate},  // 37
    {"SLF_NextPmtDate", "Next Pmt Date", ftDate},  // 38
    {"SLF_MaxStalePriceDays", "Max Stale Price Days", ftInteger},  // 39
    {"SLF_MaturityPrice", "Maturity Price", ftFloat},  // 40
    {"SLF_Call1Price", "Call1 Price", ftFloat},  // 41
    {"SLF_Call2Price", "Call2 Price", ftFloat},  // 42
    {"SLF_Call3Price", "Call3 Price", ftFloat},  // 43
    {"SLF_AccrualMethod", "Accrual Method", ftWord},  // 44
    {"SLF_LinearAccretion", "Linear Accretion", ftBoolean},  // 45
    {"SLF_VarIntRateSymbol", "Variable Int Rate Symbol", ftString},  // 46
    {"SLF_OverrideQuoteService", "Override Quote Service", ftString},  // 47
    {"SLF_SettleDays", "Settle Days", ftWord},  // 48
    {"SLF_MinShrDcml", "Shr Decimal", ftWord},  // 49
    {"SLF_PlotColor", "Plot Color", ftWord},  // 50
    {"SLF_TaxStatus", "Tax Status", ftWord},  // 51
    {"SLF_IncomeType", "Income Type", ftWord},  // 52
    {"SLF_DownLoadType", "Down Load Type", ftWord},  // 53
    {"SLF_DownloadFreq", "Download Freq", ftWord},  // 54
    {"SLF_Special", "Special Categories", ftWord},  // 55
    {"SLF_BondYTMCalcType", "Bond YTM Calc Type", ftWord},  // 56
    {"SLF_NoPrice", "Accrue from Buy Date", ftBoolean},  // 57
    {"SLF_ProgCtrlFlags", "Prog Ctrl Flags", ftSmallint},  // 58
    {"SLF_UseITMpricing", "Use IT Mpricing", ftBoolean},  // 59
    {"SLF_ApprovalStatus", "Active", ftBoolean},  // 60
    {"SLF_TrailingStopPct", "Trailing Stop Pct", ftFloat},  // 61
    {"SLF_TempRecord", "Temp", ftBoolean},  // 62
    {"SLF_IsFrozen", "Frozen", ftBoolean},  // 63
    {"SLF_RecrdUpdateDate", "Recrd Update Date", ftDate},  // 64
    {"SLF_PendingDiv", "Pending Div", ftFloat},  // 65
    {"SLF_BondPutDate", "Bond Put Date", ftDate},  // 66
    {"SLF_BondPutPrice", "Bond Put Price", ftFloat},  // 67
    {"SLF_RatingDate1", "Rating Date1", ftDate},  // 68
    {"SLF_RatingDate2", "Rating Date2", ftDate},  // 69
    {"SLF_RatingDate3", "Rating Date3", ftDate},  // 70
    {"SLF_CommisSched", "Commis Sched", ftString},  // 71
    {"SLF_ProgCtrlBits", "Prog Ctrl Bits", ftInteger},  // 72
    {"SLF_ValueMethod", "Value Method", ftSmallint},  // 73
    {"SLF_DistribGeneration", "Distributions Method", ftSmallint},  // 74
    {"SLF_HybridIncome", "Hybrid Income", ftSmallint},  // 75
    {"SLF_OptionStyle", "Option Style", ftSmallint},  // 76
    {"SLF_OptionCap", "Option Cap", ftFloat},  // 77
    {"SLF_LongSymbol", "Long Symbol", ftString},  // 78
    {"SLF_ISIN", "ISIN", ftString},  // 79
    {"SLF_SEDOL", "SEDOL", ftString},  // 80
    {"SLF_Parent_ISIN", "Parent ISIN", ftString},  // 81
    {"SLF_Parent_SEDOL", "Parent SEDOL", ftString},  // 82
    {"SLF_Parent_Cusip", "Int. Sec.ID", ftString},  // 83
    {"SLF_FirstPmtDate", "First Pmt Date", ftDate},  // 84
    {"SLF_AccrualTiming", "Accrual Timing", ftSmallint},  // 85
    {"SLF_PriceInclPoolfactor", "Price Incl Poolfactor", ftBoolean},  // 86
    {"SLF_CapGainTaxFactor", "Cap Gain Tax Factor", ftFloat},  // 87
    {"SLF_PrivateFundStatus", "Private Fund Status", ftSmallint},  // 88
};
// Numbered columns keep a steady step but not one naming pattern. SLF_CallDate1 to SLF_CallDate3
// are ids 33 to 35 and the prices are 41 to 43, eight further on, but there the digit sits in the
// middle: SLF_Call1Price. SLF_BondRating1 to 3 are 28 to 30 and SLF_RatingDate1 to 3 are 68 to 70,
// a step of 40. Two control columns exist side by side, SLF_ProgCtrlFlags at 58 as ftSmallint and
// SLF_ProgCtrlBits at 72 as ftInteger; they are different storage and must not be swapped.
static_assert(std::size(kSecList_FixedData) == 88);

// 20 SecList_ComputedData
constexpr TFieldRec kSecList_ComputedData[] = {
    {"SLC_Symbol", "Symbol", ftString},  // 1
    {"SLC_LatestPriceDate", "Latest Price Date", ftDate},  // 2
    {"SLC_LatestPrice", "Latest Price", ftFloat},  // 3
    {"SLC_DivIntRate", "TTM Div|Int/Yr", ftFloat},  // 4
    {"SLC_ROCrate", "RO Crate", ftFloat},  // 5
    {"SLC_LastDivDate", "Last Div Date", ftDate},  // 6
    {"SLC_LastDivRate", "F/c Pmt/Yr", ftFloat},  // 7
    {"SLC_YieldPercent", "Yield Percent", ftFloat},  // 8
    {"SLC_AnnualHigh", "12 Mo High", ftFloat},  // 9
    {"SLC_AnnualLow", "12 Mo Low", ftFloat},  // 10
    {"SLC_A4WeekGainP", "A4 Week Gain P", ftFloat},  // 11
    {"SLC_A13WeekGainP", "A13 Week Gain P", ftFloat},  // 12
    {"SLC_A26WeekGainP", "A26 Week Gain P", ftFloat},  // 13
    {"SLC_TwelveMonGainP", "12Mon Gain%", ftFloat},  // 14
    {"SLC_13WkRelStrgP", "13 Wk Rel Strg P", ftFloat},  // 15
    {"SLC_12MonRelStrgP", "12 Mon Rel Strg P", ftFloat},  // 16
    {"SLC_A4WeekROI", "A4 Week ROI", ftFloat},  // 17
    {"SLC_A13WeekROI", "A13 Week ROI", ftFloat},  // 18
    {"SLC_A26WeekROI", "A26 Week ROI", ftFloat},  // 19
    {"SLC_TwelveMonROI", "12Mon ROI%", ftFloat},  // 20
    {"SLC_TwoYearROI", "Two Year ROI", ftFloat},  // 21
    {"SLC_SharpeRatio", "Sharpe Ratio", ftFloat},  // 22
    {"SLC_Alpha", "Alpha", ftFloat},  // 23
    {"SLC_Beta", "Beta", ftFloat},  // 24
    {"SLC_StdDeviation", "Std Deviation", ftFloat},  // 25
    {"SLC_Correlation", "Correlation", ftFloat},  // 26
    {"SLC_10dayTurnover", "10day Turnover", ftFloat},  // 27
    {"SLC_3MonAvgTurnover", "3 Mon Avg Turnover", ftFloat},  // 28
    {"SLC_TurnoverRatio", "TurnOver Change%", ftFloat},  // 29
    {"SLC_TaxEfficiency", "Tax Efficiency", ftFloat},  // 30
    {"SLC_YieldToCall1P", "Yield To Call1 P", ftFloat},  // 31
    {"SLC_YieldToCall2P", "Yield To Call2 P", ftFloat},  // 32
    {"SLC_YieldToMaturityP", "Yield To Maturity P", ftFloat},  // 33
    {"SLC_YieldToRedemptP", "Yield To Redempt P", ftFloat},  // 34
    {"SLC_AfterTaxYTR", "After Tax YTR", ftFloat},  // 35
    {"SLC_DurationToMat", "Duration To Mat", ftFloat},  // 36
    {"SLC_DurationToRed", "Duration To Red", ftFloat},  // 37
    {"SLC_BondConvexity", "Bond Convexity", ftFloat},  // 38
    {"SLC_NetPresentValue", "Net Present Value", ftFloat},  // 39
    {"SLC_AfterTaxNPV", "After Tax NPV", ftFloat},  // 40
    {"SLC_LastEarningsDate", "Last Earnings Date", ftDate},  // 41
    {"SLC_EarningsPerShare", "Earnings Per Share", ftFloat},  // 42
    {"SLC_SalesPerShare", "Revenue /Shr", ftFloat},  // 43
    {"SLC_EBITDAperShr", "EBITD Aper Shr", ftFloat},  // 44
    {"SLC_BookValuePerShare", "Book Value Per Share", ftFloat},  // 45
    {"SLC_CashPerShare", "Cash Per Share", ftFloat},  // 46
    {"SLC_FreeCFPerShr", "Cash Flow/Shr", ftFloat},  // 47
    {"SLC_CurrentRatio", "Current Ratio", ftFloat},  // 48
    {"SLC_DebtEquity", "Debt Equity", ftFloat},  // 49
    {"SLC_DebtvsMktCap", "Debtvs Mkt Cap", ftFloat},  // 50
    {"SLC_DebtvsRevenue", "Debtvs Revenue", ftFloat},  // 51
    {"SLC_DebtvsEarnings", "Debtvs Earnings", ftFloat},  // 52
    {"SLC_SharesOutstanding", "Shares Outstanding", ftFloat},  // 53
    {"SLC_InstitPercent", "Instit Percent", ftFloat},  // 54
    {"SLC_InsiderPercent", "Insider Percent", ftFloat},  // 55
    {"SLC_FCEarningsPerShr", "FC Earnings Per Shr", ftFloat},  // 56
    {"SLC_FCSalesPerShr", "FC RPS", ftFloat},  // 57
    {"SLC_PriceEarningsRatio", "Price Earnings Ratio", ftFloat},  // 58
    {"SLC_PriceSalesRatio", "Price Sales Ratio", ftFloat},  // 59
    {"SLC_ThreeYrEarnGrowthP", "3Yr EPS %", ftFloat},  // 60
    {"SLC_ThreeYrSaleGrowthP", "3Yr RPS %", ftFloat},  // 61
    {"SLC_OneYrEarnGrowthP", "1Yr EPS %", ftFloat},  // 62
    {"SLC_OneYrSalesGrowthP", "1Yr RPS %", ftFloat},  // 63
    {"SLC_FCEarningsGrowthP", "FC EPS%", ftFloat},  // 64
    {"SLC_FCSalesGrowthP", "FC RPS%", ftFloat},  // 65
    {"SLC_PriceVsEpriseValue", "PEG Ratio", ftFloat},  // 66
    {"SLC_Revenue", "Revenue", ftFloat},  // 67
    {"SLC_MarketCap", "Market Cap", ftFloat},  // 68
    {"SLC_DataSource", "Data Source", ftString},  // 69
    {"SLC_UserDef1", "User Field 1", ftFloat},  // 70
    {"SLC_UserDef2", "User Field 2", ftFloat},  // 71
    {"SLC_UserDef3", "User Field 3", ftFloat},  // 72
    {"SLC_UserDef4", "User Field 4", ftFloat},  // 73
    {"SLC_UserDef5", "User Field 5", ftFloat},  // 74
    {"SLC_UserDef6", "User Field 6", ftFloat},  // 75
    {"SLC_UserDef7", "User Field 7", ftFloat},  // 76
    {"SLC_UserDef8", "User Field 8", ftFloat},  // 77
    {"SLC_UserDef9", "User Field 9", ftFloat},  // 78
    {"SLC_UserDef10", "User Field 10", ftFloat},  // 79
    {"SLC_ProgCtrlBits", "Prog Ctrl Bits", ftInteger},  // 80
    {"SLC_TempRecord", "Temp", ftBoolean},  // 81
    {"SLC_IsFrozen", "Frozen", ftBoolean},  // 82
    {"SLC_EffectiveMatDate", "Effective Mat Date", ftDate},  // 83
};
// Some names have a digit straight after the prefix, such as SLC_13WkRelStrgP and
// SLC_10dayTurnover. Code that strips SLC_ to form a C++ identifier would get one that cannot
// begin that way, so keep the prefix. Sorting by name also misorders the user fields, since
// SLC_UserDef10 comes before SLC_UserDef2 as text; ids 70 to 79 give the proper order. These ten
// are ftFloat, unlike CDT_UserDef1 to CDT_UserDef9, which are ftString, so one shared user-field
// editor has to look at the type.
static_assert(std::size(kSecList_ComputedData) == 83);

// 21 SecList_Types
constexpr TFieldRec kSecList_Types[] = {
    {"SLT_Sequence", "Sequence", ftInteger},  // 1
    {"SLT_TypeGrpEtc", "Type, Grp, Etc. Id", ftString},  // 2
    {"SLT_Category", "Category", ftWord},  // 3
    {"SLT_Description", "Identifier Description", ftString},  // 4
    {"SLT_BenchmarkIndex", "Benchmark Index", ftString},  // 5
    {"SLT_PriceFactor", "Price Factor", ftFloat},  // 6
    {"SLT_VolumeDivisor", "Volume Divisor", ftFloat},  // 7
    {"SLT_FeeFactor", "Fee Factor", ftFloat},  // 8
    {"SLT_CashFactor", "Cash Factor", ftFloat},  // 9
    {"SLT_TaxLotMethod", "Tax Lot Method", ftWord},  // 10
    {"SLT_AccrualMethod", "Accrual Method", ftWord},  // 11
    {"SLT_MarginFactor", "Margin Factor", ftFloat},  // 12
    {"SLT_FedTaxFactor", "Fed Tax Factor", ftFloat},  // 13
    {"SLT_LocalTaxFactor", "Local Tax Factor", ftFloat},  // 14
    {"SLT_TaxWithHFactor", "Tax With H Factor", ftFloat},  // 15
    {"SLT_MinTradeAmt", "Min Trade Amt", ftFloat},  // 16
    {"SLT_MinTradeQty", "Min Trade Qty", ftFloat},  // 17
    {"SLT_MinHoldDays", "Min Hold Days", ftSmallint},  // 18
    {"SLT_SettleDays", "Settle Days", ftWord},  // 19
    {"SLT_PlotColor", "Plot Color", ftWord},  // 20
    {"SLT_TempRecord", "Temp", ftBoolean},  // 21
    {"SLT_IsFrozen", "Frozen", ftBoolean},  // 22
    {"SLT_RptOrder", "Reserved", ftInteger},  // 23
    {"SLT_RptHide", "Hide Categ Rpt Detail", ftBoolean},  // 24
    {"SLT_RptROI", "Reserved", ftSmallint},  // 25
};
// Two rows captioned "Reserved" still occupy their ids and must stay. If SLT_RptOrder at 23 were
// deleted, SLT_RptHide would slide from 24 to 23 and SLT_RptROI from 25 to 24, so an existing
// reader asking for id 24 would get an ftSmallint in place of an ftBoolean. The price, margin, tax
// and settlement columns have the same names and types after the prefix as in kSecList_FixedData,
// with one exception to watch: SLT_FeeFactor here against SLF_MgmtFeeFactor there.
static_assert(std::size(kSecList_Types) == 25);

// 22 SecList_NotesHistory
constexpr TFieldRec kSecList_NotesHistory[] = {
    {"SNH_Sequence", "Sequence", ftInteger},  // 1
    {"SNH_Symbol", "Symbol", ftString},  // 2
    {"SNH_Date", "Date", ftDate},  // 3
    {"SNH_Note", "Note", ftString},  // 4
    {"SNH_ManuallyEntered", "Manually Entered", ftBoolean},  // 5
    {"SNH_Continuation", "Continuation", ftBoolean},  // 6
    {"SNH_NoteType", "Note Type", ftWord},  // 7
    {"SNH_TempRecord", "Temp", ftBoolean},  // 8
    {"SNH_IsFrozen", "Frozen", ftBoolean},  // 9
};
// This layout resembles kAccount_Notes but is not interchangeable with it. SNH_Continuation comes
// before SNH_NoteType, at 6 and 7, while the account table has ANT_NoteType at 10 and
// ANT_Continuation at 11. Since one is ftBoolean and the other ftWord, code that treats the two as
// the same run of columns would read each with the type of the other. The note text is id 4 here
// and id 9 there, and this table has a single SNH_Date with no time column.
static_assert(std::size(kSecList_NotesHistory) == 9);

// 23 SecList_PriceHistory
constexpr TFieldRec kSecList_PriceHistory[] = {
    {"SPH_Sequence", "Sequence", ftInteger},  // 1
    {"SPH_Symbol", "Symbol", ftString},  // 2
    {"SPH_Date", "Date", ftDate},  // 3
    {"SPH_Time", "Time", ftTime},  // 4
    {"SPH_DataSource", "Data Source", ftString},  // 5
    {"SPH_Open", "Open", ftFloat},  // 6
    {"SPH_High", "High", ftFloat},  // 7
    {"SPH_Low", "Low", ftFloat},  // 8
    {"SPH_Close", "Close", ftFloat},  // 9
    {"SPH_Volume", "Volume/Accrue Rate", ftFloat},  // 10
    {"SPH_OpenInt", "Factor", ftFloat},  // 11
    {"SPH_TempRecord", "Intra-Day Price", ftBoolean},  // 12
    {"SPH_IsFrozen", "Frozen", ftBoolean},  // 13
    {"SPH_Close8", "Close8", ftFloat},  // 14
};
// Three captions show a second use of a column: SPH_Volume reads "Volume/Accrue Rate", SPH_OpenInt
// reads "Factor" and SPH_TempRecord reads "Intra-Day Price". Generic handling of the TempRecord
// ending therefore reaches a column that users see under another label in this table, so check
// that case before clearing or hiding such rows in bulk. SPH_Close8 is a separate ftFloat at id 14
// and does not replace SPH_Close at id 9, which keeps its place among open, high and low at 6 to
// 8.
static_assert(std::size(kSecList_PriceHistory) == 14);

// 24 SecList_DividendHistory
constexpr TFieldRec kSecList_DividendHistory[] = {
    {"SDH_Sequence", "Sequence", ftInteger},  // 1
    {"SDH_Symbol", "Symbol", ftString},  // 2
    {"SDH_Date", "Pmt Date", ftDate},  // 3
    {"SDH_DividendCode", "Dividend Code", ftString},  // 4
    {"SDH_ExDate", "Ex Date", ftDate},  // 5
    {"SDH_AmountPerShare", "Amount Per Share", ftFloat},  // 6
    {"SDH_QuantityPerShare", "Quantity Per Share", ftFloat},  // 7
    {"SDH_ReinvestPrice", "Reinvest Price", ftFloat},  // 8
    {"SDH_XRate", "X Rate", ftFloat},  // 9
    {"SDH_DataSource", "Data Source", ftString},  // 10
    {"SDH_NoFracShares", "No Frac Shares", ftBoolean},  // 11
    {"SDH_TempRecord", "Temp", ftBoolean},  // 12
    {"SDH_IsFrozen", "Frozen", ftBoolean},  // 13
    {"SDH_Scheduled", "Scheduled", ftBoolean},  // 14
};
// Fourteen is also the length of kSecList_PriceHistory and of kAccount_Notes. The equal numbers
// are chance, so when one of those tables grows, change that table's assertion and leave the
// others. Two dates need telling apart: SDH_Date is captioned "Pmt Date" and is id 3, SDH_ExDate
// is id 5. SDH_Scheduled was given the slot after Temp and Frozen, and so is id 14, not a
// neighbour of the other flag, SDH_NoFracShares, at 11.
static_assert(std::size(kSecList_DividendHistory) == 14);

// 25 SecList_FinancialsHistory
constexpr TFieldRec kSecList_FinancialsHistory[] = {
    {"SFH_Sequence", "Sequence", ftInteger},  // 1
    {"SFH_Symbol", "Symbol", ftString},  // 2
    {"SFH_Date", "Date", ftDate},  // 3
    {"SFH_PeriodSize", "Period Size", ftSmallint},  // 4
    {"SFH_EarningsPerShare", "Earnings Per Share", ftFloat},  // 5
    {"SFH_SalesPerShare", "Revenue/Share", ftFloat},  // 6
    {"SFH_EBITDAPerShr", "EBITDA /Share", ftFloat},  // 7
    {"SFH_BookValuePerShare", "Book Value Per Share", ftFloat},  // 8
    {"SFH_CashPerShare", "Cash Per Share", ftFloat},  // 9
    {"SFH_FreeCFPerShare", "Free CF Per Share", ftFloat},  // 10
    {"SFH_CurrentRatio", "Current Ratio", ftFloat},  // 11
    {"SFH_DebtEquity", "Debt Equity", ftFloat},  // 12
    {"SFH_SharesOutstanding", "Shares Outstanding", ftFloat},  // 13
    {"SFH_InstitutionalPct", "Institutional Pct", ftFloat},  // 14
    {"SFH_InsiderPercent", "Insider Percent", ftFloat},  // 15
    {"SFH_FCEarningsPerShr", "FC Earnings Per Shr", ftFloat},  // 16
    {"SFH_FCSalesPerShr", "FC RPS", ftFloat},  // 17
    {"SFH_PriceEarningsRatio", "Price Earnings Ratio", ftFloat},  // 18
    {"SFH_PriceSalesRatio", "Price Sales Ratio", ftFloat},  // 19
    {"SFH_DataSource", "Data Source", ftString},  // 20
    {"SFH_TempRecord", "Temp", ftBoolean},  // 21
    {"SFH_IsFrozen", "Frozen", ftBoolean},  // 22
};
// The per-share figures correspond to columns of kSecList_ComputedData, yet only some names agree
// once the prefix is gone. EarningsPerShare, SalesPerShare, BookValuePerShare and CashPerShare
// match. SFH_EBITDAPerShr faces SLC_EBITDAperShr, a difference of case; SFH_FreeCFPerShare faces
// SLC_FreeCFPerShr, and SFH_InstitutionalPct faces SLC_InstitPercent, which no case-blind
// comparison would join. Copying from history to the computed table thus needs an explicit list
// for these. The figures are ftFloat on both sides, so no type conversion is involved.
static_assert(std::size(kSecList_FinancialsHistory) == 22);

// 26 SecList_MutualFunds
constexpr TFieldRec kSecList_MutualFunds[] = {
    {"SMF_Symbol", "Symbol", ftString},  // 1
    {"SMF_Description", "Description", ftString},  // 2
    {"SMF_Category", "Category", ftString},  // 3
    {"SMF_PriceDate", "Price Date", ftDate},  // 4
    {"SMF_LatestPrice", "Latest Price", ftFloat},  // 5
    {"SMF_MinInitInvest", "Min Init Invest", ftFloat},  // 6
    {"SMF_MinInitIRAInvest", "Min Init IRA Invest", ftFloat},  // 7
    {"SMF_MinIncrInvest", "Min Incr Invest", ftFloat},  // 8
    {"SMF_MinIncrIRAInvest", "Min Incr IRA Invest", ftFloat},  // 9
    {"SMF_HoldingsTurnOver", "Turnover%/Yr", ftFloat},  // 10
    {"SMF_ExpenseRatioPct", "Expense Ratio Pct", ftFloat},  // 11
    {"SMF_12B1FeePct", "12 B1 Fee Pct", ftFloat},  // 12
    {"SMF_FrontLoadPct", "Front Load Pct", ftFloat},  // 13
    {"SMF_DeferredLoadPct", "Deferred Load Pct", ftFloat},  // 14
    {"SMF_MinHoldPeriod", "Min Hold Period", ftInteger},  // 15
    {"SMF_LastDivDate", "Last Div Date", ftDate},  // 16
    {"SMF_LastDivRate", "Last Div Rate", ftFloat},  // 17
    {"SMF_LastCGDistDate", "Last CG Dist Date", ftDate},  // 18
    {"SMF_LastCGDist", "Last CG Dist", ftFloat},  // 19
    {"SMF_LastStatDate", "Last Stat Date", ftDate},  // 20
    {"SMF_EquityPct", "Equity Pct", ftFloat},  // 21
    {"SMF_FixedPct", "Fixed Pct", ftFloat},  // 22
    {"SMF_PreferredPct", "Preferred Pct", ftFloat},  // 23
    {"SMF_ConvertiblesPct", "Convertibles Pct", ftFloat},  // 24
    {"SMF_CashPct", "Cash Pct", ftFloat},  // 25
    {"SMF_AvgPriceEarnings", "Avg Price Earnings", ftFloat},  // 26
    {"SMF_AvgPriceBook", "Avg P/BV", ftFloat},  // 27
    {"SMF_AvgPriceSales", "Avg Price Sales", ftFloat},  // 28
    {"SMF_AvgPriceCF", "Avg Price CF", ftFloat},  // 29
    {"SMF_RiskRating", "Risk Rating", ftString},  // 30
    {"SMF_YearsExp", "Years Exp", ftInteger},  // 31
    {"SMF_PctDownYears", "Pct Down Years", ftFloat},  // 32
    {"SMF_WorstYear", "Worst Year", ftString},  // 33
    {"SMF_Worst3Years", "Worst3 Years", ftString},  // 34
    {"SMF_YTDReturn", "YTD Return", ftFloat},  // 35
    {"SMF_3moReturn", "3mo Return", ftFloat},  // 36
    {"SMF_1YrReturn", "1 Yr Return", ftFloat},  // 37
    {"SMF_3YrReturn", "3 Yr Return", ftFloat},  // 38
    {"SMF_5YrReturn", "5 Yr Return", ftFloat},  // 39
    {"SMF_3moRankPct", "3mo Rank Pct", ftFloat},  // 40
    {"SMF_1YrRankPct", "1 Yr Rank Pct", ftFloat},  // 41
    {"SMF_3YrRankPct", "3 Yr Rank Pct", ftFloat},  // 42
    {"SMF_5YrRankPct", "5 Yr Rank Pct", ftFloat},  // 43
    {"SMF_3YrAlpha", "3 Yr Alpha", ftFloat},  // 44
    {"SMF_5YrAlpha", "5 Yr Alpha", ftFloat},  // 45
    {"SMF_10YrAlpha", "10 Yr Alpha", ftFloat},  // 46
    {"SMF_3YrBeta", "3 Yr Beta", ftFloat},  // 47
    {"SMF_5YrBeta", "5 Yr Beta", ftFloat},  // 48
    {"SMF_10YrBeta", "10 Yr Beta", ftFloat},  // 49
    {"SMF_3YrStdDev", "3 Yr Std Dev", ftFloat},  // 50
    {"SMF_5YrStdDev", "5 Yr Std Dev", ftFloat},  // 51
    {"SMF_10YrStdDev", "10 Yr Std Dev", ftFloat},  // 52
    {"SMF_3YrSharpe", "3 Yr Sharpe", ftFloat},  // 53
    {"SMF_5YrSharpe", "5 Yr Sharpe", ftFloat},  // 54
    {"SMF_10YrSharpe", "10 Yr Sharpe", ftFloat},  // 55
    {"SMF_3YrTreynor", "3 Yr Treynor", ftFloat},  // 56
    {"SMF_5YrTreynor", "5 Yr Treynor", ftFloat},  // 57
    {"SMF_10YrTreynor", "10 Yr Treynor", ftFloat},  // 58
    {"SMF_3YrRSqrd", "3 Yr R Sqrd", ftFloat},  // 59
    {"SMF_5YrRSqrd", "5 Yr R Sqrd", ftFloat},  // 60
    {"SMF_10YrRSqrd", "10 Yr R Sqrd", ftFloat},  // 61
    {"SMF_Holding1", "Holding1", ftString},  // 62
    {"SMF_HoldingPct1", "Holding Pct1", ftFloat},  // 63
    {"SMF_HoldingYTDPct1", "Holding YTD Pct1", ftFloat},  // 64
    {"SMF_Holding2", "Holding2", ftString},  // 65
    {"SMF_HoldingPct2", "Holding Pct2", ftFloat},  // 66
    {"SMF_HoldingYTDPct2", "Holding YTD Pct2", ftFloat},  // 67
    {"SMF_Holding3", "Holding3", ftString},  // 68
    {"SMF_HoldingPct3", "Holding Pct3", ftFloat},  // 69
    {"SMF_HoldingYTDPct3", "Holding YTD Pct3", ftFloat},  // 70
    {"SMF_Holding4", "Holding4", ftString},  // 71
    {"SMF_HoldingPct4", "Holding Pct4", ftFloat},  // 72
    {"SMF_HoldingYTDPct4", "Holding YTD Pct4", ftFloat},  // 73
    {"SMF_Holding5", "Holding5", ftString},  // 74
    {"SMF_HoldingPct5", "Holding Pct5", ftFloat},  // 75
    {"SMF_HoldingYTDPct5", "Holding YTD Pct5", ftFloat},  // 76
    {"SMF_Holding6", "Holding6", ftString},  // 77
    {"SMF_HoldingPct6", "Holding Pct6", ftFloat},  // 78
    {"SMF_HoldingYTDPct6", "Holding YTD Pct6", ftFloat},  // 79
    {"SMF_Holding7", "Holding7", ftString},  // 80
    {"SMF_HoldingPct7", "Holding Pct7", ftFloat},  // 81
    {"SMF_HoldingYTDPct7", "Holding YTD Pct7", ftFloat},  // 82
    {"SMF_Holding8", "Holding8", ftString},  // 83
    {"SMF_HoldingPct8", "Holding Pct8", ftFloat},  // 84
    {"SMF_HoldingYTDPct8", "Holding YTD Pct8", ftFloat},  // 85
    {"SMF_Holding9", "Holding9", ftString},  // 86
    {"SMF_HoldingPct9", "Holding Pct9", ftFloat},  // 87
    {"SMF_HoldingYTDPct9", "Holding YTD Pct9", ftFloat},  // 88
    {"SMF_HoldingA", "Hldg #10", ftString},  // 89
    {"SMF_HoldingPctA", "Hldg#10%", ftFloat},  // 90
    {"SMF_HoldingYTDPctA", "Hldg#10 YTD", ftFloat},  // 91
    {"SMF_UtilsSectorPct", "Utils Sector Pct", ftFloat},  // 92
    {"SMF_BusSvcSectorPct", "Biz Svcs%", ftFloat},  // 93
    {"SMF_FinSectorPct", "Finance%", ftFloat},  // 94
    {"SMF_TelecomSectorPct", "Telecom Sector Pct", ftFloat},  // 95
    {"SMF_MediaSectorPct", "Media Sector Pct", ftFloat},  // 96
    {"SMF_ConsumerSectorPct", "Retail%", ftFloat},  // 97
    {"SMF_EnergySectorPct", "Energy Sector Pct", ftFloat},  // 98
    {"SMF_HardwareSectorPct", "Hardware Sector Pct", ftFloat},  // 99
    {"SMF_HealthSectorPct", "Health Sector Pct", ftFloat},  // 100
    {"SMF_SoftwareSectorPct", "Software Sector Pct", ftFloat},  // 101
    {"SMF_ConsumerSrvsSectorPct", "Service%", ftFloat},  // 102
    {"SMF_IndustMatlsSectorPct", "Indust Matls Sector Pct", ftFloat},  // 103
    {"SMF_OtherSectorPct", "Other Sector Pct", ftFloat},  // 104
    {"SMF_Fixed_USGovtPct", "Bonds USGovt%", ftFloat},  // 105
    {"SMF_Fixed_AAAPct", "Bonds AAA%", ftFloat},  // 106
    {"SMF_Fixed_AAPct", "Bonds AA%", ftFloat},  // 107
    {"SMF_Fixed_APct", "Bonds A%", ftFloat},  // 108
    {"SMF_Fixed_BBBPct", "Bonds BBB%", ftFloat},  // 109
    {"SMF_Fixed_BBPct", "Bonds BB%", ftFloat},  // 110
    {"SMF_Fixed_BPct", "Bonds B%", ftFloat},  // 111
    {"SMF_Fixed_BelowBPct", "Bonds <B%", ftFloat},  // 112
    {"SMF_Fixed_OtherPct", "Bonds Other%", ftFloat},  // 113
    {"SMF_DataSource", "Data Source", ftString},  // 114
    {"SMF_TempRecord", "Temp", ftBoolean},  // 115
    {"SMF_IsFrozen", "Frozen", ftBoolean},  // 116
    {"SMF_GrossDlrConcessPct", "Gross Dlr Concess Pct", ftFloat},  // 117
    {"SMF_HousePct", "House Pct", ftFloat},  // 118
    {"SMF_RepPct", "Rep Pct", ftFloat},  // 119
    {"SMF_TwelveBOneSched", "12b-1 Sched.", ftString},  // 120
};
// The ten holdings take three ids each, name, percent and year-to-date percent, starting at 62 + 3
// * (k - 1). Holding 1 is 62 to 64, holding 9 is 86 to 88 and holding 10 is 89 to 91. The formula
// works for all ten, but a name made from the number does not: the tenth ends in the letter A, as
// in SMF_HoldingPctA, so "SMF_HoldingPct10" finds nothing. The risk figures at 44 to 61 also go in
// threes, for 3, 5 and 10 years.
static_assert(std::size(kSecList_MutualFunds) == 120);

// 27 Custodian_RealizedGains
constexpr TFieldRec kCustodian_RealizedGains[] = {
    {"CRG_Sequence", "Sequence", ftInteger},  // 1
    {"CRG_RepId", "Rep Id", ftString},  // 2
    {"CRG_AsOfDate", "Data Date", ftDate},  // 3
    {"CRG_CustodianId", "Custodian Id", ftString},  // 4
    {"CRG_CustodAcctNum", "Custodian Acct #", ftString},  // 5
    {"CRG_Symbol", "Symbol", ftString},  // 6
    {"CRG_CloseDate", "Close Date", ftDate},  // 7
    {"CRG_CloseQuantity", "Close Quantity", ftFloat},  // 8
    {"CRG_Proceeds", "Proceeds", ftCurrency},  // 9
    {"CRG_AcquisDate", "Acquis Date", ftDate},  // 10
    {"CRG_PurchDate", "Purch Date", ftDate},  // 11
    {"CRG_OrigPrice", "Orig Price", ftFloat},  // 12
    {"CRG_PurchPrice", "Purch Price", ftFloat},  // 13
    {"CRG_UnAmortCost", "Un Amort Cost", ftCurrency},  // 14
    {"CRG_AmortCost", "Amort Cost", ftCurrency},  // 15
    {"CRG_UnAmortGain", "Un Amort Gain", ftCurrency},  // 16
    {"CRG_AmortGain", "Amort Gain", ftCurrency},  // 17
    {"CRG_DaysHeld", "Days Held", ftInteger},  // 18
    {"CRG_HoldTerm", "Amort Gain", ftString},  // 19
    {"CRG_CBtype", "C Btype", ftString},  // 20
    {"CRG_CBFullyKnown", "CB Fully Known", ftString},  // 21
    {"CRG_ProcsFullyKnwn", "Procs Fully Knwn", ftString},  // 22
    {"CRG_RGfullyKnown", "R Gfully Known", ftString},  // 23
    {"CRG_RGtaxable", "R Gtaxable", ftString},  // 24
    {"CRG_RGcertified", "R Gcertified", ftString},  // 25
    {"CRG_OrigFaceVal", "Orig Face Val", ftCurrency},  // 26
    {"CRG_LotCostMethod", "Lot Cost Method", ftString},  // 27
    {"CRG_EquivQVLot", "Equiv QVLot", ftString},  // 28
    {"CRG_Washed", "Washed", ftString},  // 29
    {"CRG_WashUnAmortCost", "Wash Un Amort Cost", ftCurrency},  // 30
    {"CRG_WashAmortCost", "Wash Amort Cost", ftCurrency},  // 31
    {"CRG_CustodTAC", "Cust Code", ftString},  // 32
    {"CRG_LongShort", "Long Short", ftString},  // 33
    {"CRG_SecType", "Sec Type", ftString},  // 34
    {"CRG_ProdCode", "Prod Code", ftString},  // 35
    {"CRG_CategCode", "Categ Code", ftString},  // 36
    {"CRG_TaxCode", "Taxed", ftString},  // 37
    {"CRG_PfAcctNumber", "Pf Acct Number", ftString},  // 38
    {"CRG_PfCloseDate", "Pf Close Date", ftDate},  // 39
    {"CRG_PfCloseTAC", "Pf Close TAC", ftString},  // 40
    {"CRG_PFLot", "PF Lot", ftInteger},  // 41
    {"CRG_PFQuantity", "PF Quantity", ftFloat},  // 42
    {"CRG_PFProceeds", "PF Proceeds", ftCurrency},  // 43
    {"CRG_PFOpenDate", "PF Open Date", ftDate},  // 44
    {"CRG_PFUnAmortCost", "PF Un Amort Cost", ftCurrency},  // 45
    {"CRG_PFAmortCost", "PF Amort Cost", ftCurrency},  // 46
    {"CRG_PFGain", "PF Gain", ftCurrency},  // 47
    {"CRG_PFWashCost", "PF Wash Cost", ftCurrency},  // 48
    {"CRG_TempRecord", "Temp", ftBoolean},  // 49
    {"CRG_ProgCtrlBits", "Prog Ctrl Bits", ftInteger},  // 50
    {"CRG_IsFrozen", "Frozen", ftBoolean},  // 51
};
// Here CRG_ProgCtrlBits at 50 separates CRG_TempRecord at 49 from CRG_IsFrozen at 51, so code that
// takes Frozen to be the id right after Temp would read an ftInteger as a flag.
// kCustodian_OpenLots has the same arrangement at 43 to 45. Several columns whose names suggest
// yes or no, such as CRG_CBFullyKnown, CRG_RGtaxable and CRG_Washed, are ftString; test their text
// and not a boolean. CRG_EquivQVLot is ftString too, although CRG_PFLot is ftInteger.
static_assert(std::size(kCustodian_RealizedGains) == 51);

// 28 Custodian_OpenLots
constexpr TFieldRec kCustodian_OpenLots[] = {
    {"COL_Sequence", "Sequence", ftInteger},  // 1
    {"COL_RepId", "Rep Id", ftString},  // 2
    {"COL_AsOfDate", "Data Date", ftDate},  // 3
    {"COL_CustodianId", "Custodian Id", ftString},  // 4
    {"COL_CustodAcctNum", "Custodian Acct #", ftString},  // 5
    {"COL_Symbol", "Symbol", ftString},  // 6
    {"COL_OpenQuantity", "Open Quantity", ftFloat},  // 7
    {"COL_MktValue", "Mkt Value", ftCurrency},  // 8
    {"COL_AccruedInt", "Accrued Int", ftCurrency},  // 9
    {"COL_AcquisDate", "Acquis Date", ftDate},  // 10
    {"COL_PurchDate", "Purch Date", ftDate},  // 11
    {"COL_OrigPrice", "Orig Price", ftFloat},  // 12
    {"COL_PurchPrice", "Purch Price", ftFloat},  // 13
    {"COL_UnAmortCost", "Un Amort Cost", ftCurrency},  // 14
    {"COL_AmortCost", "Amort Cost", ftCurrency},  // 15
    {"COL_UnAmortGain", "Un Amort Gain", ftCurrency},  // 16
    {"COL_AmortGain", "Amort Gain", ftCurrency},  // 17
    {"COL_DaysHeld", "Days Held", ftInteger},  // 18
    {"COL_HoldTerm", "Hold Term", ftString},  // 19
    {"COL_CBtype", "C Btype", ftString},  // 20
    {"COL_CBFullyKnown", "CB Fully Known", ftString},  // 21
    {"COL_CBtaxable", "C Btaxable", ftString},  // 22
    {"COL_CBcertified", "C Bcertified", ftString},  // 23
    {"COL_OrigFaceVal", "Orig Face Val", ftCurrency},  // 24
    {"COL_LotCostMethod", "Lot Cost Method", ftString},  // 25
    {"COL_EquivQVLot", "Equiv QVLot", ftInteger},  // 26
    {"COL_Washed", "Washed", ftString},  // 27
    {"COL_CustodTAC", "Cust Code", ftString},  // 28
    {"COL_LongShort", "Long Short", ftString},  // 29
    {"COL_SecType", "Sec Type", ftString},  // 30
    {"COL_ProdCode", "Prod Code", ftString},  // 31
    {"COL_CategCode", "Categ Code", ftString},  // 32
    {"COL_TaxCode", "Taxed", ftString},  // 33
    {"COL_PfAcctNumber", "Pf Acct Number", ftString},  // 34
    {"COL_PFLot", "PF Lot", ftInteger},  // 35
    {"COL_PFQuantity", "PF Quantity", ftFloat},  // 36
    {"COL_PFValue", "PF Value", ftCurrency},  // 37
    {"COL_PFOpenDate", "PF Open Date", ftDate},  // 38
    {"COL_PFUnAmortCost", "PF Un Amort Cost", ftCurrency},  // 39
    {"COL_PFAmortCost", "PF Amort Cost", ftCurrency},  // 40
    {"COL_PFGain", "PF Gain", ftCurrency},  // 41
    {"COL_PFWashCost", "PF Wash Cost", ftCurrency},  // 42
    {"COL_TempRecord", "Temp", ftBoolean},  // 43
    {"COL_ProgCtrlBits", "Prog Ctrl Bits", ftInteger},  // 44
    {"COL_IsFrozen", "Frozen", ftBoolean},  // 45
    {"COL_SLF_Description", "SLF Description", ftString},  // 46
    {"COL_ADT_IsTaxDeferred", "ADT Is Tax Deferred", ftBoolean},  // 47
};
// The closing two rows come from other tables: COL_SLF_Description repeats SLF_Description and
// COL_ADT_IsTaxDeferred repeats ADT_IsTaxDeferred, keeping ftString and ftBoolean. COL_EquivQVLot
// is ftInteger, whereas the column of that name in kCustodian_RealizedGains is ftString, so the
// two cannot be compared without a conversion. Up to id 33 the rows describe the lot under
// custodian names; ids 34 to 42 use the Pf or PF spelling, with COL_PfAcctNumber the one in mixed
// case, which matters to a search by prefix.
static_assert(std::size(kCustodian_OpenLots) == 47);

// 29 Portfolio_FundAcctgLedger
constexpr TFieldRec kPortfolio_FundAcctgLedger[] = {
    {"PFL_Sequence", "Sequence", ftInteger},  // 1
    {"PFL_PortfolioId", "Fund Id", ftString},  // 2
    {"PFL_Date", "Date", ftDate},  // 3
    {"PFL_IETac", "Code", ftString},  // 4
    {"PFL_Category", "Category", ftString},  // 5
    {"PFL_SubCategory", "Sub Category", ftString},  // 6
    {"PFL_TaxFormCode", "Tax Form Code", ftString},  // 7
    {"PFL_Description", "Description", ftString},  // 8
    {"PFL_TransactionNote", "Transaction Note", ftString},  // 9
    {"PFL_CashAmount", "Cash Amount", ftCurrency},  // 10
    {"PFL_CashBalance", "Cash Balance", ftCurrency},  // 11
    {"PFL_AccrualChange", "Accrual Change", ftCurrency},  // 12
    {"PFL_AccrualBalance", "Accrual Balance", ftCurrency},  // 13
    {"PFL_CapitalChange", "Capital Change", ftCurrency},  // 14
    {"PFL_CapitalBalance", "Capital Balance", ftCurrency},  // 15
    {"PFL_InventoryChange", "Inventory Change", ftCurrency},  // 16
    {"PFL_InventoryBalance", "Inventory Balance", ftCurrency},  // 17
    {"PFL_PaidInCapital", "Paid In Capital", ftCurrency},  // 18
    {"PFL_PICBalance", "PIC Balance", ftCurrency},  // 19
    {"PFL_ProfLossDistrib", "Prof Loss Distrib", ftCurrency},  // 20
    {"PFL_AccumProfit", "Accum Profit", ftCurrency},  // 21
    {"PFL_NoSignCalc", "No Sign Calc", ftBoolean},  // 22
    {"PFL_ProgCtrlBits", "Internal Control Field", ftInteger},  // 23
    {"PFL_TempRecord", "Temp", ftBoolean},  // 24
    {"PFL_IsFrozen", "Frozen", ftBoolean},  // 25
};
// Ids 10 to 21 form six pairs of ftCurrency columns, the movement at the even id and its running
// figure at the odd id after it: PFL_CashAmount at 10 with PFL_CashBalance at 11,
// PFL_InventoryChange at 16 with PFL_InventoryBalance at 17. The endings are less regular than the
// positions, since PFL_PaidInCapital pairs with PFL_PICBalance and PFL_ProfLossDistrib with
// PFL_AccumProfit. A single row inserted in this stretch would turn every later pair out of step,
// and the count alone would not reveal it.
static_assert(std::size(kPortfolio_FundAcctgLedger) == 25);

// 30 Portfolio_FundAcctgShares
constexpr TFieldRec kPortfolio_FundAcctgShares[] = {
    {"PFS_Sequence", "Sequence", ftInteger},  // 1
    {"PFS_PortfolioId", "Fund Id", ftString},  // 2
    {"PFS_Date", "Date", ftDate},  // 3
    {"PFS_FAccountNum", "F Account Num", ftString},  // 4
    {"PFS_AcctShares", "Acct Shares", ftFloat},  // 5
    {"PFS_PercentOfFund", "Percent Of Fund", ftFloat},  // 6
    {"PFS_NAV", "NAV/Shr", ftFloat},  // 7
    {"PFS_ValueAtNAV", "Value At NAV", ftCurrency},  // 8
    {"PFS_CostBasis", "Cost Basis", ftCurrency},  // 9
    {"PFS_ProfitSinceInception", "Profit Since Inception", ftCurrency},  // 10
    {"PFS_CurrentIncentBase", "Current Incent Base", ftCurrency},  // 11
    {"PFS_CurrentIncentHurdle", "Current Incent Hurdle", ftCurrency},  // 12
    {"PFS_CurrentProfit", "Current Profit", ftCurrency},  // 13
    {"PFS_AccruedIncentFee", "Accrued Incent Fee", ftCurrency},  // 14
    {"PFS_AccruedMgmtFee", "Accrued Mgmt Fee", ftCurrency},  // 15
    {"PFS_AccruedExpenses", "Accrued Expenses", ftCurrency},  // 16
    {"PFS_ValueAfterAccruals", "Value After Accruals", ftCurrency},  // 17
    {"PFS_PriorIncentFeeDate", "Prior Incent Fee Date", ftDate},  // 18
    {"PFS_PriorMgmtFeeDate", "Prior Mgmt Fee Date", ftDate},  // 19
    {"PFS_IncentFeesToPrior", "Incent Fees To Prior", ftCurrency},  // 20
    {"PFS_MgmtFeesToPrior", "Mgmt Fees To Prior", ftCurrency},  // 21
    {"PFS_Perturbed", "Perturbed", ftBoolean},  // 22
    {"PFS_ProgCtrlBits", "Internal Control Field", ftInteger},  // 23
    {"PFS_TempRecord", "Temp", ftBoolean},  // 24
    {"PFS_IsFrozen", "Frozen", ftBoolean},  // 25
    {"PFS_PFA_AcctName", "PFA Acct Name", ftString},  // 26
};
// Shares, percentage and unit price are ftFloat at ids 5 to 7, and the amounts from PFS_ValueAtNAV
// at 8 on are ftCurrency, apart from the two ftDate columns at 18 and 19. A product such as
// PFS_AcctShares times PFS_NAV therefore starts as floating point and is stored as currency. The
// name in the last row, PFS_PFA_AcctName, belongs to kPortfolio_FundAccounts;
// kPortfolio_FundAccountingTransactions repeats the same column, but as id 36 instead of 26.
static_assert(std::size(kPortfolio_FundAcctgShares) == 26);

// 53 General_ReportScheduling
constexpr TFieldRec kGeneral_ReportScheduling[] = {
    {"RSR_Sequence", "Sequence", ftInteger},  // 1
    {"RSR_ReportOrGroupFileName", "Report Or Group File Name", ftString},  // 2
    {"RSR_SchedReportDesc", "Sched Report Desc", ftString},  // 3
    {"RSR_ReportOrGroupLocation", "Report Or Group Location", ftString},  // 4
    {"RSR_IsReportAGroup", "Is Report A Group", ftBoolean},  // 5
    {"RSR_Frequency", "Frequency", ftWord},  // 6
    {"RSR_AddedRepID", "Added Rep ID", ftString},  // 7
    {"RSR_Enabled", "Enabled", ftBoolean},  // 8
    {"RSR_AdditionalDestination", "Additional Destination", ftBoolean},  // 9
    {"RSR_AddlToEmailAddrs", "Addl To Email Addrs", ftString},  // 10
    {"RSR_CCEmailAddr", "CC Email Addr", ftString},  // 11
    {"RSR_RptDescriptor", "Rpt Descriptor", ftString},  // 12
    {"RSR_MailFaxSubject", "Mail Fax Subject", ftString},  // 13
    {"RSR_MailBodyCoverText", "Mail Body Cover Text", ftString},  // 14
    {"RSR_SaveAfterGenerate", "Save After Generate", ftBoolean},  // 15
    {"RSR_SuppressClientDest", "Suppress Client Dest", ftBoolean},  // 16
    {"RSR_ApplyOffset", "Apply Offset", ftBoolean},  // 17
    {"RSR_OffsetDays", "Offset Days", ftSmallint},  // 18
    {"RSR_PrintAfterGenerate", "Print After Generate", ftBoolean},  // 19
    {"RSR_EmailFaxAfterGenerate", "Email Fax After Generate", ftBoolean},  // 20
    {"RSR_SaveFinalAfterGenerate", "Save Final After Generate", ftBoolean},  // 21
    {"RSR_SaveUnderMergeFolders", "Save Under Merge Folders", ftBoolean},  // 22
    {"RSR_RepSetFolderName", "Rep Set Folder Name", ftString},  // 23
    {"RSR_FinalRepOpType", "Final Rep Op Type", ftWord},  // 24
    {"RSR_RepStartDate", "Rep Start Date", ftDate},  // 25
    {"RSR_RepEndDate", "Rep End Date", ftDate},  // 26
    {"RSR_StartDateType", "Start Date Type", ftWord},  // 27
    {"RSR_EndDateType", "End Date Type", ftWord},  // 28
    {"RSR_GoBackQuantity", "Go Back Quantity", ftWord},  // 29
    {"RSR_GoBackUnits", "Go Back Units", ftWord},  // 30
    {"RSR_OverrideMergeCriteria", "Override Merge Criteria", ftWord},  // 31
    {"RSR_SavedFNamePSType", "Saved F Name PS Type", ftWord},  // 32
    {"RSR_PreOrSufFixFldNameOrString", "Pre Or Suf Fix Fld Name Or String", ftString},  // 33
    {"RSR_RegOrFPSortOrderStr", "Reg Or FP Sort Order Str", ftString},  // 34
    {"RSR_DontConsolidateRepOP", "Dont Consolidate Rep OP", ftBoolean},  // 35
    {"RSR_RecentRunStatusIdx", "Recent Run Status Idx", ftWord},  // 36
    {"RSR_SkipLastRunAccts", "Skip Last Run Accts", ftBoolean},  // 37
    {"RSR_LastRunDateTime", "Last Run Date Time", ftDateTime},  // 38
    {"RSR_RepRunSessionID", "Rep Run Session ID", ftString},  // 39
    {"RSR_ClearPreviousArchFiles", "Clear Previous Arch Files", ftBoolean},  // 40
    {"RSR_FilePathFldNameOrString", "File Path Fld Name Or String", ftString},  // 41
    {"RSR_EmailOutputType", "Email Output Type", ftWord},  // 42
    {"RSR_PdfInsertEnabled", "Pdf Insert Enabled", ftBoolean},  // 43
    {"RSR_PdfInsertPosition", "Pdf Insert Position", ftWord},  // 44
    {"RSR_PdfInsertPathFname", "Pdf Insert Path Fname", ftString},  // 45
};
// This is the one table with neither a TempRecord nor an IsFrozen column, so generic code that
// looks those up by prefix and ending must cope with finding nothing. The report period is spread
// over two runs: RSR_RepStartDate and RSR_RepEndDate at 25 and 26 as ftDate, then
// RSR_StartDateType and RSR_EndDateType at 27 and 28 as ftWord, a step of 2 from a date to its
// type. RSR_LastRunDateTime is ftDateTime and keeps both parts in one column, so it cannot be
// compared directly with the period dates.
static_assert(std::size(kGeneral_ReportScheduling) == 45);

// 100 TaxLots
constexpr TFieldRec kTaxLots[] = {
    {"PTL_Sequence", "Sequence", ftInteger},  // 1
    {"PTL_ClientAccountNumber", "Client Account Number", ftString},  // 2
    {"PTL_Date", "Date", ftDate},  // 3
    {"PTL_Symbol", "Symbol", ftString},  // 4
    {"PTL_AcctID", "Acct ID", ftString},  // 5
    {"PTL_TAC", "TAC", ftString},  // 6
    {"PTL_Lot", "Lot", ftString},  // 7
    {"PTL_RemainingQuantity", "Remaining Quantity", ftFloat},  // 8
    {"PTL_RemainingAmount", "Remaining Amount", ftCurrency},  // 9
    {"PTL_UnitCost", "Unit Cost", ftFloat},  // 10
    {"PTL_UnitWash", "Unit Wash", ftFloat},  // 11
    {"PTL_CloseQty", "Close Qty", ftFloat},  // 12
    {"PTL_ClosePrice", "Close Price", ftFloat},  // 13
    {"PTL_CloseXrate", "Close Xrate", ftFloat},  // 14
    {"PTL_GainLoss", "Gain Loss", ftCurrency},  // 15
    {"PTL_EstTaxes", "Est Taxes", ftCurrency},  // 16
    {"PTL_HoldPeriod", "Hold Period", ftFloat},  // 17
    {"PTL_HoldCategory", "Hold Category", ftInteger},  // 18
    {"PTL_IndexFactor", "Index Factor", ftFloat},  // 19
    {"PTL_SplitFactor", "Split Factor", ftFloat},  // 20
    {"PTL_TrnSequence", "Trn Sequence", ftInteger},  // 21
    {"PTL_Status", "Status", ftInteger},  // 22
    {"PTL_TaxPerShr", "Tax Per Shr", ftFloat},  // 23
    {"PTL_OrigAmount", "Orig Amount", ftCurrency},  // 24
    {"PTL_OrigQuantity", "Orig Quantity", ftFloat},  // 25
    {"PTL_GainLossPerShr", "Gain Loss Per Shr", ftFloat},  // 26
    {"PTL_PriceFactor", "Price Factor", ftFloat},  // 27
    {"PTL_LocalCostXrate", "Local Cost Xrate", ftFloat},  // 28
    {"PTL_LocalRemCost", "Local Rem Cost", ftCurrency},  // 29
    {"PTL_LocalUnitCost", "Local Cost/shr", ftFloat},  // 30
    {"PTL_TempRecord", "Temp", ftBoolean},  // 31
    {"PTL_IsFrozen", "Frozen", ftBoolean},  // 32
};
// PTL_Lot is ftString, while PTR_Lot and ATB_Lot are ftInteger. Matching a lot to its transaction
// needs a conversion, and sorting by this column as text puts 10 before 2. PTL_HoldPeriod is
// ftFloat where PTR_HoldPeriod is ftInteger, so fractions can be lost on the way back. Per-unit
// values such as PTL_UnitCost, PTL_TaxPerShr and PTL_LocalUnitCost are ftFloat, and totals such as
// PTL_RemainingAmount and PTL_OrigAmount are ftCurrency; keep to that split when adding a figure.
static_assert(std::size(kTaxLots) == 32);

// 101 BatchValuations
constexpr TFieldRec kBatchValuations[] = {
    {"ABV_Sequence", "Sequence", ftInteger},  // 1
    {"ABV_Date", "Date", ftDate},  // 2
    {"ABV_Value", "Value", ftCurrency},  // 3
    {"ABV_NumAccts", "Num Accts", ftInteger},  // 4
    {"ABV_Cost", "Cost", ftCurrency},  // 5
    {"ABV_TaxableGain", "Taxable Gain", ftCurrency},  // 6
    {"ABV_GainP", "Gain P", ftFloat},  // 7
    {"ABV_NetInvestment", "Net Investment", ftCurrency},  // 8
    {"ABV_InvGain", "Inv Gain", ftCurrency},  // 9
    {"ABV_InvGainP", "Inv Gain P", ftFloat},  // 10
    {"ABV_PeriodGain", "Period Gain", ftCurrency},  // 11
    {"ABV_PeriodGainP", "Period Gain P", ftFloat},  // 12
    {"ABV_PeriodEstTaxes", "Period Est Taxes", ftCurrency},  // 13
    {"ABV_MarginInterest", "Prd. Margin Int.", ftCurrency},  // 14
    {"ABV_CashAvail", "Cash Avail", ftCurrency},  // 15
    {"ABV_MarginAvail", "Margin Avail", ftCurrency},  // 16
    {"ABV_MarginUsed", "Margin Used", ftCurrency},  // 17
    {"ABV_MarginRemaining", "Margin Remaining", ftCurrency},  // 18
    {"ABV_GrossValue", "Gross Value", ftCurrency},  // 19
    {"ABV_Leverage", "Leverage", ftFloat},  // 20
    {"ABV_XRate", "X Rate", ftCurrency},  // 21
    {"ABV_GlobalValue", "Global Value", ftCurrency},  // 22
    {"ABV_MarginProfit", "Margin Profit", ftCurrency},  // 23
    {"ABV_NonMarginProfit", "Non Margin Profit", ftCurrency},  // 24
    {"ABV_CumAdditions", "Cum Additions", ftCurrency},  // 25
    {"ABV_CumRemovals", "Cum Removals", ftCurrency},  // 26
    {"ABV_NetInvestChange", "Net Invest Change", ftCurrency},  // 27
    {"ABV_BefComPrdROI", "Bef Com Prd ROI", ftCurrency},  // 28
    {"ABV_BefMrgnAndFeePrdROI", "Bef Mrgn And Fee Prd ROI", ftCurrency},  // 29
    {"ABV_BefFeePrdROI", "Bef Fee Prd ROI", ftCurrency},  // 30
    {"ABV_AftFeePrdROI", "Aft Fee Prd ROI", ftCurrency},  // 31
    {"ABV_AftTaxPrdROI", "Aft Tax Prd ROI", ftCurrency},  // 32
    {"ABV_MissingPrices", "Missing Prices", ftBoolean},  // 33
    {"ABV_Perturbed", "Perturbed", ftBoolean},  // 34
    {"ABV_Status", "Status", ftInteger},  // 35
    {"ABV_DayStat", "Day Stat", ftInteger},  // 36
    {"ABV_TempRecord", "Temp", ftBoolean},  // 37
    {"ABV_IsFrozen", "Frozen", ftBoolean},  // 38
    {"ABV_IsIntraDay", "Is Intra Day", ftBoolean},  // 39
};
// Ids 5 to 22 line up by name with kPortfolio_Valuations, from Cost to GlobalValue, because
// ABV_NumAccts at 4 fills the place left by the account number that this table does not have. The
// match stops there: id 23 is ABV_MarginProfit here and PVL_NAVShares there. Types need attention
// even inside the matching run, since ABV_XRate is ftCurrency and PVL_XRate is ftFloat, both at id
// 21. The ROI columns differ in the same way, ftCurrency here and ftFloat there.
static_assert(std::size(kBatchValuations) == 39);

// 102 BatchPositions
constexpr TFieldRec kBatchPositions[] = {
    {"ABP_Sequence", "Sequence", ftInteger},  // 1
    {"ABP_ClientAccountNumber", "Client Account Number", ftString},  // 2
    {"ABP_AcctShortName", "Acct Short Name", ftString},  // 3
    {"ABP_Date", "Date", ftDate},  // 4
    {"ABP_SortType", "Sort Type", ftString},  // 5
    {"ABP_RType", "R Type", ftInteger},  // 6
    {"ABP_Symbol", "Symbol", ftString},  // 7
    {"ABP_AcctID", "Acct ID", ftString},  // 8
    {"ABP_CashMargin", "Cash Margin", ftString},  // 9
    {"ABP_ShortLong", "Short Long", ftString},  // 10
    {"ABP_Strategy", "Strategy", ftString},  // 11
    {"ABP_Description", "Description", ftString},  // 12
    {"ABP_Position", "Position", ftFloat},  // 13
    {"ABP_MktPrice", "Mkt Price", ftFloat},  // 14
    {"ABP_PriceSource", "Price Source", ftString},  // 15
    {"ABP_StaleDays", "Stale Days", ftInteger},  // 16
    {"ABP_PriceFactor", "Price Factor", ftFloat},  // 17
    {"ABP_LocalAccrued", "Local Accrued", ftCurrency},  // 18
    {"ABP_LocValue", "Loc Value", ftCurrency},  // 19
    {"ABP_XRate", "X Rate", ftFloat},  // 20
    {"ABP_Accrued", "Accrued", ftCurrency},  // 21
    {"ABP_Value", "Value", ftCurrency},  // 22
    {"ABP_ValuePct", "Value Pct", ftFloat},  // 23
    {"ABP_AnnIncome", "Annual Income", ftCurrency},  // 24
    {"ABP_YieldPct", "Yield Pct", ftFloat},  // 25
    {"ABP_LocCost", "Loc Cost", ftCurrency},  // 26
    {"ABP_Cost", "Cost", ftCurrency},  // 27
    {"ABP_UnitCost", "Unit Cost", ftCurrency},  // 28
    {"ABP_Gain", "Gain", ftCurrency},  // 29
    {"ABP_GainPct", "Gain Pct", ftFloat},  // 30
    {"ABP_CumAdditions", "Cum Additions", ftCurrency},  // 31
    {"ABP_CumRemovals", "Cum Removals", ftCurrency},  // 32
    {"ABP_BondPrincipal", "Bond Principal", ftCurrency},  // 33
    {"ABP_OptionType", "Option Type", ftString},  // 34
    {"ABP_OptionExpDate", "Option Exp Date", ftDate},  // 35
    {"ABP_ContractPrice", "Contract Price", ftCurrency},  // 36
    {"ABP_SecType", "Sec Type", ftString},  // 37
    {"ABP_SecGroup", "Sec Group", ftString},  // 38
    {"ABP_SecClass", "Sec Class", ftString},  // 39
    {"ABP_SecStyle", "Sec Style", ftString},  // 40
    {"ABP_SecRegion", "Sec Region", ftString},  // 41
    {"ABP_SecCurrency", "Sec Currency", ftString},  // 42
    {"ABP_ProgCtrlBits", "Prog Ctrl Bits", ftInteger},  // 43
    {"ABP_Status", "Status", ftInteger},  // 44
    {"ABP_Changes", "Changes", ftInteger},  // 45
    {"ABP_TempRecord", "Temp", ftBoolean},  // 46
    {"ABP_IsFrozen", "Frozen", ftBoolean},  // 47
};
// Compared with kPortfolio_Positions, the sort and type columns have the same ids, 5 and 6, but
// the symbol is id 7 here and id 4 there. Some names differ as well: ABP_StaleDays stands against
// PPO_StalePriceDays, and the caption "Bond Principal" belongs to ABP_BondPrincipal here but to
// PPO_UnSettledAmt there. ABP_ContractPrice is ftCurrency and PPO_ContractPrice ftFloat. The
// security class columns at 37 to 42 carry no SLF_ part in their names, so a search for SLF_ will
// not find them.
static_assert(std::size(kBatchPositions) == 47);

// 103 TradesGeneration
constexpr TFieldRec kTradesGeneration[] = {
    {"ATD_Sequence", "Sequence", ftInteger},  // 1
    {"ATD_RepId", "Rep Id", ftString},  // 2
    {"ATD_Date", "Date", ftDate},  // 3
    {"ATD_InvestmentStyle", "Investment Style", ftString},  // 4
    {"ATD_GroupId", "Group Id", ftString},  // 5
    {"ATD_ClientAccountNumber", "Client Account Number", ftString},  // 6
    {"ATD_ShortName", "Short Name", ftString},  // 7
    {"ATD_Symbol", "Symbol", ftString},  // 8
    {"ATD_SecType", "Sec Type", ftString},  // 9
    {"ATD_SecGroup", "Sec Group", ftString},  // 10
    {"ATD_SecClass", "Sec Class", ftString},  // 11
    {"ATD_SecStyle", "Sec Style", ftString},  // 12
    {"ATD_SecCurrency", "Sec Currency", ftString},  // 13
    {"ATD_CurrentQty", "Current Qty", ftFloat},  // 14
    {"ATD_CurrentValue", "Current Value", ftCurrency},  // 15
    {"ATD_CurrentValuePC", "Current Value PC", ftFloat},  // 16
    {"ATD_CurEquityPct", "Cur Equity Pct", ftFloat},  // 17
    {"ATD_TAC", "TAC", ftString},  // 18
    {"ATD_TradeQty", "Trade Qty", ftFloat},  // 19
    {"ATD_TradePrice", "Trade Price", ftFloat},  // 20
    {"ATD_PriceFactor", "Price Factor", ftFloat},  // 21
    {"ATD_TradeAmt", "Trade Amt", ftCurrency},  // 22
    {"ATD_EstCommis", "Est Commis", ftCurrency},  // 23
    {"ATD_EstFee", "Est Fee", ftCurrency},  // 24
    {"ATD_NewQty", "New Qty", ftFloat},  // 25
    {"ATD_NewValue", "New Value", ftCurrency},  // 26
    {"ATD_NewValuePC", "New Value PC", ftFloat},  // 27
    {"ATD_NewEquityPct", "New Equity Pct", ftFloat},  // 28
    {"ATD_Description", "Description", ftString},  // 29
    {"ATD_Instructions", "Instructions", ftString},  // 30
    {"ATD_CashMrgn", "Cash Mrgn", ftString},  // 31
    {"ATD_GoodTill", "Good Till", ftString},  // 32
    {"ATD_PriceType", "Price Type", ftString},  // 33
    {"ATD_BrokerDealerAcctNo", "B/D Account#", ftString},  // 34
    {"ATD_TradeDate", "Trade Date", ftDate},  // 35
    {"ATD_SettleDate", "Settle Date", ftDate},  // 36
    {"ATD_Cusip", "Cusip", ftString},  // 37
    {"ATD_ByTypeFlag", "By Type Flag", ftBoolean},  // 38
    {"ATD_ByClassFlag", "By Class Flag", ftBoolean},  // 39
    {"ATD_ByGroupFlag", "By Group Flag", ftBoolean},  // 40
    {"ATD_ByStyleFlag", "By Style Flag", ftBoolean},  // 41
    {"ATD_ByCurrencyFlag", "By Currency Flag", ftBoolean},  // 42
    {"ATD_ByTaxIDFlag", "By Tax ID Flag", ftBoolean},  // 43
    {"ATD_ByFamilyFlag", "By Family Flag", ftBoolean},  // 44
    {"ATD_ByClientGroupFlag", "By Client Group Flag", ftBoolean},  // 45
    {"ATD_ByAccountGroupFlag", "By Account Group Flag", ftBoolean},  // 46
    {"ATD_TaxQualifiedOnlyFlag", "By TaxQualif.", ftBoolean},  // 47
    {"ATD_AllocGrp", "Alloc Grp", ftString},  // 48
    {"ATD_Rtype", "Rtype", ftSmallint},  // 49
    {"ATD_SortType", "Sort Type", ftString},  // 50
    {"ATD_TradeType", "Trade Type", ftString},  // 51
    {"ATD_SwapSymbol", "Swap Symbol", ftString},  // 52
    {"ATD_TempRecord", "Temp", ftBoolean},  // 53
    {"ATD_IsFrozen", "Frozen", ftBoolean},  // 54
    {"ATD_EstRGains", "Est R Gains", ftCurrency},  // 55
    {"ATD_HoldPeriod", "Hold Period", ftInteger},  // 56
    {"ATD_AccrPerUnit", "Currency", ftCurrency},  // 57
};
// The before and after figures sit eleven apart with equal types: ATD_CurrentQty at 14 and
// ATD_NewQty at 25, through to ATD_CurEquityPct at 17 and ATD_NewEquityPct at 28. The ten flags at
// 38 to 47 look like AAL_ ids 22 to 31 moved by 16, but two are crossed. Here Class is 39 and
// Group is 40, while kAccount_Allocation has Group at 23 and Class at 24. A block copy by offset
// would exchange those two and, both being ftBoolean, raise no type error.
static_assert(std::size(kTradesGeneration) == 57);

// 105 ManagementFees
constexpr TFieldRec kManagementFees[] = {
    {"MFE_Sequence", "Sequence", ftInteger},  // 1
    {"MFE_RepId", "Rep Id", ftString},  // 2
    {"MFE_SortType", "Sort Type", ftString},  // 3
    {"MFE_AcctNum", "Account#", ftString},  // 4
    {"MFE_TaxId", "Client Id", ftString},  // 5
    {"MFE_Family", "Family", ftString},  // 6
    {"MFE_AcctGroup", "Acct Group", ftString},  // 7
    {"MFE_BillingPeriod", "Billing Period", ftString},  // 8
    {"MFE_BillingDays", "Billing Days", ftString},  // 9
    {"MFE_FeeClass", "Fee Class", ftString},  // 10
    {"MFE_FeeMethod", "Fee Method", ftString},  // 11
    {"MFE_FeeLayered", "Style", ftString},  // 12
    {"MFE_BegValue", "Start Value", ftCurrency},  // 13
    {"MFE_EndValue", "End Value", ftCurrency},  // 14
    {"MFE_FeeAvgValue", "Fee Avg Value", ftCurrency},  // 15
    {"MFE_NetDeposits", "Net Deposits", ftCurrency},  // 16
    {"MFE_DepositDays", "Deposit Days", ftCurrency},  // 17
    {"MFE_DepositAdj", "Deposit Adj", ftCurrency},  // 18
    {"MFE_Exclusions", "Exclusions", ftCurrency},  // 19
    {"MFE_SecFactor", "Security Factor", ftFloat},  // 20
    {"MFE_FeeBasis", "Fee Basis", ftCurrency},  // 21
    {"MFE_MinAmount", "Min Amount", ftCurrency},  // 22
    {"MFE_BillingRange", "Billing Range", ftCurrency},  // 23
    {"MFE_AmountInRange", "Amount In Range", ftCurrency},  // 24
    {"MFE_FeePctPerYr", "Fee%/Year", ftFloat},  // 25
    {"MFE_FeePctPerDay", "Fee Pct Per Day", ftFloat},  // 26
    {"MFE_MgmtFee", "Mgmt Fee", ftCurrency},  // 27
    {"MFE_MinFee", "Min Fee", ftCurrency},  // 28
    {"MFE_ServiceCharges", "Service Charges", ftCurrency},  // 29
    {"MFE_PrdProfit", "Prd Profit", ftCurrency},  // 30
    {"MFE_PriorIncentDate", "Prior Incent Date", ftDate},  // 31
    {"MFE_PriorCumProfit", "Prior Cum Profit", ftCurrency},  // 32
    {"MFE_CurrentCumProfit", "Current Cum Profit", ftCurrency},  // 33
    {"MFE_IncentiveBase", "Incentive Base", ftCurrency},  // 34
    {"MFE_ProfitOverBase", "Profit Over Base", ftCurrency},  // 35
    {"MFE_HighWaterProfit", "High Water Profit", ftCurrency},  // 36
    {"MFE_IncentivePct", "Incentive Pct", ftFloat},  // 37
    {"MFE_IncentiveFee", "Incentive Fee", ftCurrency},  // 38
    {"MFE_TotalFees", "Total Fees", ftCurrency},  // 39
    {"MFE_TaxRateOnFees", "Tax Rate On Fees", ftFloat},  // 40
    {"MFE_FeesPlusTax", "Fees Plus Tax", ftCurrency},  // 41
    {"MFE_AvailCash", "Avail Cash", ftCurrency},  // 42
    {"MFE_IncentPeriod", "Incent Period", ftString},  // 43
    {"MFE_DebitAccount", "Billing Account", ftString},  // 44
    {"MFE_DebitAmount", "Debit Amount", ftCurrency},  // 45
    {"MFE_FADilutionAdj", "FA Dilution Adj", ftCurrency},  // 46
    {"MFE_FAIncentRebate", "FA Incent Rebate", ftCurrency},  // 47
    {"MFE_FAnavPrice", "F Anav Price", ftFloat},  // 48
    {"MFE_FAQuantity", "Share Quantity", ftFloat},  // 49
    {"MFE_TempRecord", "Temp", ftBoolean},  // 50
    {"MFE_IsFrozen", "Frozen", ftBoolean},  // 51
};
// Settings that are numbers in kAccount_FeeRate are text in this table: MFE_FeeMethod is ftString
// where AFR_FeeMethod is ftSmallint, and MFE_FeeLayered is ftString, captioned "Style", where
// AFR_FeeLayering is ftSmallint. Code filling these rows must turn the code into wording first.
// MFE_IncentiveBase is ftCurrency against the ftFloat of AFR_IncentiveBase. The rate columns, such
// as MFE_FeePctPerYr and MFE_IncentivePct, are ftFloat, while the fees and balances they apply to
// are ftCurrency.
static_assert(std::size(kManagementFees) == 51);

}  // namespace

// Turns a record type number into a view of its rows. The arrays are constants with static storage
// in an unnamed namespace, so the span copies nothing, stays valid for the whole run and is the
// way other source files reach them. A field id n is element n - 1: type 3 with id 11 gives
// CatalogueFields(3)[10], which is ADT_Value. Check that n is at least 1 and at most size() first,
// since indexing a span is not range-checked. A wider argument is cut to eight bits, so 257 would
// arrive as 1.
std::span<const TFieldRec> CatalogueFields(std::uint8_t recType) {
    // The numbers have gaps, so a switch is used where an array indexed by type would need filler
    // entries. They are the numbers written above each array, and that is the only link: a label
    // returning the wrong array still compiles, as every array converts to the same span type. A
    // repeated label, on the other hand, is a compile error. A new table needs its array, its
    // assertion and a label here; without the label the array exists but cannot be reached and its
    // type is answered as unknown.
    switch (recType) {
        // The array converts to a span by itself, and the length comes from the array bound, 65
        // for this one. Appending a column therefore needs no edit here: callers see the longer
        // span after a rebuild, and loops that run to size() pick the new column up.
        case 1: return kClient_Details;
        case 2: return kClient_Benef;
        // The longest table, with 123 columns. Field ids kept in a signed 8-bit variable have room
        // up to 127, so four more columns would still fit and the fifth, id 128, would not. An
        // unsigned byte, the type used for recType, reaches 255.
        case 3: return kAccount_Details;
        // A field id means nothing without its record type. Id 13 is ATB_Quantity in this table
        // and PTR_PriceFactor in type 12, and both are ftFloat, so mixing the two up gives a
        // plausible number and no type error. Pass the pair of numbers around together.
        case 4: return kAccount_TranBlotter;
        case 5: return kAccount_Reconcile;
        case 6: return kAccount_Allocation;
        case 7: return kAccount_FeeRate;
        // The client account number is id 2 in this table and also in types 9, 12, 13, 14, 15, 100
        // and 102. It is id 1 in type 3, id 4 in type 4, id 12 in type 5 and id 6 in type 103. A
        // generic filter by account should find the column by its ending in ClientAccountNumber
        // and not assume position 2.
        case 8: return kAccount_Notes;
        case 9: return kAccount_SubAccounts;
        // Types 7, 10 and 11 all begin with Sequence and the rep id, but the next two columns are
        // not in the same order. Here the date is id 3 and the class id 4; in types 7 and 11 the
        // class is id 3 and the date id 4. A shared lookup by class and effective date must choose
        // the ids by type, or it would compare a date with a string.
        case 10: return kAccount_InterestRates;
        case 11: return kAccount_TaxRates;
        case 12: return kPortfolio_Transactions;
        case 13: return kPortfolio_Valuations;
        case 14: return kPortfolio_Positions;
        case 15: return kPortfolio_LocalSecurityList;
        // The fund tables are types 16, 17, 18, 29 and 30, so a range test of 16 to 18 misses two
        // of them. All five have the column ending in PortfolioId, captioned "Fund Id", at id 2
        // and a date at id 3; in type 18 that date is named PFC_EffectiveDate instead of ending in
        // plain Date.
        case 16: return kPortfolio_FundAccounts;
        case 17: return kPortfolio_FundAccountingTransactions;
        case 18: return kPortfolio_FundClasses;
        // Types 19, 20 and 26 carry the symbol as id 1 and have no sequence number. Being in the
        // range 19 to 26 is not enough to assume a symbol column, though: type 21 has none and
        // starts with Sequence and SLT_TypeGrpEtc.
        case 19: return kSecList_FixedData;
        case 20: return kSecList_ComputedData;
        case 21: return kSecList_Types;
        // Types 22 to 25 open alike, with Sequence, Symbol and Date as ids 1 to 3 and the same
        // three types, ftInteger, ftString and ftDate. Code that reads no further than those can
        // serve all four; from id 4 on each goes its own way, a note here, a time in type 23, a
        // code in type 24 and a period size in type 25.
        case 22: return kSecList_NotesHistory;
        case 23: return kSecList_PriceHistory;
        case 24: return kSecList_DividendHistory;
        case 25: return kSecList_FinancialsHistory;
        case 26: return kSecList_MutualFunds;
        // Types 27 and 28 agree by name on ids 1 to 6 and again on 10 to 21, from AcquisDate to
        // CBFullyKnown. Between these runs id 7 is CRG_CloseDate in this table and
        // COL_OpenQuantity in the other, a date against a float. After 21 the same names move:
        // OrigFaceVal is id 26 here and id 24 there. Shared code for both should resolve ids
        // through the names.
        case 27: return kCustodian_RealizedGains;
        case 28: return kCustodian_OpenLots;
        case 29: return kPortfolio_FundAcctgLedger;
        case 30: return kPortfolio_FundAcctgShares;
        // The numbering leaps from 30 to 53, so a loop that stops at the first empty result would
        // end at 31 and never reach this table or the ones from 100 up. To visit all tables, try
        // the whole range up to 105 and skip the empty answers.
        case 53: return kGeneral_ReportScheduling;
        // From here on the array names have no group word in front, such as Account_ or
        // Portfolio_, so a type's group cannot be derived by cutting the name at the underscore.
        // The column prefixes do not follow the numbers either: this table uses PTL_, while types
        // 101 to 103 use ABV_, ABP_ and ATD_.
        case 100: return kTaxLots;
        // Rows of this type have a date at id 2 and no account number or rep id anywhere, so
        // filters by account or by rep cannot be applied to them. The nearest thing is
        // ABV_NumAccts at id 4, an ftInteger. Type 102, in contrast, does have an account number
        // at id 2.
        case 101: return kBatchValuations;
        case 102: return kBatchPositions;
        // This table has both a rep id and an account number, at ids 2 and 6, and three date
        // columns: ATD_Date at 3, ATD_TradeDate at 35 and ATD_SettleDate at 36. Code that takes
        // the first ftDate column as the record date gets id 3, which has to be told apart from
        // the trade date.
        case 103: return kTradesGeneration;
        // The highest number in use; 104 before it has no table and goes to the default branch.
        // The parameter type leaves room up to 255, so a new record type can take an unused number
        // without a change to the signature.
        case 105: return kManagementFees;
        // Unknown numbers get an empty span: size() is 0, a range-based for loop does nothing, and
        // no exception is thrown. This covers 0, 31 to 52, 54 to 99, 104 and 106 to 255. As each
        // table has at least one row, empty() reliably separates an unknown type from a known one.
        // Test it before taking front() or an index, because there is no element behind an empty
        // span and such an access is undefined.
        default: return {};
    }
}

}  // namespace qv
