#include "app/shell/AppController.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pictorin"));
    AppController controller;
    controller.applicationDidFinishLaunching();
    return app.exec();
}
