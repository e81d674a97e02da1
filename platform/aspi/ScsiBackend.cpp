#include "platform/aspi/ScsiBackend.h"

ScsiBackend::~ScsiBackend() = default;
