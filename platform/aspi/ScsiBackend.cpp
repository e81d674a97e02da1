/*
 * Supplies the backend's destructor and a default devicePath that reports no file.
 */
#include "platform/aspi/ScsiBackend.h"

ScsiBackend::~ScsiBackend() = default;

QString ScsiBackend::devicePath(int adapter, int target, int lun) const
{
    Q_UNUSED(adapter);
    Q_UNUSED(target);
    Q_UNUSED(lun);
    return {};
}
