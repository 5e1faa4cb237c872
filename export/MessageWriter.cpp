#include "export/MessageWriter.h"

#include <windows.h>

#include "platform/errors/Errors.h"
#include "export/AttachmentFiles.h"
#include "export/ExportOptions.h"
#include "export/FileNames.h"
#include "export/MarkOfTheWeb.h"
#include "export/TakenNames.h"
#include "mail/MailDates.h"
#include "mail/cMailItem.h"
#include "platform/mailstore/content/MessagePages.h"
#include "platform/mailstore/content/PdfMessage.h"
#include "platform/pdf/MessageLayout.h"
#include "platform/pdf/PdfWriter.h"
#include "platform/pdf/TextShaper.h"
#include "platform/routines/Routines.h"
#include "platform/routines/UnfinishedFiles.h"
#include "platform/text/Wide.h"

namespace qm {

std::vector<std::pair<std::string, std::string>> SimpleHeaderRows(const SimpleHeaderFields& p_fields) {
    std::string to;
    for (const MailRecipient& recipient : p_fields.recipients) {
        if (!to.empty()) to += "; ";
        to += recipient.name + " <" + recipient.address + ">";
    }
    return {{"From", p_fields.sender + " <" + p_fields.fromEmail + ">"},
            {"To", to},
            {"Date", p_fields.creationTime},
            {"CC", p_fields.cc},
            {"BCC", p_fields.bcc},
            {"Subject", p_fields.subject}};
}

std::string SimpleHeaderTable(const SimpleHeaderFields& p_fields) {
    std::string table = "<TABLE BORDER='0'>";
    for (const auto& [label, value] : SimpleHeaderRows(p_fields)) {
        // The labels stand right-aligned in a column of seven characters.
        table += "<TR><TD>" + std::string(label.size() < 7 ? 7 - label.size() : 0, ' ') + label + ": </TD><TD>" +
                 HtmlEscape(value) + "</TD></TR>\r\n";
    }
    table += "</TABLE>";
    return table;
}

std::string MarkupToText(std::string_view p_sHtml) {
    std::string text;
    text.reserve(p_sHtml.size());
    for (size_t i = 0; i < p_sHtml.size(); ++i) {
        if (p_sHtml[i] == '<') {
            const size_t end = p_sHtml.find('>', i);
            if (end == std::string_view::npos) break;
            i = end;
        } else {
            text += p_sHtml[i];
        }
    }
    // &amp; last, so that "&amp;lt;" stays the text "&lt;".
    text = ReplaceAll(text, "&lt;", "<");
    text = ReplaceAll(text, "&gt;", ">");
    text = ReplaceAll(text, "&quot;", "\"");
    return ReplaceAll(text, "&amp;", "&");
}

std::string ItemRowsHeader(const std::vector<std::pair<std::string, std::string>>& p_vRows, bool p_bHtml) {
    if (p_vRows.empty()) return {};
    std::string block = p_bHtml ? "<TABLE BORDER='0'>" : "";
    for (const auto& [label, value] : p_vRows) {
        if (p_bHtml) {
            block += "<TR><TD VALIGN='top'>" + HtmlEscape(label) + ": </TD><TD>" + HtmlEscape(value) + "</TD></TR>\r\n";
        } else {
            // A value of several lines keeps to its row.
            block += label + ": " + ReplaceAll(ReplaceAll(value, "\r\n", " "), "\n", " ") + "\r\n";
        }
    }
    return p_bHtml ? block + "</TABLE>" : block;
}

std::string TransportHeadersAsHtml(std::string_view p_sHeaders) {
    return "<PRE>" + HtmlEscape(p_sHeaders) + "</PRE>";
}

}  // namespace qm

