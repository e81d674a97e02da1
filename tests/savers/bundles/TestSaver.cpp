// The saver of the test bundles. It writes a small text file through the program's save
// temporaries; the user defaults tell it where and whether to fail half-way:
//   "TestSaverFile"  the file to write (a saver's own dialog would ask)
//   "TestSaverFail"  "1": writes part of the file, then gives up without committing
// The file holds "<bundle> saved <name>" so a test sees which saver ran with which name.
#include "app/saving/XLDImageSaver.h"
#include "platform/bundle/Bundle.h"
#include "platform/bundle/BundleClass.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/image/SaveTemporary.h"

#include <QFileInfo>
#include <unistd.h>

class TestSaver : public XLDImageSaver {
    Q_OBJECT
public:
    TestSaver() = default;

    bool saveImageWithName(const std::shared_ptr<Image>& image, const QString& name) override
    {
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        const QString path = defaults.stringForKey(QStringLiteral("TestSaverFile"));
        if (!image || path.isEmpty())
            return false;
        const Bundle* own = Bundle::bundleForCodeAddress(reinterpret_cast<const void*>(&ownAddress));
        const QByteArray text =
            (QFileInfo(own ? own->bundlePath() : QString()).completeBaseName() + QStringLiteral(" saved ") + name)
                .toUtf8();
        SaveTemporary temporary(path);
        if (!temporary.open())
            return false;
        const bool fail = defaults.stringForKey(QStringLiteral("TestSaverFail")) == QLatin1String("1");
        const qsizetype length = fail ? text.size() / 2 : text.size();
        if (::write(temporary.handle(), text.constData(), size_t(length)) != length)
            return false;
        if (fail)
            return false;
        if (!temporary.commit())
            return false;
        m_file = path;
        return true;
    }

    QString imageFilename() const override { return m_file; }

private:
    static void ownAddress() {}
    QString m_file;
};

// A class that is no saver.
class NotASaver : public QObject {
    Q_OBJECT
public:
    NotASaver() = default;
};

PICTORIN_BUNDLE_CLASSES(PICTORIN_BUNDLE_CLASS(TestSaver), PICTORIN_BUNDLE_CLASS(NotASaver));

#include "TestSaver.moc"
