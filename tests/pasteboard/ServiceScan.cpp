/*
 * Runs the client for one scan and reads its TIFF file back, each failed step ending the request
 * with a fatal test failure.
 */
#include "tests/pasteboard/ServiceScan.h"

#include "platform/image/BitmapImageRep.h"
#include "tests/pasteboard/ClientProcess.h"

#include <gtest/gtest.h>

void ServiceScan::request(const QString& out, const QStringList& arguments, std::shared_ptr<BitmapImageRep>* page)
{
    const QStringList call = QStringList{QStringLiteral("--message"), QStringLiteral("scanSelection")} + arguments +
                             QStringList{QStringLiteral("--timeout"), QString::number(timeoutSeconds),
                                         QStringLiteral("-o"), out};
    // The client gets a little longer than it gives the program.
    const auto result = ClientProcess::run(call, {}, (timeoutSeconds + 10) * 1000);
    ASSERT_TRUE(result.finished) << result.err.toStdString();
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();

    const auto pages = BitmapImageRep::imageRepsWithContentsOfFile(out);
    // A failed ASSERT returns at once, so *page is written only after a run with exit code 0 and
    // exactly one page.
    ASSERT_EQ(pages.size(), 1);
    *page = pages.first();
}