namespace {

constexpr char kClass[] = "cMailItem";
constexpr char kCrLf[] = "\r\n";
// HTML and text files begin with the UTF-8 byte order mark: the bodies are
// UTF-8, whatever charset an HTML body's own meta tag still names.
constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";

// The record's time text in the file name's form; a text that is not a
// date stays as it is (it is cleaned with the rest of the name).
std::string FileNameTime(const std::string& p_sTime) {
    if (p_sTime.empty()) return {};
    const std::optional<int64_t> when = qm::ParseLocalDateText(p_sTime);
    SYSTEMTIME local{};
    if (!when || !qm::ToLocalSystemTime(*when, local)) return p_sTime;
    return qm::FileNameDate(local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond);
}

// Writes the bytes into a file that must not exist yet: the file is
// complete and on the disk before it has its name (a run that dies meanwhile
// leaves no part of it under that name), and a file that appeared at the
// path since its name was chosen is left alone, and the save fails.
void WriteNewFile(const std::string& p_sPath, std::string_view p_sBytes) {
    const uint32_t error = qm::WriteFinishedFile(p_sPath, p_sBytes);
    if (error == 0) return;
    throw cError(kErrMailItem, kClass,
                 error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS
                     ? "The file \"" + p_sPath + "\" exists already."
                     : "The file \"" + p_sPath + "\" could not be written (system error " + std::to_string(error) + ").");
}

// The part of a path after its last backslash, and the part up to it.
std::string FileNameOf(const std::string& p_sPath) { return p_sPath.substr(p_sPath.rfind('\\') + 1); }
std::string FolderOf(const std::string& p_sPath) { return p_sPath.substr(0, p_sPath.rfind('\\') + 1); }

uint64_t FileSize(const std::string& p_sPath) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(qm::LongPathW(p_sPath).c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Writes one kept attachment into its folder; returns the bytes written.
uint64_t WriteAttachment(const std::string& p_sPath, const qm::KeptAttachment& p_file) {
    if (p_file.kind == qm::eAttachmentKind::kMessageFile) {
        std::string reason;
        const HRESULT hr = qm::msgfile::WriteMsgFile(p_sPath, *p_file.attachment->embedded, &reason, false);
        if (hr == HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS) || hr == HRESULT_FROM_WIN32(ERROR_FILE_EXISTS))
            throw cError(kErrMailItem, kClass, "The file \"" + p_sPath + "\" exists already.");
        if (FAILED(hr)) {
            DeleteFileW(qm::LongPathW(p_sPath).c_str());  // the half-written file is ours
            throw cError(kErrMailItem, kClass, "The message file could not be written: " + reason);
        }
        return FileSize(p_sPath);
    }
    WriteNewFile(p_sPath, p_file.attachment->data);
    return p_file.attachment->data.size();
}

// What one save has put on the disk so far, taken away again unless the
// save completes: a message that failed leaves no half of itself behind.
class cSavedFiles {
public:
    ~cSavedFiles() {
        if (m_bKept) return;
        if (!m_sPage.empty()) DeleteFileW(qm::LongPathW(m_sPage).c_str());
        for (auto file = m_vFiles.rbegin(); file != m_vFiles.rend(); ++file) DeleteFileW(qm::LongPathW(*file).c_str());
        if (!m_sCreatedFolder.empty()) RemoveDirectoryW(qm::LongPathW(m_sCreatedFolder).c_str());
    }
    void AddAttachment(std::string p_sPath) { m_vFiles.push_back(std::move(p_sPath)); }
    void SetPage(std::string p_sPath) { m_sPage = std::move(p_sPath); }
    void SetCreatedFolder(std::string p_sPath) { m_sCreatedFolder = std::move(p_sPath); }
    // The files of the message's attachments, in the order they were written.
    std::vector<std::string> Keep() {
        m_bKept = true;
        return m_vFiles;
    }

private:
    std::string m_sPage;
    std::vector<std::string> m_vFiles;
    std::string m_sCreatedFolder;
    bool m_bKept = false;
};

// Makes the folder of a page's attachments; false when it cannot be made.
bool MakeAttachmentFolder(const std::string& p_sPath) {
    return CreateDirectoryW(qm::LongPathW(p_sPath).c_str(), nullptr) || qm::CreateFolderTree(p_sPath);
}

// Writes an HTML page or a text file at p_sPath and, in the folder beside it,
// every attachment the page does not show; the page ends with the list of
// them. Returns the attachment files. Any failure removes what was written.
// Names are looked up in p_pTakenNames when given, else on the disk.
std::vector<std::string> WritePageWithAttachments(const std::string& p_sPath, std::string p_sPage, bool p_bHtml,
                                                  const qm::msgfile::MsgContent& p_content,
                                                  qm::TakenNames* p_pTakenNames) {
    const std::vector<const qm::msgfile::MsgAttachment*> kept = qm::AttachmentsNotShown(p_content, p_bHtml);
    cSavedFiles saved;
    std::string folderPath;
    if (!kept.empty()) {
        const auto fileAt = [&](const std::string& p_sCandidate) {
            return p_pTakenNames ? p_pTakenNames->FileExists(p_sCandidate) : qm::FileExists(p_sCandidate);
        };
        // A file of the folder's name gets the counter, as file names do; a
        // folder of that name already standing is used as it is.
        const std::string home = FolderOf(p_sPath);
        folderPath =
            qm::FreeFileName(home, qm::AttachmentFolderName(FileNameOf(p_sPath)), "", "0000", fileAt);
        if (folderPath.empty()) throw cError(kErrMailItem, kClass, "No free folder name was found for the attachments of \"" + p_sPath + "\".");
        const bool standing =
            p_pTakenNames ? p_pTakenNames->FolderExists(folderPath) : qm::FolderExists(folderPath);
        if (!standing) {
            if (!MakeAttachmentFolder(folderPath))
                throw cError(kErrMailItem, kClass, "The folder \"" + folderPath + "\" could not be created.");
            saved.SetCreatedFolder(folderPath);
        }
        // A folder made just now holds nothing to step around.
        const std::string folder = folderPath + "\\";
        std::vector<qm::KeptAttachment> files = qm::NameKeptAttachments(
            kept, [&](const std::string& p_sName) { return standing && fileAt(folder + p_sName); });
        for (size_t index = 0; index < files.size(); ++index) {
            qm::KeptAttachment& file = files[index];
            const std::string shown = qm::AttachmentFileName(*file.attachment);
            try {
                if (file.fileName.empty()) throw cError(kErrMailItem, kClass, "no free file name was found");
                for (int attempt = 0;; ++attempt) {
                    const std::string path = folder + file.fileName;
                    try {
                        file.size = WriteAttachment(path, file);
                        saved.AddAttachment(path);
                        qm::MarkAsFromInternet(path);
                        break;
                    } catch (const cError&) {
                        // The name stood after all: the short 8.3 alias of a
                        // file written just before, or a name the file system
                        // folds to one of them. The next free name is taken.
                        if (attempt >= 16 || !qm::FileExists(path)) throw;
                        file.fileName = qm::NextFreeAttachmentName(
                            files, index, [&](const std::string& p_sName) { return qm::FileExists(folder + p_sName); });
                        if (file.fileName.empty()) throw;
                    }
                }
            } catch (const cError& error) {
                throw cError(kErrMailItem, kClass,
                             "The attachment \"" + shown + "\" could not be saved: " + error.Description());
            }
        }
        const std::string folderName = FileNameOf(folderPath);
        if (p_bHtml) p_sPage = qm::LinkImageFiles(p_sPage, folderName, files);
        p_sPage = p_bHtml ? qm::InsertBeforeBodyEnd(p_sPage, qm::AttachmentListHtml(folderName, files))
                          : p_sPage + qm::AttachmentListText(folderName, files);
    }
    WriteNewFile(p_sPath, p_sPage);
    saved.SetPage(p_sPath);
    std::vector<std::string> files = saved.Keep();
    if (p_pTakenNames && !folderPath.empty()) {
        p_pTakenNames->Add(folderPath, true);
        for (const std::string& file : files) p_pTakenNames->Add(file, false);
    }
    return files;
}

// The time as ISO 8601 in the zone the machine shows times in ("" for none).
std::string LocalIsoTime(std::optional<int64_t> p_lUtc) {
    SYSTEMTIME local{};
    if (!p_lUtc || !qm::ToLocalSystemTime(*p_lUtc, local)) return {};
    FILETIME file{};
    if (!SystemTimeToFileTime(&local, &file)) return {};
    const int64_t localUnix =
        static_cast<int64_t>(((static_cast<uint64_t>(file.dwHighDateTime) << 32) | file.dwLowDateTime) / 10000000ULL) -
        11644473600LL;
    return qm::IsoTime(*p_lUtc, static_cast<int>((localUnix - *p_lUtc) / 60));
}

// The user's paper: the locale says Letter or another size (A4 then).
void UserPaperSize(double& p_dWidth, double& p_dHeight) {
    DWORD paper = 0;
    if (!GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_IPAPERSIZE | LOCALE_RETURN_NUMBER,
                         reinterpret_cast<LPWSTR>(&paper), sizeof paper / sizeof(WCHAR)))
        paper = 9;  // A4
    qm::PaperSize(static_cast<int>(paper), p_dWidth, p_dHeight);
}

}  // namespace

