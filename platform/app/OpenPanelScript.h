#pragma once

#include "platform/app/OpenPanel.h"
#include "platform/app/OpenPanelRequest.h"

#include <QList>
#include <QStringList>
#include <optional>

// Answers open panels from a script for as long as it exists, and records what each panel asked.
//
//     OpenPanelScript panels({QStringList{"/data/page.tiff"}, std::nullopt});  // choose, then cancel
//     options->openScanImage(nullptr);
//     ASSERT_EQ(panels.count(), 1);
//     EXPECT_EQ(panels.last().title, "Open TIFF");
//
// An answer of std::nullopt cancels. A panel that finds no answer left is cancelled, logged and
// counted by unanswered(). Scripts nest: the previous hook returns when a script is destroyed.
class OpenPanelScript {
public:
    using Answer = std::optional<QStringList>;

    explicit OpenPanelScript(QList<Answer> answers = {});
    ~OpenPanelScript();

    OpenPanelScript(const OpenPanelScript&) = delete;
    OpenPanelScript& operator=(const OpenPanelScript&) = delete;

    void answer(const Answer& chosen) { m_answers.append(chosen); }
    int remainingAnswers() const { return int(m_answers.size()); }

    // The panels seen by this script, oldest first.
    const QList<OpenPanelRequest>& requests() const { return m_requests; }
    int count() const { return int(m_requests.size()); }
    const OpenPanelRequest& last() const { return m_requests.last(); }

    int unanswered() const { return m_unanswered; }

private:
    Answer decide(const OpenPanelRequest& request);

    QList<Answer> m_answers;
    QList<OpenPanelRequest> m_requests;
    int m_unanswered = 0;
    OpenPanel::TestHook m_previous;
};
