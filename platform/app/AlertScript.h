#pragma once

#include "platform/app/AlertPanel.h"
#include "platform/app/AlertRecord.h"

#include <QList>
#include <functional>

// Answers alert panels from a script for as long as it exists, and records every alert shown.
//
//     AlertScript alerts({AlertAlternateReturn});     // the first alert is answered "alternate"
//     controller.checkDatabase();
//     ASSERT_EQ(alerts.count(), 1);
//     EXPECT_EQ(alerts.last().message, "Delete old default values ?");
//     EXPECT_EQ(alerts.unanswered(), 0);
//
// An alert that finds no answer left is answered AlertErrorReturn, logged, and counted by
// unanswered(); a test should check that. With a callback, the callback decides each answer.
// Scripts nest: the previous hook returns when a script is destroyed.
class AlertScript {
public:
    explicit AlertScript(QList<int> answers = {});
    explicit AlertScript(std::function<int(const AlertRecord&)> decide);
    ~AlertScript();

    AlertScript(const AlertScript&) = delete;
    AlertScript& operator=(const AlertScript&) = delete;

    // Appends answers to the script.
    void answer(int result) { m_answers.append(result); }
    void answer(const QList<int>& results) { m_answers.append(results); }
    int remainingAnswers() const { return int(m_answers.size()); }

    // The alerts seen by this script, oldest first.
    const QList<AlertRecord>& alerts() const { return m_alerts; }
    int count() const { return int(m_alerts.size()); }
    const AlertRecord& last() const { return m_alerts.last(); }
    void clear() { m_alerts.clear(); }

    // Alerts that came when the script had no answer left.
    int unanswered() const { return m_unanswered; }

private:
    int decide(const AlertRecord& alert);

    QList<int> m_answers;
    std::function<int(const AlertRecord&)> m_decide;
    QList<AlertRecord> m_alerts;
    int m_unanswered = 0;
    AlertPanel::TestHook m_previous;
};