std::string cMailItem::PdfFileBytes(const std::string& p_sPath, int32_t p_eHeaderFormat) {
    const qm::msgfile::MsgContent content = Message().Content();
    qm::PdfMessageOptions options;
    if (p_eHeaderFormat == kHeaderSimple) {
        const qm::SimpleHeaderFields fields{m_sSender, m_sFromEmail, Message().Recipients(), m_sCreationTime,
                                            m_sCC,     m_sBCC,       m_sSubject};
        for (auto& [label, value] : qm::SimpleHeaderRows(fields)) options.header.push_back({label, value});
    } else if (p_eHeaderFormat == kHeaderFull) {
        options.header = qm::TransportHeaderRows(Header());
    }
    // An appointment's or a contact's own rows follow, as on its page.
    if (p_eHeaderFormat == kHeaderSimple || p_eHeaderFormat == kHeaderFull) {
        for (auto& [label, value] : Message().ItemRows()) options.header.push_back({label, value});
    }
    // The attachments carry the names a text export gives their files.
    const std::vector<const qm::msgfile::MsgAttachment*> all = qm::AttachmentsNotShown(content, false);
    const std::vector<qm::KeptAttachment> named = qm::NameKeptAttachments(all, [](const std::string&) { return false; });
    options.attachmentNames.resize(content.attachments.size());
    for (const qm::KeptAttachment& file : named)
        options.attachmentNames[static_cast<size_t>(file.attachment - content.attachments.data())] = file.fileName;
    options.original = Message().MimeBytes();
    std::string stem = FileNameOf(p_sPath);
    stem = stem.substr(0, stem.rfind('.'));
    options.originalName = stem + ".eml";
    options.sentTime = LocalIsoTime(content.sentTime);
    UserPaperSize(options.pageWidth, options.pageHeight);

    qm::PdfMessageParts parts = qm::PdfMessageContent(content, options);
    // The system's text services are made once for each thread that
    // writes PDFs: they keep the fonts they have read and shaped with, and
    // add a font to each document that uses it.
    thread_local const std::unique_ptr<qm::pdf::TextShaper> shaper = qm::pdf::SystemTextShaper();
    qm::pdf::LayOutMessage(parts.layout, *shaper, parts.document);
    return qm::pdf::WritePdf(parts.document);
}

