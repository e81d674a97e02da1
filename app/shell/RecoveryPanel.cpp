/*
 * Offers images left unsaved by an earlier run and turns the user's choice into one of three alert
 * return codes. The static run() takes one of two paths: with a test hook installed it hands the
 * question to AlertPanel, otherwise it builds the dialog on the stack and blocks in exec(). Both
 * paths draw on the same message and button text functions, so their wording agrees. Nothing is
 * reopened or deleted here; the caller acts on the code.
 */
#include "app/shell/RecoveryPanel.h"

#include "platform/app/AlertPanel.h"
#include "platform/app/Application.h"
#include "platform/bundle/Bundle.h"
#include "platform/image/Image.h"
#include "ui_RecoveryPanel.h"

#include <QDialogButtonBox>
#include <QIcon>
#include <QListWidgetItem>
#include <QPixmap>
#include <QPushButton>

namespace {
// The dialog's own result codes; 0 is QDialog::Rejected (closed without a button).
enum : int { ReopenCode = 1, DiscardCode = 2, LaterCode = 3 };

QString reopenText()
{
    return Bundle::localizedString("Reopen");
}
QString discardText()
{
    return Bundle::localizedString("Discard");
}
QString laterText()
{
    return Bundle::localizedString("Keep for Later");
}
} // namespace

RecoveryPanel::RecoveryPanel(const QList<ImageRecovery::Orphan>& images, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::RecoveryPanel>())
{
    ui->setupUi(this);
    setWindowTitle(Application::processName());
    ui->messageLabel->setText(messageText(int(images.size())));
    ui->informativeLabel->setText(informativeText(int(images.size())));
    for (const ImageRecovery::Orphan& image : images) {
        // An orphan may come without a loaded image; it then counts as 0 pages and is listed by
        // its bare name, as a single page is. With 3 pages the name is followed by "(3 pages)".
        const int pages = image.image ? image.image->pageCount() : 0;
        const QString label =
            pages > 1 ? AlertPanel::formatMessage(Bundle::localizedString("%@ (%d pages)"), {image.name, pages})
                      : image.name;
        // Constructing the item with the list as parent appends it and gives the list ownership,
        // so it is not deleted here.
        auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(image.thumbnail)), label, ui->imageList);
        item->setToolTip(image.path);
    }
    QPushButton* reopen = ui->buttonBox->addButton(reopenText(), QDialogButtonBox::AcceptRole);
    QPushButton* discard = ui->buttonBox->addButton(discardText(), QDialogButtonBox::DestructiveRole);
    QPushButton* later = ui->buttonBox->addButton(laterText(), QDialogButtonBox::RejectRole);
    reopen->setDefault(true);
    // done() closes the dialog and makes exec() return the code, which run() then translates.
    connect(reopen, &QPushButton::clicked, this, [this] { done(ReopenCode); });
    connect(discard, &QPushButton::clicked, this, [this] { done(DiscardCode); });
    connect(later, &QPushButton::clicked, this, [this] { done(LaterCode); });
}

// Defined here because the unique_ptr needs the complete Ui::RecoveryPanel to delete it, and the
// header only declares that type.
RecoveryPanel::~RecoveryPanel() = default;

QString RecoveryPanel::messageText(int count)
{
    // Only a count of exactly 1 takes the singular; 0 would read as "0 images".
    return count == 1 ? Bundle::localizedString("Pictorin ended without saving an image.")
                      : AlertPanel::formatMessage(
                            Bundle::localizedString("Pictorin ended without saving %d images."), {count});
}

QString RecoveryPanel::informativeText(int count)
{
    return count == 1 ? Bundle::localizedString("Reopen it in an image window, unsaved as it was, or discard it "
                                                "for good. Keep for Later asks again at the next start.")
                      : Bundle::localizedString("Reopen them in image windows, unsaved as they were, or discard "
                                                "them for good. Keep for Later asks again at the next start.");
}

int RecoveryPanel::imageCount() const
{
    return ui->imageList->count();
}

// Gives the label as listed, page count included. An index out of range, negative ones too, finds
// no item and gives an empty string.
QString RecoveryPanel::imageNameAt(int index) const
{
    const QListWidgetItem* item = ui->imageList->item(index);
    return item ? item->text() : QString();
}

int RecoveryPanel::run(const QList<ImageRecovery::Orphan>& images)
{
    if (AlertPanel::hasTestHook()) {
        QStringList names;
        // The hook gets plain names, without page counts.
        for (const ImageRecovery::Orphan& image : images)
            names.append(image.name);
        return AlertPanel::runInformative(Application::processName(), messageText(int(images.size())),
                                          names.join(QStringLiteral(", ")), reopenText(), discardText(),
                                          laterText());
    }
    RecoveryPanel panel(images);
    // Closing the panel keeps the images, as Keep for Later does.
    switch (panel.exec()) {
    case ReopenCode:
        return AlertDefaultReturn;
    case DiscardCode:
        return AlertAlternateReturn;
    // LaterCode (3) and Rejected (0) both end here, so discarding takes an explicit click.
    default:
        return AlertOtherReturn;
    }
}
