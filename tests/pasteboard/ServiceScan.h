#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class BitmapImageRep;

// A scan asked of the running program through its Services bridge by the real pictorin-service
// client (scanSelection, written to a TIFF file), and the page read back from that file.
class ServiceScan {
public:
    // How long the client lets the program take, start-up included.
    static constexpr int timeoutSeconds = 300;

    // Asks for the scan into `out`; `arguments` go to the client besides (--user-data N ...). The
    // page in *page; a fatal test failure (with the client's error output) when the client fails
    // or the file does not hold exactly one page. Call it under ASSERT_NO_FATAL_FAILURE.
    static void request(const QString& out, const QStringList& arguments, std::shared_ptr<BitmapImageRep>* page);
};
