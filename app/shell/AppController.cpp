#include "app/shell/AppController.h"

#include <QMainWindow>

AppController::AppController() = default;
AppController::~AppController() = default;

void AppController::applicationDidFinishLaunching()
{
    m_mainWindow = std::make_unique<QMainWindow>();
    m_mainWindow->setWindowTitle(QStringLiteral("Pictorin"));
    m_mainWindow->resize(800, 600);
    m_mainWindow->show();
}
