#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <memory>

class MainWindowController;
class MyNSBox;
class Pasteboard;
class PreviewScrollView;
class QAction;
class QButtonGroup;
class QLabel;
class QPushButton;
class ScanView;

namespace Ui {
class MainWindow;
}

// The main scan window: the preview of the scanner bed in its scroll view with
// rulers, and beside it the scan settings, the image size, the Preview and Scan
// buttons, the preview settings and the box with the six macro buttons. The
// extension panel, a separate tool window, holds the controls that expert mode
// swaps into that box.
//
// The window only lays out its parts and answers the Services pasteboard
// request and Select All; its controller (the delegate) does the work. Closing
// the window ends the program. Owns every widget it shows, the extension panel
// included.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The controller; not owned.
    void setDelegate(MainWindowController* delegate) { m_delegate = delegate; }
    MainWindowController* delegate() const { return m_delegate; }

    bool acceptsFirstResponder() const { return true; }
    // The window itself when sendType is the TIFF pasteboard type, otherwise
    // null; the return type is not looked at.
    QObject* validRequestorForSendTypeReturnType(const QString& sendType, const QString& returnType);
    // Scans the current scan area with the current settings and puts the picture
    // on the pasteboard as TIFF. False unless TIFF is among the types, or when
    // the scan failed.
    bool writeSelectionToPasteboardTypes(Pasteboard& pboard, const QStringList& types);
    // Select All: the whole bed becomes the scan area.
    void selectAll(QObject* sender);

    // The parts the controller works with.
    PreviewScrollView* scrollView() const { return m_scrollView; }
    // The preview; created with the window, becomes the scroll view's document
    // view at set-up.
    ScanView* scanView() const { return m_scanView; }
    QLabel* sizeTextField() const;
    QWidget* switchView() const;
    QLabel* previewSettingsText() const;
    QWidget* extensionPanel() const { return m_extensionPanel; }
    MyNSBox* extensionBox() const;
    QButtonGroup* macroButtons() const { return m_macroButtons; }
    QLabel* macroModeText() const;
    QLabel* macroResolutionText() const;
    QPushButton* previewButton() const;
    QPushButton* scanButton() const;
    QAction* previewAction() const;
    QAction* scanAction() const;
    QAction* selectAllAction() const;
    QAction* optionsAction() const;
    QAction* quitAction() const;
    QAction* preferencesAction() const;
    QAction* extensionPanelAction() const;
    // Scan ▸ Multiple Pages...: the multi-page panel.
    QAction* multiDocAction() const;
    // The expert controls: shown in the extension panel, or in the box in expert
    // mode.
    QPushButton* optionsButton() const { return m_optionsButton; }
    QPushButton* wholeBedButton() const { return m_wholeBedButton; }
    QPushButton* clearPreviewButton() const { return m_clearPreviewButton; }

    // The one view a box or panel shows (null when empty) and the exchange of it.
    // The view taken out is hidden and keeps its parent, so whoever showed it
    // still owns it.
    static QWidget* contentViewOf(const QWidget* container);
    static void setContentView(QWidget* container, QWidget* view);

    // The number of macro buttons, rows 0 to 5 of the button matrix.
    static constexpr int macroCount = 6;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildExtensionPanel();
    void localizeTexts();

    std::unique_ptr<Ui::MainWindow> ui;
    MainWindowController* m_delegate = nullptr;
    PreviewScrollView* m_scrollView = nullptr;
    ScanView* m_scanView = nullptr;
    QButtonGroup* m_macroButtons = nullptr;
    QWidget* m_extensionPanel = nullptr;
    QPushButton* m_optionsButton = nullptr;
    QPushButton* m_wholeBedButton = nullptr;
    QPushButton* m_clearPreviewButton = nullptr;
};
