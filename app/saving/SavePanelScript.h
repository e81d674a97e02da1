#pragma once

#include "app/saving/SavePanelRequest.h"
#include "app/saving/TiffSavePanel.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

// Answers save dialogs from a script for as long as it exists, and records what each asked.
//
//     SavePanelScript names({QStringLiteral("page.1.tiff"), QStringLiteral("page.tiff")});
//     AlertScript alerts({AlertAlternateReturn});       // "No" to the extension question
//     ASSERT_EQ(panel.runModalforFile("Untitled_000"), TiffSavePanel::OKResult);
//     EXPECT_EQ(names.count(), 2);                       // the dialog stayed open once
//
// An answer is a file name (absolute, or relative to the dialog's folder); std::nullopt cancels.
// A dialog that finds no answer left is cancelled, logged and counted by unanswered(). With a
// callback, the callback answers; it may work the accessory's widgets first, as a user would.
// Scripts nest: the previous hook returns when a script is destroyed.
class SavePanelScript {
public:
    using Answer = std::optional<QString>;

    explicit SavePanelScript(QList<Answer> answers = {});
    explicit SavePanelScript(std::function<Answer(const SavePanelRequest&)> decide);
    ~SavePanelScript();

    SavePanelScript(const SavePanelScript&) = delete;
    SavePanelScript& operator=(const SavePanelScript&) = delete;

    void answer(const Answer& name) { m_answers.append(name); }
    int remainingAnswers() const { return int(m_answers.size()); }

    // Every time a dialog asked for a name, oldest first.
    const QList<SavePanelRequest>& requests() const { return m_requests; }
    int count() const { return int(m_requests.size()); }
    const SavePanelRequest& last() const { return m_requests.last(); }

    int unanswered() const { return m_unanswered; }

private:
    Answer decide(const SavePanelRequest& request);

    QList<Answer> m_answers;
    std::function<Answer(const SavePanelRequest&)> m_decide;
    QList<SavePanelRequest> m_requests;
    int m_unanswered = 0;
    TiffSavePanel::TestHook m_previous;
};
