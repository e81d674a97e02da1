/*
 * Keeps a map of settings in memory over one property-list file. Access goes through load, which
 * fills the map once, on first use. Changes mark the map dirty, and synchronize writes it back
 * whole; the destructor does the same when something is pending. The typed getters fetch through
 * objectForKey, then check the kind of value or read a number out of its text. Trouble with
 * writing, found by synchronize or checkWritable, passes through writeFailed, which records the
 * reason and may tell a process-wide handler.
 */
#include "platform/defaults/UserDefaults.h"

#include "platform/defaults/NumberText.h"
#include "platform/defaults/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

const QLatin1String fileSuffix(".plist");
const QLatin1String brokenSuffix(".broken");
const QLatin1String windowFramePrefix("Window Frame ");
constexpr int frameFieldCount = 4;

// A domain name becomes a file name: nothing that could lead out of the folder.
bool isPlainFileName(const QString& name)
{
    // An empty name would leave the bare suffix as file name. "../other" is refused for its
    // leading dot, "a/b" for its slash.
    return !name.isEmpty() && !name.startsWith(QLatin1Char('.')) && !name.contains(QLatin1Char('/')) &&
           !name.contains(QChar(0));
}

void flushStandardUserDefaults()
{
    UserDefaults::standardUserDefaults().synchronize();
}

UserDefaults::WriteFailureHandler& writeFailureHandler()
{
    static UserDefaults::WriteFailureHandler handler;
    return handler;
}

} // namespace

UserDefaults::UserDefaults(const QString& filePath) : m_path(filePath)
{
    m_name = QFileInfo(filePath).fileName();
    if (m_name.endsWith(fileSuffix))
        m_name.chop(fileSuffix.size());
}

UserDefaults::~UserDefaults()
{
    // synchronize loads the file first; the check spares that read for a domain that was not
    // changed.
    if (m_dirty)
        synchronize();
}

UserDefaults& UserDefaults::standardUserDefaults()
{
    // The path is fixed on the first call, so the application name must be set before it; a later
    // change of name does not move the domain.
    static UserDefaults defaults(defaultsFolder() + QLatin1Char('/') + processName() + fileSuffix);
    static const bool flushRegistered = [] {
        // The post routine writes pending changes when the application object is destroyed.
        // Without an application on the first call nothing is registered, and the writing is left
        // to the destructor at exit.
        if (QCoreApplication::instance())
            qAddPostRoutine(flushStandardUserDefaults);
        return true;
    }();
    Q_UNUSED(flushRegistered);
    return defaults;
}

QString UserDefaults::processName()
{
    QString name = QCoreApplication::applicationName();
    if (name.isEmpty())
        name = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).fileName();
    if (name.isEmpty())
        name = QStringLiteral("Pictorin");
    // The name becomes part of a path: "a/b" turns into "a_b" and ".tool" into "_tool".
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    if (name.startsWith(QLatin1Char('.')))
        name.replace(0, 1, QLatin1Char('_'));
    return name;
}

QString UserDefaults::defaultsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Pictorin");
}

void UserDefaults::load()
{
    if (m_loaded)
        return;
    // Set before reading, so a missing or malformed file is not tried again at the next access.
    m_loaded = true;
    if (!QFileInfo::exists(m_path))
        return;
    QString reason;
    const QVariant contents = PropertyList::readFromFile(m_path, &reason);
    if (contents.typeId() == QMetaType::QVariantMap) {
        m_values = contents.toMap();
        return;
    }
    // A file that parses to, say, an array is no error to the reader, so the reason is supplied
    // here.
    if (contents.isValid())
        reason = QStringLiteral("the top level is not a dictionary");
    qWarning("Ignoring the defaults file %s: %s", qPrintable(m_path), qPrintable(reason));
    m_fileBroken = true;
}

QString UserDefaults::domainPath(const QString& name) const
{
    return QFileInfo(m_path).absolutePath() + QLatin1Char('/') + name + fileSuffix;
}

QVariant UserDefaults::objectForKey(const QString& key)
{
    load();
    return m_values.value(key);
}

void UserDefaults::setObjectForKey(const QVariant& value, const QString& key)
{
    if (!value.isValid()) {
        removeObjectForKey(key);
        return;
    }
    load();
    // Normalized before the comparison: storing the number 5 over the text "5" is then no change
    // and causes no write.
    const QVariant stored = PropertyList::normalized(value);
    if (!stored.isValid()) {
        qWarning("Cannot store a value of type %s under the defaults key \"%s\"", value.typeName(),
                 qPrintable(key));
        return;
    }
    const auto it = m_values.constFind(key);
    if (it != m_values.cend() && *it == stored)
        return;
    m_values.insert(key, stored);
    m_dirty = true;
}

void UserDefaults::removeObjectForKey(const QString& key)
{
    load();
    if (m_values.remove(key) > 0)
        m_dirty = true;
}

