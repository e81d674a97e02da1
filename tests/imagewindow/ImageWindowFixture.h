#pragma once

#include <QByteArray>
#include <QList>
#include <QSizeF>
#include <QString>
#include <gtest/gtest.h>
#include <memory>

class BitmapImageRep;
class Image;
class OutputControl;
class RepOutputControl;

// A bitmap of pixels × pixels at the given size in points, its bytes filled with a pattern.
std::shared_ptr<BitmapImageRep> makeRep(int wide, int high, int bitsPerSample, int samples, bool alpha,
                                        const QString& colorSpace, QSizeF points);
std::shared_ptr<BitmapImageRep> greyRep(int wide, int high, QSizeF points);
// One grey page of wide × high pixels at 72 dpi.
std::shared_ptr<Image> greyImage(int wide, int high);
// An image whose pages are the given bitmaps, page 1 first.
std::shared_ptr<Image> imageOf(const QList<std::shared_ptr<BitmapImageRep>>& pages);

// The compression tag and the page count of a TIFF file, read with libtiff; -1 when unreadable.
int tiffCompression(const QString& path);
int tiffPageCount(const QString& path);
QByteArray fileBytes(const QString& path);

// A fresh "RepOutput" setting and no info line for every test; filter-service formats off unless a
// test sets them.
class ImageWindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the deferred deletions and calls of the event loop.
    static void settle();
};
