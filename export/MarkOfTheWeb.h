#pragma once
// The mark a saved attachment carries, as browsers and mail programs mark
// what they save from outside: the system then opens documents in Office's
// Protected View and warns before it runs a program. Windows only.
#include <string>

namespace qm {

// Marks the complete attachment file at p_sPath as come from the Internet,
// through the system's attachment services where it has them (which follow
// the machine's policy and may run its virus scanner), else by writing the
// file's "Zone.Identifier" stream ourselves. A system or file system that
// can keep no mark (no attachment services, no alternate streams) leaves
// the file as it is, without complaint. Raises cError only when the file
// is gone afterwards (the system's virus scanner took it away): it was not
// saved.
void MarkAsFromInternet(const std::string& p_sPath);

// The stream the mark is kept in, and what a mark of the Internet zone holds.
constexpr char kZoneStreamName[] = ":Zone.Identifier";
constexpr char kInternetZoneMark[] = "[ZoneTransfer]\r\nZoneId=3\r\n";

}  // namespace qm
