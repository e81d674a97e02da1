#pragma once

#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

// One running program per user session. The first start takes a name on the session bus and
// serves OpenFiles(paths) there; a later start hands its files to that program and ends, so that
// only one process owns the scanner. Without a session bus every start runs on its own.
//
//     SingleInstance instance;
//     if (instance.claim(files) == SingleInstance::Role::HandedOver)
//         return 0;                           // the running program has the files
//     instance.setFileHandler([](const QString& path) { ... });
//
// Requests are checked before a file is handed on: a caller of this user only, at most
// MaximumFileCount absolute paths of at most MaximumPathLength characters, each naming a regular
// file or a folder (a bundle document; after links) that this user may read. A path is only ever handed on as a file to open;
// nothing is run. An empty list asks the program to come to the front. Main thread only.
class SingleInstance : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.pictorin.Application")
public:
    static const QString ObjectPath;    // "/Application"
    static const QString InterfaceName; // "org.pictorin.Application"
    static const QString RefusedErrorName;
    static constexpr int MaximumFileCount = 256;
    static constexpr int MaximumPathLength = 4096;
    // How long a later start waits for the running program's answer.
    static constexpr int HandOverTimeoutMs = 20000;

    enum class Role {
        Alone,      // no session bus: run on
        Primary,    // this process serves the name
        HandedOver, // another process has the name: end this one (lastError() says whether the
                    // files were refused or not answered)
    };

    // busName: empty for "org.pictorin.instance.<process name>".
    explicit SingleInstance(const QString& busName = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the name or hands the files (made absolute here) to the process that has it.
    Role claim(const QStringList& files);
    Role role() const { return m_role; }
    QString busName() const { return m_busName; }
    // Why the hand-over failed, for the console.
    QString lastError() const { return m_lastError; }

    // Called, on a later turn of the event loop, for each checked path handed over; with an
    // empty path when another start asked the program to come to the front.
    void setFileHandler(std::function<void(const QString&)> handler) { m_handler = std::move(handler); }

    // The check a handed-over path passes; the reason when it fails.
    static bool isAcceptablePath(const QString& path, QString* reason = nullptr);

public Q_SLOTS:
    // The bus method: the files another start of the program was given.
    Q_SCRIPTABLE void OpenFiles(const QStringList& paths);

private:
    bool callerIsThisUser() const;
    void refuse(const QString& reason);

    QString m_busName;
    Role m_role = Role::Alone;
    QString m_lastError;
    std::function<void(const QString&)> m_handler;
};
