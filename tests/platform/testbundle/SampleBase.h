#pragma once

#include <QObject>
#include <QString>

// What the bundle test expects of the sample bundle's principal class.
class SampleBase : public QObject {
    Q_OBJECT
public:
    SampleBase();
    ~SampleBase() override;

    virtual QString greeting() const = 0;
};
