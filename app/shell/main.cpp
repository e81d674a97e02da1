#include "app/shell/AppController.h"
#include "emulator/EmulatedBus.h"
#include "platform/app/Application.h"
#include "platform/app/SingleInstance.h"
#include "platform/bundle/Bundle.h"

#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDebug>
#include <QIcon>
#include <QMainWindow>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pictorin"));
    QApplication::setApplicationVersion(AppController::appVersion());
    QApplication::setDesktopFileName(QStringLiteral("pictorin"));
    // The installed theme icon; run from the build tree, the copy in the program's resources.
    QIcon icon = QIcon::fromTheme(QStringLiteral("pictorin"));
    if (icon.isNull()) {
        const Bundle* bundle = Bundle::mainBundle();
        const QString path = bundle ? bundle->pathForResourceOfType(QStringLiteral("pictorin"), QStringLiteral("svg"))
                                    : QString();
        if (!path.isEmpty())
            icon = QIcon(path);
    }
    QApplication::setWindowIcon(icon);

    // The SCSI layer reads --scsi-bus from the program's arguments itself; it is declared here so
    // that its value is not taken for a file to open.
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Scanning program for SCSI flatbed scanners"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(QCommandLineOption(QStringLiteral("scsi-bus"),
                                        QStringLiteral("The SCSI bus to use: linux, or emulated:FILE."),
                                        QStringLiteral("VALUE")));
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Image files to open."),
                                 QStringLiteral("[files...]"));
    parser.process(qtApp);

    // One program per session owns the scanner: a later start hands its files to it and ends.
    SingleInstance instance;
    switch (instance.claim(parser.positionalArguments())) {
    case SingleInstance::Role::HandedOver:
        if (!instance.lastError().isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(instance.lastError()));
            return 1;
        }
        return 0;
    case SingleInstance::Role::Alone:
        qInfo().noquote() << QStringLiteral("Running without a single-instance check: %1").arg(instance.lastError());
        break;
    case SingleInstance::Role::Primary:
        break;
    }

    // The SCSI layer knows the kernel's bus itself; the emulated one comes from the emulator.
    EmulatedBus::registerBusKind();

    AppController controller;
    Application* app = Application::shared();
    app->setDelegate(&controller);
    app->setFilesToOpen(parser.positionalArguments());
    instance.setFileHandler([app, &controller](const QString& path) {
        // Opened when no panel or dialog is up, as the user's own commands are.
        app->performWhenNotModal(&controller, [app, &controller, path] {
            if (app->hasTerminated())
                return;
            if (!path.isEmpty()) {
                qInfo().noquote() << QStringLiteral("Opening %1, handed over by another start").arg(path);
                controller.applicationOpenFile(app, path);
            }
            if (QMainWindow* main = controller.mainWindow()) {
                main->raise();
                main->activateWindow();
            }
        });
    });
    const int code = app->run();
    app->setDelegate(nullptr);
    return code;
}
