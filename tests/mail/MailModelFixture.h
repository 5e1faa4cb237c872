#pragma once
// Helpers of the mail model tests: watchers that record what the session and
// a folder tell them, and a profile fixture with a logged-on session.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mail/cPackrat.h"
#include "tests/mailstore/StoreFixture.h"
#include "tests/support/WindowsPath.h"

namespace qmtest {

class SessionRecorder : public cPackratEvents {
public:
    void Message(const std::string& p_sText) override {
        events.push_back("Message " + p_sText);
        if (onMessage) onMessage(p_sText);
    }
    void FolderAdded(const std::shared_ptr<cFolder>& p_oFolder, const std::string& p_sFolder) override {
        events.push_back("FolderAdded " + p_sFolder);
        added.push_back(p_oFolder);
        if (onFolderAdded) onFolderAdded(p_oFolder, p_sFolder);
    }
    void Iterate() override { events.push_back("Iterate"); }
    void MailItemSaved(const std::shared_ptr<cMailItem>&) override { events.push_back("MailItemSaved"); }
    void RemoveCheck(int32_t) override { events.push_back("RemoveCheck"); }

    std::vector<std::string> events;
    std::vector<std::shared_ptr<cFolder>> added;
    std::function<void(const std::string&)> onMessage;
    std::function<void(const std::shared_ptr<cFolder>&, const std::string&)> onFolderAdded;
};

class FolderRecorder : public cFolderEvents {
public:
    void MailItemAdded(const std::shared_ptr<cMailItem>& p_oMailItem) override {
        events.push_back("+" + p_oMailItem->Subject());
        records.push_back(p_oMailItem);
        if (onAdded) onAdded(p_oMailItem);
    }
    void Iterate() override { events.push_back("Iterate"); }
    void MailItemSaved(const std::shared_ptr<cMailItem>&) override { events.push_back("Saved"); }

    int Count(const std::string& p_sEvent) const {
        int n = 0;
        for (const auto& e : events) n += e == p_sEvent;
        return n;
    }

    std::vector<std::string> events;
    std::vector<std::shared_ptr<cMailItem>> records;
    std::function<void(const std::shared_ptr<cMailItem>&)> onAdded;
};

// The folder whose Path is p_sPath ("Store\Inbox\"), or none.
inline std::shared_ptr<cFolder> FindFolder(const cPackrat& p_oPackrat, const std::string& p_sPath) {
    for (const auto& folder : *p_oPackrat.AllFolders()) {
        if (folder->Path() == p_sPath) return folder;
    }
    return nullptr;
}

// A "Received" date of April 2008, day p_lDay, as mail carries it.
inline std::string AprilDate(int p_lDay, int p_lHour = 9) {
    char text[64];
    std::snprintf(text, sizeof text, "%02d Apr 2008 %02d:05:09 +0000", p_lDay, p_lHour);
    return text;
}

// A profile written by the test, then a session logged on to it and read.
class SessionFixture : public ProfileFixture {
protected:
    std::unique_ptr<cPackrat> Open() {
        auto packrat = std::make_unique<cPackrat>(Profile());
        packrat->Refresh();
        return packrat;
    }
    // Writes p_lCount messages into p_sFolder, received on days 1, 2, ...,
    // subjects "<prefix> 1", "<prefix> 2", ...
    void PutMessages(const std::string& p_sFolder, int p_lCount, const std::string& p_sPrefix = "Message") {
        for (int i = 1; i <= p_lCount; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "\\m%02d.eml", i);
            Put(p_sFolder + name, Mail(p_sPrefix + " " + std::to_string(i), AprilDate(i), AprilDate(i)));
        }
    }
};

}  // namespace qmtest
