#pragma once
// The generated mail the benchmarks work on: a profile with one store,
// "Bench Store", whose Inbox holds N small plain-text messages with distinct
// subjects and dates (or all with one subject, for the file-name counter).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace qmbench {

inline std::string BenchMessage(int p_lIndex, bool p_bSameSubject = false) {
    char date[64];
    const int day = 1 + p_lIndex % 28, hour = p_lIndex % 24, minute = (p_lIndex / 24) % 60, second = p_lIndex % 60;
    std::snprintf(date, sizeof date, "%02d Apr 2008 %02d:%02d:%02d +0000", day, hour, minute, second);
    std::string text;
    text += "Received: from mx.example.net by mail.example.com; " + std::string(date) + "\r\n";
    text += "From: Ann Example <ann@example.com>\r\n";
    text += "To: Bob <bob@example.org>, carol@example.org\r\n";
    text += "Cc: Dee <dee@example.org>\r\n";
    text +=
        "Subject: Weekly report" + (p_bSameSubject ? std::string() : " number " + std::to_string(p_lIndex)) + "\r\n";
    text += "Date: " + std::string(date) + "\r\n";
    text += "Message-ID: <bench" + std::to_string(p_lIndex) + "@example.com>\r\n";
    text += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n";
    text += "The body is not read while the folder loads.\r\n";
    return text;
}

// A fresh temporary profile folder for this process ("qm-bench-<pid>" plus
// p_sSuffix in the temporary folder).
inline std::filesystem::path BenchProfileFolder(unsigned long p_lProcessId, const std::string& p_sSuffix = "") {
    return std::filesystem::temp_directory_path() / ("qm-bench-" + std::to_string(p_lProcessId) + p_sSuffix);
}

// Writes the messages into <profile>\Bench Store\Inbox (m000000.eml ...) and
// returns that folder.
inline std::filesystem::path WriteBenchInbox(const std::filesystem::path& p_profile, int p_lCount,
                                             bool p_bSameSubject = false) {
    const std::filesystem::path inbox = p_profile / "Bench Store" / "Inbox";
    std::filesystem::create_directories(inbox);
    for (int i = 0; i < p_lCount; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "m%06d.eml", i);
        std::ofstream(inbox / name, std::ios::binary) << BenchMessage(i, p_bSameSubject);
    }
    return inbox;
}

inline std::string Utf8(const std::filesystem::path& p_path) {
    const std::u8string text = p_path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace qmbench
