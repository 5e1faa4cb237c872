#include "tests/msgfile/MsgSamples.h"

#include <cstdio>

namespace qmtest {
namespace {

using qm::msgfile::kBcc;
using qm::msgfile::kCc;
using qm::msgfile::kTo;
using qm::msgfile::MsgAttachment;
using qm::msgfile::MsgContent;
using qm::msgfile::MsgRecipient;

std::string Base64(const std::string& p_sBytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < p_sBytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(p_sBytes[i]) << 16) |
                           (static_cast<unsigned char>(p_sBytes[i + 1]) << 8) |
                           static_cast<unsigned char>(p_sBytes[i + 2]);
        out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], kAlphabet[v & 63]};
    }
    if (i + 1 == p_sBytes.size()) {
        const unsigned v = static_cast<unsigned char>(p_sBytes[i]) << 16;
        out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == p_sBytes.size()) {
        const unsigned v =
            (static_cast<unsigned char>(p_sBytes[i]) << 16) | (static_cast<unsigned char>(p_sBytes[i + 1]) << 8);
        out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], '='};
    }
    return out;
}

// A header value as one encoded word, the way a mail program sends text
// outside ASCII.
std::string EncodedWord(const std::string& p_sText) { return "=?UTF-8?B?" + Base64(p_sText) + "?="; }

std::string Headers(const MsgContent& p_content, const std::string& p_sSubjectField) {
    std::string to;
    for (const auto& recipient : p_content.recipients) {
        if (recipient.type != kTo) continue;
        if (!to.empty()) to += ", ";
        to += "<" + recipient.address + ">";
    }
    return "Received: from mx.example.net by mail.example.org; Sun, 9 Sep 2001 01:46:40 +0000\r\n"
           "From: <" +
           p_content.senderAddress +
           ">\r\n"
           "To: " +
           to +
           "\r\n"
           "Subject: " +
           p_sSubjectField +
           "\r\n"
           "Date: Sun, 9 Sep 2001 01:46:40 +0000\r\n"
           "Message-ID: " +
           p_content.internetMessageId +
           "\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n";
}

// Bytes that do not compress and are not text: a large attachment.
std::string PseudoRandomBytes(size_t p_lCount, unsigned p_lSeed) {
    std::string out(p_lCount, '\0');
    unsigned long long state = p_lSeed;
    for (auto& byte : out) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        byte = static_cast<char>(state >> 56);
    }
    return out;
}

