#pragma once

#include <QPointer>
#include <QWidget>
#include <Qt>

class QEventLoop;

// The handle of one modal session of a panel, owned by the Application between
// beginModalSession() and endModalSession(); callers only hold the pointer.
class ModalSession {
public:
    explicit ModalSession(QWidget* panel);

    QWidget* panel() const { return m_panel.data(); }
    bool isStopped() const { return m_stopped; }
    int stopCode() const { return m_stopCode; }

private:
    friend class Application;

    QPointer<QWidget> m_panel;
    Qt::WindowModality m_previousModality = Qt::NonModal;
    bool m_stopped = false;
    int m_stopCode = 0;
    QEventLoop* m_loop = nullptr; // set while runModalForWindow() runs the session
};
