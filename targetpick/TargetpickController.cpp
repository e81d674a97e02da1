/*
 * Builds a modal scanner picker from a generated form and answers the index of the chosen row.
 * runModalScannerVendors drives it: loadPanel makes the dialog once and keeps it, then the call
 * refills the seven fixed rows, has setExtraRows rebuild the rest, chooses a preselection and runs
 * the modal session. Two button groups use the row index as their id, which ties a click on a
 * vendor text to its radio button and turns the checked button into the answer. The ok and cancel
 * slots only end the session; the selection is read after it returns.
 */
#include "targetpick/TargetpickController.h"

#include "platform/app/Application.h"
#include "platform/bundle/Bundle.h"
#include "ui_Targetpick.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDebug>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>

namespace {

// A text of this bundle's own string table; the key itself when the bundle or the text is absent.
QString localized(const QString& key)
{
    const Bundle* main = Bundle::mainBundle();
    // The string bundle is looked up as a resource of the main bundle; without a main bundle the
    // path stays empty and the key is shown as it is.
    const QString path =
        main ? main->pathForResourceOfType(QStringLiteral("Targetpick"), QStringLiteral("bundle"))
             : QString();
    const Bundle* own = path.isEmpty() ? nullptr : Bundle::bundleWithPath(path);
    return own ? own->localizedStringForKeyValueTable(key, QString(), QString()) : key;
}

// Vendor texts come from the scanners: an '&' in them is text, not a mnemonic.
QString buttonText(QString text)
{
    // Qt buttons take a single '&' as a mnemonic mark and show a doubled one as a plain '&', so
    // "A&B" is passed on as "A&&B".
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

TargetpickController::TargetpickController() = default;

// Defined here because the header only forward-declares QDialog, and the unique_ptr needs the
// complete type to destroy the panel.
TargetpickController::~TargetpickController() = default;

bool TargetpickController::loadPanel()
{
    if (myWindow)
        return true;
    // A local owner until the end: the early return below deletes the half-built panel with its
    // children and leaves the members null, so the next call starts afresh.
    auto panel = std::make_unique<QDialog>();
    Ui::Targetpick ui;
    ui.setupUi(panel.get());

    auto* radio = new QButtonGroup(panel.get());
    radio->setObjectName(QStringLiteral("vendorRadio"));
    radio->setExclusive(true);
    auto* texts = new QButtonGroup(panel.get());
    texts->setObjectName(QStringLiteral("vendorTexts"));
    texts->setExclusive(false);
    std::array<QLabel*, targetCount> labels{};
    const QString labelFormat = localized(QStringLiteral("Target %1"));
    // The form must name its widgets radioCell0 to radioCell6, and likewise vendorText and
    // targetText; one missing widget gives up the whole panel.
    for (int t = 0; t < targetCount; ++t) {
        auto* cell = panel->findChild<QRadioButton*>(QStringLiteral("radioCell%1").arg(t));
        auto* text = panel->findChild<QAbstractButton*>(QStringLiteral("vendorText%1").arg(t));
        labels[t] = panel->findChild<QLabel*>(QStringLiteral("targetText%1").arg(t));
        if (!cell || !text || !labels[t]) {
            qWarning("Targetpick.ui lacks the row of target %d", t);
            return false;
        }
        radio->addButton(cell, t);
        texts->addButton(text, t);
        labels[t]->setText(labelFormat.arg(t));
    }

    // A fixed-size panel: a title and a close button, nothing to minimise or maximise.
    panel->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint);
    // The rows sit on the list background, like the rows of a list view.
    ui.listFrame->setBackgroundRole(QPalette::Base);
    panel->setWindowTitle(localized(QStringLiteral("Choose a Scanner")));
    // The text set in the form doubles as the key of the string table, so this has to run while
    // the label still holds that text.
    ui.headline->setText(localized(ui.headline->text()));
    ui.prompt->setText(localized(ui.prompt->text()));
    QPushButton* okButton = ui.buttonBox->button(QDialogButtonBox::Ok);
    QPushButton* cancelButton = ui.buttonBox->button(QDialogButtonBox::Cancel);
    okButton->setText(localized(QStringLiteral("OK")));
    cancelButton->setText(localized(QStringLiteral("Cancel")));
    okButton->setDefault(true);

    // Connected to the group and not to single buttons, so the rows that setExtraRows adds later
    // are covered too.
    connect(texts, &QButtonGroup::buttonClicked, this, &TargetpickController::selectScannerByText);
    connect(okButton, &QPushButton::clicked, this, [this, okButton] { ok(okButton); });
    connect(cancelButton, &QPushButton::clicked, this, [this, cancelButton] { cancel(cancelButton); });

    // The members are set only once the panel is complete; a non-null myWindow therefore means
    // that the groups and labels are usable.
    vendorRadio = radio;
    vendorTexts = texts;
    targetTexts = labels;
    myWindow = std::move(panel);
    return true;
}

int TargetpickController::runModalScannerVendors(const QStringList& vendors)
{
    // Stays -1 until a row with a scanner turns up.
    int answer = -1;
    if (!loadPanel())
        return -1;

    const QString notAvailable = Bundle::localizedString(QStringLiteral("N/A"));
    for (int t = 0; t < targetCount; ++t) {
        // A short list reads as empty entries: with two vendors, rows 2 to 6 are disabled.
        const QString vendor = t < vendors.size() ? vendors.at(t) : QString();
        const bool present = !vendor.isEmpty();
        QAbstractButton* cell = vendorRadio->button(t);
        QAbstractButton* text = vendorTexts->button(t);
        cell->setEnabled(present);
        text->setEnabled(present);
        targetTexts[t]->setEnabled(present);
        text->setText(buttonText(present ? vendor : notAvailable));
        // The last match wins: scanners at 2 and 5 leave 5.
        if (present)
            answer = t;
    }
    // Has to precede the preselection below, which finds the extra rows by their button ids.
    setExtraRows(vendors);
    // Scanners beyond the SCSI bus: the headline speaks of all of them.
    if (auto* headline = myWindow->findChild<QLabel*>(QStringLiteral("headline"))) {
        // Kept before the first change, so a later call without extra rows can put the original
        // headline back.
        if (m_headline.isNull())
            m_headline = headline->text();
        headline->setText(m_extraRows.isEmpty() ? m_headline
                                                : localized(QStringLiteral("Several scanners were found.")));
    }
    // setExtraRows makes no button for an empty entry, hence the null check; an extra row outranks
    // the targets as preselection.
    for (int i = targetCount; i < vendors.size(); ++i) {
        if (vendorRadio->button(i))
            answer = i;
    }
    if (answer < 0)
        return -1;

    // The scanner with the highest target is preselected, or the row the caller names.
    bool ok = false;
    // An unset property converts with ok false, and a row that is missing or disabled is passed
    // over too; in both cases the last scanner stays preselected.
    const int wanted = property("preselectedIndex").toInt(&ok);
    if (ok && wanted >= 0 && vendorRadio->button(wanted) && vendorRadio->button(wanted)->isEnabled())
        answer = wanted;
    QAbstractButton* preselected = vendorRadio->button(answer);
    preselected->setChecked(true);
    preselected->setFocus();

    Application* app = Application::shared();
    if (!app)
        return -1;
    const int response = app->runModalForWindow(myWindow.get());
    myWindow->hide();
    // The radio button stays checked after a cancel, so the response has to be looked at before
    // the selection.
    if (response != Application::RunStoppedResponse)
        return -1;
    return vendorRadio->checkedId();
}

void TargetpickController::setExtraRows(const QStringList& vendors)
{
    // A deleted button leaves its group and the layout by itself, which frees the ids from
    // targetCount upwards for the new rows.
    qDeleteAll(m_extraRows);
    m_extraRows.clear();
    auto* grid = myWindow->findChild<QGridLayout*>(QStringLiteral("targetGrid"));
    QAbstractButton* modelCell = vendorRadio->button(0);
    QAbstractButton* modelText = vendorTexts->button(0);
    if (!grid || !modelCell || !modelText)
        return;
    for (int i = targetCount; i < vendors.size(); ++i) {
        const QString entry = vendors.at(i);
        if (entry.isEmpty())
            continue;
        // Only the first tab divides: "A<TAB>B<TAB>C" gives the label "A" and the place "B<TAB>C",
        // and an entry without a tab has an empty place.
        const QString label = entry.section(QLatin1Char('\t'), 0, 0);
        const QString place = entry.section(QLatin1Char('\t'), 1);
        auto* cell = new QRadioButton(modelCell->parentWidget());
        cell->setObjectName(QStringLiteral("radioCell%1").arg(i));
        cell->setFocusPolicy(modelCell->focusPolicy());
        auto* text = new QPushButton(buttonText(label), modelText->parentWidget());
        text->setObjectName(QStringLiteral("vendorText%1").arg(i));
        text->setSizePolicy(modelText->sizePolicy());
        text->setFocusPolicy(Qt::NoFocus);
        text->setCursor(modelText->cursor());
        text->setStyleSheet(modelText->styleSheet());
        text->setFlat(true);
        // Push buttons in a dialog are auto-default unless told otherwise; switched off, a row's
        // text cannot become the button that Enter presses.
        text->setAutoDefault(false);
        // A QLabel without a buddy shows '&' literally, so the place does not go through
        // buttonText.
        auto* where = new QLabel(place, modelCell->parentWidget());
        where->setObjectName(QStringLiteral("targetText%1").arg(i));
        where->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Read once before adding, because the first addWidget raises the count and would put the
        // other two widgets a row lower.
        const int row = grid->rowCount();
        grid->addWidget(cell, row, 0);
        grid->addWidget(text, row, 1);
        grid->addWidget(where, row, 2);
        vendorRadio->addButton(cell, i);
        vendorTexts->addButton(text, i);
        m_extraRows << cell << text << where;
    }
}

void TargetpickController::selectScannerByText(QAbstractButton* sender)
{
    if (!vendorTexts || !vendorRadio)
        return;
    QAbstractButton* cell = vendorRadio->button(vendorTexts->id(sender));
    if (!cell || !cell->isEnabled())
        return;
    cell->setChecked(true);
    cell->setFocus();
}

void TargetpickController::ok(QObject* sender)
{
    Q_UNUSED(sender);
    if (Application* app = Application::shared())
        app->stopModal();
}

void TargetpickController::cancel(QObject* sender)
{
    Q_UNUSED(sender);
    if (Application* app = Application::shared())
        app->abortModal();
}
