/*
 * Gives each test a private, repeatable surrounding for starting the program and takes it down
 * again. Much of what it sets is shared by the whole process: the application object, the main
 * bundle path, the user defaults, the SCSI backend and the Qt message handler. A test first calls
 * useBus and one of the install methods, then launch, because the launch searches the bus and
 * loads drivers from Resources. Console lines go through the installed handler into one list,
 * which the log methods read.
 */
#include "tests/shell/StartupFixture.h"

#include "app/shell/AppController.h"
#include "emulator/EmulatedBus.h"
#include "platform/app/Application.h"
#include "platform/aspi/AspiLayer.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QVariant>

namespace {

// The message handler is a plain function without an object, so the lines live in a static list.
// SetUp has to empty it, or a test would see the lines of the one before.
QStringList& capturedLines()
{
    static QStringList lines;
    return lines;
}

bool copyFolder(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        // Keeps the path below the source folder: with from "/a/X.bundle", the file
        // "/a/X.bundle/sub/f" gives "/sub/f", which is added to the target folder. QFile::copy
        // does not overwrite, so copying the same bundle twice fails.
        const QString target = to + source.mid(from.size());
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(source, target))
            return false;
    }
    return true;
}

} // namespace

void StartupFixture::SetUp()
{
    ASSERT_TRUE(m_programDir.isValid());
    ASSERT_TRUE(QDir(m_programDir.path()).mkpath(QStringLiteral("Resources")));
    capturedLines().clear();
    m_previousHandler = qInstallMessageHandler(&StartupFixture::handler);
    Application::resetSharedForTesting();
    Bundle::setMainBundlePath(m_programDir.path());
    UserDefaults::standardUserDefaults().removePersistentDomainForName(UserDefaults::processName());
    // An invalid value removes a dynamic property, so neither the answer nor the vendors of an
    // earlier selection panel test remain.
    qApp->setProperty("targetpickAnswer", QVariant());
    qApp->setProperty("targetpickVendors", QVariant());
}

void StartupFixture::TearDown()
{
    // The delegate belongs to the test, so the application lets go of it before it is replaced
    // itself.
    if (Application* app = Application::shared())
        app->setDelegate(nullptr);
    Application::resetSharedForTesting();
    AspiLayer::reset();
    Bundle::setMainBundlePath({});
    qInstallMessageHandler(m_previousHandler);
}

bool StartupFixture::useBus(const QString& file)
{
    QString reason;
    std::unique_ptr<EmulatedBus> bus =
        EmulatedBus::fromFile(QStringLiteral(PICTORIN_TEST_SHELL_BUSES "/") + file, &reason);
    EXPECT_TRUE(bus) << qPrintable(reason);
    // EXPECT_TRUE only records the failure and goes on, so the null bus must be stopped here
    // before it reaches the ASPI layer.
    if (!bus)
        return false;
    AspiLayer::setBackend(std::move(bus));
    return true;
}

bool StartupFixture::installBundles(const QStringList& names)
{
    for (const QString& name : names) {
        const QString source =
            QStringLiteral(PICTORIN_TEST_SHELL_BUNDLES "/") +
            (name == QLatin1String("Targetpick") ? QStringLiteral("ShellTestPicker.bundle")
                                                 : QStringLiteral("ShellTestDriver.bundle"));
        const bool copied =
            copyFolder(source, resourcesPath() + QLatin1Char('/') + name + QStringLiteral(".bundle"));
        EXPECT_TRUE(copied) << qPrintable(source);
        if (!copied)
            return false;
    }
    return true;
}

bool StartupFixture::installBuiltBundle(const QString& name)
{
    // A name with a dot is taken as the full folder name: "Krenn" becomes "Krenn.bundle", while
    // "Curvetone.pictofilter" stays as it is.
    const QString bundle = name.contains(QLatin1Char('.')) ? name : name + QStringLiteral(".bundle");
    const QString source = QStringLiteral(PICTORIN_BUILT_RESOURCES "/") + bundle;
    const bool copied = copyFolder(source, resourcesPath() + QLatin1Char('/') + bundle);
    EXPECT_TRUE(copied) << qPrintable(source);
    return copied;
}

QString StartupFixture::resourcesPath() const
{
    return m_programDir.path() + QStringLiteral("/Resources");
}

void StartupFixture::launch(AppController& controller)
{
    Application* app = Application::shared();
    ASSERT_NE(app, nullptr);
    app->setDelegate(&controller);
    // An empty list keeps the arguments of the test program from being opened as documents.
    app->setFilesToOpen({});
    app->finishLaunching();
}

QStringList StartupFixture::log()
{
    return capturedLines();
}

QStringList StartupFixture::logLines(const QString& prefix)
{
    QStringList lines;
    for (const QString& line : capturedLines()) {
        if (line.startsWith(prefix))
            lines.append(line);
    }
    return lines;
}

void StartupFixture::handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    Q_UNUSED(type);
    Q_UNUSED(context);
    capturedLines().append(message);
}
