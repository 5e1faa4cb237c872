// How fast the export saves messages, against the plainest way of putting
// the same messages into a destination (copying their .eml files), measured
// in the same run on the same files.
//
// Writes a profile with one store whose Inbox holds N messages (10,000
// unless given), then:
//  1. copies the .eml files with CopyFileW (the yardstick);
//  2. runs the session's Export over the Inbox in each format (html and txt
//     with header none and simple, msg), each with a fresh session as the
//     console exporter has it, and prints messages per second and the ratio
//     to the copy;
//  3. walks the same steps the folder's export takes, one by one, with a
//     performance-counter section around each (load, file name, free name,
//     reading the message, writing the file, index row, log line, window
//     messages), and
//     a few single operations on their own (a file written and renamed into
//     place against written in place, a log line appended by opening the file
//     against a file kept open);
//  4. exports a folder whose messages all have one subject, where each file
//     name needs the counter.
//
// Run from the build tree (Wine prefix of the build, as the tests use):
//     ./wine-run.sh bin/bench_Export.exe [messages]
// It removes its profile, its destinations and the export logs it wrote.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bench/BenchMail.h"
#include "export/ExportIndex.h"
#include "export/ExportLog.h"
#include "export/ExportOptions.h"
#include "export/FileNames.h"
#include "export/TakenNames.h"
#include "mail/DoEvents.h"
#include "mail/MailDates.h"
#include "mail/cMailItem.h"
#include "mail/cPackrat.h"
#include "platform/mailstore/content/MimeContent.h"
#include "platform/mailstore/content/PdfMessage.h"
#include "platform/mime/Mime.h"
#include "platform/pdf/MessageLayout.h"
#include "platform/pdf/PdfWriter.h"
#include "platform/pdf/TextShaper.h"
#include "platform/routines/Routines.h"
#include "platform/text/Wide.h"

namespace {

namespace fs = std::filesystem;

double Now() {
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / frequency;
}

struct Config {
    const char* label;
    int32_t format;
    int32_t header;
};

const Config kConfigs[] = {
    {"html, header none  ", kMailFormatHtml, kHeaderNone}, {"html, header simple", kMailFormatHtml, kHeaderSimple},
    {"txt, header none   ", kMailFormatText, kHeaderNone}, {"txt, header simple ", kMailFormatText, kHeaderSimple},
    {"msg                ", kMailFormatMsg, kHeaderNone}, {"eml                ", kMailFormatEml, kHeaderNone},
    {"pdf, header simple ", kMailFormatPdf, kHeaderSimple},
};

class CountingEvents : public cPackratEvents {
public:
    void Message(const std::string&) override {}
    void FolderAdded(const std::shared_ptr<cFolder>&, const std::string&) override {}
    void Iterate() override {}
    void MailItemSaved(const std::shared_ptr<cMailItem>&) override { ++saved; }
    void MailItemNotSaved(const std::shared_ptr<cMailItem>&, const cError& p_oError) override {
        if (failed++ == 0) std::printf("  first failure: %s\n", p_oError.Description().c_str());
    }
    void RemoveCheck(int32_t) override {}
    int saved = 0;
    int failed = 0;
};

std::shared_ptr<cFolder> Inbox(cPackrat& p_oPackrat) {
    for (const auto& folder : *p_oPackrat.AllFolders())
        if (folder->Name() == "Inbox") return folder;
    throw cError(5, "bench", "no Inbox");
}

double CopyFiles(const fs::path& p_from, const fs::path& p_to) {
    fs::create_directories(p_to);
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(p_from)) files.push_back(entry.path());
    const double start = Now();
    for (const auto& file : files) {
        if (!CopyFileW(file.wstring().c_str(), (p_to / file.filename()).wstring().c_str(), TRUE))
            std::printf("  copy failed: %lu\n", GetLastError());
    }
    return Now() - start;
}

// One export through the engine, as the console exporter runs it.
double ExportRun(const fs::path& p_profile, const fs::path& p_dest, const Config& p_config, int& p_lSaved) {
    cPackrat packrat(qmbench::Utf8(p_profile));
    packrat.Refresh();
    CountingEvents events;
    packrat.SetObserver(&events);
    Inbox(packrat)->SetSelectedForExport(true);
    const double start = Now();
    packrat.Export(qmbench::Utf8(p_dest), "%SUBJECT%", p_config.format, false, false, p_config.header, "");
    const double seconds = Now() - start;
    packrat.SetObserver(nullptr);
    p_lSaved = events.saved;
    return seconds;
}

