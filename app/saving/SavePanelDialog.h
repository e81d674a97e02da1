#pragma once

#include <QFileDialog>
#include <functional>

// The save dialog itself: Qt's own (not the desktop's) file dialog, so that an accessory can go
// into its layout, which gives every chosen name the required extension and lets its owner
// refuse a name before the dialog closes.
class SavePanelDialog : public QFileDialog {
    Q_OBJECT
public:
    // Answers false to keep the dialog open; it is given the full path with the extension.
    using Validator = std::function<bool(const QString& path)>;

    explicit SavePanelDialog(QWidget* parent = nullptr);
    ~SavePanelDialog() override;

    void setRequiredFileType(const QString& type) { m_requiredFileType = type; }
    QString requiredFileType() const { return m_requiredFileType; }
    void setValidator(Validator validator) { m_validator = std::move(validator); }

    // Adds the widget below the dialog's own controls, across their whole width.
    void setAccessoryView(QWidget* accessory);

    // name with ".type" appended unless it already ends in it (letter case aside); an empty type
    // leaves the name as it is.
    static QString fileNameWithRequiredType(const QString& name, const QString& type);

public Q_SLOTS:
    void accept() override;

private:
    QString m_requiredFileType;
    Validator m_validator;
};
