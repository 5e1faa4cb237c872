// quillmark-export.exe run as a script runs it: the real program started on
// the sample profile (samples/expected.json is the oracle), its exit code,
// its output and the tree of files it leaves in the destination.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "export/ExportIndexRows.h"
#include "platform/text/Wide.h"
#include "settings/CRegSettings.h"
#include "tests/mailstore/DamagedDataFile.h"
#include "tests/support/Json.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WindowsPath.h"

namespace {

namespace fs = std::filesystem;
using qmtest::WindowsPath;

const std::string kExporter = WindowsPath(QM_EXPORTER);
const std::string kSamples = WindowsPath(QM_SAMPLES_DIR);
const std::string kProfile = kSamples + "\\profile";

struct RunResult {
    DWORD exitCode = 9999;
    std::string out;
    std::string err;
};

// The exporter's command line for CreateProcessW.
std::wstring CommandLineFor(const std::vector<std::string>& p_vArgs);

// One argument as the program's CommandLineToArgvW reads it back: quoted,
// backslashes doubled where they come before a quote.
std::wstring QuoteArgument(const std::string& p_sArg) {
    const std::wstring arg = qm::Widen(p_sArg);
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

std::wstring CommandLineFor(const std::vector<std::string>& p_vArgs) {
    std::wstring command = QuoteArgument(kExporter);
    for (const auto& arg : p_vArgs) command += L" " + QuoteArgument(arg);
    return command;
}

// Takes whatever waits in the pipe.
void Drain(HANDLE p_hRead, std::string& p_sText) {
    DWORD available = 0;
    while (PeekNamedPipe(p_hRead, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        std::string chunk(available, '\0');
        DWORD read = 0;
        if (!ReadFile(p_hRead, chunk.data(), available, &read, nullptr) || read == 0) return;
        p_sText.append(chunk.data(), read);
    }
}

// Runs the exporter with its output going into pipes (as a script reads it)
// and waits for it to end, emptying the pipes meanwhile so that the program
// never waits on a full one. The pipes are read up to the program's end, not
// up to their own: under Wine the desktop process that the program's first
// window call starts inherits its standard handles and keeps them open.
RunResult RunExporter(const std::vector<std::string>& p_vArgs) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
    CreatePipe(&outRead, &outWrite, &inherit, 1 << 16);
    CreatePipe(&errRead, &errWrite, &inherit, 1 << 16);
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    HANDLE in =
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    std::wstring command = CommandLineFor(p_vArgs);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = outWrite;
    si.hStdError = errWrite;
    PROCESS_INFORMATION pi{};
    RunResult result;
    // Wine under load now and then fails a process start for a moment:
    // a second try is what a script would do too.
    bool started = false;
    DWORD startError = 0;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        if (attempt > 0) Sleep(500);
        started = CreateProcessW(qm::Widen(kExporter).c_str(), command.data(), nullptr, nullptr, TRUE,
                                 CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
        if (!started) startError = GetLastError();
    }
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    CloseHandle(in);
    EXPECT_TRUE(started) << "could not start " << kExporter << " (error " << startError << ")";
    if (started) {
        DWORD waited = 0;
        for (;;) {
            const DWORD wait = WaitForSingleObject(pi.hProcess, 50);
            Drain(outRead, result.out);
            Drain(errRead, result.err);
            if (wait != WAIT_TIMEOUT) break;
            if ((waited += 50) > 100000) {
                TerminateProcess(pi.hProcess, 9998);
                ADD_FAILURE() << "the exporter did not end";
                WaitForSingleObject(pi.hProcess, 10000);
                break;
            }
        }
        GetExitCodeProcess(pi.hProcess, &result.exitCode);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(outRead);
    CloseHandle(errRead);
    return result;
}

std::string Show(const RunResult& p_run) {
    return "exit " + std::to_string(p_run.exitCode) + "\n--- stdout:\n" + p_run.out + "\n--- stderr:\n" + p_run.err;
}

fs::path U8(const std::string& p_sPath) { return fs::u8path(p_sPath); }

std::string Text(const fs::path& p_path) {
    const auto text = p_path.u8string();
    return std::string(text.begin(), text.end());
}

// Every folder below the destination ("Store\Inbox") with the number of
// files directly in it, and the names of those files.
struct Tree {
    std::map<std::string, int> files;
    std::map<std::string, std::vector<std::string>> names;
    // The folders of attachments kept beside a page ("<file name> files"),
    // with their files' sizes by name; their files are no messages.
    std::map<std::string, std::map<std::string, uintmax_t>> attachments;
    // The export index in the destination's root, which is no message.
    bool index = false;
};

Tree ReadTree(const std::string& p_sRoot) {
    Tree tree;
    if (!fs::exists(U8(p_sRoot))) return tree;
    for (auto entry = fs::recursive_directory_iterator(U8(p_sRoot)); entry != fs::recursive_directory_iterator();
         ++entry) {
        const std::string relative = Text(fs::relative(entry->path(), U8(p_sRoot)));
        if (entry->is_directory() && relative.ends_with(" files")) {
            auto& files = tree.attachments[relative];
            for (const auto& file : fs::directory_iterator(entry->path()))
                files[Text(file.path().filename())] = file.is_regular_file() ? file.file_size() : 0;
            entry.disable_recursion_pending();
        } else if (entry->is_directory()) {
            tree.files.emplace(relative, 0);
        } else if (relative == qm::kExportIndexFileName) {
            tree.index = true;
        } else {
            const std::string folder = Text(fs::relative(entry->path().parent_path(), U8(p_sRoot)));
            ++tree.files[folder];
            tree.names[folder].push_back(Text(entry->path().filename()));
        }
    }
    return tree;
}

// The oracle: every folder of the sample profile ("Store" for a store's top
// folder, "Store\Inbox\Projects") with its number of messages, and its
// messages.
class ConsoleExport : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        oracle = qmtest::ParseJson(qmtest::ReadFile(U8(kSamples + "\\expected.json")));
        for (const auto& store : oracle["stores"].items) {
            counts[store["name"].text] = 0;
            for (const auto& folder : store["folders"].items)
                counts[store["name"].text + "\\" + folder["path"].text] =
                    static_cast<int>(folder["messageCount"].Integer());
        }
        for (const auto& message : oracle["messages"].items)
            messages[message["store"].text + "\\" + message["folder"].text].push_back(&message);
    }

    // A sample message's bytes as the store holds them: its file, or for a
    // message of an mbox file its range of the file with the mboxrd escape
    // taken back (one '>' less on each line that is '>'s and "From ").
    static std::string SourceBytes(const qmtest::JsonValue& p_message) {
        const std::string file = qmtest::ReadFile(U8(kProfile + "\\" + p_message["file"].text));
        const auto& place = p_message["mbox"];
        if (place.IsNull()) return file;
        const std::string escaped = file.substr(static_cast<size_t>(place["offset"].Integer()),
                                                static_cast<size_t>(place["length"].Integer()));
        std::string bytes;
        for (size_t pos = 0; pos < escaped.size();) {
            size_t end = escaped.find('\n', pos);
            end = end == std::string::npos ? escaped.size() : end + 1;
            const std::string line = escaped.substr(pos, end - pos);
            const size_t quotes = line.find_first_not_of('>');
            const bool escapedFrom = quotes != std::string::npos && quotes > 0 && line.compare(quotes, 5, "From ") == 0;
            bytes += escapedFrom ? line.substr(1) : line;
            pos = end;
        }
        return bytes;
    }

    // The folders of the tree that hold files must be exactly the chosen
    // folders that have messages, each with all of its messages; every chosen
    // folder exists, an empty one too.
    static void ExpectExported(const Tree& p_tree, const std::vector<std::string>& p_vChosen) {
        std::map<std::string, int> expected;
        for (const auto& folder : p_vChosen) {
            ASSERT_TRUE(counts.count(folder)) << "not a sample folder: " << folder;
            EXPECT_TRUE(p_tree.files.count(folder)) << "folder missing: " << folder;
            if (counts[folder] > 0) expected[folder] = counts[folder];
        }
        std::map<std::string, int> actual;
        for (const auto& [folder, files] : p_tree.files)
            if (files > 0) actual[folder] = files;
        EXPECT_EQ(actual, expected);
    }

    static std::vector<std::string> AllFolders() {
        std::vector<std::string> all;
        for (const auto& [folder, count] : counts) all.push_back(folder);
        return all;
    }

    static inline qmtest::JsonValue oracle;
    static inline std::map<std::string, int> counts;
    static inline std::map<std::string, std::vector<const qmtest::JsonValue*>> messages;
};

// The export log (in "ExportLogs" beside the exporter) as it was before a
// run: each file's size. The log files are shared with every earlier run.
using LogSizes = std::map<fs::path, uintmax_t>;

fs::path LogFolder() { return U8(kExporter).parent_path() / "ExportLogs"; }

LogSizes LogSnapshot() {
    LogSizes sizes;
    if (fs::exists(LogFolder()))
        for (const auto& entry : fs::directory_iterator(LogFolder())) sizes[entry.path()] = entry.file_size();
    return sizes;
}

// The log lines written since the snapshot.
std::vector<std::string> LogLinesSince(const LogSizes& p_before) {
    std::vector<std::string> lines;
    if (!fs::exists(LogFolder())) return lines;
    for (const auto& entry : fs::directory_iterator(LogFolder())) {
        const auto old = p_before.find(entry.path());
        const std::string text = qmtest::ReadFile(entry.path()).substr(old == p_before.end() ? 0 : old->second);
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find("\r\n", start);
            if (end == std::string::npos) end = text.size();
            lines.push_back(text.substr(start, end - start));
            start = end + 2;
        }
    }
    return lines;
}

