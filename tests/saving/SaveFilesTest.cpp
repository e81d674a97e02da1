// Saving through the output manager in each kind of format (TIFF written by the program, a
// format converted from TIFF, a converter plug-in): the file lies complete under the chosen name,
// a stale temporary a killed save left in the folder is gone, nothing else of ours is left, and a
// PDF carries the image window's name as its title.

#include "SavingFixture.h"
#include "app/output/OutputControl.h"
#include "app/output/RepOutputControl.h"
#include "app/saving/SavePanelScript.h"
#include "app/saving/TiffSavePanel.h"
#include "platform/app/AlertScript.h"
#include "platform/image/Image.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWidget>

namespace {

class SaveFilesTest : public SavingTest {
protected:
    // Picks the format item titled format in the manager's dialog, then answers name.
    static SavePanelScript::Answer chooseFormat(RepOutputControl& output, const QString& format,
                                                const QString& name)
    {
        auto* popup =
            output.savePanel()->accessoryView()->findChild<QComboBox*>(QStringLiteral("formatButton"));
        const int item = popup ? popup->findText(format) : -1;
        if (item < 0)
            return std::nullopt;
        popup->setCurrentIndex(item);
        Q_EMIT popup->activated(item);
        return name;
    }

    // The number of a process that has come and gone.
    static qint64 goneProcess()
    {
        QProcess process;
        process.start(QStringLiteral("true"), QStringList());
        if (!process.waitForStarted())
            return 0;
        const qint64 pid = process.processId();
        process.waitForFinished();
        return pid;
    }

    static QStringList entries(const QString& folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Name);
    }

    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// The document title of a PDF as QPdfWriter writes it: a literal string, UTF-16 with a byte-order
// mark, or plain text.
QString pdfTitle(const QByteArray& pdf)
{
    const qsizetype at = pdf.indexOf("/Title");
    if (at < 0)
        return {};
    qsizetype i = pdf.indexOf('(', at);
    if (i < 0)
        return {};
    QByteArray bytes;
    for (++i; i < pdf.size() && pdf[i] != ')'; ++i) {
        if (pdf[i] == '\\' && i + 1 < pdf.size())
            ++i;
        bytes += pdf[i];
    }
    if (bytes.startsWith("\xFE\xFF")) {
        QString text;
        for (qsizetype k = 2; k + 1 < bytes.size(); k += 2)
            text += QChar(char16_t((uchar(bytes[k]) << 8) | uchar(bytes[k + 1])));
        return text;
    }
    return QString::fromLatin1(bytes);
}

} // namespace

TEST_F(SaveFilesTest, EveryKindOfFormatLeavesItsFileAndRemovesStaleTemporaries)
{
    struct Case {
        QString format;
        QString typed;
        QString saved;
        QByteArray magic;
    };
    const QList<Case> cases = {
        {QStringLiteral("TIFF"), QStringLiteral("scan.tif"), QStringLiteral("scan.tif"),
         QByteArray("II*\0", 4)},
        {QStringLiteral("PNG"), QStringLiteral("scan"), QStringLiteral("scan.png"), QByteArray("\x89PNG")},
        {QStringLiteral("PDF"), QStringLiteral("scan"), QStringLiteral("scan.pdf"), QByteArray("%PDF-")},
    };
    const qint64 gone = goneProcess();
    ASSERT_GT(gone, 0);
    RepOutputControl output;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format.toStdString());
        QTemporaryDir dir;
        const QString stale = QStringLiteral(".old.tif.pictorin-save-%1-Ab3dE9.tif").arg(gone);
        const QString stranger = QStringLiteral(".old.tif.1a2b3c4d");
        for (const QString& name : {stale, stranger}) {
            QFile file(dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("left behind");
        }
        SavePanelScript names(
            [&](const SavePanelRequest&) { return chooseFormat(output, c.format, dir.filePath(c.typed)); });
        AlertScript alerts;
        ASSERT_TRUE(
            output.saveImageFromWindowWithName(twoPageImage(), nullptr, QStringLiteral("Untitled_000")));
        EXPECT_EQ(alerts.count(), 0);
        EXPECT_EQ(entries(dir.path()), (QStringList{stranger, c.saved}));
        EXPECT_TRUE(contents(dir.filePath(c.saved)).startsWith(c.magic));
    }
}

TEST_F(SaveFilesTest, PdfTitleIsTheImageWindowsName)
{
    RepOutputControl output;
    ASSERT_TRUE(output.setNewImage(twoPageImage()));
    OutputControl* window = output.imageList().constLast();
    ASSERT_NE(window, nullptr);
    QTemporaryDir dir;
    SavePanelScript names([&](const SavePanelRequest&) {
        return chooseFormat(output, QStringLiteral("PDF"), dir.filePath(QStringLiteral("Letter to Åsa")));
    });
    ASSERT_TRUE(output.saveFileFromWindow(window));
    const QString path = dir.filePath(QStringLiteral("Letter to Åsa.pdf"));
    EXPECT_EQ(window->imageName(), QStringLiteral("Letter to Åsa.pdf"));
    EXPECT_EQ(pdfTitle(contents(path)), window->imageName());
    EXPECT_FALSE(contents(path).contains("pictorin-save"));
}
