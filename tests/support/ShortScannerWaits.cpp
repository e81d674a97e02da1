/*
 * Saves the static wait settings of the two scanner classes, replaces them on construction and
 * writes them back on destruction.
 */
#include "tests/support/ShortScannerWaits.h"

#include "app/scanner/GeneralScanController.h"
#include "app/scsi/SCSIScannerGeneral.h"

namespace {

constexpr int readyPollMs = 1;
constexpr int readyTimeOutMs = 10000;
constexpr int busyPauseMs = 1;

} // namespace

ShortScannerWaits::ShortScannerWaits()
    : m_savedReadyPoll(GeneralScanController::readyPollInterval()),
      m_savedReadyTimeOut(GeneralScanController::readyTimeOut()),
      m_savedBusyRetries(SCSIScannerGeneral::busyRetries()),
      m_savedBusyPause(SCSIScannerGeneral::busyRetryPause())
{
    GeneralScanController::setReadyWait(readyPollMs, readyTimeOutMs);
    // The setter takes both values, so the saved retry count is passed back unchanged and only the
    // pause shrinks.
    SCSIScannerGeneral::setBusyRetry(m_savedBusyRetries, busyPauseMs);
}

ShortScannerWaits::~ShortScannerWaits()
{
    GeneralScanController::setReadyWait(m_savedReadyPoll, m_savedReadyTimeOut);
    SCSIScannerGeneral::setBusyRetry(m_savedBusyRetries, m_savedBusyPause);
}
