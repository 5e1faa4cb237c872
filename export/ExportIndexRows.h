#pragma once
// The rows of the export index as text: RFC 4180 (fields with a comma or a
// double quote go between double quotes, quotes doubled; rows end with CR
// LF), UTF-8 with a byte order mark so that spreadsheets read the characters
// right. Every row is one line: a line break inside a field is written as a
// space, so that a row cut short (power lost, disk full) can never reach into
// the rows after it. People open the index in spreadsheets, which run a cell
// that begins with "=", "+", "-" or "@" (or a tab or carriage return) as a
// formula: such a field is written behind an apostrophe, which reading the
// index takes off again. Portable: the file itself is cExportIndex's.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// The index's file name, in the destination's root.
inline constexpr char kExportIndexFileName[] = "Quillmark export index.csv";

// One message saved: paths are relative to the destination, times ISO 8601
// in UTC ("" for a message without that time).
struct ExportIndexRow {
    std::string sEntryId;
    std::string sStore;
    std::string sFolder;  // the folder's path below its store ("" for the store's top folder)
    std::string sFile;
    std::vector<std::string> vAttachments;  // the files kept beside a page or text
    std::string sSubject;
    std::string sFrom;
    std::string sTo;
    std::string sSent;
    std::string sReceived;
    int64_t lSize = 0;     // bytes of the file written
    std::string sFormat;   // "html", "txt", "msg", "eml", "rtf"; "ics", "vcf" for an item's own file
    std::string sExportedAt;
    // The message's fingerprint (ContentFingerprint, 64 hex digits): "" in
    // the rows of earlier versions, which kept none.
    std::string sFingerprint;
};

// The byte order mark and the header row, as a new index starts.
std::string ExportIndexStart();
// One row with its CR LF.
std::string ExportIndexLine(const ExportIndexRow& p_row);
// The rows of an index's text; the byte order mark and the header row are
// skipped, and so is a row cut short (a run that was killed while writing
// it) or one that does not have every column: the rows after it are read.
// Rows of earlier versions (no fingerprint column, fields over several
// lines) are read too.
std::vector<ExportIndexRow> ParseExportIndex(std::string_view p_sText);

// A field's text as the index writes it (behind an apostrophe where a
// spreadsheet would take it for a formula) and as reading gives it back:
// UnprotectedField(ProtectedField(t)) == t for every text t.
std::string ProtectedField(std::string_view p_sText);
std::string UnprotectedField(std::string_view p_sText);

// Seconds since 1970 UTC as "2008-04-01T11:05:09Z".
std::string IsoUtcTime(int64_t p_lUnixTime);

}  // namespace qm
