/*
 * Takes over TiffSavePanel's test hook while an object lives, so that save dialogs get their names
 * from a list or a callback.
 */
#include "app/saving/SavePanelScript.h"

#include <QDebug>
#include <utility>

SavePanelScript::SavePanelScript(QList<Answer> answers) : m_answers(std::move(answers))
{
    m_previous =
        TiffSavePanel::setTestHook([this](const SavePanelRequest& request) { return decide(request); });
}

SavePanelScript::SavePanelScript(std::function<Answer(const SavePanelRequest&)> decide)
    : m_decide(std::move(decide))
{
    m_previous =
        TiffSavePanel::setTestHook([this](const SavePanelRequest& request) { return this->decide(request); });
}

SavePanelScript::~SavePanelScript()
{
    // The hook captures this, so it must be replaced here; nested scripts have to end in reverse
    // order of their creation.
    TiffSavePanel::setTestHook(std::move(m_previous));
}

SavePanelScript::Answer SavePanelScript::decide(const SavePanelRequest& request)
{
    // Recorded first, so that a callback already finds this request in last().
    m_requests.append(request);
    if (m_decide)
        return m_decide(request);
    if (m_answers.isEmpty()) {
        ++m_unanswered;
        qWarning().noquote()
            << QStringLiteral("SavePanelScript: no answer left for the dialog \"%1\"").arg(request.title);
        return std::nullopt;
    }
    return m_answers.takeFirst();
}
