#include "app/shell/AppController.h"

#include "platform/app/Application.h"

#include <QMainWindow>

AppController::AppController() = default;
AppController::~AppController() = default;

QString AppController::appVersion()
{
    return QStringLiteral("3.0beta1");
}

void AppController::applicationDidFinishLaunching(Application* app)
{
    m_mainWindow = std::make_unique<QMainWindow>();
    m_mainWindow->setWindowTitle(Application::processName());
    m_mainWindow->resize(800, 600);
    m_mainWindow->show();
}
