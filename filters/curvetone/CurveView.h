#pragma once

#include <QWidget>
#include <array>
#include <vector>

// The tone-curve graph: four curves of 256 points (red, green, blue and master), one of them shown
// and edited. The user draws the shown curve with the mouse (inputs skipped by a fast stroke are
// filled on a straight line) or reshapes it with the buttons' operations. The curve area is the
// view less 25 points on the left and 15 at the bottom, where the axes and their labels go.
class CurveView : public QWidget {
    Q_OBJECT
public:
    static constexpr int Red = 0;
    static constexpr int Green = 1;
    static constexpr int Blue = 2;
    static constexpr int Master = 3;
    static constexpr int LeftMargin = 25;
    static constexpr int BottomMargin = 15;

    explicit CurveView(QWidget* parent = nullptr);
    ~CurveView() override;

    // Copies count values of each given curve; a null curve is left absent.
    void setValuesRedGreenBlueMasterCount(const int* red, const int* green, const int* blue, const int* master,
                                          int count);
    // The view's own arrays (null when absent); changes through them change the curve.
    int* getRedValues() { return values(Red); }
    int* getGreenValues() { return values(Green); }
    int* getBlueValues() { return values(Blue); }
    int* getMasterValues() { return values(Master); }
    int valueCount() const { return m_valueCount; }
    void clearValues();

    void setDrawType(int type);
    int drawType() const { return m_drawType; }

    // The button operations on the shown curve.
    void resetValues();
    void slipperyValues();
    void diffuseValues();
    void brightenValues(bool up);
    void contrastValues(bool up);

    // The same on any 256 values.
    static void resetTheValues(int* v);
    static void slipperyTheValues(int* v);
    static void diffuseTheValues(int* v);
    static void brightenTheValues(int* v, bool up);
    static void contrastTheValues(int* v, bool up);

    // A point of the view (Qt's coordinates, y down) as curve index and value, each 0..count − 1.
    QPoint convertPointToInner(QPointF point) const;

    QSize sizeHint() const override { return {300, 220}; }

Q_SIGNALS:
    // The user changed the shown curve (a stroke ended, or a button).
    void valuesChanged();
    // A stroke moved the curve; the stroke goes on.
    void valuesDragged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int* values(int type);
    void strokeTo(QPointF point);
    QRectF innerRect() const;

    std::array<std::vector<int>, 4> m_values;
    int m_valueCount = 0;
    int m_drawType = Master;
    bool m_stroking = false;
    QPoint m_last;
};
