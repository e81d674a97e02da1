/*
 * Checks OpenPanel both with OpenPanelScript answering in place of a dialog and with the real
 * QFileDialog worked from a timer. While a script object lives, runModal takes its answers in
 * order and the script records each request. Its scope therefore matters: the nested scripts rely
 * on it, and the dialog test needs every script to be gone.
 */
#include "platform/app/OpenPanel.h"

#include "platform/app/OpenPanelScript.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Creates a one-byte file so that a path can be chosen as an existing file. The path is returned
// even if the file could not be opened.
QString touch(const QTemporaryDir& dir, const QString& name)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("x");
    return path;
}

} // namespace

TEST(OpenPanelTest, TheScriptAnswersAndRecords)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString a = touch(dir, QStringLiteral("a.tiff"));
    const QString b = touch(dir, QStringLiteral("b.tif"));

    // Each runModal uses up one entry: the two files, the same two again, then nullopt for Cancel.
    // The fourth run finds nothing left.
    OpenPanelScript script({QStringList{a, b}, QStringList{a, b}, std::nullopt});
    OpenPanel panel;
    panel.setTitle(QStringLiteral("Open TIFF"));
    panel.setDirectory(QStringLiteral("/nowhere"));
    panel.setAllowedFileTypes({QStringLiteral("tiff"), QStringLiteral("tif")});

    // Single selection keeps the first path only.
    ASSERT_EQ(panel.runModal(), OpenPanel::OKButton);
    EXPECT_EQ(panel.filenames(), QStringList{a});
    // After Ok the directory is that of the chosen file, no longer the /nowhere set above.
    EXPECT_EQ(panel.directory(), dir.path());

    panel.setAllowsMultipleSelection(true);
    ASSERT_EQ(panel.runModal(), OpenPanel::OKButton);
    EXPECT_EQ(panel.filenames(), QStringList({a, b}));

    // Cancelled: no paths, the starting folder.
    EXPECT_EQ(panel.runModal(), OpenPanel::CancelButton);
    EXPECT_TRUE(panel.filenames().isEmpty());
    EXPECT_EQ(panel.directory(), QStringLiteral("/nowhere"));

    // No answer left: cancelled, and counted.
    EXPECT_EQ(panel.runModal(), OpenPanel::CancelButton);
    EXPECT_EQ(script.unanswered(), 1);
    // The run without an answer is recorded too: two Ok, one cancelled and one unanswered make 4.
    ASSERT_EQ(script.count(), 4);
    EXPECT_EQ(script.requests().first().title, QStringLiteral("Open TIFF"));
    // A request keeps the settings of its own run: the first was made before multiple selection
    // was switched on, the last after it.
    EXPECT_FALSE(script.requests().first().allowsMultipleSelection);
    EXPECT_TRUE(script.last().allowsMultipleSelection);
}

TEST(OpenPanelTest, ScriptsNest)
{
    OpenPanelScript outer({QStringList{QStringLiteral("/tmp/outer.tiff")}});
    {
        // The inner script answers while it lives and must not use up the outer one's entry.
        OpenPanelScript inner({std::nullopt});
        OpenPanel panel;
        EXPECT_EQ(panel.runModal(), OpenPanel::CancelButton);
        EXPECT_EQ(inner.count(), 1);
    }
    // With the inner script gone the outer one answers again. Its count of 1 shows that the inner
    // run was not recorded there.
    OpenPanel panel;
    EXPECT_EQ(panel.runModal(), OpenPanel::OKButton);
    EXPECT_EQ(outer.count(), 1);
    EXPECT_TRUE(OpenPanel::hasTestHook());
}

// The real dialog: title, starting folder, the extension filter in both cases.
TEST(OpenPanelTest, TheDialogListsTheAllowedTypes)
{
    // A script still in force would answer in place of the dialog.
    ASSERT_FALSE(OpenPanel::hasTestHook());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The name is in upper case while the allowed types are given in lower case, so the filter has
    // to cover both.
    const QString upper = touch(dir, QStringLiteral("SCAN.TIF"));

    QString title;
    QString folder;
    QStringList filters;
    // runModal blocks until the dialog closes, so the timer is set beforehand and fires inside the
    // dialog's event loop. The values are copied out there, while the dialog is open, and checked
    // after runModal returns.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        folder = dialog->directory().absolutePath();
        filters = dialog->nameFilters();
        dialog->selectFile(upper);
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept, through the public base
    });
    OpenPanel panel;
    panel.setTitle(QStringLiteral("Open TIFF"));
    panel.setDirectory(dir.path());
    panel.setAllowedFileTypes({QStringLiteral("tiff"), QStringLiteral("tif")});
    ASSERT_EQ(panel.runModal(), OpenPanel::OKButton);
    EXPECT_EQ(panel.filename(), upper);
    EXPECT_EQ(panel.directory(), dir.path());
    EXPECT_EQ(title, QStringLiteral("Open TIFF"));
    EXPECT_EQ(folder, dir.path());
    ASSERT_EQ(filters.size(), 1);
    EXPECT_TRUE(filters.first().contains(QStringLiteral("*.TIF")));
    EXPECT_TRUE(filters.first().contains(QStringLiteral("*.tiff")));
}
