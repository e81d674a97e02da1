#include "app/shell/AppController.h"
#include "platform/app/Application.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char** argv)
{
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pictorin"));
    QApplication::setApplicationVersion(AppController::appVersion());
    QApplication::setDesktopFileName(QStringLiteral("pictorin"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("pictorin")));

    AppController controller;
    Application* app = Application::shared();
    app->setDelegate(&controller);
    return app->run();
}