qm::FileNameFields cMailItem::NameFields() const {
    qm::FileNameFields fields;
    fields.entryId = m_sEntryID;
    fields.subject = m_sSubject;
    fields.fromEmail = m_sFromEmail;
    fields.sender = m_sSender;
    fields.receivedDate = FileNameTime(m_sReceivedTime);
    fields.sentDate = FileNameTime(m_sDeliveryTime);
    fields.recipientsEmails = m_sRecipientsEmails;
    fields.recipients = m_sRecipients;
    return fields;
}

std::string cMailItem::ObtainFileName(const std::string& p_sFileNameTemplate, const std::string& p_sBlackListWords) {
    int32_t lLine = 0;
    try {
        lLine = 20;
        const qm::FileNameFields fields = NameFields();
        lLine = 30;
        return qm::TemplateFileName(p_sFileNameTemplate, p_sBlackListWords, fields);
    } catch (...) {
        PassOnError(kErrMailItem, kClass, "ObtainFileName", lLine);
    }
}

std::string cMailItem::CleanFileSpec(std::string& p_sName) {
    try {
        qm::CleanFileSpec(p_sName);
        return p_sName;
    } catch (...) {
        PassOnError(kErrMailItem, kClass, "CleanFileSpec", 10);
    }
}

std::string cMailItem::GetSingleFileName(const std::string& p_sFolder, const std::string& p_sName,
                                         const std::string& p_sExtension, const std::string& p_sCounterFormat) {
    try {
        return qm::FreeFileName(p_sFolder, p_sName, p_sExtension, p_sCounterFormat,
                                [](const std::string& p_sPath) { return qm::FileExists(p_sPath); });
    } catch (...) {
        PassOnError(kErrMailItem, kClass, "GetSingleFileName", 10);
    }
}

