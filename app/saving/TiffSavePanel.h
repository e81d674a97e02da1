#pragma once

#include "app/saving/SavePanelRequest.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class ConverterEntry;
class QComboBox;
class QLineEdit;
class QSlider;
class QWidget;
class SavePanelDialog;

// The save dialog of the image windows: a file dialog with an accessory that offers the file
// format (TIFF, the formats TIFF can be converted into, and the converter plug-ins), the TIFF
// compression and the JPEG quality factor. It tells its owner what was chosen; the owner does the
// writing.
//
//     TiffSavePanel panel(converters);
//     if (panel.runModalforFile(name) == TiffSavePanel::OKResult) {
//         if (ConverterEntry* entry = panel.imageConverterEntry()) ...     // a plug-in
//         else write image->TIFFRepresentationUsingCompressionFactor(panel.compression(),
//                                                                  panel.qfactor()),
//              converted first when panel.pbType() is not 0 (FilterServiceTypes)
//     }
//
// Format item tags: 0 TIFF; 1 to 9999 a position in FilterServiceTypes::typeList() (odd);
// 10000 + i the converter i of the list. The index of the format item chosen last is kept in the
// user default "SavePanelConverterPos".
//
// Tests install a hook (see SavePanelScript) that answers instead of showing the dialog; the
// accessory's widgets are the real ones either way. Main thread only.
class TiffSavePanel : public QObject {
    Q_OBJECT
public:
    enum Result : int {
        CancelResult = 0,
        OKResult = 1,
    };

    // Items of the compression popup.
    enum CompressionItem : int {
        NoCompressionItem = 0,
        JPEGCompressionItem = 1,
        LZWCompressionItem = 2,
    };

    static constexpr int TIFFFormatTag = 0;
    static constexpr int LastFilterServiceTag = 9999;
    static constexpr int FirstConverterTag = 10000;

    // The chosen name, absolute or relative to the dialog's folder; std::nullopt cancels.
    using TestHook = std::function<std::optional<QString>(const SavePanelRequest&)>;

    // The converters are not owned and must outlive the panel; an empty list offers none.
    explicit TiffSavePanel(const QList<ConverterEntry*>& converters = {});
    ~TiffSavePanel() override;

    // Stores the index of the selected format item under "SavePanelConverterPos".
    void writeDefaults();

    // Runs the dialog in directory() proposing fileName, over window (the image window saved
    // from; null: the active window); OKResult when the user chose a name.
    int runModalforFile(const QString& fileName, QWidget* window = nullptr);

    // The full path chosen by the last run that ended with OKResult.
    QString filename() const { return m_filename; }
    // The TIFF compression code (1 none, 5 LZW, 6 JPEG); 1 for any format but TIFF.
    int compression() const;
    float qfactor() const;
    // The filter-service type position of the chosen format; 0 for TIFF and converters.
    int pbType() const;
    // The chosen converter plug-in, or null.
    ConverterEntry* imageConverterEntry() const;

    // The folder the dialog opens in: the home folder, then that of the last successful save.
    QString directory() const { return save_path; }
    // The tag of the chosen format item.
    int currentFormatTag() const { return currentFormat; }
    // Whether the format list offers anything besides TIFF.
    bool offersFormats() const { return hasFormats; }
    QWidget* accessoryView() const { return SavePanelAccessory; }

    // The action of the format popup; a null sender (or the dialog) refreshes the accessory for
    // the format already chosen, as when the dialog opens.
    void changedFormat(QObject* sender);
    // The action of the compression popup: the quality factor is for JPEG only.
    void setMyCompressionType(QObject* sender);
    // The extension field was edited: the dialog's file types and the name follow it.
    void controlTextDidEndEditing(QObject* sender);
    // The double-extension question for a name the user chose; false keeps the dialog open.
    bool panelIsValidFilename(const QString& filename);

    // While a hook is installed no dialog is shown. Answers the hook installed before.
    static TestHook setTestHook(TestHook hook);
    static bool hasTestHook();
    // The hook's answer for a dialog of another kind (a saver plug-in's own save dialog), so that
    // a script answers every save dialog alike; nullopt without a hook or when it cancels.
    static std::optional<QString> answerFromTestHook(const SavePanelRequest& request);

private:
    void setupPopupButton(QComboBox* popup);
    void readDefaults();
    // The extensions of the chosen format (of the format item of tag), the usual one first.
    QStringList formatExtensions() const;
    QStringList extensionsOfTag(int tag) const;
    // Those of every format offered.
    QStringList knownExtensions() const;
    // Those a chosen name may end in: what the extension field shows, then the format's own.
    QStringList fileTypes() const;
    // Gives the dialog the file types; with the types that held before (or the dialog showing),
    // the name being typed takes the new extension.
    void applyFileTypes(const QStringList& before);
    int runScripted(const QString& fileName, const QWidget* window);
    int tagOfItem(int index) const;

    // Owned by the dialog once added to its layout.
    QLineEdit* compessionFactor = nullptr;
    QSlider* compessionFactor2 = nullptr;
    QComboBox* compressionType = nullptr;
    std::unique_ptr<SavePanelDialog> savePanel;
    QWidget* SavePanelAccessory = nullptr;
    QComboBox* formatButton = nullptr;
    QLineEdit* formatExtensionText = nullptr;
    QList<ConverterEntry*> converterList;
    QString save_path;
    int currentFormat = TIFFFormatTag;
    bool hasFormats = false;

    QString m_filename;
};
