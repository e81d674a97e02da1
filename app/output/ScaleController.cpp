#include "app/output/ScaleController.h"

#include "platform/app/Application.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/NumberText.h"
#include "ui_ScaleControl.h"

#include <QDialog>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>

namespace {
constexpr int MaximumScale = 999999999; // MaximumScaleDigits nines
constexpr int ConfirmedCode = 1;
constexpr int CancelledCode = 0;
} // namespace

ScaleController::ScaleController() = default;

ScaleController::~ScaleController() = default;

void ScaleController::load()
{
    if (myWindow)
        return;
    myWindow = std::make_unique<QDialog>();
    ui = std::make_unique<Ui::ScaleControl>();
    ui->setupUi(myWindow.get());
    myWindow->setWindowTitle(Bundle::localizedString("Scale"));
    ui->scaleLabel->setText(Bundle::localizedString("Scale:"));
    ui->cancelButton->setText(Bundle::localizedString("Cancel"));
    ui->okButton->setText(Bundle::localizedString("OK"));
    myTextField = ui->scaleField;
    myTextField->setValidator(new QIntValidator(0, MaximumScale, myTextField));
    connect(ui->okButton, &QPushButton::clicked, this, &ScaleController::ok);
    connect(ui->cancelButton, &QPushButton::clicked, this, &ScaleController::cancel);
    // Escape and the window's close button cancel.
    connect(myWindow.get(), &QDialog::rejected, this, &ScaleController::cancel);
}

QDialog* ScaleController::window()
{
    load();
    return myWindow.get();
}

QLineEdit* ScaleController::textField()
{
    load();
    return myTextField;
}

bool ScaleController::runModalForText(const QString& text)
{
    load();
    modal_result = false;
    myTextField->setText(QString::asprintf("%d", NumberText::leadingInt(text)));
    myWindow->show();
    myWindow->raise();
    myWindow->activateWindow();
    myTextField->setFocus();
    myTextField->selectAll();
    modal = runModal();
    myWindow->hide();
    return modal_result;
}

int ScaleController::runModal()
{
    Application* app = Application::shared();
    return app ? app->runModalForWindow(myWindow.get()) : int(Application::RunAbortedResponse);
}

void ScaleController::stopSession(int code)
{
    Application* app = Application::shared();
    if (app && myWindow && app->modalWindow() == myWindow.get())
        app->stopModalWithCode(code);
}

void ScaleController::ok()
{
    load();
    if (NumberText::leadingInt(myTextField->text()) > MinimumScale) {
        modal_result = true;
        stopSession(ConfirmedCode);
        return;
    }
    if (Application* app = Application::shared())
        app->beep();
    myTextField->setFocus();
    myTextField->selectAll();
}

void ScaleController::cancel()
{
    modal_result = false;
    stopSession(CancelledCode);
}

QString ScaleController::scaleValue()
{
    if (!modal_result || !myTextField)
        return QString();
    const QString value = myTextField->text().left(MaximumScaleDigits) + QLatin1Char('%');
    myTextField->setText(value);
    return value;
}
