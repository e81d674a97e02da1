/*
 * Asks for a whole per cent value in a modal dialog that is built once and then reused.
 * runModalForText() fills the field, blocks in runModal() and hides the dialog; meanwhile the
 * buttons call ok() or cancel(), which set modal_result and end the session. That flag, not the
 * session's code, decides both the answer and whether scaleValue() returns text, so scaleValue()
 * is to be called after a run.
 */
#include "app/output/ScaleController.h"

#include "platform/app/Application.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/NumberText.h"
#include "ui_ScaleControl.h"

#include <QApplication>
#include <QDialog>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QWindow>

namespace {
constexpr int MaximumScale = 999999999; // MaximumScaleDigits nines
constexpr int ConfirmedCode = 1;
constexpr int CancelledCode = 0;
// The line edit's own inner margins round its text, on both sides together.
constexpr int FieldTextMargin = 8;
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
    // The field is the validator's parent and deletes it along with itself.
    myTextField->setValidator(new QIntValidator(0, MaximumScale, myTextField));
    // Typing stops at MaximumScaleDigits (the validator), but the field also shows the confirmed
    // value with its "%", one character more: room for all of it, or setText() would cut the "%".
    myTextField->setMaxLength(MaximumScaleDigits + 1);
    // The minimum width is measured from nine digits and the per cent sign in the field's own
    // font, then widened by the style for its frame.
    const QString widest = QString(MaximumScaleDigits, QLatin1Char('0')) + QLatin1Char('%');
    QStyleOptionFrame option;
    option.initFrom(myTextField);
    const QSize text(myTextField->fontMetrics().horizontalAdvance(widest) + FieldTextMargin,
                     myTextField->sizeHint().height());
    myTextField->setMinimumWidth(
        myTextField->style()->sizeFromContents(QStyle::CT_LineEdit, &option, text, myTextField).width());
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
    // Reset before every run, so a session that ends without ok() counts as not confirmed and an
    // earlier confirmation cannot carry over.
    modal_result = false;
    myTextField->setText(QString::asprintf("%d", NumberText::leadingInt(text)));
    // A dialog of the image window it was asked from: the window manager puts it over that one.
    if (QWidget* over = QApplication::activeWindow(); over && over != myWindow.get() && over->windowHandle()) {
        // winId() forces the native window into being; before that windowHandle() may be null and
        // no transient parent could be set.
        myWindow->winId();
        if (QWindow* handle = myWindow->windowHandle())
            handle->setTransientParent(over->windowHandle());
    }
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
    // Without an application object no session runs and the caller gets false, as modal_result was
    // reset.
    return app ? app->runModalForWindow(myWindow.get()) : int(Application::RunAbortedResponse);
}

void ScaleController::stopSession(int code)
{
    Application* app = Application::shared();
    // Ends the session only while this dialog is the modal window, so ok() and cancel() called
    // outside a session just set the result and leave other dialogs' sessions alone.
    if (app && myWindow && app->modalWindow() == myWindow.get())
        app->stopModalWithCode(code);
}

void ScaleController::ok()
{
    load();
    // The limit itself is refused: 10 beeps, 11 is accepted.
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
    // The result outlives the hidden dialog, so the value can still be read until the next run or
    // a cancel().
    if (!modal_result || !myTextField)
        return QString();
    const QString value = myTextField->text().left(MaximumScaleDigits) + QLatin1Char('%');
    myTextField->setText(value);
    return value;
}
