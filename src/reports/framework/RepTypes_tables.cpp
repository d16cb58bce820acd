/*
 * Holds the constant tables that translate the report framework's enum values and choices into
 * device names, file extensions, content types, paper names and template region names. Lookups go
 * by position: the three output format tables run in parallel, and the paper names follow the page
 * size enum. An entry that is added or moved must therefore be moved in its enum and in each
 * parallel table too.
 */
#include "reports/framework/RepTypes.h"

namespace qv {

// Indexed by the value of TQVPsRBOutputFormat. DeviceNameToOutputFormat does not recognise every
// name here; the GIF, bitmap and metafile names leave the format unchanged.
const std::array<std::string_view, kOutputFormatCount> OutputFormatDeviceNames{
    "PDF Document",   "HTML Document",   "XHTML Document", "RTF Document",      "Excel Document",   "GIF Image File",
    "JPEG Image File", "Bitmap File",    "Enhanced Metafile", "Windows Metafile", "TextFile"};

// At the last index the extension is csv while the content type is application/zip, so neither can
// be derived from the other.
const std::array<std::string_view, kOutputFormatCount> OutputFormatFileExts{
    "pdf", "htm", "xht", "rtf", "xls", "gif", "jpg", "bmp", "emf", "wmf", "csv"};

// CSV output is delivered as a zip of CSV files.
const std::array<std::string_view, kOutputFormatCount> OutputFormatContentTypes{
    "application/pdf", "text/html",  "text/xhtml",      "application/rtf", "application/vnd.ms-excel", "Image/gif",
    "Image/jpg",       "Image/bmp",  "application/emf", "application/wmf", "application/zip"};

// In the order of TReportPageSizeType. Both psEnvelope9x6 and psEnvelope9x12 give Custom, so a
// switch between them does not show as a changed paper name.
const std::array<std::string_view, 9> PrinterPaperNames{
    "Letter 8 1/2 x 11 in", "A4 210 x 297 mm", "A5", "A3", "Legal 8 1/2 x 14 in", "Executive 7 14 x 10 1/2 in",
    "Envelope #10 4 18 x 9 1/2", "Custom", "Custom"};

// Each entry pairs a caption with a key. Positions count from zero and the tests pin several of
// them, such as 11, 34 and 40; an entry inserted in the middle shifts those after it. The trailing
// space in the caption at index 11 is expected by a test as well.
const std::array<THeaderFooterItem, 41> HeaderFooterItems{{
    {"Nothing", "None"},
    {"Text as entered below", "Text"},
    {"Image file name as entered below", "Image"},
    {"Auto Page Number", "PageNum"},
    {"Report Generation Date", "CurDate"},
    {"Account Title", "AcctTitle"},
    {"Client Name", "ClientName"},
    {"Account Number", "AcctNum"},
    {"Client ID", "TaxId"},
    {"Account Address", "AcctAddr"},
    {"Account Title Address", "AcctTitleAddr"},
    {"Short Account Name ", "ShortAcctName"},
    {"Short Account Name Address", "ShortAcctNameAddr"},
    {"Family Name", "Family"},
    {"Account Group", "AcctGroup"},
    {"Client Group", "ClientGroup"},
    {"Rep ID", "RepId"},
    {"Licensee ID", "LicName"},
    {"Account Footer Note", "AcctFooterNote"},
    {"Misc. Field #1", "UserField1"},
    {"Misc. Field #2", "UserField2"},
    {"AcctRec UserDef1", "ADT_UserDefined1"},
    {"AcctRec UserDef2", "ADT_UserDefined2"},
    {"AcctRec UserDef3", "ADT_UserDefined3"},
    {"AcctRec UserDef4", "ADT_UserDefined4"},
    {"AcctRec UserDef5", "ADT_UserDefined5"},
    {"ClientRec UserDef1", "CDT_UserDef1"},
    {"ClientRec UserDef2", "CDT_UserDef2"},
    {"ClientRec UserDef3", "CDT_UserDef3"},
    {"ClientRec UserDef4", "CDT_UserDef4"},
    {"ClientRec UserDef5", "CDT_UserDef5"},
    {"ClientRec UserDef6", "CDT_UserDef6"},
    {"ClientRec UserDef7", "CDT_UserDef7"},
    {"ClientRec UserDef8", "CDT_UserDef8"},
    {"ClientRec UserDef9", "CDT_UserDef9"},
    {"ClientRec Salutation", "CDT_Salutation"},
    {"Fund ID", "FundId"},
    {"Fund Title", "FundTitle"},
    {"Fund Address", "FundAddr"},
    {"All Account Nums", "AllAcctNums"},
    {"Run Date-Time Stamp", "ReportRuntime"},
}};

// Five page header regions, a to e, come before three page footer regions, a to c, so the first
// footer is at index 5.
const std::array<std::string_view, 8> HFRegionNames{"rgn_pagehdra",    "rgn_pagehdrb",    "rgn_pagehdrc",
                                                    "rgn_pagehdrd",    "rgn_pagehdre",    "rgn_pagefootera",
                                                    "rgn_pagefooterb", "rgn_pagefooterc"};

// The ST parts pair the gf_ shape with rgn_groupsts and the Hdr parts pair the gh_ shape with
// rgn_groupid. Both sets end in the same three ghgf names, so that last column alone does not tell
// a header from a footer.
const std::array<TGroupBandPart, 6> GroupBandParts{{
    {"PrimeST", "gf_shape_groupid", "rgn_groupsts", "ghgfPrime"},
    {"SecST", "gf_shape_groupid", "rgn_groupsts", "ghgfSec"},
    {"OtherST", "gf_shape_groupid", "rgn_groupsts", "ghgfOther"},
    {"PrimeHdr", "gh_shape_groupid", "rgn_groupid", "ghgfPrime"},
    {"SecHdr", "gh_shape_groupid", "rgn_groupid", "ghgfSec"},
    {"OtherHdr", "gh_shape_groupid", "rgn_groupid", "ghgfOther"},
}};

}  // namespace qv