// A 1x1 PNG picture.
std::string TinyPng() {
    static const unsigned char kPng[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
        0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00,
        0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF,
        0x89, 0x99, 0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    return std::string(reinterpret_cast<const char*>(kPng), sizeof kPng);
}

MsgContent Basic(const std::string& p_sSubject) {
    MsgContent content;
    content.subject = p_sSubject;
    content.senderName = "Ann Archer";
    content.senderAddress = "ann@example.org";
    content.recipients = {{"Bob Baker", "bob@example.net", kTo}};
    content.displayTo = "Bob Baker";
    content.sentTime = 1000000000;
    content.receivedTime = 1000000060;
    content.creationTime = 1000000120;
    content.modificationTime = 1000000180;
    return content;
}

std::vector<MsgSample> MakeSamples() {
    std::vector<MsgSample> samples;

    {
        MsgContent content = Basic("Quarterly numbers");
        content.plainBody = "Hello Bob,\r\n\r\nthe numbers are in.\r\n\r\nAnn\r\n";
        samples.push_back({"01-plain-only.msg", content});
    }
    {
        MsgContent content = Basic("HTML only");
        content.htmlBody = "<html><body><p>Hello <b>Bob</b>,</p><p>the <i>numbers</i> are in.</p></body></html>";
        samples.push_back({"02-html-only.msg", content});
    }
    {
        MsgContent content = Basic("Plain and HTML with headers");
        content.plainBody = "Both bodies.\r\nSecond line.\r\n";
        content.htmlBody = "<html><body><p>Both bodies.</p><p>Second line.</p></body></html>";
        content.recipients.push_back({"Carol Clark", "carol@example.com", kCc});
        content.displayCc = "Carol Clark";
        content.internetMessageId = "<plain-and-html.1@example.org>";
        content.transportHeaders = Headers(content, content.subject);
        samples.push_back({"03-plain-and-html.msg", content});
    }
    {
        MsgContent content = Basic("RE: Grüße aus Köln — 日本語の件名 😀 שלום עולם مرحبا");
        content.senderName = "Zoë Ångström";
        content.recipients = {{"陈小明", "chen@example.cn", kTo},
                              {"Ольга Петрова", "olga@example.ru", kTo},
                              {"שרה כהן", "sara@example.co.il", kCc},
                              {"محمد علي", "mohammed@example.eg", kBcc}};
        content.displayTo = "陈小明; Ольга Петрова";
        content.displayCc = "שרה כהן";
        content.displayBcc = "محمد علي";
        content.plainBody = "Grüße, 你好, привет, שלום, مرحبا 😀🎉\r\nZweite Zeile: äöüß ÄÖÜ.\r\n";
        content.htmlBody =
            "<html><body><p dir=\"auto\">Grüße, 你好, привет, <span dir=\"rtl\">שלום, مرحبا</span> "
            "😀🎉</p><p>Zweite Zeile: äöüß ÄÖÜ.</p></body></html>";
        content.internetMessageId = "<unicode.4@example.org>";
        content.transportHeaders = Headers(content, EncodedWord(content.subject));
        samples.push_back({"04-unicode.msg", content});
    }
    {
        MsgContent content = Basic("A draft to nobody");
        content.recipients.clear();
        content.displayTo.clear();
        content.plainBody = "Nobody gets this.\r\n";
        samples.push_back({"05-no-recipients.msg", content});
    }
    {
        MsgContent content = Basic("FW: Many recipients");
        content.recipients.clear();
        content.displayTo.clear();
        const char* kNames[] = {"Ada", "Ben", "Cem", "Dora", "Emil", "Fay", "Gül", "Hans", "Iris", "Jörg"};
        for (int i = 0; i < 40; ++i) {
            const auto type = i % 3 == 0 ? kTo : (i % 3 == 1 ? kCc : kBcc);
            char address[64];
            std::snprintf(address, sizeof address, "person%02d@example.org", i);
            content.recipients.push_back({std::string(kNames[i % 10]) + " " + std::to_string(i), address, type});
        }
        content.plainBody = "Forty people, three kinds.\r\n";
        samples.push_back({"06-many-recipients.msg", content});
    }
    {
        MsgContent content = Basic("Attachments of every kind");
        content.plainBody = "Three files attached.\r\n";
        content.attachments.push_back({"notes.txt", "text/plain", "", false, "line one\r\nline two\r\n"});
        content.attachments.push_back({"Bericht März 2024 – 日本.pdf", "application/pdf", "", false,
                                       "%PDF-1.4\n" + PseudoRandomBytes(3000, 7) + "\n%%EOF\n"});
        content.attachments.push_back({"", "application/octet-stream", "", false, PseudoRandomBytes(5000, 11)});
        samples.push_back({"07-attachments.msg", content});
    }
    {
        MsgContent content = Basic("Inline image");
        content.htmlBody =
            "<html><body><p>Our logo:</p><img src=\"cid:logo.123@quillmark.example\" "
            "alt=\"logo\"></body></html>";
        content.plainBody = "Our logo:\r\n";
        content.attachments.push_back({"logo.png", "image/png", "logo.123@quillmark.example", true, TinyPng()});
        content.attachments.push_back({"price list.csv", "text/csv", "", false, "item;price\r\ntea;3\r\n"});
        samples.push_back({"08-inline-image.msg", content});
    }
    {
        MsgContent content = Basic("Large attachment");
        content.plainBody = "Six megabytes attached.\r\n";
        content.attachments.push_back(
            {"archive.bin", "application/octet-stream", "", false, PseudoRandomBytes(6 * 1024 * 1024 + 123, 3)});
        samples.push_back({"09-large-attachment.msg", content});
    }
    {
        MsgContent content = Basic("");
        content.plainBody = "A message without a subject.\r\n";
        samples.push_back({"10-empty-subject.msg", content});
    }
    {
        std::string subject = "Long subject:";
        for (int i = 0; subject.size() < 1500; ++i) subject += " part " + std::to_string(i) + " Grüße 日本";
        MsgContent content = Basic(subject);
        content.plainBody = "The subject is long.\r\n";
        samples.push_back({"11-long-subject.msg", content});
    }
    {
        MsgContent content;
        samples.push_back({"12-empty-message.msg", content});
    }
    {
        // A forward of a forward: each attached message has its own
        // recipients and a file, the inner one also text outside ASCII.
        MsgContent original = Basic("Grüße vom Team — 日本");
        original.senderName = "Dana Dörr";
        original.senderAddress = "dana@example.de";
        original.recipients = {{"Ann Archer", "ann@example.org", kTo}, {"Erik Eng", "erik@example.se", kCc}};
        original.displayTo = "Ann Archer";
        original.displayCc = "Erik Eng";
        original.plainBody = "Die Zahlen für März, 日本の件.\r\n";
        original.htmlBody = "<html><body><p>Die Zahlen für <b>März</b>, 日本の件.</p></body></html>";
        original.internetMessageId = "<original.13@example.de>";
        original.attachments.push_back({"zahlen.csv", "text/csv", "", false, "Monat;Zahl\r\nMärz;3\r\n"});

        MsgContent forward = Basic("FW: Grüße vom Team — 日本");
        forward.recipients = {{"Bob Baker", "bob@example.net", kTo},
                              {"Carol Clark", "carol@example.com", kTo},
                              {"Frank Fox", "frank@example.org", kBcc}};
        forward.displayTo = "Bob Baker; Carol Clark";
        forward.displayBcc = "Frank Fox";
        forward.plainBody = "See Dana's mail below.\r\n";
        forward.internetMessageId = "<forward.13@example.org>";
        forward.attachments.push_back({"", "", "", false, "", std::make_shared<const MsgContent>(original)});
        forward.attachments.push_back({"notes.txt", "text/plain", "", false, "forwarded notes\r\n"});

        MsgContent content = Basic("FW: FW: Grüße vom Team — 日本");
        content.recipients = {{"Gina Gold", "gina@example.net", kTo}};
        content.displayTo = "Gina Gold";
        content.plainBody = "Twice forwarded, with a file of my own.\r\n";
        content.attachments.push_back(
            {"summary.pdf", "application/pdf", "", false, "%PDF-1.4\n" + PseudoRandomBytes(2000, 13) + "\n%%EOF\n"});
        content.attachments.push_back({"", "", "", false, "", std::make_shared<const MsgContent>(forward)});
        samples.push_back({"13-embedded-messages.msg", content});
    }
    return samples;
}

void AppendJsonString(std::string& p_sOut, const std::string& p_sText) {
    p_sOut.push_back('"');
    for (char ch : p_sText) {
        const auto c = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            p_sOut.push_back('\\');
            p_sOut.push_back(ch);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            p_sOut += escape;
        } else {
            p_sOut.push_back(ch);
        }
    }
    p_sOut.push_back('"');
}

