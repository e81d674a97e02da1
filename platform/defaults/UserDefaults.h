#pragma once

#include <QRect>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <optional>

// The application's persistent domain of user defaults: one property-list file per process,
// $XDG_CONFIG_HOME/Pictorin/<process name>.plist, holding one dictionary of values.
//
// The file is read on first use. A missing file gives an empty domain. A malformed one is logged
// and also gives an empty domain, but the file stays as it is until the program stores new
// values; synchronize then keeps a copy of it as <name>.plist.broken before writing the new file.
//
// Values are kept in the form the file gives back (strings, lists, maps and data): numbers and
// truth values handed to setObjectForKey are stored as their text, truth values as "YES" / "NO",
// so a value reads the same before and after the program restarts.
//
// Changes are written by synchronize, and when the domain is destroyed (the process-wide
// instance: when the application object goes, or at exit).
//
// Not thread-safe: use it from the main thread only.
class UserDefaults {
public:
    // A domain kept in the given file; its name is the file's name without ".plist".
    explicit UserDefaults(const QString& filePath);
    ~UserDefaults();

    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The process's own domain, created on first use.
    static UserDefaults& standardUserDefaults();

    // The process name: QCoreApplication::applicationName(), or the executable's file name.
    static QString processName();

    // The folder of the domain files: $XDG_CONFIG_HOME/Pictorin.
    static QString defaultsFolder();

    QString filePath() const { return m_path; }
    QString name() const { return m_name; }

    // The stored value; null when absent.
    QVariant objectForKey(const QString& key);
    // Stores the value in its property-list form; a null value removes the key. A value with no
    // property-list form is refused with a warning and the domain is left as it was.
    void setObjectForKey(const QVariant& value, const QString& key);
    void removeObjectForKey(const QString& key);

    // Null QString when absent or not a string.
    QString stringForKey(const QString& key);
    // std::nullopt when absent or not of that kind.
    std::optional<QVariantList> arrayForKey(const QString& key);
    std::optional<QVariantMap> dictionaryForKey(const QString& key);
    // True for the texts "YES" and "Yes" and for text that reads as a non-zero integer ("1").
    bool boolForKey(const QString& key);
    // The stored text read as a number (leading white space skipped, reading stops at the first
    // character that is not part of the number); 0 when absent or not text.
    int integerForKey(const QString& key);
    float floatForKey(const QString& key);

    // Writes the whole domain atomically when it has changed. This process owns its domain, so
    // nothing is read back. False when the file could not be written (the values stay pending);
    // the first such failure of the domain goes to the write failure handler.
    bool synchronize();
    // Checks, without writing, that the domain's file can be written later; false (told to the
    // write failure handler like a failed write) when its folder cannot be made or written to.
    bool checkWritable();
    // Why the last synchronize failed; empty after a success.
    QString lastWriteError() const { return m_lastWriteError; }

    // Told once per domain, with the file and the reason, when its file cannot be written: the
    // program shows it to the user, who would otherwise lose every change at quit unawares.
    using WriteFailureHandler = std::function<void(const QString& path, const QString& reason)>;
    static void setWriteFailureHandler(WriteFailureHandler handler);

    QVariantMap dictionaryRepresentation();

    // The values of a domain by name: this one, or another domain file in the same folder.
    // Empty when there is none or the name is not a plain file name.
    QVariantMap persistentDomainForName(const QString& name);
    // Forgets every value of the domain and removes its file.
    void removePersistentDomainForName(const QString& name);

    // Window frames by name, stored under "Window Frame <name>" as the text "x y w h".
    void setWindowFrameForName(const QRect& frame, const QString& name);
    std::optional<QRect> windowFrameForName(const QString& name);

private:
    void load();
    QString domainPath(const QString& name) const;

    QString m_path;
    QString m_name;
    QVariantMap m_values;
    bool m_loaded = false;
    bool m_dirty = false;
    // The file on disk could not be read; it is kept until new values replace it.
    bool m_fileBroken = false;
    QString m_lastWriteError;
    bool m_writeFailureReported = false;

    bool writeFailed(const QString& reason);
};
