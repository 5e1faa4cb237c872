#include "export/ExportIndexRows.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <utility>

#include "platform/routines/Routines.h"

namespace qm {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kCrLf = "\r\n";
constexpr std::array<std::string_view, 13> kColumns = {
    "Entry ID", "Store", "Folder", "File",     "Attachments", "Subject",    "From",
    "To",       "Sent",  "Received", "Size", "Format",      "Exported at"};
// Attachment paths are joined by "|", which no Windows file name holds.
constexpr char kAttachmentSeparator = '|';

std::string Field(std::string_view p_sText) {
    if (p_sText.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(p_sText);
    std::string quoted = "\"";
    for (char c : p_sText) {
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

// The records of a CSV text, each a list of fields; a last record without
// its line end is not complete and is left out.
std::vector<std::vector<std::string>> CompleteRecords(std::string_view p_sText) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < p_sText.size(); ++i) {
        const char c = p_sText[i];
        if (quoted) {
            if (c != '"') {
                field += c;
            } else if (i + 1 < p_sText.size() && p_sText[i + 1] == '"') {
                field += '"';
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            record.push_back(std::move(field));
            field.clear();
        } else if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < p_sText.size() && p_sText[i + 1] == '\n') ++i;
            record.push_back(std::move(field));
            field.clear();
            records.push_back(std::move(record));
            record.clear();
        } else {
            field += c;
        }
    }
    return records;
}

}  // namespace

std::string ExportIndexStart() {
    std::string text(kUtf8Mark);
    for (size_t i = 0; i < kColumns.size(); ++i) {
        if (i) text += ',';
        text += Field(kColumns[i]);
    }
    return text.append(kCrLf);
}

std::string ExportIndexLine(const ExportIndexRow& p_row) {
    const std::array<std::string, 13> fields = {
        p_row.sEntryId, p_row.sStore, p_row.sFolder, p_row.sFile, Joined(p_row.vAttachments, kAttachmentSeparator),
        p_row.sSubject, p_row.sFrom,  p_row.sTo,     p_row.sSent, p_row.sReceived,
        std::to_string(p_row.lSize), p_row.sFormat, p_row.sExportedAt};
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
    bool header = true;
    for (auto& fields : CompleteRecords(p_sText)) {
        if (std::exchange(header, false)) continue;
        if (fields.size() != kColumns.size()) continue;
        ExportIndexRow row;
        row.sEntryId = std::move(fields[0]);
        row.sStore = std::move(fields[1]);
        row.sFolder = std::move(fields[2]);
        row.sFile = std::move(fields[3]);
        row.vAttachments = Split(fields[4], kAttachmentSeparator);
        row.sSubject = std::move(fields[5]);
        row.sFrom = std::move(fields[6]);
        row.sTo = std::move(fields[7]);
        row.sSent = std::move(fields[8]);
        row.sReceived = std::move(fields[9]);
        try {
            row.lSize = std::stoll(fields[10]);
        } catch (...) {
            continue;
        }
        row.sFormat = std::move(fields[11]);
        row.sExportedAt = std::move(fields[12]);
        if (row.sEntryId.empty() || row.sFile.empty()) continue;
        rows.push_back(std::move(row));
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
