#pragma once

#include <QString>
#include <sys/types.h>

// The file a save writes before it takes the target's name: it lies beside the target (a rename
// within one file system), under a name that marks it as this program's own and names its writer,
//
//     .scan.tif.pictorin-save-<pid>-<6 letters or digits>.tif
//
// and it is locked (flock) for as long as this object holds it. Nothing but a rename ever puts it
// in the target's place, so a crash or a full disk leaves the old file as it was. A temporary left
// behind by a writer that was killed is removed by the next save into that folder.
//
//     SaveTemporary temporary(path);
//     if (!temporary.open()) ...                // write to temporary.handle() or fileName()
//     ... temporary.commit()                     // synced, permissions, renamed over path
//
// An object that goes without commit() removes its temporary.
class SaveTemporary {
public:
    // A target that is a symbolic link is written through it: the link stays, the file it names
    // is replaced.
    explicit SaveTemporary(const QString& target);
    ~SaveTemporary();

    SaveTemporary(const SaveTemporary&) = delete;
    SaveTemporary& operator=(const SaveTemporary&) = delete;

    // Removes the stale temporaries of the target's folder, then creates and locks the temporary
    // (read-write). False when the target is a folder or the folder cannot be written.
    bool open();
    bool isOpen() const { return m_fd >= 0; }
    // The temporary's descriptor, owned by this object; -1 when not open.
    int handle() const { return m_fd; }
    // The temporary's full path, for a writer that opens it by name (it may replace the file).
    QString fileName() const { return m_path; }
    // The full path the temporary replaces on commit (a link's target resolved).
    QString targetName() const { return m_target; }

    // Puts whatever lies under fileName() on the disk, gives it the permissions of the file it
    // replaces (or those of a new file), and renames it over the target. False, with the
    // temporary removed and the target untouched, when any step fails or no regular file is
    // there any more.
    bool commit();
    // Removes the temporary without touching the target.
    void cancel();

    // Whether fileName (no folder) is one of this program's temporaries; writer gets the PID of
    // the process that made it.
    static bool isTemporaryName(const QString& fileName, pid_t* writer = nullptr);
    // Removes the temporaries of this program in folder whose writer has gone: regular files of
    // this user, not locked, whose writer's process no longer runs. Anything else stays. Answers
    // how many were removed.
    static int removeStaleTemporaries(const QString& folder);

private:
    void close();

    QString m_target;
    QString m_path;
    int m_fd = -1;
    mode_t m_newFileMode = 0644; // what a new file gets: 0666 less the umask, taken at open()
};
