#pragma once
// The few POSIX file steps that durable writes need: writing every byte, flushing a
// directory's entries, and the text of an error number.
#include <QByteArray>
#include <QString>

namespace zelvar::posixfile {

// Writes all of `bytes` to `fd`, going on after interruptions; false on an error.
bool writeAll(int fd, const QByteArray& bytes);
// Flushes the entries of directory `dir` (a new or renamed name in it) to the device; an
// error is ignored, since the data itself was flushed already.
void syncDirectory(const QString& dir);
// The system's text for an error number.
QString errnoText(int error);

}  // namespace zelvar::posixfile
