/*
 * Defines the defaulted constructor and destructor outside the class, in one translation unit.
 */
#include "tests/platform/testbundle/SampleBase.h"

SampleBase::SampleBase() = default;
SampleBase::~SampleBase() = default;
