/*
 * While an AlertScript lives, it takes every alert that reaches its hook, records it first, then
 * answers from the callback or the list of answers.
 */
#include "platform/app/AlertScript.h"

#include <QDebug>
#include <utility>

AlertScript::AlertScript(QList<int> answers) : m_answers(std::move(answers))
{
    m_previous = AlertPanel::setTestHook([this](const AlertRecord& alert) { return decide(alert); });
}

AlertScript::AlertScript(std::function<int(const AlertRecord&)> decide) : m_decide(std::move(decide))
{
    m_previous = AlertPanel::setTestHook([this](const AlertRecord& alert) { return this->decide(alert); });
}

AlertScript::~AlertScript()
{
    // Puts back what was installed at construction, so nested scripts must be destroyed in the
    // reverse order of their creation.
    AlertPanel::setTestHook(std::move(m_previous));
}

int AlertScript::decide(const AlertRecord& alert)
{
    m_alerts.append(alert);
    if (m_decide)
        return m_decide(alert);
    if (m_answers.isEmpty()) {
        ++m_unanswered;
        qWarning().noquote() << QStringLiteral("AlertScript: no answer left for the alert \"%1\": \"%2\"")
                                    .arg(alert.title, alert.message);
        return AlertErrorReturn;
    }
    return m_answers.takeFirst();
}
