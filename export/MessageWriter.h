#pragma once
// The message writer: how one exported message becomes a file. cMailItem's
// Save, ObtainFileName, CleanFileSpec, GetSingleFileName and
// SaveStringToFile live in MessageWriter.cpp; the pieces below are the parts
// of it that tests and the console exporter reach directly.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/mailstore/MailStore.h"

namespace qm {

// The six values of the simple header, as the record and the store give them.
struct SimpleHeaderFields {
    std::string sender;
    std::string fromEmail;
    std::vector<MailRecipient> recipients;
    std::string creationTime;
    std::string cc;
    std::string bcc;
    std::string subject;
};

// The rows of the simple header, label and value (plain text), in order:
// From, To, Date, CC, BCC, Subject. Every format's simple header shows these.
std::vector<std::pair<std::string, std::string>> SimpleHeaderRows(const SimpleHeaderFields& p_fields);

// The small table of From, To, Date, CC, BCC and Subject. Field values are
// written as text (HTML-escaped), so a subject such as "Re: <URGENT> offer"
// shows as it is and markup in a subject never becomes part of the page.
std::string SimpleHeaderTable(const SimpleHeaderFields& p_fields);

// The table as plain text: the markup removed, the character references
// turned back into their characters; each row keeps its CR LF.
std::string MarkupToText(std::string_view p_sHtml);

// The rows that make an item other than mail its kind (When, Where,
// Organizer, Attendees, Recurrence; a contact's card), for the header block:
// an HTML table, or (p_bHtml false) one "Label: value" line each.
std::string ItemRowsHeader(const std::vector<std::pair<std::string, std::string>>& p_vRows, bool p_bHtml);

// The transport headers for an HTML file: shown as they are, one header
// line per line, instead of being read as markup.
std::string TransportHeadersAsHtml(std::string_view p_sHeaders);

}  // namespace qm