// Those of them about files below p_sDestination, and those of messages
// that were not saved (the file field empty, the result False).
std::vector<std::string> LogLinesFor(const std::vector<std::string>& p_vLines, const std::string& p_sDestination) {
    std::vector<std::string> found;
    for (const auto& line : p_vLines)
        if (line.rfind(p_sDestination + "\\", 0) == 0 || line.rfind(";False;", 0) == 0) found.push_back(line);
    return found;
}

TEST_F(ConsoleExport, ExportsTheWholeProfileInEveryFormat) {
    // Each format with one of the header blocks it takes.
    const std::vector<std::pair<std::string, std::string>> runs = {
        {"msg", "none"}, {"eml", "none"},  {"html", "none"}, {"html", "simple"},
        {"txt", "none"}, {"txt", "full"}, {"rtf", "none"}, {"pdf", "simple"}};
    for (const auto& [format, header] : runs) {
        SCOPED_TRACE(format + ", header " + header);
        qmtest::TempFolder dest;
        const LogSizes logBefore = LogSnapshot();
        const RunResult run =
            RunExporter({"--profile", kProfile, "--all", "--dest", dest.Text(), "--format", format, "--header", header,
                         "--fields", "Subject", "--blacklist", "", "--no-print", "--no-delete"});
        ASSERT_EQ(run.exitCode, 0u) << Show(run);
        EXPECT_EQ(run.err, "") << Show(run);
        EXPECT_NE(run.out.find("\r\nExported 47 messages\r\n"), std::string::npos) << Show(run);
        // One progress line per folder, with its path and what was saved.
        EXPECT_NE(run.out.find("\r\n11/14 - Personal Folders\\Inbox\\\r\n  15 saved\r\n"), std::string::npos)
            << Show(run);
        EXPECT_NE(run.out.find("\r\n6/14 - Local Folders\\Inbox\\Receipts\\\r\n  2 saved\r\n"), std::string::npos)
            << Show(run);

        const Tree tree = ReadTree(dest.Text());
        ExpectExported(tree, AllFolders());
        // One row in the destination's index for each message saved.
        const std::vector<qm::ExportIndexRow> rows =
            qm::ParseExportIndex(qmtest::ReadFile(dest.Path() / qm::kExportIndexFileName));
        EXPECT_EQ(rows.size(), 47u);
        for (const auto& row : rows) EXPECT_EQ(row.sFormat, format) << row.sFile;
        // Every name has a base before its extension: a message without a
        // subject is "Untitled".
        int untitled = 0;
        for (const auto& [folder, names] : tree.names) {
            for (const auto& name : names) {
                EXPECT_TRUE(name.ends_with("." + format)) << folder << "\\" << name;
                EXPECT_GT(name.size(), format.size() + 1) << folder << "\\" << name;
                untitled += name == "Untitled." + format;
            }
        }
        EXPECT_EQ(untitled, 1);

        // Pages and texts keep the attachments beside them; the other
        // formats hold them inside (or, rich text, leave them to the store;
        // a PDF carries them as embedded files, which check_exports.py reads).
        // A message of a folder on disk and one of an mbox file.
        const std::vector<std::pair<std::string, std::string>> attached = {
            {"Archive\\Old Projects\\Fernwick warehouse fit-out- final drawings files", "Fernwick rev F.pdf"},
            {"Local Folders\\Inbox\\Receipts\\Your order 10427 at Ashgrove Hardware files", "Receipt 10427.pdf"}};
        if (format == "html" || format == "txt") {
            for (const auto& [folder, file] : attached) {
                ASSERT_TRUE(tree.attachments.count(folder)) << folder;
                EXPECT_EQ(tree.attachments.at(folder).size(), 1u) << folder;
                EXPECT_GT(tree.attachments.at(folder).count(file), 0u) << folder;
            }
        } else {
            EXPECT_TRUE(tree.attachments.empty());
        }

        // An .eml file is the message as its store holds it: a message
        // file as it is, a message of an mbox file unescaped.
        if (format == "eml") {
            for (const auto& [folder, expected] : messages) {
                std::multiset<std::string> want, got;
                for (const auto* message : expected) want.insert(SourceBytes(*message));
                const auto names = tree.names.find(folder);
                ASSERT_NE(names, tree.names.end()) << folder;
                for (const auto& name : names->second)
                    got.insert(qmtest::ReadFile(dest.Path() / U8(folder) / U8(name)));
                EXPECT_TRUE(got == want) << folder;
            }
        }

        // The engine's log: one line per message, each saved.
        const std::vector<std::string> lines = LogLinesFor(LogLinesSince(logBefore), dest.Text());
        EXPECT_EQ(lines.size(), 47u);
        for (const auto& line : lines) EXPECT_NE(line.find(";True;"), std::string::npos) << line;
    }
}

struct SelectionCase {
    const char* name;
    std::vector<std::string> args;  // besides --dest
    std::vector<std::string> chosen;
};

