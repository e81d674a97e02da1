#pragma once

#include "platform/app/ApplicationDelegate.h"

#include <QObject>
#include <memory>

class QMainWindow;

// The application's delegate: it sets the program up once the application has launched and owns
// the controllers it creates for the life of the application.
class AppController : public QObject, public ApplicationDelegate {
    Q_OBJECT
public:
    AppController();
    ~AppController() override;

    void applicationDidFinishLaunching(Application* app) override;

    // The release these stored settings belong to.
    static QString appVersion();

    QMainWindow* mainWindow() const { return m_mainWindow.get(); }

private:
    std::unique_ptr<QMainWindow> m_mainWindow;
};
