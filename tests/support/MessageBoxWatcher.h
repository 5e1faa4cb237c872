#pragma once
// Answers the message boxes that the code under test shows, the way a person
// would: a watcher thread waits for each box of this process, records its
// title and text, and presses the given button.
#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qmtest {

struct ShownBox {
    std::string title;
    std::string text;
    std::vector<int> buttons;  // control ids of its visible buttons (IDOK, IDCANCEL, ...)
    bool hasIcon = false;      // a visible icon beside the text
};

class MessageBoxWatcher {
public:
    explicit MessageBoxWatcher(int p_lAnswer = IDOK);
    ~MessageBoxWatcher();
    MessageBoxWatcher(const MessageBoxWatcher&) = delete;
    MessageBoxWatcher& operator=(const MessageBoxWatcher&) = delete;

    std::vector<ShownBox> Boxes() const;

private:
    void Watch();

    int m_lAnswer;
    std::atomic<bool> m_bStop{false};
    mutable std::mutex m_lock;
    std::vector<ShownBox> m_boxes;
    std::thread m_thread;
};

}  // namespace qmtest