void cMailItem::SaveStringToFile(const std::string& p_sPath, const std::string& p_sText) {
    try {
        if (!qm::AppendToFile(p_sPath, p_sText + kCrLf))
            throw cError(kErrMailItem, kClass, "The file \"" + p_sPath + "\" could not be written.");
    } catch (...) {
        PassOnError(kErrMailItem, kClass, "SaveStringToFile", 10);
    }
}

void cMailItem::WriteMessageFile(const std::string& p_sPath, int32_t p_eMailFormat, int32_t p_eHeaderFormat,
                                 const std::string& p_sHeader, qm::TakenNames* p_pTakenNames) {
    const bool bHeaderNone = p_eHeaderFormat != kHeaderSimple && p_eHeaderFormat != kHeaderFull;
    if (KeepsAttachmentsBeside(p_eMailFormat)) {
        const bool html = p_eMailFormat == kMailFormatHtml;
        const qm::msgfile::MsgContent content = Message().Content();
        std::string page;
        if (bHeaderNone) {
            page = qm::SavedPage(content, html ? qm::kSaveAsHtml : qm::kSaveAsText);
        } else if (html) {
            // The header block goes into the message's own document,
            // whose images come along as they do without a header.
            page = kUtf8Mark + qm::HtmlDocumentWithHeader(content, p_sHeader);
        } else {
            page = kUtf8Mark + p_sHeader + kCrLf + Body() + kCrLf;
        }
        m_vSavedAttachmentFiles = WritePageWithAttachments(p_sPath, std::move(page), html, content, p_pTakenNames);
        return;
    }
    switch (p_eMailFormat) {
        case kMailFormatRtf:
            // One RTF document, which readers know by its first bytes:
            // the header block is its first paragraphs.
            WriteNewFile(p_sPath, (bHeaderNone ? BodyRTF() : qm::RtfDocumentWithHeader(BodyRTF(), p_sHeader)) + kCrLf);
            break;
        case kMailFormatEml:
            WriteNewFile(p_sPath, Message().MimeBytes());
            break;
        case kMailFormatPdf:
            // Pages with the header block and the text; the original and the
            // attachments inside the file.
            WriteNewFile(p_sPath, PdfFileBytes(p_sPath, p_eHeaderFormat));
            break;
        default:  // kMailFormatMsg
            Message().SaveAs(p_sPath, qm::kSaveAsMsg);
            break;
    }
}

void cMailItem::WriteOwnItemFile(const std::string& p_sFolder, const std::string& p_sName, int32_t p_eMailFormat,
                                 qm::TakenNames* p_pTakenNames) {
    m_sSavedItemFile.clear();
    const qm::ItemFileOptions& options = qm::RunItemFileOptions();
    std::optional<qm::MailMessage::ItemFile> item = Message().OwnItemFile();
    if (!item || item->bytes.empty()) return;
    if ((item->extension == ".ics" && !options.bIcs) || (item->extension == ".vcf" && !options.bVcf)) return;
    // A note saved as text is its own file already.
    if (item->extension == ".txt" && p_eMailFormat == kMailFormatText) return;
    const auto exists = [&](const std::string& p_sPath) {
        return p_pTakenNames ? p_pTakenNames->FileExists(p_sPath) : qm::FileExists(p_sPath);
    };
    const std::string path = qm::FreeFileName(p_sFolder, p_sName, item->extension, "0000", exists);
    if (path.empty())
        throw cError(kErrMailItem, kClass, "No free file name was found for \"" + p_sFolder + p_sName + item->extension + "\".");
    WriteNewFile(path, item->bytes);
    if (p_pTakenNames) p_pTakenNames->Add(path, false);
    m_sSavedItemFile = path;
}

