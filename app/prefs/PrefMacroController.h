#pragma once

#include "app/foundation/SettingTable.h"
#include "app/mainwindow/GeneralSettingDelegate.h"
#include "platform/pasteboard/ServiceEntry.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QVariantMap>
#include <array>
#include <memory>

class GeneralScanController;
class GeneralSettingController;
class Notification;
class QLineEdit;
class QPushButton;
class QToolButton;
class QWidget;

namespace Ui {
class PrefMacroController;
}

// The six scan presets ("macros"): each a setting table with "Name", "Mode", "Res", "Xofs",
// "Yofs", "Wdt", "Hgt" (inches, origin top-left of the bed) and the driver's option keys.
//
// They live in the user defaults ("Macro 0" ... "Macro 5"); each one missing there comes from its
// macro file "macro0" ... "macro5" (the user's Library/.macros first, then the macros
// shipped in the program's Resources/.macros). Every named preset is announced as a service entry
// in the services description of the user's Library, so that other programs can ask for a scan
// with it.
//
// A table that cannot be a preset of this scanner (unreadable, not a dictionary, a value of the
// wrong kind, a mode or resolution the scanner lacks, a name with line breaks or too long) is
// named once in the log and kept out: the macro is empty, is never applied, and its entry or file
// is not written over until the user stores that macro anew.
//
// The macro page of the preferences (PrefMacroController.ui) edits them: clicking a macro's
// button starts editing it, clicking it again (or Store) keeps the changes, clicking another
// macro drops them. Main thread only.
class PrefMacroController : public QObject, public GeneralSettingDelegate {
    Q_OBJECT
public:
    static constexpr int macroCount = 6;
    // Longest name a preset may have: it goes into a menu entry.
    static constexpr int maximumNameLength = 64;
    // The tag that ends editing; tags 1 to 6 edit macro tag - 1.
    static constexpr int endEditingTag = 0;

    // The scanner controller is only used; it must outlive this controller. Reads the macros.
    explicit PrefMacroController(GeneralScanController* scanner);
    ~PrefMacroController() override;

    const std::array<SettingTable, macroCount>& macros() const { return macroSettingTables; }
    // Macro n holds a preset that can be applied.
    bool isDefined(int n) const;

    // The macro page, built on first use.
    QWidget* contentView();
    bool isPageLoaded() const { return !myWindow.isNull(); }

    void readDefaults();
    // At termination: the macros into the defaults when they came from the files, and the services
    // description when it is out of date.
    void writeDefaults(const Notification& notification);
    // Reads the macros that are not in the user defaults from the macro files.
    void loadMacros();
    // Writes the six macros into the user's macro files and says how it went. False on a failure.
    bool saveMacros(QObject* sender);

    void changedMacro(int tag);
    void setMacroNr(int n);
    void displayMacroNr(int n);
    void pressedUseCurrent(QObject* sender);
    void settingUnitsChangedTo(int unit);

    void scanModeChanged(int mode) override;
    void resolutionChanged(int dpi) override;
    void scanWindowRectChanged(QRectF& rect) override;

    // Writes the services description: one entry per named preset. False (logged) on failure.
    bool writeMacroNamesToServices();
    // Writes it when what is on disk is not what the presets announce now.
    bool announceServicesIfChanged();
    QList<ServiceEntry> serviceEntries() const;

    // The number of the macro being edited plus one; 0 when none is.
    int editedMacro() const { return old_mac_nr; }
    bool servicesNeedWriting() const { return saveMacrosForService; }

    // Why `entries` cannot be a preset of this scanner; empty when they can (an empty table is an
    // empty macro).
    QString problemWith(const QVariantMap& entries) const;
    // A name that may go on a button and into a menu entry: no control characters (line breaks,
    // tabs), at most maximumNameLength characters.
    static bool isValidName(const QString& name);
    // A typed name made valid: control characters become blanks, cut to the length limit.
    static QString cleanName(const QString& name);
    // "<process>OS/<name with '/' as '-'> <mode name>".
    static QString menuItemText(const QString& processName, const QString& name, const QString& modeName);

    static QString defaultsEntryName(int n);
    static QString macroFileName(int n);
    // Library/.macros of the user, where the macro files are written.
    static QString userMacroFolder();
    // Resources/.macros of the program: presets shipped with it, never written.
    static QString bundleMacroFolder();

    // The page's parts, for the preferences panel and tests; null before the page is built.
    GeneralSettingController* settingController() const { return macroSettingControl.get(); }
    QToolButton* macroButton(int n) const;
    QLineEdit* nameField(int n) const;
    QPushButton* useCurrentButton() const;
    QPushButton* storeButton() const;
    QPushButton* saveButton() const;

private:
    void setupMacro();
    void loadMacroFile(int n);
    // Takes entries read from `where` as macro n, or logs why not and leaves the macro empty.
    void takeMacro(int n, const QVariant& entries, const QString& where);
    void showMacroImage(int n);
    void setNameFieldEditable(int n, bool editable);
    void setEditing(bool on);
    void updateButtonChecks();
    void tellMainWindow();
    int limitedMode(const SettingTable& table) const;

    GeneralScanController* theScanController;
    std::unique_ptr<Ui::PrefMacroController> ui;
    // The page; owned here until the preferences panel shows it, then by the panel.
    QPointer<QWidget> myWindow;
    std::unique_ptr<GeneralSettingController> macroSettingControl;
    std::array<SettingTable, macroCount> macroSettingTables;
    // Tables kept out as bad input: their entry or file stays as the user left it.
    std::array<bool, macroCount> m_refused{};
    int mac_mode = 0;
    int mac_res = 72;
    QRectF mac_rect;
    bool saveMacrosForService = false;
    bool saveMacrosFirstTime = false;
    int old_mac_nr = 0;
    int m_settingUnits = 2;
    // Which macros came from the user defaults; the others from the macro files.
    std::array<bool, macroCount> m_fromDefaults{};
};
