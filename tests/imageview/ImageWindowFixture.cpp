/*
 * Builds a shown image window around a recording delegate, together with grey pages whose pixels
 * can be computed again in a test. The constructor wires window, scroll view and view, corrects
 * the window size until the viewport matches the request, and then drops the resize records this
 * caused, so that a test sees only its own.
 */
#include "ImageWindowFixture.h"

#include "app/output/RepOutputScrollView.h"
#include "app/output/RepView.h"
#include "app/output/RepWindow.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"
#include "platform/image/Image.h"

#include <QFrame>
#include <QTest>

bool RecordingDelegate::saveImage()
{
    ++saveCalls;
    return saveSucceeds;
}

QSizeF RecordingDelegate::windowWillResizeToSize(RepWindow*, QSizeF proposed, Qt::KeyboardModifiers held)
{
    proposedSizes.append(proposed);
    heldModifiers.append(held);
    // An empty snapTo accepts the proposal; any other size overrides it, whatever was proposed.
    return snapTo.isEmpty() ? proposed : snapTo;
}

int greyAt(int x, int y, int seed)
{
    return (x * 7 + y * 13 + seed) % 256;
}

std::shared_ptr<BitmapImageRep> makeGreyPage(int width, int height, QSizeF points, int seed)
{
    auto rep = BitmapImageRep::create(width, height, 8, 1, false, false, NSCalibratedWhiteColorSpace);
    if (!rep)
        return nullptr;
    for (int y = 0; y < height; ++y) {
        unsigned char* row = rep->bitmapData() + qsizetype(y) * rep->bytesPerRow();
        for (int x = 0; x < width; ++x)
            row[x] = static_cast<unsigned char>(greyAt(x, y, seed));
    }
    if (!points.isEmpty())
        rep->setSize(points);
    return rep;
}

std::shared_ptr<Image> makeImage(const QList<std::shared_ptr<BitmapImageRep>>& pages)
{
    auto image = std::make_shared<Image>();
    for (const auto& page : pages)
        image->addRepresentation(page);
    return image;
}

ImageWindowFixture::ImageWindowFixture(const std::shared_ptr<Image>& image, QSize viewport)
    : window(std::make_unique<RepWindow>())
{
    scrollView = new RepOutputScrollView;
    scrollView->setFrameShape(QFrame::NoFrame);
    window->setCentralWidget(scrollView);
    window->setDelegate(&delegate);
    window->setMyController(&delegate);
    view = new RepView;
    // theView() answers from this field, so it is set before the view gets its document and image.
    delegate.view = view;
    scrollView->setDocumentView(view);
    view->setTheImage(image);
    scrollView->tile();
    window->resize(viewport + QSize(40, 40));
    window->show();
    (void)QTest::qWaitForWindowExposed(window.get());
    // The scroll bars are as thick as their controls make them: correct by what is left over.
    const QSize extra = viewport - scrollView->viewport()->size();
    // The difference may be negative: if 400 × 300 was asked for and the viewport came out 425 ×
    // 325, the window shrinks by 25 each way.
    window->resize(window->size() + extra);
    QCoreApplication::processEvents();
    // Settle the resizes above now, so that no snap comes later, and start the records afresh.
    if (window->isSnapPending())
        window->snapToDelegateSize(Qt::NoModifier);
    // Only the two resize lists are emptied; the other records keep what they gathered during
    // setup.
    delegate.proposedSizes.clear();
    delegate.heldModifiers.clear();
}

ImageWindowFixture::~ImageWindowFixture()
{
    // The members are destroyed after this body, so the window goes away with no delegate left to
    // report to.
    window->setDelegate(nullptr);
}
