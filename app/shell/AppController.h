#pragma once

#include <QObject>
#include <memory>

class QMainWindow;

// The application's delegate: it sets the program up when the application has launched and owns
// the controllers it creates for the life of the application.
class AppController : public QObject {
    Q_OBJECT
public:
    AppController();
    ~AppController() override;

    void applicationDidFinishLaunching();

    QMainWindow* mainWindow() const { return m_mainWindow.get(); }

private:
    std::unique_ptr<QMainWindow> m_mainWindow;
};
