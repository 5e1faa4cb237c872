// Fuzz target for a whole message's export: whatever bytes a mail file
// holds, reading it and making every file the export writes of it (the
// message file's storages and streams, the HTML page, the text document,
// the page with a header block) must not crash, hang or read out of bounds,
// and the message file's layout must be one Windows can store.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/mailstore/content/MessagePages.h"
#include "platform/mailstore/content/MimeContent.h"
#include "platform/mime/Mime.h"
#include "platform/msgfile/MsgLayout.h"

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
    return 0;
}
