// The dated schema steps as data: one row per column to add, re-declare or rename, per table check,
// index set and key change, in the order each step runs them; and the step methods over them.
#include <algorithm>
#include <span>

#include "batch/ServFix.h"
#include "batch/ServFix_steps.h"
#include "foundation/QVUtils.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Exception.h"
#include "schema/fs_Types.h"

namespace qv {
namespace servfix_detail {

// A column's type text is its type as the step writes it ("VARCHAR(20)", "datetime", "tinyint"), then
// optionally " NOT NULL", " default <n>", or "| null" for the null setting " null".
constexpr FixRow kFixRows[] = {
    // ---- group A
    {"DoVer2008_0118QuorvelDBFixup", FixOp::Add, "Portfolio_FundAccounts", "PFA_ValueDate", "datetime"},
    {"DoVer2008_0118QuorvelDBFixup", FixOp::Add, "Portfolio_FundAccounts", "PFA_CurShares", "float"},
    {"DoVer2008_0118QuorvelDBFixup", FixOp::Add, "Portfolio_FundAccounts", "PFA_PctOfFund", "float"},
    {"DoVer2008_0118QuorvelDBFixup", FixOp::Add, "Portfolio_FundAccounts", "PFA_OpenDate", "datetime"},
    {"DoVer2008_0118QuorvelDBFixup", FixOp::Add, "Portfolio_FundAccounts", "PFA_CloseDate", "datetime"},
    {"DoVer2008_0118QuorvelDBFixup", FixOp::Add, "Portfolio_FundAccountingTransactions", "PFT_LinkToPTR", "integer"},
    {"DoVer2008_0118QuorvelDBFixup", FixOp::Add, "Portfolio_LocalSecurityList", "PLS_FedTaxFactor", "float"},
    {"DoVer2008_0118QuorvelDBFixup", FixOp::Add, "Portfolio_Transactions", "PTR_TradeCounterParty", "VARCHAR(4)"},
    {"DoVer2008_0118QuorvelDBFixup", FixOp::Add, "Portfolio_Valuations", "PVL_CalcRelVerDate", "datetime"},
    {"DoVer2008_0118QuorvelDBFixup", FixOp::Add, "Portfolio_Valuations", "PVL_ProgCtrlBits", "integer"},
    {"DoVer2008_0118QuorvelDBFixup", FixOp::Add, "Account_Details", "ADT_UserDefined1", "VARCHAR(20)"},
    {"DoVer2008_0118QuorvelDBFixup", FixOp::Add, "Account_Details", "ADT_UserDefined2", "VARCHAR(20)"},
    {"DoVer2008_0118QuorvelDBFixup", FixOp::Add, "Account_Details", "ADT_UserDefined3", "VARCHAR(20)"},
    {"DoVer2008_0118QuorvelDBFixup", FixOp::Add, "Account_Details", "ADT_UserDefined4", "VARCHAR(20)"},
    {"DoVer2008_0118QuorvelDBFixup", FixOp::Add, "Account_Details", "ADT_UserDefined5", "VARCHAR(20)"},
    {"DoVer2008_0118QuorvelDBFixup", FixOp::Add, "Client_Details", "CDT_UserDef1", "VARCHAR(20)"},
    {"DoVer2008_0118QuorvelDBFixup", FixOp::Add, "Client_Details", "CDT_UserDef2", "VARCHAR(20)"},
    {"DoVer2008_0118QuorvelDBFixup", FixOp::Add, "Client_Details", "CDT_UserDef3", "VARCHAR(20)"},
    {"DoVer2008_0118QuorvelDBFixup", FixOp::Add, "Account_FeeRate", "AFR_AssetType", "VARCHAR(4)"},
    {"DoVer2008_0118QuorvelDBFixup", FixOp::Add, "Account_FeeRate", "AFR_BillGrossValue", "bit"},
    {"DoVer2008_0118QuorvelDBFixup", FixOp::Add, "Account_FeeRate", "AFR_IncentFeeMethod", "smallint"},
    {"DoVer2008_0118QuorvelDBFixup", FixOp::Add, "Account_Reconcile", "ARC_AccountShortName", "VARCHAR(20)"},
    {"DoVer2008_0118QuorvelDBFixup", FixOp::Add, "Account_TranBlotter", "ATB_ExtendedDescription", "VARCHAR(90)"},
    {"DoVer2008_0118QuorvelDBFixup", FixOp::Add, "Account_TranBlotter", "ATB_PoolFactor", "float"},
    {"DoVer2008_0118QuorvelDBFixup", FixOp::Add, "Account_TranBlotter", "ATB_TradeCounterParty", "VARCHAR(4)"},
    {"DoVer2008_0118QuorvelDBFixup", FixOp::Add, "General_ReportScheduling", "RSR_StartDateType", "tinyint NOT NULL"},
    {"DoVer2008_0118QuorvelDBFixup", FixOp::Add, "General_ReportScheduling", "RSR_EndDateType", "tinyint NOT NULL"},
    {"DoVer2008_0118QuorvelDBFixup", FixOp::Add, "General_ReportScheduling", "RSR_GoBackQuantity", "tinyint"},
    {"DoVer2008_0118QuorvelDBFixup", FixOp::Add, "General_ReportScheduling", "RSR_GoBackUnits", "tinyint"},
    {"DoVer2008_0306QuorvelDBFixup", FixOp::Add, "General_ReportScheduling", "RSR_OverrideMergeCriteria", "tinyint"},
    {"DoVer2008_0306QuorvelDBFixup", FixOp::ForeignKeys, "General_SchedReportAccts", "", ""},
    {"DoVer2008_0611QuorvelDBFixup", FixOp::Alter, "General_ReportScheduling", "RSR_RepSetFolderName", "VARCHAR(50)"},
    {"DoVer2008_1110QuorvelDBFixup", FixOp::Add, "General_ReportScheduling", "RSR_SavedFNamePSType", "tinyint"},
    {"DoVer2008_1110QuorvelDBFixup", FixOp::Add, "General_ReportScheduling", "RSR_PreOrSufFixFldNameOrString", "VARCHAR(50)"},
    {"DoVer2009_0116QuorvelDBFixup", FixOp::Add, "General_ReportScheduling", "RSR_RegOrFPSortOrderStr", "VARCHAR(255)"},
    {"DoVer2009_0129QuorvelDBFixup", FixOp::Add, "General_ReportScheduling", "RSR_DontConsolidateRepOP", "bit default 0"},
    {"DoVer2009_0609QuorvelDBFixup", FixOp::Add, "General_ReportScheduling", "RSR_RecentRunStatusIdx", "tinyint"},
    {"DoVer2009_1218QuorvelDBFixup", FixOp::Add, "SecList_FixedData", "SLF_LongSymbol", "VARCHAR(40)"},
    {"DoVer2009_1227QuorvelDBFixup", FixOp::Add, "General_ReportScheduling", "RSR_SkipLastRunAccts", "bit default 0"},
    {"DoVer2009_1227QuorvelDBFixup", FixOp::Add, "General_ReportScheduling", "RSR_LastRunDateTime", "datetime"},
    {"DoVer2009_1227QuorvelDBFixup", FixOp::Add, "General_SchedReportAccts", "SRA_LastRunDateTime", "datetime"},
    {"DoVer2010_0507QuorvelDBFixup", FixOp::Add, "General_ReportScheduling", "RSR_RepRunSessionID", "VARCHAR(50)"},
    {"DoVer2010_0608QuorvelDBFixup", FixOp::Add, "General_ReportScheduling", "RSR_ClearPreviousArchFiles", "bit default 1"},
    {"DoVer2010_0608QuorvelDBFixup", FixOp::Add, "General_SchedReportAccts", "SRA_PrintRepStatus", "tinyint"},
    {"DoVer2010_0608QuorvelDBFixup", FixOp::Add, "General_SchedReportAccts", "SRA_SaveRepStatus", "tinyint"},
    {"DoVer2010_0608QuorvelDBFixup", FixOp::Add, "General_SchedReportAccts", "SRA_EmailFaxRepStatus", "tinyint"},

    // ---- group B
    {"DoVer2011_0202QuorvelDBFixup", FixOp::Add, "General_ReportScheduling", "RSR_FilePathFldNameOrString", "VARCHAR(50)"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::NewTables, "", "Ver2011_0215", ""},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Account_Details", "ADT_CustodianId", "VARCHAR(10)"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Account_Details", "ADT_OptionCashAcctg", "bit"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Account_Details", "ADT_ROIEndDate", "datetime"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Account_Details", "ADT_BaseCurTaxWH", "bit"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Account_Details", "ADT_PerturbedDate", "datetime"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Account_Details", "ADT_GrossValue", "money"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Account_Details", "ADT_IntraDayActive", "bit"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Account_FeeRate", "AFR_SecGroup", "VARCHAR(8)"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Account_FeeRate", "AFR_SecClass", "VARCHAR(8)"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Account_FeeRate", "AFR_SecRegion", "VARCHAR(7)"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Account_FeeRate", "AFR_Currency", "VARCHAR(4)"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Account_FeeRate", "AFR_AccruedFees", "bit"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Account_FeeRate", "AFR_NonProRatedEndValue", "bit"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Account_FeeRate", "AFR_BillDate", "bit"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Account_Notes", "ANT_CreatorName", "VARCHAR(20)"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Account_Reconcile", "ARC_Cusip", "VARCHAR(15)"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Account_Reconcile", "ARC_LongSymbol", "VARCHAR(30)"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Account_Reconcile", "ARC_ReconLongShort", "VARCHAR(2)"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Account_Reconcile", "ARC_ReconCostDate", "datetime"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Account_Reconcile", "ARC_ReconCost", "money"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Account_Reconcile", "ARC_ReconLotMethod", "VARCHAR(6)"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Account_Reconcile", "ARC_ReconWashed", "VARCHAR(1)"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Account_Reconcile", "ARC_TaxDeferred", "VARCHAR(1)"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Account_Reconcile", "ARC_PFCostDate", "datetime"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Account_Reconcile", "ARC_PFCostBasis", "money"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Account_Reconcile", "ARC_PFLot", "integer"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Account_Reconcile", "ARC_CostDiff", "money"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Account_Reconcile", "ARC_PoolFactor", "float"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Account_TranBlotter", "ATB_IsShort", "bit"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Account_TranBlotter", "ATB_IsinDLVRCVPair", "bit"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Account_TranBlotter", "ATB_TransCurrency", "VARCHAR(4)"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Account_TranBlotter", "ATB_ImportSource", "VARCHAR(8)"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Client_Details", "CDT_UserDef4", "VARCHAR(20)"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Client_Details", "CDT_UserDef5", "VARCHAR(30)"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Client_Details", "CDT_UserDef6", "VARCHAR(30)"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Client_Details", "CDT_UserDef7", "VARCHAR(30)"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Client_Details", "CDT_UserDef8", "VARCHAR(30)"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Client_Details", "CDT_UserDef9", "VARCHAR(30)"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Portfolio_FundAccounts", "PFA_NextRedemptDate", "datetime"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Portfolio_FundAccounts", "PFA_NextMaxRedemptAmt", "datetime"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Portfolio_FundClasses", "PFC_MaxSidePocketPct", "float"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Portfolio_FundClasses", "PFC_GateDates", "datetime"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Portfolio_FundClasses", "PFC_GatePercent", "bit"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Portfolio_FundClasses", "PFC_LockupMonths", "smallint"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Portfolio_Positions", "PPO_Poolfactor", "float"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Portfolio_Transactions", "PTR_MiscStatus", "integer"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Portfolio_Transactions", "PTR_TransCurrency", "VARCHAR(4)"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Portfolio_Transactions", "PTR_LocalCashBal", "money"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Portfolio_Transactions", "PTR_ImportSource", "VARCHAR(8)"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Portfolio_Valuations", "PVL_AccruedDividends", "money"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Portfolio_Valuations", "PVL_ValueWoAccrual", "money"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "Portfolio_Valuations", "PVL_EstIncentiveFee", "integer"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "SecList_DividendHistory", "SDH_Scheduled", "bit"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "SecList_FixedData", "SLF_ISIN", "VARCHAR(16)"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "SecList_FixedData", "SLF_SEDOL", "VARCHAR(12)"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "SecList_FixedData", "SLF_Parent_ISIN", "VARCHAR(16)"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "SecList_FixedData", "SLF_Parent_SEDOL", "VARCHAR(12)"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "SecList_FixedData", "SLF_Parent_Cusip", "VARCHAR(12)"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "SecList_FixedData", "SLF_FirstPmtDate", "datetime"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "SecList_FixedData", "SLF_AccrualTiming", "smallint"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "SecList_FixedData", "SLF_PriceInclPoolfactor", "bit"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "SecList_FixedData", "SLF_CapGainTaxFactor", "float"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "SecList_FixedData", "SLF_PrivateFundStatus", "smallint"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "SecList_Types", "SLT_RptOrder", "integer"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "SecList_Types", "SLT_RptHide", "bit"},
    {"DoVer2011_0215QuorvelDBFixup", FixOp::Add, "SecList_Types", "SLT_RptROI", "smallint"},
    {"DoVer2011_0628QuorvelDBFixup", FixOp::Alter, "Portfolio_Valuations", "PVL_EstIncentiveFee", "integer"},
    {"DoVer2012_0502QuorvelDBFixup", FixOp::Add, "General_SchedReportAccts", "SRA_SubAccountNum", "VARCHAR(20)"},
    {"DoVer2013_1019QuorvelDBFixup", FixOp::Alter, "General_ReportScheduling", "RSR_FilePathFldNameOrString", "VARCHAR(150)"},
    {"DoVer2013_1019QuorvelDBFixup", FixOp::Add, "General_ReportScheduling", "RSR_EmailOutputType", "tinyint"},
    {"DoVer2014_0430QuorvelDBFixup", FixOp::NewTables, "", "Ver2014_0430", ""},
    {"DoVer2014_0430QuorvelDBFixup", FixOp::Alter, "Portfolio_FundAcctgLedger", "PFL_Category", "VARCHAR(20)"},
    {"DoVer2014_0430QuorvelDBFixup", FixOp::Alter, "Portfolio_FundAcctgLedger", "PFL_NoSignCalc", "bit"},
    {"DoVer2015_1231QuorvelDBFixup", FixOp::Alter, "Client_Details", "CDT_Family", "VARCHAR(40)"},
    {"DoVer2015_1231QuorvelDBFixup", FixOp::Alter, "Client_Details", "CDT_UserDef1", "VARCHAR(50)"},
    {"DoVer2015_1231QuorvelDBFixup", FixOp::Alter, "Client_Details", "CDT_UserDef2", "VARCHAR(50)"},
    {"DoVer2015_1231QuorvelDBFixup", FixOp::Alter, "Client_Details", "CDT_UserDef3", "VARCHAR(50)"},
    {"DoVer2015_1231QuorvelDBFixup", FixOp::Alter, "Client_Details", "CDT_UserDef4", "VARCHAR(50)"},
    {"DoVer2015_1231QuorvelDBFixup", FixOp::Alter, "Client_Details", "CDT_UserDef5", "VARCHAR(50)"},
    {"DoVer2015_1231QuorvelDBFixup", FixOp::Alter, "Client_Details", "CDT_UserDef6", "VARCHAR(50)"},
    {"DoVer2015_1231QuorvelDBFixup", FixOp::Alter, "Client_Details", "CDT_UserDef7", "VARCHAR(50)"},
    {"DoVer2015_1231QuorvelDBFixup", FixOp::Alter, "Client_Details", "CDT_UserDef8", "VARCHAR(50)"},
    {"DoVer2015_1231QuorvelDBFixup", FixOp::Alter, "Client_Details", "CDT_UserDef9", "VARCHAR(50)"},
    {"DoVer2015_1231QuorvelDBFixup", FixOp::Alter, "Account_Details", "ADT_UserDefined1", "VARCHAR(50)"},
    {"DoVer2015_1231QuorvelDBFixup", FixOp::Alter, "Account_Details", "ADT_UserDefined2", "VARCHAR(50)"},
    {"DoVer2015_1231QuorvelDBFixup", FixOp::Alter, "Account_Details", "ADT_UserDefined3", "VARCHAR(50)"},
    {"DoVer2015_1231QuorvelDBFixup", FixOp::Alter, "Account_Details", "ADT_UserDefined4", "VARCHAR(50)"},
    {"DoVer2015_1231QuorvelDBFixup", FixOp::Alter, "Account_Details", "ADT_UserDefined5", "VARCHAR(50)"},

    // ---- group C
    {"DoVer2016_0425QuorvelDBFixup", FixOp::Alter, "General_ReportScheduling", "RSR_MailBodyCoverText", "VARCHAR(6000)"},
    {"DoVer2016_0524QuorvelDBFixup", FixOp::Add, "General_ReportScheduling", "RSR_PdfInsertEnabled", "bit"},
    {"DoVer2016_0524QuorvelDBFixup", FixOp::Add, "General_ReportScheduling", "RSR_PdfInsertPosition", "tinyint"},
    {"DoVer2016_0524QuorvelDBFixup", FixOp::Add, "General_ReportScheduling", "RSR_PdfInsertPathFname", "VARCHAR(120)"},
    {"DoVer2016_0615QuorvelDBFixup", FixOp::Indexes, "", "", ""},
    {"DoVer2016_0816QuorvelDBFixup", FixOp::Add, "Account_FeeRate", "AFR_AdvisorName", "VARCHAR(40)"},
    {"DoVer2016_0816QuorvelDBFixup", FixOp::Add, "Account_FeeRate", "AFR_AdvisorPctOfFee", "float"},
    {"DoVer2016_0907QuorvelDBFixup", FixOp::Add, "Client_Details", "CDT_RepFeePct", "float"},
    {"DoVer2016_1213QuorvelDBFixup", FixOp::Alter, "Account_TranBlotter", "ATB_Description", "VARCHAR(320)"},
    {"DoVer2016_1213QuorvelDBFixup", FixOp::Add, "SecList_PriceHistory", "SPH_Close8", "float"},
    {"DoVer2016_1213QuorvelDBFixup", FixOp::NewTables, "", "Ver2016_1213", ""},

    // ---- later steps
    {"DoVer2017_0209QuorvelDBFixup", FixOp::Add, "Account_Details", "ADT_UseFeeGrpOverride", "bit"},
    {"DoVer2017_0209QuorvelDBFixup", FixOp::Add, "Account_Details", "ADT_AccountFeeGrp", "smallint"},
    {"DoVer2017_0209QuorvelDBFixup", FixOp::Add, "Account_Details", "ADT_FeeAssetMethod", "smallint"},
    {"DoVer2017_0209QuorvelDBFixup", FixOp::Alter, "Portfolio_Transactions", "PTR_Description", "VARCHAR(320)"},
    {"DoVer2017_0209QuorvelDBFixup", FixOp::Alter, "SecList_FixedData", "SLF_Description", "VARCHAR(140)"},
    {"DoVer2017_1106QuorvelDBFixup", FixOp::Alter, "Portfolio_FundAccountingTransactions", "PFT_Description", "VARCHAR(160)"},
    {"DoVer2017_1106QuorvelDBFixup", FixOp::Alter, "Portfolio_FundAccounts", "PFA_AcctName", "VARCHAR(120)"},
    {"DoVer2018_0329QuorvelDBFixup", FixOp::Alter, "Account_Details", "ADT_InvestmentStyle", "VARCHAR(20)"},
    {"DoVer2018_0329QuorvelDBFixup", FixOp::Alter, "Account_Allocation", "AAL_InvestmentStyle", "VARCHAR(20)"},
    {"DoVer2018_0329QuorvelDBFixup", FixOp::Alter, "Client_Details", "CDT_LastName", "VARCHAR(20)"},
    {"DoVer2018_0714QuorvelDBFixup", FixOp::Add, "Account_Details", "ADT_IntraDayDate", "datetime"},
    {"DoVer2018_0714QuorvelDBFixup", FixOp::Add, "Account_Details", "ADT_IntraDayValue", "money"},
    {"DoVer2018_0714QuorvelDBFixup", FixOp::Add, "Account_Details", "ADT_IntraDayGain", "money"},
    {"DoVer2018_0810QuorvelDBFixup", FixOp::Rename, "Portfolio_Valuations", "PVL_BefComPrdROI", "PVL_IntraDayGain"},
    {"DoVer2018_0810QuorvelDBFixup", FixOp::Rename, "Portfolio_Positions", "PPO_BefFeePrdROI", "PPO_PriorPrice"},
    {"DoVer2018_1022QuorvelDBFixup", FixOp::Rename, "Account_Details", "ADT_SuppressPricing", "ADT_IntraDayActive"},
    {"DoVer2018_1022QuorvelDBFixup", FixOp::Alter, "Account_Notes", "ANT_Symbol", "VARCHAR(20)"},
    {"DoVer2019_0722TNetDBFixup", FixOp::Add, "Account_Details", "ADT_EstIncPerYr", "money"},
    {"DoVer2020_1109QuorvelDBFixup", FixOp::Add, "Client_Details", "CDT_CliSkypeID", "VARCHAR(40)"},
    {"DoVer2020_1109QuorvelDBFixup", FixOp::Add, "Client_Details", "CDT_CliAltSvcID", "VARCHAR(40)"},
    {"DoVer2020_1109QuorvelDBFixup", FixOp::Add, "Client_Details", "CDT_CliAltMsgSvc", "smallint"},
    {"DoVer2020_1109QuorvelDBFixup", FixOp::Rename, "Client_Details", "CDT_WorkFax", "CDT_OneDriveID"},
    {"DoVer2020_1109QuorvelDBFixup", FixOp::Rename, "Client_Details", "CDT_OtherFax", "CDT_AltCloudID"},
    {"DoVer2020_1109QuorvelDBFixup", FixOp::Rename, "Client_Details", "CDT_SendRptToWorkFax", "CDT_SendToOneDrv"},
    {"DoVer2020_1109QuorvelDBFixup", FixOp::Rename, "Client_Details", "CDT_SendRptToOtherFax", "CDT_SendToAltCloud"},
    {"DoVer2020_1126QuorvelDBFixup", FixOp::Alter, "General_ReportScheduling", "RSR_ReportOrGroupFileName", "VARCHAR(120)| null"},
    {"DoVer2020_1126QuorvelDBFixup", FixOp::Alter, "General_ReportScheduling", "RSR_IsReportAGroup", "bit NOT NULL"},
    {"DoVer2020_1126QuorvelDBFixup", FixOp::Alter, "General_ReportScheduling", "RSR_Frequency", "tinyint NOT NULL"},
    {"DoVer2021_0125QuorvelDBFixup", FixOp::Rename, "General_ReportScheduling", "RSR_AdditionalEMailIDFaxNo1", "RSR_AddlToEmailAddrs"},
    {"DoVer2021_0125QuorvelDBFixup", FixOp::Rename, "General_ReportScheduling", "RSR_AdditionalEMailIDFaxNo2", "RSR_CCEmailAddr"},
    {"DoVer2021_0125QuorvelDBFixup", FixOp::Rename, "General_ReportScheduling", "RSR_AdditionalEMailIDFaxNo3", "RSR_RptDescriptor"},
    {"DoVer2022_0715QuorvelDBFixup", FixOp::PrimaryKey, "Portfolio_FundAccounts", "PFA_FAccountNum", ""},
};

// The span views the constexpr table itself, with no copy made, so it stays valid for the life of
// the program and the rows can't be changed through it. Rows come in table order, across all
// steps, which lets a caller look at the whole history at once instead of one step at a time.
std::span<const FixRow> FixRows() { return kFixRows; }

// Picks out one step's rows by a linear scan that compares whole names, so the match is exact and
// case-sensitive. For "DoVer2008_0306QuorvelDBFixup" it gives two pointers, the Add of
// RSR_OverrideMergeCriteria and then the ForeignKeys row. A name that no row carries, such as
// "DoVer2021_0430QuorvelDBFixup", gives an empty vector and no error, so a misspelt step name
// looks like a step with nothing to do.
std::vector<const FixRow*> StepRows(std::string_view step) {
    // Pointers are enough here because the rows have static storage. They outlive the vector, and
    // a caller may keep one after the vector is gone, but must not delete it.
    std::vector<const FixRow*> rows;
    // The reference matters: looping by value would store the address of a loop variable that dies
    // with each pass. The scan also fixes the order of the result, so moving two rows of the same
    // step in the table changes the order in which the step sees them, while rows of other steps
    // lying between them make no difference.
    for (const FixRow& r : kFixRows)
        if (r.Step == step) rows.push_back(&r);
    return rows;
}

}  // namespace servfix_detail

using servfix_detail::FixOp;
using servfix_detail::StepRows;

// ---- group A
std::uint8_t TBatchDBFixups::DoVer2008_0118QuorvelDBFixup(bool Force) { return RunStep("DoVer2008_0118QuorvelDBFixup", Force); }
// The literal passed on is the key into the step table, so it has to equal the Step text of the
// rows letter for letter. Renaming a step means changing the method, this literal and its rows
// together. Here the new column on General_ReportScheduling is listed ahead of the foreign key
// work on General_SchedReportAccts.
std::uint8_t TBatchDBFixups::DoVer2008_0306QuorvelDBFixup(bool Force) { return RunStep("DoVer2008_0306QuorvelDBFixup", Force); }
// An Alter row and no Add: RSR_RepSetFolderName is re-declared as VARCHAR(50), so the column has
// to be there before this step is reached.
std::uint8_t TBatchDBFixups::DoVer2008_0611QuorvelDBFixup(bool Force) { return RunStep("DoVer2008_0611QuorvelDBFixup", Force); }
// Two Add rows on General_ReportScheduling under one name, so both columns share a single
// new-or-not decision and a single result.
std::uint8_t TBatchDBFixups::DoVer2008_1110QuorvelDBFixup(bool Force) { return RunStep("DoVer2008_1110QuorvelDBFixup", Force); }
// A one-row step that adds RSR_RegOrFPSortOrderStr with room for 255 characters.
std::uint8_t TBatchDBFixups::DoVer2009_0116QuorvelDBFixup(bool Force) { return RunStep("DoVer2009_0116QuorvelDBFixup", Force); }
// The row's type text is "bit default 0", which shows how a default travels in the same field as
// the type and not in a field of its own.
std::uint8_t TBatchDBFixups::DoVer2009_0129QuorvelDBFixup(bool Force) { return RunStep("DoVer2009_0129QuorvelDBFixup", Force); }
// Adds one plain tinyint, RSR_RecentRunStatusIdx, with neither a default nor a null setting in its
// type text.
std::uint8_t TBatchDBFixups::DoVer2009_0609QuorvelDBFixup(bool Force) { return RunStep("DoVer2009_0609QuorvelDBFixup", Force); }
// Works on SecList_FixedData, while the steps just before and after it work on the report
// scheduling tables. The security table gets further columns from DoVer2011_0215QuorvelDBFixup.
std::uint8_t TBatchDBFixups::DoVer2009_1218QuorvelDBFixup(bool Force) { return RunStep("DoVer2009_1218QuorvelDBFixup", Force); }
// Touches two tables: the schedule and its account list both gain a LastRunDateTime column. They
// sit under one step name, so they should be kept together if the rows are ever regrouped.
std::uint8_t TBatchDBFixups::DoVer2009_1227QuorvelDBFixup(bool Force) { return RunStep("DoVer2009_1227QuorvelDBFixup", Force); }
// Adds RSR_RepRunSessionID as a VARCHAR(50) and changes nothing else.
std::uint8_t TBatchDBFixups::DoVer2010_0507QuorvelDBFixup(bool Force) { return RunStep("DoVer2010_0507QuorvelDBFixup", Force); }
// RSR_ClearPreviousArchFiles is declared with default 1, unlike the earlier bit columns of the
// schedule table, which use default 0. The three print, save and e-mail status columns that follow
// go to General_SchedReportAccts.
std::uint8_t TBatchDBFixups::DoVer2010_0608QuorvelDBFixup(bool Force) { return RunStep("DoVer2010_0608QuorvelDBFixup", Force); }

// ---- group B
std::uint8_t TBatchDBFixups::DoVer2011_0202QuorvelDBFixup(bool Force) { return RunStep("DoVer2011_0202QuorvelDBFixup", Force); }
// The largest step. Its NewTables row is listed before the Add rows and has an empty table name,
// with the set to create named by "Ver2011_0215" in the column field. Keep that row first, since
// the rows run in table order and a column can't be added to a table that doesn't exist yet.
std::uint8_t TBatchDBFixups::DoVer2011_0215QuorvelDBFixup(bool Force) { return RunStep("DoVer2011_0215QuorvelDBFixup", Force); }
// Re-declares PVL_EstIncentiveFee as integer, the same type text that DoVer2011_0215QuorvelDBFixup
// uses to add it. It relies on the column being present, so it belongs after that step.
std::uint8_t TBatchDBFixups::DoVer2011_0628QuorvelDBFixup(bool Force) { return RunStep("DoVer2011_0628QuorvelDBFixup", Force); }
// Adds SRA_SubAccountNum, a VARCHAR(20), to the account list of the scheduled reports.
std::uint8_t TBatchDBFixups::DoVer2012_0502QuorvelDBFixup(bool Force) { return RunStep("DoVer2012_0502QuorvelDBFixup", Force); }
// Widens RSR_FilePathFldNameOrString from the VARCHAR(50) that DoVer2011_0202QuorvelDBFixup gave
// it to VARCHAR(150), and so depends on that step having run. The same pass adds
// RSR_EmailOutputType.
std::uint8_t TBatchDBFixups::DoVer2013_1019QuorvelDBFixup(bool Force) { return RunStep("DoVer2013_1019QuorvelDBFixup", Force); }
// Lists its NewTables row, "Ver2014_0430", ahead of the two Alter rows for
// Portfolio_FundAcctgLedger, so the new tables are dealt with before any column is re-declared.
std::uint8_t TBatchDBFixups::DoVer2014_0430QuorvelDBFixup(bool Force) { return RunStep("DoVer2014_0430QuorvelDBFixup", Force); }
// Brings the user-defined columns to one width. CDT_UserDef1 to 4 start at VARCHAR(20),
// CDT_UserDef5 to 9 at VARCHAR(30) and ADT_UserDefined1 to 5 at VARCHAR(20), and all of them end
// at VARCHAR(50). The columns come from DoVer2008_0118QuorvelDBFixup and
// DoVer2011_0215QuorvelDBFixup, so both must come first.
std::uint8_t TBatchDBFixups::DoVer2015_1231QuorvelDBFixup(bool Force) { return RunStep("DoVer2015_1231QuorvelDBFixup", Force); }

// ---- group C
std::uint8_t TBatchDBFixups::DoVer2016_0425QuorvelDBFixup(bool Force) { return RunStep("DoVer2016_0425QuorvelDBFixup", Force); }
// Adds the three PDF insert columns together: the enabled bit, the position and a path of up to
// 120 characters.
std::uint8_t TBatchDBFixups::DoVer2016_0524QuorvelDBFixup(bool Force) { return RunStep("DoVer2016_0524QuorvelDBFixup", Force); }
// Its single row has the Indexes operation with table, column and type all empty, so the table
// here says when the indexes are built but not which ones. Changing the index set means changing
// the code that carries out that operation.
std::uint8_t TBatchDBFixups::DoVer2016_0615QuorvelDBFixup(bool Force) { return RunStep("DoVer2016_0615QuorvelDBFixup", Force); }
// Adds the advisor's name and percentage of the fee to Account_FeeRate as a pair, text and float.
std::uint8_t TBatchDBFixups::DoVer2016_0816QuorvelDBFixup(bool Force) { return RunStep("DoVer2016_0816QuorvelDBFixup", Force); }
// Adds a single float, CDT_RepFeePct, to Client_Details.
std::uint8_t TBatchDBFixups::DoVer2016_0907QuorvelDBFixup(bool Force) { return RunStep("DoVer2016_0907QuorvelDBFixup", Force); }
// Unlike the 2011 and 2014 steps, this one lists its NewTables row last, after widening
// ATB_Description to 320 and adding SPH_Close8. That works because neither of the two earlier rows
// is waiting for a table from the "Ver2016_1213" set to be re-declared or extended.
std::uint8_t TBatchDBFixups::DoVer2016_1213QuorvelDBFixup(bool Force) { return RunStep("DoVer2016_1213QuorvelDBFixup", Force); }

// ---- later steps
std::uint8_t TBatchDBFixups::DoVer2017_0209QuorvelDBFixup(bool Force) { return RunStep("DoVer2017_0209QuorvelDBFixup", Force); }
// Widens two description-like columns on the fund tables, PFT_Description to 160 and PFA_AcctName
// to 120 characters.
std::uint8_t TBatchDBFixups::DoVer2017_1106QuorvelDBFixup(bool Force) { return RunStep("DoVer2017_1106QuorvelDBFixup", Force); }
// ADT_InvestmentStyle and AAL_InvestmentStyle are both set to VARCHAR(20) in the same step, which
// keeps the account and allocation tables at one width for the same kind of value. A later change
// to one should be matched in the other.
std::uint8_t TBatchDBFixups::DoVer2018_0329QuorvelDBFixup(bool Force) { return RunStep("DoVer2018_0329QuorvelDBFixup", Force); }

// Decides whether a step should run and writes its progress line. The answer comes from
// IsNewFixup, and the caller has to act on it, since nothing is stopped here. SayNotNew governs
// just the message for a step that is turned down: with false, such a step leaves no trace in the
// progress output.
bool TBatchDBFixups::AnnounceStep(std::string_view Name, bool Force, bool SayNotNew) {
    // Force goes to IsNewFixup together with the name, so how forcing weighs against an earlier
    // run is settled there and not in this method.
    if (!IsNewFixup(Name, Force)) {
        if (SayNotNew) WriteProgressOrStatus(" " + std::string(Name) + "....NOT NEW!");
        return false;
    }
    // Written before any work starts, so if a step hangs or throws, the last progress line names
    // it. The string is built explicitly because a string_view can't be joined to a literal with
    // +.
    WriteProgressOrStatus(" " + std::string(Name) + "...");
    return true;
}

// Runs a step's rows and turns a standard exception into a result code, so that one failing step
// doesn't unwind through its caller. Rows finished before the exception are not undone here.
// PauseAfterMs is handed on to RunStepActions and is not applied in this method.
std::uint8_t TBatchDBFixups::RunStepCatching(std::string_view Name, std::int64_t PauseAfterMs) {
    try {
        // The return has to stay inside the try block, because the exceptions to be caught come
        // out of this call. Anything thrown that does not derive from std::exception still passes
        // through.
        return RunStepActions(Name, PauseAfterMs);
    } catch (const std::exception& e) {
        // The text of the exception is kept in the debug trace alone. With cDebugLevel at 0 it is
        // dropped, and the caller learns of the failure just from the result code.
        if (cDebugLevel > 0) DebugTrace("  " + std::string(Name) + " error: " + e.what());
        // The value is not zero, and that is what the callers rely on: DoVer2019_0722TNetDBFixup,
        // for one, tests for 0 before it reports its column as added.
        return 9;
    }
}

// Adds the three intraday columns to Account_Details. It calls RunStepActions directly and not
// RunStepCatching, so an exception goes on to the caller and skips both the closing message and
// the pause.
std::uint8_t TBatchDBFixups::DoVer2018_0714QuorvelDBFixup(bool Force) {
    constexpr std::string_view name = "DoVer2018_0714QuorvelDBFixup";
    // Returning 0 here means the step was not needed. A successful run also gives 0, so a caller
    // can't tell the two apart from the result.
    if (!AnnounceStep(name, Force, true)) return 0;
    // The pause argument is 0 because this method does its own waiting further down, after the
    // message. Passing a time here as well would add a second wait.
    const std::uint8_t result = RunStepActions(name, 0);
    if (result == 0) WriteProgressOrStatus("ADT_IntraDayDate, ADT_IntraDayValue ADT_IntraDayGain added..");
    // Comes after the message so that the text stays readable for a moment, and it is taken
    // whether or not the step succeeded.
    PauseMs(400);
    return result;
}

// Walks its rows itself and doesn't hand them to RunStepActions, which lets it announce each
// rename and carry on after one fails. The result is a count of failures, not a fixed code: 0 when
// both renames succeed or the step isn't new, and 1 if, say, one of them throws.
std::uint8_t TBatchDBFixups::DoVer2018_0810QuorvelDBFixup(bool Force) {
    constexpr std::string_view name = "DoVer2018_0810QuorvelDBFixup";
    if (!AnnounceStep(name, Force, true)) return 0;
    std::uint8_t failed = 0;
    // One wait per row, in row order: 200 ms after the PVL_BefComPrdROI rename and 500 ms after
    // the PPO_BefFeePrdROI one.
    const std::int64_t pauses[] = {200, 500};
    std::size_t n = 0;
    // The vector returned by StepRows lives until the loop ends, so iterating over the temporary
    // is valid. Each row here is a Rename row; a row with another operation added under this name
    // would be treated as a rename too.
    for (const servfix_detail::FixRow* row : StepRows(name)) {
        // In a Rename row the TypeText field holds the new column name and not a type. The first
        // pass therefore prints "Renaming PVL_BefComPrdROI to PVL_IntraDayGain".
        WriteProgressOrStatus("Renaming " + std::string(row->Column) + " to " + std::string(row->TypeText));
        // The try block sits inside the loop, so a failure on Portfolio_Valuations still leaves
        // Portfolio_Positions to be handled. Moved outside the loop, the first exception would end
        // the step.
        try {
            // RenameTableColumns reports trouble through its return value as well as by throwing,
            // and both ways feed the same counter. If it throws, the addition never happens, so
            // the handler adds the 1 instead.
            failed += RenameTableColumns(row->Table, servfix_detail::RenameList(*row));
        } catch (const std::exception& e) {
            ++failed;  // a failing rename is skipped
            if (cDebugLevel > 0) DebugTrace("  " + std::string(name) + ": " + e.what());
        }
        // The index is held at the last entry: n is 0 and then 1 for the two rows, and a third row
        // would reuse 500 ms and not read past the array. Being outside the try block, the pause
        // and the count also go ahead after a failed rename.
        PauseMs(pauses[std::min(n++, std::size(pauses) - 1)]);
    }
    return failed;
}

// Announces first and runs only if the step is new; otherwise it gives 0. The Rename row on
// Account_Details comes before the Alter row that sets ANT_Symbol to VARCHAR(20), and the 500 ms
// pause is left to RunStepActions.
std::uint8_t TBatchDBFixups::DoVer2018_1022QuorvelDBFixup(bool Force) {
    constexpr std::string_view name = "DoVer2018_1022QuorvelDBFixup";
    return AnnounceStep(name, Force, true) ? RunStepCatching(name, 500) : 0;
}

// Its name has TNet where its neighbours have Quorvel, and the table row uses the same spelling.
// Making the name uniform in one place alone would cut the step off from its row.
std::uint8_t TBatchDBFixups::DoVer2019_0722TNetDBFixup(bool Force) {
    constexpr std::string_view name = "DoVer2019_0722TNetDBFixup";
    if (!AnnounceStep(name, Force, true)) return 0;
    const std::uint8_t result = RunStepCatching(name, 0);
    // A caught exception arrives here as 9, so the message appears only after a run that reported
    // no trouble.
    if (result == 0) WriteProgressOrStatus("ADT_EstIncPerYr added..");
    return result;
}

// From here on the steps do not ask whether they are new: they run at every restore.
std::uint8_t TBatchDBFixups::DoVer2020_1109QuorvelDBFixup() {
    constexpr std::string_view name = "DoVer2020_1109QuorvelDBFixup";
    // Called for its progress line alone. The return value is ignored on purpose, so the step goes
    // ahead whatever IsNewFixup answers, and with SayNotNew false no "NOT NEW" text can appear
    // just before the work is done anyway.
    AnnounceStep(name, true, false);
    // Three columns are added and then four fax columns are renamed to their cloud counterparts.
    // As this is repeated on databases that already went through it, a rename may find its old
    // column gone; a standard exception from that becomes a result of 9 and does not leave the
    // method.
    return RunStepCatching(name, 500);
}

// Takes no Force parameter and passes true itself. Its first row reads "VARCHAR(120)| null", with
// the null setting set apart by the bar, while the other two carry NOT NULL within the type text,
// so the rows show both ways of stating whether nulls are allowed.
std::uint8_t TBatchDBFixups::DoVer2020_1126QuorvelDBFixup() { return RunStep("DoVer2020_1126QuorvelDBFixup", true); }

// Follows the same pattern as DoVer2020_1109QuorvelDBFixup: announce, ignore the answer, run with
// exceptions caught. Its three rows are all renames on General_ReportScheduling, turning the
// numbered e-mail or fax columns into a To list, a CC address and a report descriptor.
std::uint8_t TBatchDBFixups::DoVer2021_0125QuorvelDBFixup() {
    constexpr std::string_view name = "DoVer2021_0125QuorvelDBFixup";
    AnnounceStep(name, true, false);
    return RunStepCatching(name, 500);
}

// Writes a progress line and reports success without touching the schema. The step table has no
// rows under this name, and the line is written directly, so IsNewFixup is not consulted.
std::uint8_t TBatchDBFixups::DoVer2021_0430QuorvelDBFixup() {
    WriteProgressOrStatus(" DoVer2021_0430QuorvelDBFixup...");
    return 0;
}

// A single PrimaryKey row, naming Portfolio_FundAccounts and the column PFA_FAccountNum, with no
// type text because the column itself isn't re-declared. Force is fixed at true, as in the other
// steps that take no parameter and go through RunStep.
std::uint8_t TBatchDBFixups::DoVer2022_0715QuorvelDBFixup() { return RunStep("DoVer2022_0715QuorvelDBFixup", true); }

}  // namespace qv
