// The C library calls through which LinuxSgBus (and the Qt file classes it uses) reaches the
// kernel's SCSI generic driver, taken over while this library is preloaded: paths under
// /sys/class/scsi_generic, /sys/class/scsi_host, /sys/devices/emulated, /proc/scsi/sg and
// /dev/sgN lead into the stand-in folder that SgShim.cpp lays out, and ioctls on an opened
// /dev/sgN go to its emulated device. Everything else goes straight on to the C library.
#define _GNU_SOURCE
#include "SgShim.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

// An entry covers the folder itself and everything below it. The device nodes are matched
// separately, because their number is part of the file name.
static const char* const mappedFolders[] = {
    "/sys/class/scsi_generic", "/sys/class/scsi_host", "/sys/devices/emulated", "/proc/scsi/sg",
};
static const char devicePrefix[] = "/dev/sg";

// The C library's own function: the next definition after this library's.
#define REAL(name, type)                                                                           \
    __extension__({                                                                                \
        static __typeof__(type) real;                                                      \
        if (!real)                                                                                 \
            *(void**)&real = dlsym(RTLD_NEXT, name);                                               \
        real;                                                                                      \
    })

// The character after the prefix must end the string or start a new component:
// "/proc/scsi/sg/devices" matches "/proc/scsi/sg", but "/proc/scsi/sgx" does not.
static int underFolder(const char* path, const char* folder)
{
    const size_t length = strlen(folder);
    return strncmp(path, folder, length) == 0 && (path[length] == '\0' || path[length] == '/');
}

// The number N of "/dev/sgN", or -1.
static int deviceNode(const char* path)
{
    // sizeof counts the terminating null, so 1 is taken off to compare only the visible
    // characters.
    if (strncmp(path, devicePrefix, sizeof devicePrefix - 1) != 0)
        return -1;
    const char* digits = path + sizeof devicePrefix - 1;
    // A bare "/dev/sg" is no node, and the limit of six digits keeps the number within the range
    // of int for atoi.
    if (*digits == '\0' || strlen(digits) > 6)
        return -1;
    for (const char* c = digits; *c; ++c) {
        if (*c < '0' || *c > '9')
            return -1;
    }
    return atoi(digits);
}

// The stand-in for a path, written into buffer; the path itself when it is not one of ours.
static const char* mapped(const char* path, char* buffer, size_t size)
{
    // A null path skips the lookup and is handed on as it came. So are relative paths, since the
    // match works on the text of an absolute path.
    const char* root = path ? pictorin_sg_shim_root() : NULL;
    if (!root || path[0] != '/')
        return path;
    int ours = deviceNode(path) >= 0;
    for (size_t i = 0; !ours && i < sizeof mappedFolders / sizeof mappedFolders[0]; ++i)
        ours = underFolder(path, mappedFolders[i]);
    if (!ours)
        return path;
    pictorin_sg_shim_prepare();
    // snprintf returns the length the whole text needs, so a result of size or more means the path
    // was cut. With the root "/tmp/x", "/dev/sg0" becomes "/tmp/x/dev/sg0".
    if (snprintf(buffer, size, "%s%s", root, path) >= (int)size)
        return path;
    // Callers compare this pointer with the one they passed in to learn whether the path was
    // mapped, so an unmapped path must never be copied into the buffer.
    return buffer;
}

static int hasMode(int flags)
{
    // O_TMPFILE shares a bit with O_DIRECTORY, so all of its bits are compared; a plain directory
    // open would otherwise seem to carry a mode.
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
}

static int openMapped(const char* realName, const char* path, int flags, mode_t mode)
{
    char buffer[PATH_MAX];
    const char* target = mapped(path, buffer, sizeof buffer);
    int fd = REAL(realName, int (*)(const char*, int, ...))(target, flags, mode);
    // Only a successful open of a mapped node is registered; files in the mapped folders remain
    // ordinary files. The number is taken from the caller's path, because the target begins with
    // the root and would not match.
    if (fd >= 0 && target != path && deviceNode(path) >= 0)
        pictorin_sg_shim_opened(fd, deviceNode(path));
    return fd;
}

int open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    // The third argument is read only when the flags promise one, since fetching an argument that
    // was not passed is undefined.
    if (hasMode(flags)) {
        va_list list;
        va_start(list, flags);
        mode = va_arg(list, mode_t);
        va_end(list);
    }
    return openMapped("open", path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (hasMode(flags)) {
        va_list list;
        va_start(list, flags);
        mode = va_arg(list, mode_t);
        va_end(list);
    }
    return openMapped("open64", path, flags, mode);
}