bool cMailItem::Save(const std::string& p_sDestinationPath, const std::string& p_sFileNameTemplate,
                     int32_t p_eMailFormat, bool p_bDeleteAfterSave, bool p_bPrintMail, int32_t p_eHeaderFormat,
                     const std::string& p_sBlackListWords, qm::TakenNames* p_pTakenNames) {
    int32_t lLine = 0;
    try {
        lLine = 10;
        const std::string folder = qm::EnsureTrailingBackslash(p_sDestinationPath);
        lLine = 20;
        std::string name = ObtainFileName(p_sFileNameTemplate, p_sBlackListWords);
        CleanFileSpec(name);
        const std::string extension(qm::ExtensionFor(p_eMailFormat));
        if (extension.empty()) throw cError(5, kClass, "Invalid procedure call or argument");
        name = qm::SafeFileName(name, extension);

        lLine = 30;
        std::string header;
        if (p_eMailFormat == kMailFormatPdf) {
            // The PDF's header block is a table of rows: see PdfFileBytes.
        } else if (p_eHeaderFormat == kHeaderSimple) {
            qm::SimpleHeaderFields fields{m_sSender, m_sFromEmail, Message().Recipients(), m_sCreationTime,
                                          m_sCC,     m_sBCC,       m_sSubject};
            header = qm::SimpleHeaderTable(fields);
            if (p_eMailFormat == kMailFormatText || p_eMailFormat == kMailFormatRtf) header = qm::MarkupToText(header);
        } else if (p_eHeaderFormat == kHeaderFull) {
            header = p_eMailFormat == kMailFormatHtml ? qm::TransportHeadersAsHtml(Header()) : Header();
        }
        if (p_eMailFormat != kMailFormatPdf && (p_eHeaderFormat == kHeaderSimple || p_eHeaderFormat == kHeaderFull)) {
            // An appointment's page says when and where, a contact's page
            // shows the card: what the item is, besides its header lines.
            const std::string rows = qm::ItemRowsHeader(Message().ItemRows(), p_eMailFormat == kMailFormatHtml);
            if (!rows.empty()) header = p_eMailFormat == kMailFormatHtml ? header + rows : header + kCrLf + rows;
        }

        lLine = 40;
        const auto exists = [&](const std::string& p_sPath) { return p_pTakenNames->FileExists(p_sPath); };
        std::string path = p_pTakenNames ? qm::FreeFileName(folder, name, extension, "0000", exists)
                                         : GetSingleFileName(folder, name, extension, "0000");
        lLine = 50;
        if (path.empty()) throw cError(kErrMailItem, kClass, "No free file name was found for \"" + folder + name + extension + "\".");
        m_vSavedAttachmentFiles.clear();
        m_sSavedItemFile.clear();
        m_vLeftOut.clear();
        m_sSavedFingerprint.clear();
        try {
            WriteMessageFile(path, p_eMailFormat, p_eHeaderFormat, header, p_pTakenNames);
        } catch (...) {
            // Another program has made a file of that name since the folder
            // was listed (a failed save leaves nothing of its own there): the
            // folder is listed again and the next free name taken.
            if (!p_pTakenNames || !qm::FileExists(path)) throw;
            p_pTakenNames->Forget(path);
            path = qm::FreeFileName(folder, name, extension, "0000", exists);
            if (path.empty()) throw;
            WriteMessageFile(path, p_eMailFormat, p_eHeaderFormat, header, p_pTakenNames);
        }
        if (p_pTakenNames) p_pTakenNames->Add(path, false);
        lLine = 55;
        // Beside the file just written, under its name where that is free.
        WriteOwnItemFile(folder, path.substr(folder.size(), path.size() - folder.size() - extension.size()), p_eMailFormat,
                         p_pTakenNames);
        lLine = 60;
        m_sSavedMsgFileName = path;
        m_vLeftOut = Message().LeftOut();
        // Of the bytes just written, which are still loaded: not read again.
        // A message whose fingerprint cannot be worked out is saved all the
        // same; its row then proves nothing to a later run, which saves it
        // again rather than skip it.
        try {
            m_sSavedFingerprint = Message().Fingerprint();
        } catch (...) {
            m_sSavedFingerprint.clear();
        }
        lLine = 70;
        m_bSelectedForExport = false;
        lLine = 80;
        if (p_bPrintMail) Message().PrintOut();
        lLine = 90;
        m_bKeptInStore = false;
        if (p_bDeleteAfterSave) DeleteSaved();
        // A large folder's export must not hold every body it has written.
        Message().Unload();
        return true;
    } catch (...) {
        try {
            Message().Unload();
        } catch (...) {
            // The record may have no message at all: nothing to drop.
        }
        PassOnError(kErrMailItem, kClass, "Save", lLine);
    }
}

void cMailItem::DeleteSaved() {
    try {
        // A store that cannot delete (an Outlook data file) keeps the message:
        // it was saved, so it does not count as failed; the run tells the user.
        m_bKeptInStore = !Message().CanDelete();
        if (!m_bKeptInStore) Message().Delete(1);
    } catch (...) {
        PassOnError(kErrMailItem, kClass, "DeleteSaved", 10);
    }
}
