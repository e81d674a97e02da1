#pragma once

#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <vector>


// The histogram graph of the Equalization panel: the counts per tone before and after
// equalization, either one or both (their common part black, an excess of the input dark grey, an
// excess of the output light grey). The vertical zoom magnifies the bars by 2^(step − 1); bars
// taller than the graph are cut at its top. The graph is the view less 25 points on the left and
// 15 at the bottom, where the axes go: tones across, the percentage of all pixels up.
class DiagramView : public QWidget {
    Q_OBJECT
public:
    static constexpr int Input = 0;
    static constexpr int Output = 1;
    static constexpr int Both = 2;
    static constexpr int LeftMargin = 25;
    static constexpr int BottomMargin = 15;

    explicit DiagramView(QWidget* parent = nullptr);
    ~DiagramView() override;

    // Copies count entries of each given histogram (null: absent). The largest entry of both sets
    // the full height; the total is that of the output when given, else of the input.
    void setValuesAndCount(const qint64* input, const qint64* output, int count);
    // Drops both histograms; the counts keep their values.
    void clearValues();
    void freeValues();

    void setDrawType(int type);
    int drawType() const { return m_drawType; }
    // Shows step in the scale field and magnifies by 2^(step − 1) (1 when that is not positive).
    void setScaleValue(int step);
    int scaleValue() const { return m_scaleValue; }
    // The field that shows the zoom step (not owned).
    void setScaleText(QLabel* field) { scaleText = field; }

    const std::vector<qint64>& inputValues() const { return values1; }
    const std::vector<qint64>& outputValues() const { return values2; }
    qint64 maxValue() const { return m_maxValue; }
    qint64 total() const { return m_total; }
    int valueCount() const { return m_valueCount; }
    // The left-axis label of tick i (0..4), the percentage of all pixels at that height.
    QString leftLabel(int i) const;
    // Bar height for a count in a graph h high: cut at h.
    qreal barHeight(qint64 count, qreal h) const;

    QSize sizeHint() const override { return {300, 200}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF innerRect() const;

    QPointer<QLabel> scaleText;
    std::vector<qint64> values1;
    std::vector<qint64> values2;
    int m_valueCount = 0;
    qint64 m_maxValue = 0;
    qint64 m_total = 0;
    int m_drawType = Input;
    int m_scaleValue = 1;
};