// glibc's fortified headers call this entry instead of open when no mode is given and the flags
// are not a compile-time constant. Without it such calls would bypass the mapping.
int __open_2(const char* path, int flags);
int __open_2(const char* path, int flags)
{
    return openMapped("open", path, flags, 0);
}

int __open64_2(const char* path, int flags);
int __open64_2(const char* path, int flags)
{
    return openMapped("open64", path, flags, 0);
}

static int openatMapped(const char* realName, int dirfd, const char* path, int flags, mode_t mode)
{
    char buffer[PATH_MAX];
    const char* target = mapped(path, buffer, sizeof buffer);
    // A mapped target is absolute because the root is, so dirfd is ignored for it. A relative path
    // is never mapped and still resolves against dirfd.
    int fd = REAL(realName, int (*)(int, const char*, int, ...))(dirfd, target, flags, mode);
    if (fd >= 0 && target != path && deviceNode(path) >= 0)
        pictorin_sg_shim_opened(fd, deviceNode(path));
    return fd;
}

int openat(int dirfd, const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (hasMode(flags)) {
        va_list list;
        va_start(list, flags);
        mode = va_arg(list, mode_t);
        va_end(list);
    }
    return openatMapped("openat", dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (hasMode(flags)) {
        va_list list;
        va_start(list, flags);
        mode = va_arg(list, mode_t);
        va_end(list);
    }
    return openatMapped("openat64", dirfd, path, flags, mode);
}

int close(int fd)
{
    if (pictorin_sg_shim_root())
        pictorin_sg_shim_closed(fd);
    return REAL("close", int (*)(int))(fd);
}

int ioctl(int fd, unsigned long request, ...)
{
    va_list list;
    va_start(list, request);
    void* argument = va_arg(list, void*);
    va_end(list);
    int answer = 0;
    if (pictorin_sg_shim_root() && pictorin_sg_shim_ioctl(fd, request, argument, &answer)) {
        if (answer < 0) {
            errno = -answer;
            return -1;
        }
        return answer;
    }
    return REAL("ioctl", int (*)(int, unsigned long, ...))(fd, request, argument);
}

DIR* opendir(const char* path)
{
    char buffer[PATH_MAX];
    return REAL("opendir", DIR * (*)(const char*))(mapped(path, buffer, sizeof buffer));
}

// The name serves both as the function defined and, through #name, as the symbol looked up, so
// each hook caches its own pointer. The type is separate because stat and lstat share one
// structure.
#define STAT_HOOK(name, type)                                                                      \
    int name(const char* path, struct type* buf)                                                  \
    {                                                                                              \
        char buffer[PATH_MAX];                                                                     \
        return REAL(#name, int (*)(const char*, struct type*))(mapped(path, buffer, sizeof buffer), \
                                                                buf);                              \
    }
STAT_HOOK(stat, stat)
STAT_HOOK(stat64, stat64)
STAT_HOOK(lstat, stat)
STAT_HOOK(lstat64, stat64)

int statx(int dirfd, const char* path, int flags, unsigned int mask, struct statx* buf)
{
    char buffer[PATH_MAX];
    // An empty path, used with AT_EMPTY_PATH to ask about dirfd itself, is not absolute and so
    // passes through unchanged.
    return REAL("statx", int (*)(int, const char*, int, unsigned int, struct statx*))(
        dirfd, mapped(path, buffer, sizeof buffer), flags, mask, buf);
}

int access(const char* path, int mode)
{
    char buffer[PATH_MAX];
    return REAL("access", int (*)(const char*, int))(mapped(path, buffer, sizeof buffer), mode);
}

ssize_t readlink(const char* path, char* out, size_t size)
{
    char buffer[PATH_MAX];
    return REAL("readlink", ssize_t (*)(const char*, char*, size_t))(mapped(path, buffer, sizeof buffer), out,
                                                                      size);
}

char* realpath(const char* path, char* resolved)
{
    char buffer[PATH_MAX];
    const char* target = mapped(path, buffer, sizeof buffer);
    char* answer = REAL("realpath", char* (*)(const char*, char*))(target, resolved);
    // A resolved stand-in reads as the kernel's own path.
    const char* root = pictorin_sg_shim_root();
    // With the root "/tmp/x", "/tmp/x/sys/devices/emulated" is returned as
    // "/sys/devices/emulated". The comparison needs a root free of symbolic links, because
    // realpath has resolved them in the answer.
    if (answer && target != path && root) {
        const size_t length = strlen(root);
        // The slash check keeps a sibling such as "/tmp/xy" whole. The text is shifted within its
        // own buffer, hence memmove for the overlap, and the extra byte carries the terminating
        // null along.
        if (strncmp(answer, root, length) == 0 && answer[length] == '/')
            memmove(answer, answer + length, strlen(answer + length) + 1);
    }
    return answer;
}
