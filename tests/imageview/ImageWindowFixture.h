#pragma once

#include "app/output/RepWindowDelegate.h"

#include <QList>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <memory>

class BitmapImageRep;
class Image;
class RepOutputScrollView;
class RepView;
class RepWindow;

// Stands in for the window's controller: answers from its fields and records what it is told.
class RecordingDelegate : public RepWindowDelegate {
public:
    RepView* view = nullptr;
    bool selection = false;
    QRectF selected;
    bool saveSucceeds = false;
    QSizeF snapTo; // empty: the proposed size stays

    int saveCalls = 0;
    int saveAsCalls = 0;
    int resetSelectionCalls = 0;
    int becameMainCalls = 0;
    QList<RepWindow*> closedWindows;
    QList<QSizeF> proposedSizes;
    QList<Qt::KeyboardModifiers> heldModifiers;
    QList<int> customPercents;
    QList<float> scaleFactors;

    RepView* theView() const override { return view; }
    bool hasSelection() const override { return selection; }
    QRectF selectionRect() const override { return selected; }
    bool saveImage() override;
    void saveImageAs(QObject*) override { ++saveAsCalls; }
    void resetSelectionToAll() override { ++resetSelectionCalls; }
    void windowDidBecomeMain() override { ++becameMainCalls; }
    void windowDidClose(RepWindow* window) override { closedWindows.append(window); }
    QSizeF windowWillResizeToSize(RepWindow* window, QSizeF proposed, Qt::KeyboardModifiers held) override;
    void changedCustomScalefactorTo(int percent) override { customPercents.append(percent); }
    void changedScalefactorTo(float factor) override { scaleFactors.append(factor); }
};

// A grey page of width × height pixels, `points` large (pixels at 72 dpi when empty). Pixel
// (x, y) holds (x × 7 + y × 13 + seed) mod 256, so every crop and every page is told apart.
std::shared_ptr<BitmapImageRep> makeGreyPage(int width, int height, QSizeF points = {}, int seed = 0);
// An image of the pages, page 1 first.
std::shared_ptr<Image> makeImage(const QList<std::shared_ptr<BitmapImageRep>>& pages);
// The grey value of pixel (x, y) of a page made by makeGreyPage.
int greyAt(int x, int y, int seed);

// An image window as its controller builds it: a RepWindow holding a RepOutputScrollView whose
// document is a RepView showing the image, with the recording delegate as the window's delegate
// and controller. The window is shown, its viewport exactly `viewport` large.
class ImageWindowFixture {
public:
    explicit ImageWindowFixture(const std::shared_ptr<Image>& image, QSize viewport = QSize(400, 300));
    ~ImageWindowFixture();

    RecordingDelegate delegate;
    std::unique_ptr<RepWindow> window;
    RepOutputScrollView* scrollView = nullptr;
    RepView* view = nullptr;
};
