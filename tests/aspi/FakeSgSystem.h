#pragma once

#include "platform/aspi/SgSystem.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <scsi/sg.h>

// Files, folders, links and sg devices of a pretend machine for LinuxSgBus.
class FakeSgSystem : public SgSystem {
public:
    struct Device {
        int openError = 0; // errno answered by open, 0 to open
        int version = 30536;
        sg_scsi_id id{};
        int reserved = 131072;
        int ioError = 0; // errno answered by SG_IO, 0 to run `respond`
        std::function<void(sg_io_hdr&)> respond;
    };

    QMap<QString, QStringList> folders;
    QMap<QString, QByteArray> files;
    QMap<QString, QString> links; // path -> resolved path
    QMap<QString, Device> devices;

    // What the bus did.
    int opens = 0;
    int lastOpenFlags = 0;
    QMap<int, int> fileFlags; // open descriptor -> flags as fcntl sees them
    sg_io_hdr lastIo{};
    QByteArray lastCdb;

    // A device at /dev/<name> reached through sysfs at host:channel:target:lun.
    void addSysfsDevice(const QString& name, int host, int channel, int target, int lun, int type);

    int open(const QString& path, int flags) override;
    int close(int fd) override;
    int fcntl(int fd, int command, int argument) override;
    int ioctl(int fd, unsigned long request, void* argument) override;
    QByteArray readFile(const QString& path) override;
    QString realPath(const QString& path) override;
    QStringList listDirectory(const QString& path) override;

private:
    QMap<int, QString> m_open;
    int m_nextFd = 10;
};