QString UserDefaults::stringForKey(const QString& key)
{
    const QVariant value = objectForKey(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

std::optional<QVariantList> UserDefaults::arrayForKey(const QString& key)
{
    const QVariant value = objectForKey(key);
    // The type is checked because toList would turn a missing value into an empty list, and the
    // caller could not tell the two apart.
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    return value.toList();
}

std::optional<QVariantMap> UserDefaults::dictionaryForKey(const QString& key)
{
    const QVariant value = objectForKey(key);
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return value.toMap();
}

bool UserDefaults::boolForKey(const QString& key)
{
    const QString text = stringForKey(key);
    if (text == QLatin1String("YES") || text == QLatin1String("Yes"))
        return true;
    // "NO" ends up here too and reads as 0, hence false, as does an absent key.
    return NumberText::leadingInt(text) != 0;
}

int UserDefaults::integerForKey(const QString& key)
{
    return NumberText::leadingInt(stringForKey(key));
}

float UserDefaults::floatForKey(const QString& key)
{
    return NumberText::leadingFloat(stringForKey(key));
}

bool UserDefaults::synchronize()
{
    load();
    if (!m_dirty)
        return true;
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder)) {
        qWarning("Cannot create the defaults folder %s", qPrintable(folder));
        return writeFailed(QStringLiteral("The folder %1 cannot be created.").arg(folder));
    }
    if (m_fileBroken && QFileInfo::exists(m_path)) {
        // The unreadable file may still be worth something to the user: keep it before it goes.
        const QString keep = m_path + brokenSuffix;
        // QFile::copy does not overwrite, so an older copy has to go first.
        QFile::remove(keep);
        if (!QFile::copy(m_path, keep)) {
            qWarning("Cannot keep a copy of the defaults file %s as %s; not replacing it", qPrintable(m_path),
                     qPrintable(keep));
            return writeFailed(
                QStringLiteral("The unreadable settings file could not be kept as %1 before it is replaced.")
                    .arg(keep));
        }
    }
    QString reason;
    if (!PropertyList::writeToFile(m_values, m_path, &reason)) {
        qWarning("Cannot write the defaults file %s: %s", qPrintable(m_path), qPrintable(reason));
        return writeFailed(reason);
    }
    // The file is now well formed. Were this flag left set, the next write would replace the kept
    // copy of the broken file with a copy of the good one.
    m_fileBroken = false;
    m_dirty = false;
    m_lastWriteError.clear();
    return true;
}

bool UserDefaults::checkWritable()
{
    // The nearest folder that exists must take a new file (mkpath makes the rest), and an existing
    // file must be replaceable; the file itself is only ever renamed over, so its folder decides.
    QFileInfo folder(QFileInfo(m_path).absolutePath());
    // With just /a present, the path /a/b/c climbs to /a; the root ends the loop.
    while (!folder.exists() && !folder.isRoot())
        folder = QFileInfo(folder.absolutePath());
    if (!folder.isDir())
        return writeFailed(QStringLiteral("%1 is not a folder.").arg(folder.absoluteFilePath()));
    if (!folder.isWritable())
        return writeFailed(QStringLiteral("The folder %1 may not be written to.").arg(folder.absoluteFilePath()));
    return true;
}

bool UserDefaults::writeFailed(const QString& reason)
{
    m_lastWriteError = reason;
    if (!m_writeFailureReported) {
        // Set before the handler runs, so a handler that calls synchronize is not entered a second
        // time. A later success does not reset it.
        m_writeFailureReported = true;
        if (const WriteFailureHandler& handler = writeFailureHandler())
            handler(m_path, reason);
    }
    return false;
}

void UserDefaults::setWriteFailureHandler(WriteFailureHandler handler)
{
    writeFailureHandler() = std::move(handler);
}

QVariantMap UserDefaults::dictionaryRepresentation()
{
    load();
    return m_values;
}

QVariantMap UserDefaults::persistentDomainForName(const QString& name)
{
    // Its own values come from memory and include unsaved changes; another domain is read from
    // disk on each call, and a null result becomes an empty map.
    if (name == m_name)
        return dictionaryRepresentation();
    if (!isPlainFileName(name))
        return {};
    return PropertyList::readFromFile(domainPath(name)).toMap();
}

void UserDefaults::removePersistentDomainForName(const QString& name)
{
    if (name == m_name) {
        // Marked as loaded so the old file is not read back in, and as not dirty so the destructor
        // does not write an empty file in its place.
        m_loaded = true;
        m_values.clear();
        m_dirty = false;
        m_fileBroken = false;
        QFile::remove(m_path);
        return;
    }
    if (isPlainFileName(name))
        QFile::remove(domainPath(name));
}

void UserDefaults::setWindowFrameForName(const QRect& frame, const QString& name)
{
    const QString text =
        QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
    setObjectForKey(text, windowFramePrefix + name);
}

std::optional<QRect> UserDefaults::windowFrameForName(const QString& name)
{
    const QStringList fields =
        stringForKey(windowFramePrefix + name).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (fields.size() != frameFieldCount)
        return std::nullopt;
    int numbers[frameFieldCount];
    for (int i = 0; i < frameFieldCount; ++i) {
        bool ok = false;
        numbers[i] = fields.at(i).toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    // x and y may be negative, as on a screen left of or above the main one; a width or height of
    // 0 passes.
    if (numbers[2] < 0 || numbers[3] < 0)
        return std::nullopt;
    return QRect(numbers[0], numbers[1], numbers[2], numbers[3]);
}
