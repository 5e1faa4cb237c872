// Fuzz target for a whole message's export: whatever bytes a mail file
// holds, reading it and making every file the export writes of it (the
// message file's storages and streams, the HTML page, the text document,
// the page with a header block, the .eml message) must not crash, hang or
// read out of bounds; the message file's layout must be one Windows can
// store, and the .eml message must keep to RFC 5322 and read back as the
// message.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/mailstore/content/EmlMessage.h"
#include "platform/mailstore/content/MessagePages.h"
#include "platform/mailstore/content/MimeContent.h"
#include "platform/mailstore/content/PdfMessage.h"
#include "platform/mime/Mime.h"
#include "platform/msgfile/MsgLayout.h"
#include "platform/routines/Routines.h"

namespace {

void Check(bool p_bHolds) {
    if (!p_bHolds) std::abort();
}

// Keeps the layout in memory the way a compound file would take it: names
// of at most 31 characters, each name once per storage, storages closed in
// the order they were opened.
class MemorySink : public qm::msgfile::MsgLayoutSink {
public:
    bool OpenStorage(std::string_view p_sName) override {
        Name(p_sName);
        m_names.emplace_back();
        return true;
    }
    bool CloseStorage() override {
        Check(m_names.size() > 1);
        m_names.pop_back();
        return true;
    }
    bool Stream(std::string_view p_sName, std::string_view p_sBytes) override {
        Name(p_sName);
        m_lBytes += p_sBytes.size();
        return true;
    }
    bool Balanced() const { return m_names.size() == 1; }

private:
    void Name(std::string_view p_sName) {
        Check(!p_sName.empty() && p_sName.size() <= 31);
        Check(m_names.back().insert(std::string(p_sName)).second);
    }

    std::vector<std::set<std::string>> m_names{1};
    size_t m_lBytes = 0;
};

std::string AnyTime(std::optional<int64_t> p_time) { return p_time ? std::to_string(*p_time) : std::string(); }

// 7-bit without NULs, CR and LF only as CR LF, no line over 998 octets.
void CheckMessageRules(const std::string& p_sEml) {
    size_t lineStart = 0;
    for (size_t i = 0; i < p_sEml.size(); ++i) {
        const auto c = static_cast<unsigned char>(p_sEml[i]);
        Check(c != 0 && c < 0x80 && c != '\n');
        if (c == '\r') {
            Check(i + 1 < p_sEml.size() && p_sEml[i + 1] == '\n' && i - lineStart <= 998);
            lineStart = i + 2;
            ++i;
        }
    }
    Check(p_sEml.size() - lineStart <= 998);
}

// Bare LF line ends as CR LF.
std::string WithCrLf(const std::string& p_sText) {
    std::string out;
    for (size_t i = 0; i < p_sText.size(); ++i) {
        if (p_sText[i] == '\n' && (i == 0 || p_sText[i - 1] != '\r')) out += '\r';
        out += p_sText[i];
    }
    return out;
}

// The .eml message of the content, read back: its bodies, and every
// attachment under its name with its bytes (attached messages may have
// had their bare LF line ends made CR LF). Attachments whose content id the
// HTML body does not name are never inline.
void CheckEml(const qm::msgfile::MsgContent& p_content) {
    const std::string eml = qm::EmlFromContent(p_content);
    CheckMessageRules(eml);
    // The reader leaves parts past its limit of 10000 in one multipart unread.
    if (p_content.attachments.size() > 9000) return;
    const qm::mime::Message back = qm::mime::ReadMessage(eml);
    const std::string& html = p_content.htmlBody;
    const std::string plain = p_content.plainBody.empty() && !html.empty() ? qm::HtmlToText(html) : p_content.plainBody;
    Check(back.PlainBody() == qm::mime::ToUtf8(plain, "utf-8"));
    Check(back.HtmlBody() == qm::mime::ToUtf8(html, "utf-8"));
    const std::vector<qm::mime::Attachment> attachments = back.Attachments();
    Check(attachments.size() == p_content.attachments.size());
    using Named = std::pair<std::string, std::string>;
    std::vector<Named> written, read;
    size_t unnamed = 0;  // attachments the HTML body cannot show
    for (const auto& attachment : p_content.attachments) {
        written.emplace_back(attachment.fileName, WithCrLf(attachment.data));
        if (attachment.contentId.empty() || html.find("cid:" + attachment.contentId) == std::string::npos) ++unnamed;
    }
    size_t notInline = 0;
    for (const auto& attachment : attachments) {
        read.emplace_back(attachment.fileName, WithCrLf(attachment.data));
        if (!attachment.isInline) ++notInline;
    }
    std::sort(written.begin(), written.end());
    std::sort(read.begin(), read.end());
    Check(written == read);
    Check(notInline >= unnamed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_data, size_t p_size) {
    const std::string bytes(reinterpret_cast<const char*>(p_data), p_size);
    const qm::mime::Message message = qm::mime::ReadMessage(bytes);
    const qm::MessageTimes times = qm::MimeMessageTimes(message.headers, 0);
    Check(times.received.has_value() && times.sent.has_value() && times.created == times.received);
    const qm::msgfile::MsgContent content = qm::MimeMessageContent(message, times);

    if (qm::msgfile::CheckContent(content).empty()) {
        MemorySink sink;
        Check(qm::msgfile::LayOutMessage(sink, content));
        Check(sink.Balanced());
    }

    const std::string page = qm::MessageHtmlPage(content, AnyTime);
    Check(page.find("</body>") != std::string::npos);
    const std::string text = qm::MessageTextDocument(content, AnyTime);
    Check(text.find("Subject: ") != std::string::npos);
    const std::string header = "<TABLE BORDER='0'><TR><TD>Subject: </TD></TR></TABLE>";
    const std::string withHeader = qm::HtmlDocumentWithHeader(content, header);
    Check(withHeader.find(header) != std::string::npos);

    // The body as a rich-text document with a header: still one document
    // when it was one, the header inside it.
    const std::string rtf = qm::RtfDocumentWithHeader(bytes, "Subject: x\r\n");
    Check(rtf.find("{\\pard\\plain Subject: x\\par") != std::string::npos);
    if (bytes.rfind("{\\rtf", 0) == 0) Check(rtf.rfind("{\\rtf", 0) == 0);

    CheckEml(content);

    // What a PDF of the message carries: the original first, then one
    // file and one list entry per attachment, every text valid UTF-8 for
    // the layout; the header's rows hold every field line of the header.
    qm::PdfMessageOptions options;
    options.header = qm::TransportHeaderRows(message.headers.rawText);
    options.original = bytes;
    const qm::PdfMessageParts pdf = qm::PdfMessageContent(content, options);
    Check(pdf.document.files.size() == content.attachments.size() + 1);
    Check(pdf.document.files[0].relationship == "Source" && pdf.document.files[0].bytes == bytes);
    Check(pdf.layout.attachments.size() >= content.attachments.size());
    for (size_t i = 0; i < content.attachments.size(); ++i)
        Check(pdf.layout.attachments[i].file == static_cast<int>(i + 1) &&
              pdf.layout.attachments[i].size == pdf.document.files[i + 1].bytes.size());
    Check(qm::mime::ToUtf8(pdf.layout.body, "utf-8") == pdf.layout.body);
    for (const auto& row : pdf.layout.header)
        Check(qm::mime::ToUtf8(row.label + row.value, "utf-8") == row.label + row.value);
    return 0;
}