TEST_F(ConsoleExport, ExportsOnlyTheFoldersNamed) {
    const std::string personal = kProfile + "\\Personal Folders";
    const std::vector<SelectionCase> cases = {
        {"one folder, not the folders below it",
         {"--profile", kProfile, "--folder", "Personal Folders\\Inbox"},
         {"Personal Folders\\Inbox"}},
        {"with --subfolders, the folders below too",
         {"--profile", kProfile, "--folder", "Personal Folders\\Inbox", "--subfolders"},
         {"Personal Folders\\Inbox", "Personal Folders\\Inbox\\Projects", "Personal Folders\\Inbox\\Projects\\2008"}},
        {"a store's name takes its whole tree with --subfolders",
         {"--profile", kProfile, "--folder", "Archive", "--subfolders"},
         {"Archive", "Archive\\Inbox", "Archive\\Old Projects"}},
        {"several folders of two stores, letter case and a trailing backslash ignored",
         {"--profile", kProfile, "--folder", "archive\\INBOX", "--folder", "Personal Folders\\Sent Items\\", "--folder",
          "Personal Folders\\Empty Folder"},
         {"Archive\\Inbox", "Personal Folders\\Sent Items", "Personal Folders\\Empty Folder"}},
        {"one folder of mail on disk as a store, named after its folder",
         {"--store", personal, "--folder", "Personal Folders\\Inbox\\Projects", "--subfolders"},
         {"Personal Folders\\Inbox\\Projects", "Personal Folders\\Inbox\\Projects\\2008"}},
        {"every folder of a store on disk",
         {"--store", kProfile + "\\Archive", "--all"},
         {"Archive", "Archive\\Inbox", "Archive\\Old Projects"}},
        {"a folder of mbox files with the folders of its .sbd folder",
         {"--profile", kProfile, "--folder", "Local Folders\\Inbox", "--subfolders"},
         {"Local Folders\\Inbox", "Local Folders\\Inbox\\Receipts"}},
        {"every folder of a folder of mbox files as a store, its .msf files no folders",
         {"--store", kProfile + "\\Local Folders", "--all"},
         {"Local Folders", "Local Folders\\Inbox", "Local Folders\\Inbox\\Receipts", "Local Folders\\Sent"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qmtest::TempFolder dest;
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--dest", dest.Text(), "--format", "msg", "--fields", "Subject"});
        const RunResult run = RunExporter(args);
        ASSERT_EQ(run.exitCode, 0u) << Show(run);
        ExpectExported(ReadTree(dest.Text()), c.chosen);
    }
}

TEST_F(ConsoleExport, PassesTheOptionsToEveryMessage) {
    qmtest::TempFolder dest;
    const RunResult run =
        RunExporter({"--profile", kProfile, "--folder", "Archive\\Old Projects", "--dest", dest.Text(), "--format",
                     "txt", "--header", "simple", "--fields", "Subject, Invoice", "--blacklist", "RE:,Fw:"});
    ASSERT_EQ(run.exitCode, 0u) << Show(run);
    EXPECT_NE(run.out.find("Exported 3 messages"), std::string::npos) << Show(run);
    const Tree tree = ReadTree(dest.Text());
    const auto& names = tree.names.at("Archive\\Old Projects");
    // "RE: Fernwick warehouse fit-out: final drawings" loses its "RE:" and
    // then takes the counter, as it has the same name as the first.
    const std::set<std::string> expected = {"Fernwick warehouse fit-out- final drawings_Invoice.txt",
                                            "Fernwick warehouse fit-out- final drawings_Invoice_0001.txt",
                                            "Tern- handover checklist_Invoice.txt"};
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
    // The simple header block, as text, above each body.
    const std::string text =
        qmtest::ReadFile(dest.Path() / "Archive" / "Old Projects" / "Tern- handover checklist_Invoice.txt");
    EXPECT_EQ(text.rfind("\xEF\xBB\xBF", 0), 0u);
    EXPECT_NE(text.find("Subject: Tern: handover checklist\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("From: Ann Tessaly <ann.tessaly@example.com>"), std::string::npos) << text;

    // The template itself, as given.
    qmtest::TempFolder byTemplate;
    const RunResult named =
        RunExporter({"--profile", kProfile, "--folder", "Personal Folders\\Deleted Items", "--dest", byTemplate.Text(),
                     "--format", "rtf", "--template", "%FROM_NAME% (%TO_EMAIL%)"});
    ASSERT_EQ(named.exitCode, 0u) << Show(named);
    EXPECT_EQ(ReadTree(byTemplate.Text()).names.at("Personal Folders\\Deleted Items"),
              std::vector<std::string>{"Piet Vandermolen (robin-quayle@example-com).rtf"});
}

// Sets the export dialog's stored options (and the profile setting) for one
// test and puts back what was there.
class StoredSettings {
public:
    StoredSettings(const std::vector<std::pair<std::string, std::string>>& p_vExportConfig,
                   const std::string& p_sProfile) {
        m_vOldConfig = m_oSettings.GetAllSettings(kSection);
        m_sOldProfile = m_oSettings.GetSetting("Profile", "Folder", "");
        m_oSettings.DeleteSetting(kSection, "");
        for (const auto& [name, value] : p_vExportConfig) m_oSettings.SaveSetting(kSection, name, value);
        m_oSettings.SaveSetting("Profile", "Folder", p_sProfile);
    }
    ~StoredSettings() {
        m_oSettings.DeleteSetting(kSection, "");
        for (const auto& [name, value] : m_vOldConfig) m_oSettings.SaveSetting(kSection, name, value);
        if (m_sOldProfile.empty()) {
            m_oSettings.DeleteSetting("Profile", "Folder");
        } else {
            m_oSettings.SaveSetting("Profile", "Folder", m_sOldProfile);
        }
    }

private:
    static constexpr char kSection[] = "ExportConfig";
    CRegSettings m_oSettings;
    std::vector<std::pair<std::string, std::string>> m_vOldConfig;
    std::string m_sOldProfile;
};

// What the command line leaves out comes from the export dialog's stored
// options, and the mail from the program's own profile setting.
TEST_F(ConsoleExport, TakesWhatTheCommandLineLeavesOutFromTheStoredOptions) {
    qmtest::TempFolder storedDest, givenDest;
    StoredSettings stored({{"MessageFormat", "1"},
                           {"MessageHeaders", "0"},
                           {"MessageNaming", "\"Subject\"|\"Entry ID\"@\"From (email)\""},
                           {"BlackListWords", ""},
                           {"PrintMessages", "False"},
                           {"DeleteMessages", "False"},
                           {"ExportPath", storedDest.Text()}},
                          kProfile);

    const RunResult fromStore = RunExporter({"--folder", "Archive\\Old Projects"});
    ASSERT_EQ(fromStore.exitCode, 0u) << Show(fromStore);
    // .txt files named by the sender's address, with the full headers.
    std::set<std::string> expected;
    for (const auto* message : messages["Archive\\Old Projects"]) {
        std::string name = (*message)["from"]["address"].text;
        for (auto& c : name)
            if (c == '.') c = '-';
        expected.insert(name + ".txt");
    }
    const Tree tree = ReadTree(storedDest.Text());
    ASSERT_TRUE(tree.names.count("Archive\\Old Projects")) << Show(fromStore);
    const auto& names = tree.names.at("Archive\\Old Projects");
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
    const std::string text =
        qmtest::ReadFile(storedDest.Path() / "Archive" / "Old Projects" / "ann-tessaly@example-com.txt");
    EXPECT_NE(text.find("Received: "), std::string::npos) << text;

    // Given options win over the stored ones.
    const RunResult given = RunExporter({"--folder", "Archive\\Old Projects", "--dest", givenDest.Text(), "--format",
                                         "html", "--header", "none", "--fields", "Subject"});
    ASSERT_EQ(given.exitCode, 0u) << Show(given);
    const Tree givenTree = ReadTree(givenDest.Text());
    ASSERT_TRUE(givenTree.names.count("Archive\\Old Projects")) << Show(given);
    for (const auto& name : givenTree.names.at("Archive\\Old Projects")) EXPECT_TRUE(name.ends_with(".html")) << name;
    EXPECT_EQ(ReadTree(storedDest.Text()).files, tree.files);
}

TEST_F(ConsoleExport, MessagesThatCannotBeSavedAreReportedAndTheRunGoesOn) {
    qmtest::TempFolder dest;
    // Folders where two messages' files are to go: their saves fail.
    const std::vector<fs::path> blocked = {
        dest.Path() / "Personal Folders" / "Deleted Items" / "Meeting cancelled- supplier call on Friday.msg",
        dest.Path() / "Personal Folders" / "Sent Items" / fs::u8path("RE- Caf\u00e9 meeting \u00e0 10h.msg")};
    for (const auto& folder : blocked) fs::create_directories(folder);
    const LogSizes logBefore = LogSnapshot();
    const RunResult run =
        RunExporter({"--profile", kProfile, "--folder", "Personal Folders\\Deleted Items", "--folder",
                     "Personal Folders\\Sent Items", "--dest", dest.Text(), "--format", "msg", "--fields", "Subject"});
    EXPECT_EQ(run.exitCode, 1u) << Show(run);
    // One line per message, its subject as UTF-8 bytes, then the error text.
    for (const char* line :
         {"Not saved: \"Meeting cancelled: supplier call on Friday\" in Personal Folders\\Deleted Items\r\n",
          "Not saved: \"RE: Caf\xC3\xA9 meeting \xC3\xA0 10h\" in Personal Folders\\Sent Items\r\n"})
        EXPECT_NE(run.err.find(line), std::string::npos) << line << Show(run);
    EXPECT_NE(run.err.find("Method: Save"), std::string::npos) << Show(run);
    EXPECT_NE(run.out.find("\r\n  0 saved, 1 not saved\r\n"), std::string::npos) << Show(run);
    EXPECT_NE(run.out.find("\r\n  4 saved, 1 not saved\r\n"), std::string::npos) << Show(run);
    EXPECT_NE(run.out.find("\r\nExported 4 messages\r\n"), std::string::npos) << Show(run);
    const Tree tree = ReadTree(dest.Text());
    EXPECT_EQ(tree.files.at("Personal Folders\\Sent Items"), 4);
    EXPECT_EQ(tree.files.at("Personal Folders\\Deleted Items"), 0);
    for (const auto& folder : blocked) EXPECT_TRUE(fs::is_directory(folder));

    // Four saved lines and two failed ones, which name no file.
    const std::vector<std::string> lines = LogLinesFor(LogLinesSince(logBefore), dest.Text());
    int failedLines = 0;
    for (const auto& line : lines)
        if (line.rfind(";False;", 0) == 0) ++failedLines;
    EXPECT_EQ(lines.size(), 6u);
    EXPECT_EQ(failedLines, 2);
}

// A data file with a folder that cannot be read: every other folder is
// exported, the folder is named, and the run does not say all was saved,
// whether it was asked for every folder or for a folder and those below it.
TEST_F(ConsoleExport, AFolderThatCannotBeReadIsNamedAndTheRestExported) {
    const fs::path sample = fs::path(QM_SHARED_DIR) / "testdata" / "pst" / "aspose-net" / "Outlook__Outlook.pst";
    if (!fs::exists(sample)) GTEST_SKIP() << "the shared sample files are not there";
    qmtest::TempFolder work;
    const fs::path store = work.Path() / "damaged.pst";
    qmtest::WriteFile(store, qmtest::WithDamagedFolder(sample, "Sent Items"));
    const std::vector<std::string> choices[] = {{"--all"}, {"--folder", "Outlook", "--subfolders"}};
    for (const auto& choice : choices) {
        SCOPED_TRACE(choice.front());
        qmtest::TempFolder dest;
        std::vector<std::string> args = {"--store", Text(store), "--dest", dest.Text(), "--format", "eml", "--fields",
                                         "Subject"};
        args.insert(args.end(), choice.begin(), choice.end());
        const RunResult run = RunExporter(args);
        EXPECT_EQ(run.exitCode, 1u) << Show(run);
        EXPECT_NE(run.err.find("Not read: A folder in \""), std::string::npos) << Show(run);
        EXPECT_NE(run.err.find("of the mail store file \"damaged.pst\" could not be read: "), std::string::npos)
            << Show(run);
        EXPECT_NE(run.err.find("\r\n1 folder(s) could not be read.\r\n"), std::string::npos) << Show(run);
        const Tree tree = ReadTree(dest.Text());
        ASSERT_EQ(tree.files.count("Outlook\\Inbox"), 1u) << Show(run);
        EXPECT_EQ(tree.files.at("Outlook\\Inbox"), 8);
        EXPECT_EQ(tree.files.count("Outlook\\Sent Items"), 0u);
    }
}

// A data file's appointment and contact come with their .ics and .vcf
// beside the chosen format unless --no-ics and --no-vcf say otherwise; the
// header block of an appointment's page says when it is.
TEST_F(ConsoleExport, CalendarItemsAndContactsComeWithTheirOwnFiles) {
    const fs::path sample = fs::path(QM_SHARED_DIR) / "testdata" / "pst" / "aspose-net" / "Outlook__Outlook.pst";
    if (!fs::exists(sample)) GTEST_SKIP() << "the shared sample files are not there";
    const struct {
        const char* name;
        std::vector<std::string> options;
        bool ics, vcf;
    } cases[] = {
        {"by default", {}, true, true},
        {"--no-ics", {"--no-ics"}, false, true},
        {"--no-vcf, --ics", {"--no-vcf", "--ics"}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qmtest::TempFolder dest;
        std::vector<std::string> args = {"--store", Text(sample), "--dest", dest.Text(), "--format", "html", "--header",
                                         "simple", "--fields", "Subject", "--all"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult run = RunExporter(args);
        EXPECT_EQ(run.exitCode, 0u) << Show(run);
        const fs::path calendar = dest.Path() / "Outlook" / "Calendar";
        const fs::path contacts = dest.Path() / "Outlook" / "Contacts";
        ASSERT_TRUE(fs::exists(calendar / "Weekly meeting.html")) << Show(run);
        EXPECT_EQ(fs::exists(calendar / "Weekly meeting.ics"), c.ics);
        EXPECT_EQ(fs::exists(contacts / "Saqib Razzaq.vcf"), c.vcf);
        EXPECT_TRUE(fs::exists(contacts / "Saqib Razzaq.html"));
        if (c.ics) {
            const std::string ics = qmtest::ReadFile(calendar / "Weekly meeting.ics");
            EXPECT_EQ(ics.rfind("BEGIN:VCALENDAR\r\n", 0), 0u) << ics;
            EXPECT_NE(ics.find("\r\nSUMMARY:Weekly meeting\r\n"), std::string::npos) << ics;
        }
        if (c.vcf) {
            const std::string vcf = qmtest::ReadFile(contacts / "Saqib Razzaq.vcf");
            EXPECT_EQ(vcf.rfind("BEGIN:VCARD\r\nVERSION:3.0\r\n", 0), 0u) << vcf;
        }
        const std::string page = qmtest::ReadFile(calendar / "Weekly meeting.html");
        EXPECT_NE(page.find(">When: </TD><TD>Wednesday, 22 June 2011"), std::string::npos) << page;
        // The index has a row for each file, the item's own by its kind.
        std::multiset<std::string> formats;
        for (const qm::ExportIndexRow& row :
             qm::ParseExportIndex(qmtest::ReadFile(dest.Path() / qm::kExportIndexFileName)))
            if (row.sFolder == "Calendar" || row.sFolder == "Contacts") formats.insert(row.sFolder + ":" + row.sFormat);
        std::multiset<std::string> expected = {"Calendar:html", "Contacts:html"};
        if (c.ics) expected.insert("Calendar:ics");
        if (c.vcf) expected.insert("Contacts:vcf");
        EXPECT_EQ(formats, expected);
    }
    const RunResult twice = RunExporter({"--store", Text(sample), "--all", "--ics", "--no-ics"});
    EXPECT_EQ(twice.exitCode, 2u) << Show(twice);
    EXPECT_NE(twice.err.find("--ics/--no-ics"), std::string::npos) << Show(twice);
}

// A folder whose list of messages cannot be read (its contents table is
// damaged) is named, stays unexported, and the run goes on with the other
// folders instead of stopping there; the run does not say all was saved.
TEST_F(ConsoleExport, AFolderThatCannotBeListedDoesNotStopTheOthers) {
    const fs::path sample = fs::path(QM_SHARED_DIR) / "testdata" / "pst" / "aspose-net" / "Outlook__Outlook.pst";
    if (!fs::exists(sample)) GTEST_SKIP() << "the shared sample files are not there";
    qmtest::TempFolder work, whole, dest;
    const fs::path store = work.Path() / "damaged.pst";
    qmtest::WriteFile(store, qmtest::WithDamagedFolder(sample, "Inbox", qmtest::FolderPart::kContentsTable));
    const auto run = [&](const fs::path& p_store, const qmtest::TempFolder& p_dest) {
        return RunExporter({"--store", Text(p_store), "--dest", p_dest.Text(), "--all", "--format", "eml", "--fields",
                            "Subject"});
    };
    // The undamaged file: what every other folder holds.
    const RunResult reference = run(sample, whole);
    ASSERT_EQ(reference.exitCode, 0u) << Show(reference);
    Tree expected = ReadTree(whole.Text());
    ASSERT_EQ(expected.files.count("Outlook\\Inbox"), 1u);
    expected.files.erase("Outlook\\Inbox");
    ASSERT_FALSE(expected.files.empty());

    const RunResult damaged = run(store, dest);
    EXPECT_EQ(damaged.exitCode, 1u) << Show(damaged);
    EXPECT_EQ(damaged.err.find("The export stopped"), std::string::npos) << Show(damaged);
    EXPECT_NE(damaged.err.find("Not read: the messages of the folder \"Outlook\\Inbox\"; the folder was not exported."),
              std::string::npos)
        << Show(damaged);
    EXPECT_NE(damaged.err.find("\r\n1 folder(s) could not be listed.\r\n"), std::string::npos) << Show(damaged);
    const Tree tree = ReadTree(dest.Text());
    EXPECT_EQ(tree.files.count("Outlook\\Inbox") ? tree.files.at("Outlook\\Inbox") : 0, 0);
    for (const auto& [folder, count] : expected.files) {
        ASSERT_EQ(tree.files.count(folder), 1u) << folder << "\n" << Show(damaged);
        EXPECT_EQ(tree.files.at(folder), count) << folder;
    }
}

// mbox mail given as the store: a .mbox file, an mbox file without an
// extension, an Apple Mail export and a Thunderbird folder with a subfolder.
// Each message is saved as its bytes, unescaped; "delete" keeps it.
TEST_F(ConsoleExport, ExportsMboxFilesAndFoldersGivenAsTheStore) {
    qmtest::TempFolder work;
    const std::string one = "Subject: One\r\nFrom: Ann <ann@example.com>\r\n\r\nFrom the start.\r\n";
    const std::string two = "Subject: Two\r\nFrom: Ann <ann@example.com>\r\n\r\nBody.\r\n";
    const std::string separator = "From ann@example.com Mon Jan  1 00:00:00 2024\r\n";
    const std::string file = separator + "Subject: One\r\nFrom: Ann <ann@example.com>\r\n\r\n>From the start.\r\n\r\n" +
                             separator + two + "\r\n";
    fs::create_directories(work.Path() / "Old.mbox");
    fs::create_directories(work.Path() / "Local Folders" / "Inbox.sbd");
    for (const fs::path& path : {work.Path() / "Takeout.mbox", work.Path() / "Inbox", work.Path() / "Old.mbox" / "mbox",
                                 work.Path() / "Local Folders" / "Inbox", work.Path() / "Local Folders" / "Inbox.sbd" / "Projects"})
        qmtest::WriteFile(path, file);
    const struct {
        const char* store;
        std::vector<std::string> folders;  // each with the two messages
    } cases[] = {
        {"Takeout.mbox", {"Takeout"}},
        {"Inbox", {"Inbox"}},
        {"Old.mbox", {"Old"}},
        {"Local Folders", {"Local Folders\\Inbox", "Local Folders\\Inbox\\Projects"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.store);
        qmtest::TempFolder dest;
        const RunResult run = RunExporter({"--store", Text(work.Path() / c.store), "--all", "--dest", dest.Text(),
                                           "--format", "eml", "--fields", "Subject", "--delete"});
        ASSERT_EQ(run.exitCode, 0u) << Show(run);
        const Tree tree = ReadTree(dest.Text());
        for (const std::string& folder : c.folders) {
            ASSERT_EQ(tree.files.count(folder), 1u) << folder << "\n" << Show(run);
            EXPECT_EQ(tree.files.at(folder), 2) << folder;
            EXPECT_EQ(qmtest::ReadFile(fs::path(U8(dest.Text())) / U8(folder) / "One.eml"), one);
            EXPECT_EQ(qmtest::ReadFile(fs::path(U8(dest.Text())) / U8(folder) / "Two.eml"), two);
        }
    }
    // Nothing was taken out of the files.
    EXPECT_EQ(qmtest::ReadFile(work.Path() / "Takeout.mbox"), file);

    // A file that is no kind of mail is a wrong command line.
    qmtest::WriteFile(work.Path() / "notes.txt", "Subject: not in an mbox file\r\n\r\nHello.\r\n");
    qmtest::TempFolder dest;
    const RunResult run =
        RunExporter({"--store", Text(work.Path() / "notes.txt"), "--all", "--dest", dest.Text(), "--format", "eml"});
    EXPECT_EQ(run.exitCode, 2u) << Show(run);
    EXPECT_NE(run.err.find("is neither a folder of mail, an Outlook data file nor an mbox file."), std::string::npos)
        << Show(run);
    EXPECT_TRUE(ReadTree(dest.Text()).files.empty());
}

// With --delete each saved message leaves its folder for the store's
// "Deleted Items"; nothing is destroyed.
TEST_F(ConsoleExport, DeleteMovesEachSavedMessageIntoDeletedItems) {
    qmtest::TempFolder work, dest;
    const fs::path store = work.Path() / "Old";
    fs::create_directories(store);
    fs::copy(U8(kProfile + "\\Archive\\Old Projects"), store / "Old Projects");
    const RunResult run = RunExporter({"--store", Text(store), "--folder", "Old\\Old Projects", "--dest", dest.Text(),
                                       "--format", "msg", "--fields", "Subject", "--delete"});
    ASSERT_EQ(run.exitCode, 0u) << Show(run);
    EXPECT_EQ(ReadTree(dest.Text()).files.at("Old\\Old Projects"), 3);
    const Tree left = ReadTree(Text(store));
    EXPECT_EQ(left.files.at("Old Projects"), 0);
    EXPECT_EQ(left.files.at("Deleted Items"), 3);
}

// Deleting and printing happen only when the command line asks for them,
// whatever the export dialog stored last (a backup script must not start
// moving mail because someone ticked Delete in the window).
TEST_F(ConsoleExport, DeletesAndPrintsOnlyWhenTheCommandLineSaysSo) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        DWORD exitCode;
        int left, deleted;
    };
    const std::vector<Case> cases = {
        {"nothing said", {}, 0, 3, 0},
        {"--no-delete and --no-print", {"--no-delete", "--no-print"}, 0, 3, 0},
        {"--delete", {"--delete"}, 0, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qmtest::TempFolder work, dest;
        const fs::path store = work.Path() / "Old";
        fs::create_directories(store);
        fs::copy(U8(kProfile + "\\Archive\\Old Projects"), store / "Old Projects");
        // The dialog's stored choices say delete and print (there is no
        // printer here: a print would fail every message).
        StoredSettings stored({{"PrintMessages", "True"}, {"DeleteMessages", "True"}}, kProfile);
        std::vector<std::string> args = {"--store", Text(store), "--folder", "Old\\Old Projects", "--dest",
                                         dest.Text(), "--format", "eml", "--fields", "Subject"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult run = RunExporter(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << Show(run);
        EXPECT_EQ(ReadTree(dest.Text()).files.at("Old\\Old Projects"), 3) << Show(run);
        const Tree left = ReadTree(Text(store));
        EXPECT_EQ(left.files.at("Old Projects"), c.left) << Show(run);
        EXPECT_EQ(left.files.count("Deleted Items") ? left.files.at("Deleted Items") : 0, c.deleted) << Show(run);
    }
}

// A message whose attachment cannot be written is not saved and so never
// deleted: it stays in its folder, its partial files are gone, and the log
// names the attachment.
TEST_F(ConsoleExport, DeleteKeepsAMessageWhoseAttachmentCannotBeSaved) {
    qmtest::TempFolder work, dest;
    const fs::path store = work.Path() / "Old";
    fs::create_directories(store);
    fs::copy(U8(kProfile + "\\Archive\\Old Projects"), store / "Old Projects");
    const fs::path drawings = dest.Path() / "Old" / "Old Projects" / "Fernwick warehouse fit-out- final drawings files";
    fs::create_directories(drawings / "Fernwick rev F.pdf");
    const LogSizes logBefore = LogSnapshot();
    const RunResult run = RunExporter({"--store", Text(store), "--folder", "Old\\Old Projects", "--dest", dest.Text(),
                                       "--format", "html", "--header", "none", "--fields", "Subject", "--delete"});
    EXPECT_EQ(run.exitCode, 1u) << Show(run);
    EXPECT_NE(run.err.find("Not saved: \"Fernwick warehouse fit-out: final drawings\" in Old\\Old Projects\r\n"), std::string::npos)
        << Show(run);
    EXPECT_NE(run.err.find("The attachment \"Fernwick rev F.pdf\" could not be saved"), std::string::npos) << Show(run);
    const Tree left = ReadTree(Text(store));
    EXPECT_EQ(left.names.at("Old Projects"), std::vector<std::string>{"Fernwick final drawings.eml"});
    EXPECT_EQ(left.files.at("Deleted Items"), 2);
    const Tree written = ReadTree(dest.Text());
    EXPECT_EQ(written.files.at("Old\\Old Projects"), 2);
    EXPECT_TRUE(fs::is_directory(drawings / "Fernwick rev F.pdf"));
    EXPECT_EQ(std::distance(fs::directory_iterator(drawings), fs::directory_iterator()), 1);

    int failed = 0;
    for (const auto& line : LogLinesFor(LogLinesSince(logBefore), dest.Text())) {
        if (line.rfind(";False;Fernwick warehouse fit-out: final drawings;", 0) != 0) continue;
        ++failed;
        EXPECT_NE(line.find("The attachment \"Fernwick rev F.pdf\" could not be saved"), std::string::npos) << line;
    }
    EXPECT_EQ(failed, 1);
}

// Nothing left out silently: an invitation's calendar beside its text is
// kept as "invite.ics" in every format that keeps attachments, and a
// message with more parts than are read is saved with the log line naming
// what was left out.
TEST_F(ConsoleExport, KeepsTheInvitationAndNamesWhatIsLeftOut) {
    qmtest::TempFolder work;
    const fs::path inbox = work.Path() / "Mail" / "Inbox";
    fs::create_directories(inbox);
    qmtest::WriteFile(inbox / "invitation.eml",
                      "From: Ann <ann@example.com>\r\nSubject: Invitation\r\n"
                      "Content-Type: multipart/alternative; boundary=a\r\n\r\n"
                      "--a\r\nContent-Type: text/plain\r\n\r\nCome.\r\n"
                      "--a\r\nContent-Type: text/html\r\n\r\n<p>Come.</p>\r\n"
                      "--a\r\nContent-Type: text/calendar; method=REQUEST\r\n\r\nBEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"
                      "--a--\r\n");
    // Renderings of the text, which become no files: the run stays short.
    std::string many = "From: Ann <ann@example.com>\r\nSubject: Many parts\r\n"
                       "Content-Type: multipart/alternative; boundary=m\r\n\r\n";
    for (int i = 0; i < 10001; ++i) many += "--m\r\nContent-Type: text/plain\r\n\r\nbody\r\n";
    qmtest::WriteFile(inbox / "many.eml", many + "--m--\r\n");
    const std::string leftOut = "Left out: the parts of a multipart/alternative part after its 10000th";
    const std::u16string wide = u"invite.ics";
    const std::string utf16(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
    const struct {
        const char* format;
        std::function<bool(const fs::path&)> keepsInvitation;  // given the destination's Inbox
    } cases[] = {
        {"html", [](const fs::path& p_inbox) { return fs::exists(p_inbox / "Invitation files" / "invite.ics"); }},
        {"txt", [](const fs::path& p_inbox) { return fs::exists(p_inbox / "Invitation files" / "invite.ics"); }},
        {"msg",
         [&](const fs::path& p_inbox) {
             return qmtest::ReadFile(p_inbox / "Invitation.msg").find(utf16) != std::string::npos;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        qmtest::TempFolder dest;
        const LogSizes logBefore = LogSnapshot();
        const RunResult run = RunExporter({"--store", Text(work.Path() / "Mail"), "--all", "--dest", dest.Text(),
                                           "--format", c.format, "--fields", "Subject", "--header", "none"});
        ASSERT_EQ(run.exitCode, 0u) << Show(run);
        EXPECT_TRUE(c.keepsInvitation(dest.Path() / "Mail" / "Inbox"));
        int named = 0;
        for (const auto& line : LogLinesFor(LogLinesSince(logBefore), dest.Text())) {
            EXPECT_NE(line.find(";True;"), std::string::npos) << line;
            if (line.find(leftOut) != std::string::npos) ++named;
            if (line.find("Invitation") != std::string::npos) EXPECT_EQ(line.find("Left out"), std::string::npos);
        }
        EXPECT_EQ(named, 1);
    }
}

// The rows of a destination's export index.
std::vector<qm::ExportIndexRow> IndexRows(const fs::path& p_dest) {
    const fs::path index = p_dest / qm::kExportIndexFileName;
    return fs::exists(index) ? qm::ParseExportIndex(qmtest::ReadFile(index)) : std::vector<qm::ExportIndexRow>{};
}

// The files of a folder below the destination, by name, with their bytes.
std::map<std::string, std::string> FilesOf(const fs::path& p_folder) {
    std::map<std::string, std::string> files;
    if (!fs::exists(p_folder)) return files;
    for (const auto& entry : fs::directory_iterator(p_folder))
        if (entry.is_regular_file()) files[Text(entry.path().filename())] = qmtest::ReadFile(entry.path());
    return files;
}

void WriteMessage(const fs::path& p_path, const std::string& p_sSubject) {
    qmtest::WriteFile(p_path, "From: Ann <ann@example.com>\r\nTo: bob@example.org\r\nSubject: " + p_sSubject +
                                  "\r\nDate: Tue, 01 Apr 2008 10:00:00 +0000\r\n\r\n" + p_sSubject + "\r\n");
}

// Runs again and again into one destination, with the store changing in
// between: with --skip-exported each run saves only the messages that the
// index does not hold as saved there in that format with their file still
// there; the others are left alone, in the destination and in the store.
TEST_F(ConsoleExport, SkipExportedSavesOnlyWhatIsNotSavedThereYet) {
    qmtest::TempFolder work, dest;
    const fs::path store = work.Path() / "Old";
    const fs::path source = store / "Old Projects";
    fs::create_directories(store);
    fs::copy(U8(kProfile + "\\Archive\\Old Projects"), source);
    // Another message with the same subject as one of the three.
    fs::copy_file(source / "Fernwick final drawings.eml", source / "Fernwick final drawings (copy).eml");
    const fs::path written = dest.Path() / "Old" / "Old Projects";
    const std::vector<std::string> base = {"--store", Text(store), "--folder", "Old\\Old Projects", "--dest",
                                           dest.Text(), "--fields", "Subject"};
    const auto run = [&](std::vector<std::string> p_vMore) {
        std::vector<std::string> args = base;
        args.insert(args.end(), p_vMore.begin(), p_vMore.end());
        return RunExporter(args);
    };
    const std::string drawings = "Fernwick warehouse fit-out- final drawings";
    const std::string tern = "Tern- handover checklist.msg";

    struct Step {
        const char* name;
        std::function<void()> before;
        std::vector<std::string> args;
        const char* says;
        std::set<std::string> newFiles;  // the files this run adds to the folder
    };
    const std::vector<Step> steps = {
        {"first run: both messages of the same subject saved, once each", [] {},
         {"--format", "msg", "--skip-exported"}, "\r\n  4 saved\r\n4 exported, 0 already saved\r\n",
         {drawings + ".msg", drawings + "_0001.msg", "RE- " + drawings + ".msg", tern}},
        {"second run saves nothing and says so; --delete never reaches a skipped message", [] {},
         {"--format", "msg", "--skip-exported", "--delete"},
         "\r\n  0 saved, 4 already saved\r\n0 exported, 4 already saved\r\n", {}},
        {"a new message is the only file of the next run",
         [&] { WriteMessage(source / "new.eml", "Quarterly figures"); }, {"--format", "msg", "--skip-exported"},
         "\r\n1 exported, 4 already saved\r\n", {"Quarterly figures.msg"}},
        {"a file deleted by hand is saved again", [&] { fs::remove(written / tern); },
         {"--format", "msg", "--skip-exported"}, "\r\n1 exported, 4 already saved\r\n", {tern}},
        {"another format is another file", [] {}, {"--format", "eml", "--skip-exported"},
         "\r\n5 exported, 0 already saved\r\n",
         {drawings + ".eml", drawings + "_0001.eml", "RE- " + drawings + ".eml", "Tern- handover checklist.eml",
          "Quarterly figures.eml"}},
        {"without the option every message is saved again", [] {}, {"--format", "eml", "--no-skip-exported"},
         "\r\nExported 5 messages\r\n",
         {drawings + "_0002.eml", drawings + "_0003.eml", "RE- " + drawings + "_0001.eml",
          "Tern- handover checklist_0001.eml", "Quarterly figures_0001.eml"}},
    };
    size_t rows = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.before();
        const std::map<std::string, std::string> before = FilesOf(written);
        const RunResult result = run(step.args);
        ASSERT_EQ(result.exitCode, 0u) << Show(result);
        EXPECT_NE(result.out.find(step.says), std::string::npos) << Show(result);
        const std::map<std::string, std::string> after = FilesOf(written);
        std::set<std::string> added;
        for (const auto& [name, bytes] : after) {
            const auto old = before.find(name);
            if (old == before.end()) {
                added.insert(name);
            } else {
                EXPECT_EQ(bytes, old->second) << name << " was written over";
            }
        }
        EXPECT_EQ(added, step.newFiles);
        EXPECT_EQ(after.size(), before.size() + added.size()) << "a file went away";
        // Each saved message adds its row; the rows of earlier runs stay.
        rows += step.newFiles.size();
        const std::vector<qm::ExportIndexRow> index = IndexRows(dest.Path());
        EXPECT_EQ(index.size(), rows);
        std::set<std::string> ids;
        for (const auto& row : index) {
            ids.insert(row.sEntryId);
            EXPECT_EQ(row.sStore, "Old");
            EXPECT_EQ(row.sFolder, "Old Projects");
        }
        EXPECT_EQ(ids.size(), FilesOf(source).size()) << "one entry id per message of the store";
    }
    EXPECT_EQ(FilesOf(source).size(), 5u) << "no message left the store";
}

// An entry id can name another message later: an mbox message's id is its
// offset and the hash of its first bytes (the same for a message that the
// mail program's compacting put where another was), a disk message's its
// file name. The index keeps each message's fingerprint, and only a row
// with the id and the fingerprint makes a message count as saved; a row of
// an earlier version, which has no fingerprint, proves nothing either.
TEST_F(ConsoleExport, SkipExportedTellsAMessageFromAnotherWithItsEntryId) {
    const std::string separator = "From ann@example.com Mon Jan  1 00:00:00 2024\r\n";
    const std::string head = "Subject: Two\r\nFrom: Ann <ann@example.com>\r\nX-Mozilla-Status: 0001\r\n"
                             "X-Mozilla-Status2: 00000000\r\n\r\n";
    const auto mbox = [&](const std::string& p_sBody) {
        return separator + "Subject: One\r\nFrom: Ann <ann@example.com>\r\n\r\nFirst.\r\n\r\n" + separator + head +
               p_sBody + "\r\n\r\n";
    };
    const auto eml = [](const std::string& p_sSubject) {
        return "From: Ann <ann@example.com>\r\nSubject: " + p_sSubject + "\r\n\r\nBody.\r\n";
    };
    struct Case {
        const char* name;
        const char* store;    // below the work folder
        const char* message;  // the file that changes, below the work folder
        std::string before, after;
        bool dropFingerprints;  // the index as an earlier version wrote it
        const char* says;
    };
    const Case cases[] = {
        {"an mbox file compacted: another message at the offset of one, with its first bytes", "Takeout.mbox",
         "Takeout.mbox", mbox("Body, first version."), mbox("Body, other version."), false,
         "\r\n1 exported, 1 already saved\r\n"},
        {"a message file written over by another message", "Mail", "Mail\\Inbox\\b.eml", eml("Beta"), eml("Zeta"),
         false, "\r\n1 exported, 1 already saved\r\n"},
        {"nothing changed", "Mail", "Mail\\Inbox\\b.eml", eml("Beta"), eml("Beta"), false,
         "\r\n0 exported, 2 already saved\r\n"},
        {"nothing changed, rows without fingerprints", "Mail", "Mail\\Inbox\\b.eml", eml("Beta"), eml("Beta"), true,
         "\r\n2 exported, 0 already saved\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qmtest::TempFolder work, dest;
        fs::create_directories(work.Path() / "Mail" / "Inbox");
        qmtest::WriteFile(work.Path() / "Mail" / "Inbox" / "a.eml", eml("Alpha"));
        const fs::path message = work.Path() / U8(c.message);
        qmtest::WriteFile(message, c.before);
        const std::vector<std::string> args = {"--store", Text(work.Path() / c.store), "--all", "--dest",
                                               dest.Text(), "--format", "eml", "--fields", "Subject",
                                               "--skip-exported"};
        const RunResult first = RunExporter(args);
        ASSERT_EQ(first.exitCode, 0u) << Show(first);
        EXPECT_NE(first.out.find("\r\n2 exported, 0 already saved\r\n"), std::string::npos) << Show(first);
        std::vector<qm::ExportIndexRow> rows = IndexRows(dest.Path());
        ASSERT_EQ(rows.size(), 2u);
        for (const auto& row : rows) EXPECT_EQ(row.sFingerprint.size(), 64u) << row.sFile;
        EXPECT_NE(rows[0].sFingerprint, rows[1].sFingerprint);
        if (c.dropFingerprints) {
            std::string index = qm::ExportIndexStart();
            for (qm::ExportIndexRow row : rows) {
                row.sFingerprint.clear();
                index += qm::ExportIndexLine(row);
            }
            qmtest::WriteFile(dest.Path() / qm::kExportIndexFileName, index);
        }
        ASSERT_EQ(c.before.size(), c.after.size()) << "the same offsets and lengths";
        qmtest::WriteFile(message, c.after);

        const RunResult second = RunExporter(args);
        ASSERT_EQ(second.exitCode, 0u) << Show(second);
        EXPECT_NE(second.out.find(c.says), std::string::npos) << Show(second);
    }
}

// The index is a file anyone can edit: a row whose file lies outside the
// destination never makes a message count as saved.
TEST_F(ConsoleExport, SkipExportedTrustsNoRowThatLeadsOutOfTheDestination) {
    qmtest::TempFolder work;
    const fs::path dest = work.Path() / "out";
    const std::vector<std::string> args = {"--profile", kProfile, "--folder", "Archive\\Old Projects", "--dest",
                                           Text(dest), "--format", "msg", "--fields", "Subject", "--skip-exported"};
    const RunResult first = RunExporter(args);
    ASSERT_EQ(first.exitCode, 0u) << Show(first);
    const std::vector<qm::ExportIndexRow> rows = IndexRows(dest);
    ASSERT_EQ(rows.size(), 3u);

    // Each message's file moved out, and its row pointing at it there.
    fs::create_directories(work.Path() / "elsewhere");
    std::string index = qm::ExportIndexStart();
    int n = 0;
    for (qm::ExportIndexRow row : rows) {
        const std::string outside = "elsewhere\\" + std::to_string(++n) + ".msg";
        fs::rename(dest / fs::u8path(row.sFile), work.Path() / fs::u8path(outside));
        const std::string ways[] = {"..\\" + outside, Text(work.Path()) + "\\" + outside, "/" + outside};
        row.sFile = ways[n - 1];
        index += qm::ExportIndexLine(row);
    }
    qmtest::WriteFile(dest / qm::kExportIndexFileName, index);

    const RunResult second = RunExporter(args);
    ASSERT_EQ(second.exitCode, 0u) << Show(second);
    EXPECT_NE(second.out.find("\r\n3 exported, 0 already saved\r\n"), std::string::npos) << Show(second);
    EXPECT_EQ(FilesOf(dest / "Archive" / "Old Projects").size(), 3u);
}

// A run killed in the middle (as a crash or a closed console ends it) leaves
// an index whose every row names a file that is whole; the next run with
// --skip-exported saves the rest, and then every message has its row.
TEST_F(ConsoleExport, AKilledRunLeavesAnIndexOfWholeFiles) {
    constexpr int kMessages = 300;
    qmtest::TempFolder work, dest;
    const fs::path inbox = work.Path() / "store" / "Inbox";
    fs::create_directories(inbox);
    for (int i = 1000; i < 1000 + kMessages; ++i)
        WriteMessage(inbox / ("m" + std::to_string(i) + ".eml"), "Report " + std::to_string(i));
    const std::vector<std::string> args = {"--store", Text(work.Path() / "store"), "--folder", "store\\Inbox", "--dest",
                                           dest.Text(), "--format", "txt", "--header", "none", "--fields", "Subject",
                                           "--skip-exported"};

    std::wstring command = CommandLineFor(args);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(qm::Widen(kExporter).c_str(), command.data(), nullptr, nullptr, FALSE,
                               CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi));
    size_t seen = 0;
    for (int i = 0; i < 2000 && seen < 20 && WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT; ++i) {
        Sleep(10);
        std::error_code error;
        if (fs::exists(dest.Path() / qm::kExportIndexFileName, error)) seen = IndexRows(dest.Path()).size();
    }
    const bool killed = TerminateProcess(pi.hProcess, 9);
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    ASSERT_TRUE(killed);

    const auto expectWhole = [&](const std::vector<qm::ExportIndexRow>& p_vRows) {
        for (const auto& row : p_vRows) {
            const fs::path file = dest.Path() / fs::u8path(row.sFile);
            ASSERT_TRUE(fs::exists(file)) << row.sFile;
            const std::string text = qmtest::ReadFile(file);
            EXPECT_EQ(static_cast<int64_t>(text.size()), row.lSize) << row.sFile;
            EXPECT_NE(text.find(row.sSubject), std::string::npos) << row.sFile << ": " << text;
        }
    };
    const std::vector<qm::ExportIndexRow> cut = IndexRows(dest.Path());
    EXPECT_GT(cut.size(), 0u) << "the run was killed before its first message";
    EXPECT_LT(cut.size(), static_cast<size_t>(kMessages)) << "the run was not killed in the middle";
    expectWhole(cut);

    const RunResult rest = RunExporter(args);
    ASSERT_EQ(rest.exitCode, 0u) << Show(rest);
    EXPECT_NE(rest.out.find(" already saved\r\n"), std::string::npos) << Show(rest);
    const std::vector<qm::ExportIndexRow> all = IndexRows(dest.Path());
    expectWhole(all);
    std::set<std::string> ids;
    for (const auto& row : all) ids.insert(row.sEntryId);
    EXPECT_EQ(ids.size(), static_cast<size_t>(kMessages));
    EXPECT_EQ(all.size(), static_cast<size_t>(kMessages)) << "a message saved twice";
}

// An index that cannot be written stops the run before its first message.
TEST_F(ConsoleExport, AnIndexThatCannotBeWrittenStopsTheRunBeforeAnyMessage) {
    qmtest::TempFolder dest;
    fs::create_directories(dest.Path() / qm::kExportIndexFileName);  // a folder where the file belongs
    const RunResult run = RunExporter({"--profile", kProfile, "--folder", "Archive\\Old Projects", "--dest",
                                       dest.Text(), "--format", "msg", "--fields", "Subject"});
    EXPECT_EQ(run.exitCode, 1u) << Show(run);
    EXPECT_NE(run.err.find("The export index \"" + dest.Text() + "\\Quillmark export index.csv\" cannot be written."),
              std::string::npos)
        << Show(run);
    const Tree tree = ReadTree(dest.Text());
    for (const auto& [folder, files] : tree.files) EXPECT_EQ(files, 0) << folder;
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args;  // after --dest
    const char* says;
};

TEST_F(ConsoleExport, WrongCommandLineEndsWithCodeTwoAndWritesNothing) {
    const std::vector<UsageCase> cases = {
        {"unknown option", {"--profile", kProfile, "--all", "--bogus"}, "Unknown option --bogus."},
        {"folder that does not exist",
         {"--profile", kProfile, "--folder", "Personal Folders\\Nowhere"},
         "The folder \"Personal Folders\\Nowhere\" does not exist."},
        {"store that does not exist", {"--store", kProfile + "\\Nowhere", "--all"}, "does not exist"},
        {"nothing chosen", {"--profile", kProfile}, "Nothing to export"},
        {"option without its value", {"--profile", kProfile, "--all", "--format"}, "--format needs a value."},
        {"unknown format", {"--profile", kProfile, "--all", "--format", "docx"}, "is not one of"},
        {"header for .msg files",
         {"--profile", kProfile, "--all", "--format", "msg", "--header", "full"},
         "no header block"},
        {"profile and store",
         {"--profile", kProfile, "--store", kProfile + "\\Archive", "--all"},
         "Give one of --profile and --store"},
        {"a bare argument", {"--profile", kProfile, "Archive\\Inbox"}, "Unexpected argument"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qmtest::TempFolder parent;
        const std::string dest = parent.Join("out");
        std::vector<std::string> args = {"--dest", dest, "--fields", "Subject"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult run = RunExporter(args);
        EXPECT_EQ(run.exitCode, 2u) << Show(run);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << Show(run);
        EXPECT_EQ(run.out, "") << Show(run);
        EXPECT_FALSE(fs::exists(U8(dest)));
    }
}

TEST_F(ConsoleExport, HelpDocumentsEveryOption) {
    const RunResult run = RunExporter({"--help"});
    EXPECT_EQ(run.exitCode, 0u) << Show(run);
    EXPECT_EQ(run.err, "");
    for (const char* option : {"--profile", "--store", "--folder", "--subfolders", "--all", "--dest", "--fields",
                               "--template", "--format", "--header", "--blacklist", "--print", "--no-print", "--delete",
                               "--no-delete", "--skip-exported", "--no-skip-exported", "--ics", "--no-ics", "--vcf",
                               "--no-vcf", "--help", "Exit codes",
                               "Ctrl+C", "ExportLogs", "Quillmark export index.csv"})
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
}

}  // namespace
