#pragma once

#include <memory>
#include <optional>

class BarController;
class BitmapImageRep;

// Finds how far a page of text or line art went in askew and turns it straight. The image window's
// Straighten command uses it, and so can the scan pipeline for every page of a batch.
//
// The slant is measured from the dark pixels: every row is cut into short segments and the
// segments' dark pixel counts are projected across the page along a trial direction; the lines
// of text or drawing pile up into sharp peaks when the direction is theirs. The sharpness (the sum
// of squared differences of neighbouring bins) is tried over ±MaximumSlant in coarse steps, then
// in finer ones around the best, and the peak is placed between the trials by a parabola.
//
// Turning is about the page's centre with bilinear interpolation (1-bit pages: the interpolated
// coverage of the four nearest pixels, rounded to black or white), keeping the pixel size, the size
// in points and the pixel format; what the turn uncovers at the corners becomes paper: white, or
// transparent on a page with alpha.
//
// With a progress panel set, the work reports its progress and stops when the user presses Stop;
// wasStopped() then tells, and the result is empty. Main thread only when a panel is set (the work
// itself runs on every core).
class PageStraightener {
public:
    // The steepest slant looked for, in degrees either way.
    static constexpr double MaximumSlant = 10.0;
    // A slant below this is left as it is by straightenRep(): turning would only blur.
    static constexpr double SmallestCorrection = 0.05;

    PageStraightener();
    ~PageStraightener();

    // Not owned; null: no progress and no Stop. The caller starts and ends the panel's session.
    void setBarController(BarController* bar) { m_bar = bar; }

    // The slant of the page's lines in degrees, counter-clockwise positive (lines that rise to the
    // right), within ±MaximumSlant. Nothing for a null page, a format it cannot read, a page with
    // too little ink or without lines to go by, or when stopped.
    std::optional<double> measureSlant(const BitmapImageRep* rep);

    // A new bitmap of rep turned by degrees counter-clockwise (negative: clockwise) about its
    // centre. Null for a null page, an unknown format, no memory, or when stopped.
    std::shared_ptr<BitmapImageRep> rotateRep(const BitmapImageRep* rep, double degrees);

    // The page measured and turned straight: the turned copy, or null when it stays as it is
    // (nothing measured, a slant below SmallestCorrection, stopped, no memory). lastSlant() gives
    // the measurement.
    std::shared_ptr<BitmapImageRep> straightenRep(const BitmapImageRep* rep);

    std::optional<double> lastSlant() const { return m_lastSlant; }
    bool wasStopped() const { return m_stopped; }

private:
    // Moves the bar to the fraction done of the current stage; true when the user stopped.
    bool progress(double done);

    BarController* m_bar = nullptr;
    std::optional<double> m_lastSlant;
    bool m_stopped = false;
    double m_stageFrom = 0;
    double m_stageTo = 1;
};
