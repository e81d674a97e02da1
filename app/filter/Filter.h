#pragma once

#include <QtGlobal>
#include <functional>
#include <memory>

class BarController;
class BitmapImageRep;
class Image;

// The pixel work of a filter bundle: one object per run, given its parameters, turns one bitmap
// into a new bitmap of the same geometry and format. Part of the plug-in interface: a bundle
// subclasses it and overrides convertData() (one call per buffer) or filterRep() (whole bitmaps).
//
// Progress goes to the progress panel given with setBarController(); a run that is stopped there
// ends with null and wasStopped() true, so the caller can tell it from a format it cannot take.
// Runs on the main thread; runBands() spreads row work over the machine's cores.
class Filter {
public:
    Filter();
    virtual ~Filter();

    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    // Hooks: tables that do not depend on parameters (called once by init()), and those that do
    // (called on every setValue()).
    virtual void createInitLuts() {}
    virtual void createValueLuts() {}

    // Must be called once after construction, as a bundle's own init would.
    void init();

    void setValue(float value);
    float theValue() const { return filterVal; }

    // Not owned; null reports nothing and cannot be stopped.
    void setBarController(BarController* bar) { barController = bar; }

    // Page 1 of image (its last bitmap representation) filtered, as a new one-page image; null
    // when the page cannot be filtered or the run was stopped.
    std::unique_ptr<Image> filterImage(const Image* image);
    // A new bitmap of the same format with every plane converted; null when a conversion answers
    // false. Planar 24- and 32-bit data goes plane by plane with code 8, an alpha (or carried
    // fourth) plane is copied unchanged.
    virtual std::shared_ptr<BitmapImageRep> filterRep(const BitmapImageRep* rep);
    // Converts one buffer of width × height pixels of code bits (bits per sample × samples per
    // pixel) with rows bytesPerRow apart; src and dst have the same layout. False for a code the
    // filter does not take; the base takes none.
    virtual bool convertData(const unsigned char* src, unsigned char* dst, int width, int height, int code,
                             int bytesPerRow);

    // Whether the last run ended because the user pressed Stop.
    bool wasStopped() const { return m_stopped; }

    // Runs work(firstRow, endRow) over rows 0..height−1 in bands on all cores, a round of bands at a
    // time; between rounds it reports progress (the fraction done scaled into progressFrom..
    // progressTo) and asks the progress panel whether the user stopped. The result does not depend
    // on the number of cores. False when stopped. bytesPerRow sizes the rounds.
    bool runBands(int height, qsizetype bytesPerRow, const std::function<void(int, int)>& work,
                  float progressFrom = 0.0f, float progressTo = 1.0f);

    // The number of threads runBands() uses: the cores, or what setThreadCount() gave (0: cores).
    static int threadCount();
    static void setThreadCount(int count);
    // The least data a band is given a thread for (default 1 MiB; 0 restores it). Tests lower it
    // to split small fixtures.
    static void setMinimumBandBytes(qsizetype bytes);

protected:
    float filterVal = 0.5f;
    BarController* barController = nullptr; // not owned

private:
    bool m_stopped = false;
};