// The folder's export step by step (the order of SaveSelectedMessages), each
// step timed on its own.
void Breakdown(const fs::path& p_profile, const fs::path& p_dest, const fs::path& p_log, const Config& p_config) {
    std::map<std::string, double> sections;
    cPackrat packrat(qmbench::Utf8(p_profile));
    packrat.Refresh();
    const std::shared_ptr<cFolder> folder = Inbox(packrat);
    folder->SetSelectedForExport(true);
    const std::string destination = qmbench::Utf8(p_dest) + "\\";
    qm::CreateFolderTree(destination);
    const std::string extension(qm::ExtensionFor(p_config.format));
    qm::ExportLogFile log(qmbench::Utf8(p_log));
    cExportIndex index(qmbench::Utf8(p_dest));
    qm::TakenNames names;

    double t = Now();
    folder->RefreshMailItems();
    sections["1 load the folder (list fields)"] += Now() - t;
    int count = 0;
    for (const auto& record : *folder->MailItems()) {
        ++count;
        t = Now();
        std::string name = record->ObtainFileName("%SUBJECT%", "");
        record->CleanFileSpec(name);
        name = qm::SafeFileName(name, extension);
        double u = Now();
        sections["2 file name from the template"] += u - t;
        qm::FreeFileName(destination, name, extension, "0000",
                         [&](const std::string& p_sPath) { return names.FileExists(p_sPath); });
        t = Now();
        sections["3 free file name (listed names)"] += t - u;
        record->Body();
        u = Now();
        sections["4 read and parse the message"] += u - t;
        record->Save(destination, "%SUBJECT%", p_config.format, false, false, p_config.header, "", &names);
        t = Now();
        sections["5 save (name again + write the file)"] += t - u;
        index.Add(*record, p_config.format);
        u = Now();
        sections["6 index row (file size, append)"] += u - t;
        log.Append(qm::ExportLogLine(*record, true));
        t = Now();
        sections["7 log line (file kept open)"] += t - u;
        qm::DoEvents();
        sections["8 window messages"] += Now() - t;
    }
    double total = 0;
    for (const auto& [name, seconds] : sections) total += seconds;
    std::printf("  %s: %d messages, %.1f us per message in all\n", p_config.label, count, total * 1e6 / count);
    for (const auto& [name, seconds] : sections)
        std::printf("    %-40s %8.1f us  %5.1f%%\n", name.c_str(), seconds * 1e6 / count, 100 * seconds / total);
}

