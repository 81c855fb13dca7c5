/*
 * Small helpers over POSIX calls: one repeats short or interrupted writes until the whole buffer
 * is accepted, one syncs a directory, and one turns an errno value into text.
 */
#include "platform/posix_file.h"

#include <QFile>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zelvar::posixfile {

bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

void syncDirectory(const QString& dir) {
    // fsync needs a descriptor even for a directory; O_DIRECTORY makes the open fail on anything
    // else.
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace zelvar::posixfile
