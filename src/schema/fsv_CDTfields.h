/*
 * Gives compile-time names to the numbers by which client columns are addressed. TXDSrec takes
 * such a number as FldId and turns it into a column name through FieldNameById, together with the
 * record type. A number therefore means something only alongside its record type: 4 is RepId here,
 * but CustodianId among the custodian open lots. The ids run from 1 to 65 without a gap, and they
 * must stay in step with the names FieldNameById returns, or reads and writes would land in
 * another column.
 */
#pragma once
// Field ids of the clients (record type 1), by column name without its prefix.
#include <cstdint>

namespace qv::cdtf {

// Has the same width as the iRectype parameter of TXDSrec, so it can be passed there without
// narrowing.
inline constexpr std::uint8_t kRecType = 1;

// Numbering starts at 1 because FieldsChanged begins its walk there, and SetFld takes a 0 in a key
// list as its end.
inline constexpr int TaxIdentifier = 1;
inline constexpr int LastName = 2;
inline constexpr int FirstNameMI = 3;
inline constexpr int RepId = 4;
inline constexpr int ClientGroup = 5;
inline constexpr int ClientInActive = 6;
inline constexpr int DateClosed = 7;
inline constexpr int FormalTitle = 8;
inline constexpr int Salutation = 9;
inline constexpr int DateOfBirth = 10;
inline constexpr int Citizenship = 11;
inline constexpr int StateResidency = 12;
inline constexpr int Family = 13;
inline constexpr int FamilyMember = 14;
inline constexpr int HomePhone = 15;
inline constexpr int WorkPhone = 16;
inline constexpr int CellPhone = 17;
inline constexpr int PrimaryAddress = 18;
inline constexpr int PrimaryCity = 19;
inline constexpr int PrimaryState = 20;
inline constexpr int PrimaryPostal = 21;
inline constexpr int WorkAddress = 22;
inline constexpr int WorkCity = 23;
inline constexpr int WorkState = 24;
inline constexpr int WorkPostal = 25;
inline constexpr int Otheraddress = 26;
inline constexpr int OtherCity = 27;
inline constexpr int OtherState = 28;
inline constexpr int OtherPostal = 29;
inline constexpr int HomeFax = 30;
inline constexpr int OneDriveID = 31;
inline constexpr int AltCloudID = 32;
inline constexpr int EMailA = 33;
inline constexpr int EMailB = 34;
inline constexpr int TaxRateClass = 35;
inline constexpr int TotalValue = 36;
inline constexpr int UseAddressType = 37;
inline constexpr int SendRptToHomeFax = 38;
inline constexpr int SendToOneDrv = 39;
inline constexpr int SendToAltCloud = 40;
inline constexpr int SendRptToEmailA = 41;
inline constexpr int SendRptToEmailB = 42;
inline constexpr int SendRptToPrinter = 43;
inline constexpr int SendRptToEMail = 44;
inline constexpr int SendRptToFax = 45;
inline constexpr int UsePassword = 46;
inline constexpr int ReportPwd = 47;
inline constexpr int AttachmentType = 48;
inline constexpr int ShortClientNotes = 49;
// XGetCtrlBit gets this id from ProgCtrlBitsFieldId by record type, so that lookup and this
// constant have to agree.
inline constexpr int ProgCtrlBits = 50;
inline constexpr int TempRecord = 51;
inline constexpr int IsFrozen = 52;
inline constexpr int UserDef1 = 53;
inline constexpr int UserDef2 = 54;
inline constexpr int UserDef3 = 55;
inline constexpr int UserDef4 = 56;
inline constexpr int UserDef5 = 57;
inline constexpr int UserDef6 = 58;
inline constexpr int UserDef7 = 59;
inline constexpr int UserDef8 = 60;
inline constexpr int UserDef9 = 61;
inline constexpr int RepFeePct = 62;
inline constexpr int CliSkypeID = 63;
inline constexpr int CliAltSvcID = 64;
// The highest client id; a column added after it would take 66. FieldsChanged looks no further
// than 127.
inline constexpr int CliAltMsgSvc = 65;

}  // namespace qv::cdtf
