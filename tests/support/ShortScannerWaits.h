#pragma once

// While it lives, the scan controllers' waits are short: a lamp warming up is polled every
// millisecond instead of every 0.1 s, and a busy scanner is asked again after a millisecond.
// The settings before it come back when it goes.
class ShortScannerWaits {
public:
    ShortScannerWaits();
    ~ShortScannerWaits();
    ShortScannerWaits(const ShortScannerWaits&) = delete;
    ShortScannerWaits& operator=(const ShortScannerWaits&) = delete;

private:
    int m_savedReadyPoll = 0;
    int m_savedReadyTimeOut = 0;
    int m_savedBusyRetries = 0;
    int m_savedBusyPause = 0;
};
