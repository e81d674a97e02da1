#pragma once

#include <QFileDialog>
#include <QPointer>
#include <QStringList>
#include <functional>

class QLineEdit;

// The save dialog itself: Qt's own (not the desktop's) file dialog, so that an accessory can go
// into its layout, which gives every chosen name an extension of the chosen format and lets its
// owner refuse a name before the dialog closes. It opens centred over the window it saves from
// (its owner window, else its parent's window), kept inside that screen's free area.
class SavePanelDialog : public QFileDialog {
    Q_OBJECT
public:
    // Answers false to keep the dialog open; it is given the full path with the extension.
    using Validator = std::function<bool(const QString& path)>;

    explicit SavePanelDialog(QWidget* parent = nullptr);
    ~SavePanelDialog() override;

    // The extensions a chosen name may end in, the first the one a name gets that ends in none of
    // them; the dialog lists the files of these types, under description. Empty: any name, any file.
    void setFileTypes(const QStringList& types, const QString& description);
    QStringList fileTypes() const { return m_fileTypes; }
    QString requiredFileType() const { return m_fileTypes.value(0); }
    void setValidator(Validator validator) { m_validator = std::move(validator); }

    // The window whose picture is saved: the dialog opens over it and the window manager keeps it
    // above it. Not owned; null: the parent's window, and without a parent the screen's middle.
    void setOwnerWindow(QWidget* window);
    QWidget* ownerWindow() const;

    // Adds the widget below the dialog's own controls, across their whole width.
    void setAccessoryView(QWidget* accessory);

    // The name in the dialog's name field, as typed.
    QString typedName() const;
    void setTypedName(const QString& name);

    // name as it is when it ends in "." and one of types (letter case aside), otherwise with
    // "." and the first of types added; no types leave the name as it is.
    static QString fileNameWithType(const QString& name, const QStringList& types);
    // name with an ending of any of known (or none) replaced by the first of types (or dropped
    // when there are no types); a name that ends in one of types already, or an empty one, stays
    // as it is.
    static QString fileNameWithTypeChanged(const QString& name, const QStringList& known,
                                           const QStringList& types);

    void setVisible(bool visible) override;

public Q_SLOTS:
    void accept() override;

private:
    QLineEdit* nameField() const;
    void placeOverOwner();

    QStringList m_fileTypes;
    Validator m_validator;
    QPointer<QWidget> m_owner;
};
