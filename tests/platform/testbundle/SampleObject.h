#pragma once

#include "tests/platform/testbundle/SampleBase.h"

// The sample bundle's principal class.
class SampleObject : public SampleBase {
    Q_OBJECT
public:
    QString greeting() const override;
};
