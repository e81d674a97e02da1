#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QDialog;
class QLineEdit;

namespace Ui {
class ScaleControl;
}

// The small modal dialog in which the user types a custom zoom in per cent. The dialog is loaded
// on first use and kept.
//
//     if (controller.runModalForText("125%"))        // the field shows 125
//         customItem->setText(controller.scaleValue()); // "250%" after the user typed 250
//
// Tests answer the dialog by overriding runModal(): set the field's text, call ok() or cancel(),
// and return, instead of running a modal session.
class ScaleController : public QObject {
    Q_OBJECT
public:
    // A custom zoom must be larger than this per cent.
    static constexpr int MinimumScale = 10;
    // The longest text scaleValue() takes from the field.
    static constexpr int MaximumScaleDigits = 9;

    ScaleController();
    ~ScaleController() override;

    // Shows the integer value of text in the field, selected, runs the dialog until the user
    // confirms or cancels, closes it and answers whether the user confirmed.
    bool runModalForText(const QString& text);
    // Confirms when the field's integer value is above MinimumScale; otherwise beeps, selects the
    // text again and keeps the dialog open.
    void ok();
    void cancel();
    // Null unless the user confirmed; otherwise the field's text (at most MaximumScaleDigits
    // characters) with "%" appended, which the field then shows too.
    QString scaleValue();

    QDialog* window();
    QLineEdit* textField();

protected:
    // Runs the shown dialog modally until ok() or cancel() ends it; answers the session's code.
    virtual int runModal();

private:
    void load();
    void stopSession(int code);

    std::unique_ptr<Ui::ScaleControl> ui;
    std::unique_ptr<QDialog> myWindow;
    QLineEdit* myTextField = nullptr;
    int modal = 0;
    bool modal_result = false;
};
