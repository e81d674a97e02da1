#pragma once

#include "tests/krenn/KrennBusTest.h"

#include <QImage>
#include <QString>

// A KrennBusTest for scans of the sample page of the program's Resources/ (pagePath for the
// scanners' beds, page its pixels as RGB32), with a progress panel that looks at its Stop button
// without pausing.
class KrennPageTest : public KrennBusTest {
protected:
    void SetUp() override;
    void TearDown() override;

    QString pagePath;
    QImage page;

private:
    qint64 m_savedPollInterval = 0;
};
