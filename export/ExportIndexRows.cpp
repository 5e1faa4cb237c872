#include "export/ExportIndexRows.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <utility>

#include "platform/routines/Routines.h"

namespace qm {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kCrLf = "\r\n";
constexpr std::array<std::string_view, 14> kColumns = {
    "Entry ID", "Store", "Folder",   "File", "Attachments", "Subject",     "From",
    "To",       "Sent",  "Received", "Size", "Format",      "Exported at", "Fingerprint"};
// Rows of earlier versions end at "Exported at".
constexpr size_t kEarlierColumns = 13;
// Attachment paths are joined by "|", which no Windows file name holds.
constexpr char kAttachmentSeparator = '|';
// The most line breaks one row of an earlier version is taken to hold inside
// its fields: more than any subject or address list has, and few enough that
// a damaged index is still read in time linear in its size.
constexpr size_t kMostLineBreaksInRow = 16;

// The characters that make a spreadsheet take a cell for a formula.
bool StartsFormula(char p_c) {
    return p_c == '=' || p_c == '+' || p_c == '-' || p_c == '@' || p_c == '\t' || p_c == '\r';
}

// Whether reading takes a leading apostrophe off: one written before a
// formula character, or before an apostrophe that begins the text itself.
bool StartsWithMark(std::string_view p_sText) {
    return p_sText.size() > 1 && p_sText[0] == '\'' && (StartsFormula(p_sText[1]) || p_sText[1] == '\'');
}

std::string Field(std::string_view p_sText) {
    // One line per row: a line break (CR LF, CR or LF) becomes a space.
    std::string text;
    text.reserve(p_sText.size());
    for (size_t i = 0; i < p_sText.size(); ++i) {
        if (p_sText[i] == '\r' || p_sText[i] == '\n') {
            if (p_sText[i] == '\r' && i + 1 < p_sText.size() && p_sText[i + 1] == '\n') ++i;
            text += ' ';
        } else {
            text += p_sText[i];
        }
    }
    text = ProtectedField(text);
    if (text.find_first_of(",\"") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string Joined(const std::vector<std::string>& p_vParts, char p_cSeparator) {
    std::string text;
    for (size_t i = 0; i < p_vParts.size(); ++i) {
        if (i) text += p_cSeparator;
        text += p_vParts[i];
    }
    return text;
}

std::vector<std::string> Split(std::string p_sText, char p_cSeparator) {
    std::vector<std::string> parts;
    while (!p_sText.empty()) parts.push_back(NextToken(p_sText, std::string(1, p_cSeparator), false));
    return parts;
}

// Where the line after the one p_lPos is in begins (the text's end when it
// is the last).
size_t NextLineStart(std::string_view p_sText, size_t p_lPos) {
    const size_t end = p_sText.find_first_of("\r\n", p_lPos);
    if (end == std::string_view::npos) return p_sText.size();
    return end + (p_sText[end] == '\r' && end + 1 < p_sText.size() && p_sText[end + 1] == '\n' ? 2 : 1);
}

// One CSV record from p_lPos: its fields, where the next begins and how many
// line breaks its quoted fields held. Not complete when the text ends before
// the record's line end (a row cut short) or its quoted fields hold more
// than p_lMostLineBreaks line breaks.
struct Record {
    std::vector<std::string> fields;
    size_t end = 0;
    size_t lineBreaks = 0;
    bool complete = false;
};

Record ReadRecord(std::string_view p_sText, size_t p_lPos, size_t p_lMostLineBreaks) {
    Record record;
    std::string field;
    bool quoted = false;
    for (size_t i = p_lPos; i < p_sText.size(); ++i) {
        char c = p_sText[i];
        const bool crLf = c == '\r' && i + 1 < p_sText.size() && p_sText[i + 1] == '\n';
        if (quoted) {
            if (c == '"') {
                if (i + 1 < p_sText.size() && p_sText[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    quoted = false;
                }
                continue;
            }
            if (c == '\r' || c == '\n') {
                if (++record.lineBreaks > p_lMostLineBreaks) return record;
                if (crLf) {
                    field += '\r';
                    c = '\n';
                    ++i;
                }
            }
            field += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            record.fields.push_back(std::move(field));
            field.clear();
        } else if (c == '\r' || c == '\n') {
            record.fields.push_back(std::move(field));
            record.end = i + (crLf ? 2 : 1);
            record.complete = true;
            return record;
        } else {
            field += c;
        }
    }
    return record;
}

bool IsHex64(const std::string& p_sText) {
    return p_sText.size() == 64 &&
           p_sText.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The row a record holds, when it is one: every column of this version or
// of an earlier one, an entry id, a file, a number for the size and, where
// there is one, a whole fingerprint (a row cut inside it is not a row).
std::optional<ExportIndexRow> RowOf(std::vector<std::string>& p_vFields) {
    if (p_vFields.size() != kColumns.size() && p_vFields.size() != kEarlierColumns) return std::nullopt;
    for (std::string& field : p_vFields) field = UnprotectedField(field);
    const std::string& size = p_vFields[10];
    const size_t digits = !size.empty() && size[0] == '-' ? 1 : 0;
    if (size.size() == digits || size.size() > digits + 18 ||
        size.find_first_not_of("0123456789", digits) != std::string::npos)
        return std::nullopt;
    ExportIndexRow row;
    row.sEntryId = std::move(p_vFields[0]);
    row.sStore = std::move(p_vFields[1]);
    row.sFolder = std::move(p_vFields[2]);
    row.sFile = std::move(p_vFields[3]);
    row.vAttachments = Split(p_vFields[4], kAttachmentSeparator);
    row.sSubject = std::move(p_vFields[5]);
    row.sFrom = std::move(p_vFields[6]);
    row.sTo = std::move(p_vFields[7]);
    row.sSent = std::move(p_vFields[8]);
    row.sReceived = std::move(p_vFields[9]);
    row.lSize = std::stoll(size);
    row.sFormat = std::move(p_vFields[11]);
    row.sExportedAt = std::move(p_vFields[12]);
    if (p_vFields.size() == kColumns.size()) {
        row.sFingerprint = std::move(p_vFields[13]);
        if (!row.sFingerprint.empty() && !IsHex64(row.sFingerprint)) return std::nullopt;
    }
    if (row.sEntryId.empty() || row.sFile.empty()) return std::nullopt;
    return row;
}

// Whether a row begins at p_lPos.
bool RowAt(std::string_view p_sText, size_t p_lPos) {
    Record record = ReadRecord(p_sText, p_lPos, kMostLineBreaksInRow);
    return record.complete && RowOf(record.fields).has_value();
}

}  // namespace

std::string ProtectedField(std::string_view p_sText) {
    if (p_sText.empty()) return std::string();
    if (StartsFormula(p_sText[0]) || (p_sText[0] == '\'' && StartsWithMark(p_sText)))
        return "'" + std::string(p_sText);
    return std::string(p_sText);
}

std::string UnprotectedField(std::string_view p_sText) {
    if (StartsWithMark(p_sText)) p_sText.remove_prefix(1);
    return std::string(p_sText);
}

std::string ExportIndexStart() {
    std::string text(kUtf8Mark);
    for (size_t i = 0; i < kColumns.size(); ++i) {
        if (i) text += ',';
        text += Field(kColumns[i]);
    }
    return text.append(kCrLf);
}

std::string ExportIndexLine(const ExportIndexRow& p_row) {
    const std::array<std::string, 14> fields = {
        p_row.sEntryId, p_row.sStore, p_row.sFolder, p_row.sFile, Joined(p_row.vAttachments, kAttachmentSeparator),
        p_row.sSubject, p_row.sFrom,  p_row.sTo,     p_row.sSent, p_row.sReceived,
        std::to_string(p_row.lSize), p_row.sFormat, p_row.sExportedAt, p_row.sFingerprint};
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) line += ',';
        line += Field(fields[i]);
    }
    return line.append(kCrLf);
}

std::vector<ExportIndexRow> ParseExportIndex(std::string_view p_sText) {
    if (p_sText.substr(0, kUtf8Mark.size()) == kUtf8Mark) p_sText.remove_prefix(kUtf8Mark.size());
    std::vector<ExportIndexRow> rows;
    // The header row is no row: its size column is no number.
    size_t pos = 0;
    while (pos < p_sText.size()) {
        Record record = ReadRecord(p_sText, pos, kMostLineBreaksInRow);
        std::optional<ExportIndexRow> row;
        if (record.complete) row = RowOf(record.fields);
        if (row && record.lineBreaks > 0) {
            // Only earlier versions wrote line breaks inside fields, and no
            // other row begins on the lines such a row spans: a row cut
            // inside a quoted field (its run died) swallows the lines after
            // it until a quote closes, and must not hide the rows there.
            bool earlier = row->sFingerprint.empty() && record.fields.size() == kEarlierColumns;
            for (size_t line = NextLineStart(p_sText, pos); earlier && line < record.end;
                 line = NextLineStart(p_sText, line))
                earlier = !RowAt(p_sText, line);
            if (!earlier) row.reset();
        }
        if (row) {
            rows.push_back(std::move(*row));
            pos = record.end;
        } else {
            // Not a row: reading goes on at the next line.
            pos = NextLineStart(p_sText, pos);
        }
    }
    return rows;
}

std::string IsoUtcTime(int64_t p_lUnixTime) {
    using namespace std::chrono;
    const sys_seconds time{seconds{p_lUnixTime}};
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss<seconds> clock{time - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text;
}

}  // namespace qm
