#pragma once

#include <QList>
#include <QScrollArea>
#include <QString>
#include <array>

class Notification;
class QComboBox;
class QLabel;
class RulerView;
class ScanView;

// The scroll area round the preview. A horizontal ruler runs along the top edge of the preview
// and a vertical one along its right edge, both scrolling with it; the unit name sits in the
// corner between them, and a zoom pop-up at the right end of the horizontal scroll bar offers the
// zooms that fit the bed to the window's height and width plus a few fixed ones. The chosen entry
// is remembered per scanner under "MainScaleValue_<scanner name>".
//
// The ruler strips are the scroll area's viewport margins; each ruler lies in a clip widget on its
// strip and is moved with the document, so it stays aligned at every zoom and scroll position. A
// preview smaller than the scroll area lies in its middle with the rulers along its edges. The two
// fits follow the scroll area's size: resizing refills the pop-up and keeps a chosen fit in force.
class PreviewScrollView : public QScrollArea {
    Q_OBJECT
public:
    // Thickness of the ruler strips, in view units.
    static constexpr int RulerHeight = 20;
    static constexpr int RulerWidth = 30;
    // Room for the pop-up at the end of the horizontal scroll bar, its frame 1 unit in from it.
    static constexpr int PopUpRoom = 60;
    static constexpr int PopUpInset = 1;
    // Entries the pop-up may hold (at most six candidates are ever used).
    static constexpr int MaximumScaleEntries = 10;
    // A fixed zoom is not offered when the preview at that zoom would be larger than this.
    static constexpr double MaximumPreviewWidth = 3000;
    static constexpr double MaximumPreviewHeight = 4000;

    explicit PreviewScrollView(QWidget* parent = nullptr);
    ~PreviewScrollView() override;

    // Takes the preview as the scrolled widget (owned by the scroll area from now on), sizes the
    // rulers, fills the pop-up, applies the remembered zoom and shows the top-left corner.
    void setDocumentView(ScanView* view);
    ScanView* documentView() const;

    RulerView* horRulerView() const { return m_horRulerView; }
    RulerView* verRulerView() const { return m_verRulerView; }
    QLabel* unitTextView() const { return m_unitTextView; }
    QComboBox* popupListButton() const { return m_popupListButton; }

    // Makes each ruler as long as the document or its strip, whichever is longer, and lays out.
    void fixUpRuler();
    // Refills the zoom pop-up from the window's current size.
    void doItToThePopUp();
    // Refills the pop-up for the size the scroll area has now and selects the entry chosen before:
    // the same fit, or the same fixed zoom (else the nearest one), and applies it.
    void refitToWindow();
    // The stored entry index, limited to the pop-up's entries.
    int getDefaultScaleTag() const;
    // Applies the pop-up's selected entry; nothing when it is already in effect.
    void changeScale();
    // The factors of the pop-up entries, in entry order.
    QList<float> popUpScaleFactors() const;
    // Stores the selected entry index.
    void writeDefaults(const Notification& notification);

    // Places the ruler strips, the unit label and the rulers in them.
    void tile();
    // The size of the preview's visible area with both scroll bars and both rulers shown.
    QSizeF visibleContentSize() const;
    // "MainScaleValue_" followed by the scanner's unique name (empty without an application
    // controller).
    static QString scaleDefaultsKey();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void initRuler();
    // Fills the pop-up, applies the remembered zoom and shows the top-left corner.
    void fitToWindow();
    void followDocument();

    QComboBox* m_popupListButton = nullptr;
    RulerView* m_horRulerView = nullptr;
    RulerView* m_verRulerView = nullptr;
    QLabel* m_unitTextView = nullptr;
    QWidget* horRulerClipView = nullptr;
    QWidget* verRulerClipView = nullptr;
    enum EntryKind { FitHeightEntry, FitWidthEntry, FixedEntry };
    std::array<float, MaximumScaleEntries> popUpScaleFactor{};
    std::array<EntryKind, MaximumScaleEntries> popUpKind{};
    int popUpEntries = 0;
    bool fitWhenShown = false;
    QSize fittedSize;
};
