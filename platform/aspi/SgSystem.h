#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The system calls LinuxSgBus makes, behind one seam so that discovery and the request mapping
// can be tested without devices. Failures answer a negative errno value (or null / empty).
class SgSystem {
public:
    virtual ~SgSystem();

    // open(2): a file descriptor, or -errno.
    virtual int open(const QString& path, int flags) = 0;
    virtual int close(int fd) = 0;
    // fcntl(2) with an int argument: the call's answer, or -errno.
    virtual int fcntl(int fd, int command, int argument) = 0;
    // ioctl(2): the call's answer (0 for the sg requests used here), or -errno.
    virtual int ioctl(int fd, unsigned long request, void* argument) = 0;

    // The whole contents of a small file (sysfs, procfs); null when it cannot be read.
    virtual QByteArray readFile(const QString& path) = 0;
    // The path with every symbolic link resolved; empty when it does not exist.
    virtual QString realPath(const QString& path) = 0;
    // The names in a folder, without "." and ".."; empty when there is no such folder.
    virtual QStringList listDirectory(const QString& path) = 0;
};