void AppendField(std::string& p_sOut, const char* p_sName, const std::string& p_sValue, bool p_bComma = true) {
    AppendJsonString(p_sOut, p_sName);
    p_sOut += ": ";
    AppendJsonString(p_sOut, p_sValue);
    if (p_bComma) p_sOut += ", ";
}

// The fields of one message; an attached message appears as "embedded"
// of its attachment, with the same fields.
void AppendMessage(std::string& p_sOut, const MsgContent& p_content) {
    AppendField(p_sOut, "subject", p_content.subject);
    AppendField(p_sOut, "senderName", p_content.senderName);
    AppendField(p_sOut, "senderAddress", p_content.senderAddress);
    AppendField(p_sOut, "plainBody", p_content.plainBody);
    AppendField(p_sOut, "htmlBody", p_content.htmlBody);
    AppendField(p_sOut, "transportHeaders", p_content.transportHeaders);
    p_sOut += "\"recipients\": [";
    for (size_t r = 0; r < p_content.recipients.size(); ++r) {
        const auto& recipient = p_content.recipients[r];
        p_sOut += r ? ", {" : "{";
        AppendField(p_sOut, "name", recipient.name);
        AppendField(p_sOut, "address", recipient.address);
        p_sOut += "\"type\": " + std::to_string(recipient.type) + "}";
    }
    p_sOut += "], \"attachments\": [";
    for (size_t a = 0; a < p_content.attachments.size(); ++a) {
        const auto& attachment = p_content.attachments[a];
        p_sOut += a ? ", {" : "{";
        if (attachment.embedded) {
            p_sOut += "\"embedded\": {";
            AppendMessage(p_sOut, *attachment.embedded);
            p_sOut += "}}";
            continue;
        }
        char hash[24];
        std::snprintf(hash, sizeof hash, "%016llx", Fnv1a64(attachment.data));
        AppendField(p_sOut, "fileName", attachment.fileName);
        AppendField(p_sOut, "mediaType", attachment.mediaType);
        AppendField(p_sOut, "contentId", attachment.contentId);
        p_sOut += std::string("\"inline\": ") + (attachment.isInline ? "true" : "false") + ", ";
        p_sOut += "\"size\": " + std::to_string(attachment.data.size()) + ", ";
        AppendField(p_sOut, "fnv1a64", hash, false);
        p_sOut += "}";
    }
    p_sOut += "]";
}

}  // namespace

const std::vector<MsgSample>& MsgSamples() {
    static const std::vector<MsgSample> samples = MakeSamples();
    return samples;
}

unsigned long long Fnv1a64(const std::string& p_sBytes) {
    unsigned long long hash = 14695981039346656037ULL;
    for (char ch : p_sBytes) {
        hash ^= static_cast<unsigned char>(ch);
        hash *= 1099511628211ULL;
    }
    return hash;
}

std::string MsgSamplesManifest(const std::vector<MsgSample>& p_samples) {
    std::string out = "[\n";
    for (size_t i = 0; i < p_samples.size(); ++i) {
        out += "  {";
        AppendField(out, "file", p_samples[i].fileName);
        AppendMessage(out, p_samples[i].content);
        out += "}";
        out += i + 1 < p_samples.size() ? ",\n" : "\n";
    }
    out += "]\n";
    return out;
}

}  // namespace qmtest
