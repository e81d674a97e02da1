/*
 * Answers panels through the hook, taking scripted answers from the front and recording each
 * request even when none is left.
 */
#include "platform/app/OpenPanelScript.h"

#include <QDebug>
#include <utility>

OpenPanelScript::OpenPanelScript(QList<Answer> answers) : m_answers(std::move(answers))
{
    // The hook captures this, and nested scripts must end in reverse order for the right hook to
    // return.
    m_previous = OpenPanel::setTestHook([this](const OpenPanelRequest& request) { return decide(request); });
}

OpenPanelScript::~OpenPanelScript()
{
    OpenPanel::setTestHook(std::move(m_previous));
}

OpenPanelScript::Answer OpenPanelScript::decide(const OpenPanelRequest& request)
{
    m_requests.append(request);
    if (m_answers.isEmpty()) {
        ++m_unanswered;
        qWarning().noquote()
            << QStringLiteral("OpenPanelScript: no answer left for the panel \"%1\"").arg(request.title);
        return std::nullopt;
    }
    return m_answers.takeFirst();
}
