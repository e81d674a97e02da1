/*
 * Declares the SgSystem implementation that works on the running system; its descriptor calls
 * report a failure as the negated errno rather than -1.
 */
#pragma once

#include "platform/aspi/SgSystem.h"

// The real system calls.
class PosixSgSystem : public SgSystem {
public:
    int open(const QString& path, int flags) override;
    int close(int fd) override;
    int fcntl(int fd, int command, int argument) override;
    int ioctl(int fd, unsigned long request, void* argument) override;
    QByteArray readFile(const QString& path) override;
    QString realPath(const QString& path) override;
    QStringList listDirectory(const QString& path) override;
};
