#pragma once
// Free routines every subsystem links against: the debug trace and its level, number conversions,
// font texts, machine facts, settings-store readers, the stored-password scrambler, the account-number
// disguiser and program start. Text and file helpers live in QVUtils_text.h, date texts in QVUtils_dates.h.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/QVTypes.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/Currency.h"

namespace qv {

class Variant;
using TVarType = std::uint16_t;

// ---------------------------------------------------------------------------------------------
// Debug trace

// Process-wide trace level: 1 at start, set by the "-Debug<n>" switch. Callers test it (> 0) before
// they build a line; DebugTrace itself writes whatever the level.
extern std::atomic<int> cDebugLevel;

// Writes "<local time in the long time format>:<zzz> -- <text>" as one line to the trace sink
// (stderr unless replaced). Lines from concurrent threads never interleave.
void DebugTrace(std::string_view text);

// Receives each finished trace line (without a line end). Called under the trace lock: a sink must
// not trace itself. An empty function restores the stderr sink.
using DebugTraceSink = std::function<void(const std::string& line)>;
void SetDebugTraceSink(DebugTraceSink sink);

// Scans every argument from the program path on for "-Debug<n>" and sets cDebugLevel; traces one line
// per argument whatever the level. Called once by the program's start-up.
void ParseDebugLevelParam(const std::vector<std::string>& args);
void ParseDebugLevelParam(int argc, const char* const argv[]);

// ---------------------------------------------------------------------------------------------
// Number conversions

// Hexadecimal text (trimmed, any case, no prefix needed); "-" negates the digits to its right; other
// characters are skipped. Empty gives 0. Wraps silently beyond 32 bits.
std::int32_t HexToInt(std::string_view text);
// "$" and upper-case hex digits padded to 4 or 8 digits ($0000, $00012345).
std::string IntToHexText(std::uint32_t value);

// The power of ten nearest to the magnitude of x for 0 < x <= 1e9; 1 for 0, negatives and above 1e9.
double PowerOfTenScale(double x);
// About 7 significant digits (6 decimals of x / PowerOfTenScale(|x|)), clamped to the single range.
float RoundToSingle(double x);
// A single read back as the double its decimal digits mean (0.1f gives 0.1).
double SingleToRoundedDouble(float x);
// Rounded to decimals (more than 20 means 2), ties to even, after clamping to +/-3.4028234663852886e38.
// Empty, Null and values that are no number give 0.
double RoundVariantTo(const Variant& value, std::uint8_t decimals);
double RoundVariantTo(double value, std::uint8_t decimals);
// A money amount rounded to decimals in the same way (the user's amount decimals, cents).
Currency RoundCurrencyTo(Currency value, std::uint8_t decimals);
// -1 for negative numbers, 1 otherwise.
double SignOf(double x);

// value converted to varType; the converted default for Empty/Null values, for blank text aimed at a
// numeric or date type and for failed conversions (blank text aimed at Boolean gives the default
// unconverted). Raises only when the default itself cannot be converted.
Variant VarAsTypeDef(const Variant& value, TVarType varType, const Variant& defaultValue);

// Compact text of a number for charts and labels ("0.25", "12", "1.5K", "1.2M", "2.0B", "1.5E+12");
// "????" for values that are not finite.
std::string FloatToCompactStr(double x);

// ---------------------------------------------------------------------------------------------
// Fonts as text: "Name=Arial;Size=10;Color=clBlack;Pitch=fpDefault;Style=1"

enum class TFontPitch : std::uint8_t { fpDefault, fpVariable, fpFixed };

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clWindowText = 0xFF000008;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;

struct TFont {
    std::string Name = "Arial";
    std::int32_t Size = 10;  // points
    TColor Color = clWindowText;
    TFontPitch Pitch = TFontPitch::fpDefault;
    TFontStyles Style;
};

// "DEFAULT" for no font.
std::string FontToString(const TFont* font);
// Applies a font text; does nothing without a font or for "DEFAULT". Raises qv::Exception
// ("'<text>' is not a valid integer value") when the size is missing or not an integer.
void StringToFont(TFont* font, std::string_view text);

// A colour name ("clRed", "clBtnFace") or "$" and eight hex digits.
std::string ColorToString(TColor color);
// A colour name (any case) or an integer text ("$00FF8000", "0xFF", "255"); raises qv::Exception
// ("'<text>' is not a valid integer value") otherwise.
TColor StringToColor(std::string_view text);

// ---------------------------------------------------------------------------------------------
// Machine facts

// The last IPv4 address of this host that is not a loopback address (a loopback one when there is
// no other); empty when there is none.
std::string GetLocalIPAddress();
// The host name up to its first ".", upper-cased; empty on failure.
std::string GetComputerNameUpper();
// A stable per-machine number from /etc/machine-id; 0 when it cannot be read.
std::uint32_t GetVolumeSerialNumber();
// The same from a given machine-id file (32 hex digits); 0 when missing or malformed.
std::uint32_t MachineIdSerial(const std::string& path);
// The low four hex digits of GetVolumeSerialNumber ("0000" for 0).
std::string GetVolumeSerialSuffix();
// Version facts compared by callers written for Windows: fixed at the modern values (10.0), never a
// kernel version.
double GetOSVersionNumber();
bool IsWin8OrLater();
// "CurrentBuildNumber" of the Windows version key as an integer; 0 when missing.
std::int32_t GetWindowsBuildNumber();
// From the machine architecture (x86_64, aarch64 ...); computed once.
bool IsOS64Bit();
// Where the system's own tools live, with a trailing "/".
std::string GetSystemFolderPath();
// path cut before its levels-th "/" from the end, with a trailing "/" ("/opt/qv/app/", 1 gives
// "/opt/qv/"); "/" when the path has fewer delimiters.
std::string ExtractParentPath(std::string_view path, std::uint8_t levels);

// ---------------------------------------------------------------------------------------------
// Settings-store readers. Both registry views are one file here, so one look answers. Never raise.

// The string value, empty when the key or value is missing or not a string.
std::string ReadRegistryString(std::string_view keyPath, std::string_view valueName, HKEY rootKey);
// The same with one leading "\" removed from path and name; empty also for values over 127 characters.
std::string GetOSRegStringValue(std::string_view keyPath, std::string_view valueName, HKEY rootKey);

// ---------------------------------------------------------------------------------------------
// Scramblers. Kept for the stored values that use them; the 0600 files are the protection.

// n characters in, n + 1 out; a random shift per call, so one text scrambles differently each time.
std::string ScrambleString(std::string_view text);
std::string UnscrambleString(std::string_view text);
// Same number and seed always give the same disguise: letters and digits, one more than the number
// has. Numbers with three or fewer letters and digits come back unchanged.
std::string ScrambleAccountNumber(std::string_view text, std::uint16_t seed);

// ---------------------------------------------------------------------------------------------
// System operations

// Restoring a settings hive from a file is not supported on this platform: always false, with the
// restore's failure message.
bool RestoreQuorvelDesktopSettings(const std::string& backupFileName, const std::string& settingsFileName,
                                   std::string& message);

// Starts program (searched on PATH when it holds no "/") with the given arguments, no shell, in
// workingFolder when one is given. timeoutMs 0: does not wait, true when it started. Otherwise waits
// up to timeoutMs; a program still running then is ended (its process group: SIGTERM, then SIGKILL)
// and the result is false. exitCode is the program's exit status, 128 + signal when a signal ended
// it, 0 when not known. hidden has no meaning here (no windows).
bool RunProgramAndWait(const std::string& program, const std::vector<std::string>& parameters, int& exitCode,
                       std::uint32_t timeoutMs, bool hidden, const std::string& workingFolder = {});

enum class TMsgDlgType : std::uint8_t { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
// No dialogs in a daemon: the message becomes a trace line.
void ShowMessageDlg(std::string_view text, TMsgDlgType dlgType);

}  // namespace qv
