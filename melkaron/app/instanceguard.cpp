#include "melkaron/app/instanceguard.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

namespace melkaron {

InstanceGuard::InstanceGuard(const QString& name, const QString& directory)
    : m_path(QDir(directory.isEmpty() ? defaultDirectory() : directory)
                 .filePath(name + QStringLiteral(".lock"))),
      m_lock(std::make_unique<QLockFile>(m_path)) {
    // Only a dead holder makes the lock stale, never its age: without file
    // locks (some network file systems) age alone would hand the lock of a
    // long-running instance to a second one.
    m_lock->setStaleLockTime(0);
}

InstanceGuard::~InstanceGuard() = default;

InstanceGuard::Result InstanceGuard::acquire() {
    if (m_lock->isLocked()) return Result::Acquired;
    if (m_lock->tryLock(0)) return Result::Acquired;
    return m_lock->error() == QLockFile::LockFailedError ? Result::AlreadyRunning
                                                         : Result::Unavailable;
}

void InstanceGuard::release() { m_lock->unlock(); }

bool InstanceGuard::held() const { return m_lock->isLocked(); }

QString InstanceGuard::defaultDirectory() {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

}  // namespace melkaron
