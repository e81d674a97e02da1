#pragma once

#include <QObject>

// A second class of the sample bundle, deliberately not a SampleBase.
class SampleHelper : public QObject {
    Q_OBJECT
};