// Single operations the steps above are made of.
void Operations(const fs::path& p_work, int p_lCount) {
    fs::create_directories(p_work / "inplace");
    fs::create_directories(p_work / "renamed");
    const std::string bytes(600, 'x');
    auto write = [&](const fs::path& p_path) {
        HANDLE file = CreateFileW(p_path.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(file);
    };
    double t = Now();
    for (int i = 0; i < p_lCount; ++i) write(p_work / "inplace" / (std::to_string(i) + ".html"));
    const double inPlace = Now() - t;
    t = Now();
    for (int i = 0; i < p_lCount; ++i) {
        const fs::path target = p_work / "renamed" / (std::to_string(i) + ".html");
        fs::path partial = target;
        partial += ".partial";
        write(partial);
        MoveFileExW(partial.wstring().c_str(), target.wstring().c_str(), 0);
    }
    const double renamed = Now() - t;
    std::printf("  file written in place: %.1f us; written as .partial and renamed: %.1f us\n",
                inPlace * 1e6 / p_lCount, renamed * 1e6 / p_lCount);

    const std::string line(200, 'y');
    t = Now();
    for (int i = 0; i < p_lCount; ++i) qm::AppendToFile(qmbench::Utf8(p_work / "log-reopened.txt"), line + "\r\n");
    const double reopened = Now() - t;
    HANDLE log = CreateFileW((p_work / "log-open.txt").wstring().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    t = Now();
    for (int i = 0; i < p_lCount; ++i) {
        DWORD written = 0;
        const std::string text = line + "\r\n";
        WriteFile(log, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
    const double kept = Now() - t;
    CloseHandle(log);
    std::printf("  log line, file opened and closed each time: %.1f us; file kept open: %.1f us\n",
                reopened * 1e6 / p_lCount, kept * 1e6 / p_lCount);

    t = Now();
    for (int i = 0; i < p_lCount; ++i) qm::FileExists(qmbench::Utf8(p_work / "inplace" / "missing.html"));
    std::printf("  one \"does the file exist\" question: %.1f us\n", (Now() - t) * 1e6 / p_lCount);
    t = Now();
    std::string text;
    for (int i = 0; i < p_lCount; ++i) text = qm::LocalDateText(int64_t{1207055109} + i);
    const double dateText = Now() - t;
    t = Now();
    for (int i = 0; i < p_lCount; ++i) qm::ParseLocalDateText(text);
    const double dateRead = Now() - t;
    t = Now();
    for (int i = 0; i < p_lCount; ++i) qm::DoEvents();
    std::printf("  a time as the list shows it: %.1f us; read back: %.1f us; window messages, none waiting: %.1f us\n",
                dateText * 1e6 / p_lCount, dateRead * 1e6 / p_lCount, (Now() - t) * 1e6 / p_lCount);

    t = Now();
    qm::TakenNames names;
    names.FileExists(qmbench::Utf8(p_work / "inplace" / "missing.html"));
    std::printf("  the folder listed once for the same question: %.1f us\n", (Now() - t) * 1e6);
}

// Where a PDF's time goes: one message of the Inbox made into a PDF again
// and again, each step timed on its own.
void PdfSteps(const fs::path& p_inbox, int p_lTimes) {
    fs::path first;
    for (const auto& entry : fs::directory_iterator(p_inbox))
        if (entry.path().extension() == ".eml" && (first.empty() || entry.path() < first)) first = entry.path();
    std::ifstream file(first, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    double read = 0, parts = 0, shaper = 0, layout = 0, write = 0, firstLayout = 0;
    size_t size = 0;
    std::unique_ptr<qm::pdf::TextShaper> system;
    for (int i = 0; i < p_lTimes; ++i) {
        double t = Now();
        const qm::mime::Message message = qm::mime::ReadMessage(bytes);
        const qm::msgfile::MsgContent content =
            qm::MimeMessageContent(message, qm::MimeMessageTimes(message.headers, std::nullopt));
        read += Now() - t;
        t = Now();
        qm::PdfMessageOptions options;
        options.header = {{"From", content.senderName}, {"Subject", content.subject}};
        options.original = bytes;
        qm::PdfMessageParts pdf = qm::PdfMessageContent(content, options);
        parts += Now() - t;
        t = Now();
        // Made once, as the message writer keeps it for its thread: the
        // first layout reads the fonts, the later ones find them read.
        if (!system) system = qm::pdf::SystemTextShaper();
        shaper += Now() - t;
        t = Now();
        qm::pdf::LayOutMessage(pdf.layout, *system, pdf.document);
        if (i == 0) firstLayout = Now() - t;
        layout += Now() - t;
        t = Now();
        size = qm::pdf::WritePdf(pdf.document).size();
        write += Now() - t;
    }
    std::printf("  one PDF step by step (%d times, %zu bytes each): read %.2f ms, content %.2f ms, shaper made "
                "%.2f ms, laid out %.2f ms (the first, which reads the fonts, %.2f ms), file written (subsets, "
                "compression) %.2f ms\n",
                p_lTimes, size, read * 1e3 / p_lTimes, parts * 1e3 / p_lTimes, shaper * 1e3 / p_lTimes,
                (layout - firstLayout) * 1e3 / (p_lTimes - 1), firstLayout * 1e3, write * 1e3 / p_lTimes);
}

std::set<fs::path> LogFiles() {
    std::set<fs::path> files;
    const fs::path folder = fs::u8path(qm::ExportLogFolder());
    std::error_code ignored;
    if (fs::exists(folder, ignored))
        for (const auto& entry : fs::directory_iterator(folder, ignored)) files.insert(entry.path());
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const fs::path profile = qmbench::BenchProfileFolder(GetCurrentProcessId(), "-export");
    const fs::path sameProfile = qmbench::BenchProfileFolder(GetCurrentProcessId(), "-export-same");
    const fs::path out = qmbench::BenchProfileFolder(GetCurrentProcessId(), "-export-out");
    const fs::path inbox = qmbench::WriteBenchInbox(profile, count);
    const std::set<fs::path> logsBefore = LogFiles();
    std::printf("profile with %d messages written\n", count);

    int result = 0;
    try {
        const double copy = CopyFiles(inbox, out / "copy");
        std::printf("copy of the .eml files (CopyFileW): %.2f s, %.0f messages/s\n", copy, count / copy);

        std::printf("export through the session (fresh session each, folder loaded during the run):\n");
        int n = 0;
        for (const Config& config : kConfigs) {
            int saved = 0;
            const double seconds = ExportRun(profile, out / ("export-" + std::to_string(++n)), config, saved);
            std::printf("  %s: %d saved in %6.2f s, %6.0f messages/s, %5.1f x the copy's time, %.2f x its speed\n",
                        config.label, saved, seconds, saved / seconds, seconds / copy, copy / seconds);
        }

        std::printf("the folder's export step by step:\n");
        for (const Config& config : {kConfigs[0], kConfigs[3], kConfigs[4], kConfigs[6]}) {
            const std::string name = "steps-" + std::to_string(++n);
            Breakdown(profile, out / name, out / (name + ".log"), config);
        }

        std::printf("single operations:\n");
        Operations(out / "operations", count);
        PdfSteps(inbox, 50);

        const int same = count / 10;
        qmbench::WriteBenchInbox(sameProfile, same, true);
        int saved = 0;
        const double seconds = ExportRun(sameProfile, out / "same-subject", kConfigs[0], saved);
        std::printf("%d messages with one subject (html): %d saved in %.2f s, %.0f messages/s\n", same, saved, seconds,
                    saved / seconds);
    } catch (const cError& e) {
        std::printf("failed: %d %s\n", e.Number(), e.Description().c_str());
        result = 1;
    }
    std::error_code ignored;
    for (const auto& file : LogFiles())
        if (!logsBefore.count(file)) fs::remove(file, ignored);
    fs::remove_all(profile, ignored);
    fs::remove_all(sameProfile, ignored);
    fs::remove_all(out, ignored);
    return result;
}
