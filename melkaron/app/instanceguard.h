// The single-instance guard: a lock file named after the program in the
// user's runtime directory. The lock names its process, so one left behind by
// a crashed instance is recognised and taken over.
#pragma once

#include <QString>
#include <memory>

class QLockFile;

namespace melkaron {

inline const char kInstanceGuardName[] = "MORAVINTHELIC Melkaron";

class InstanceGuard {
public:
    enum class Result {
        Acquired,
        AlreadyRunning,  // a live instance holds it
        Unavailable,     // no lock could be made (directory not writable); run anyway
    };

    // directory: where the lock lives; empty for the user's runtime directory.
    explicit InstanceGuard(const QString& name = QString::fromLatin1(kInstanceGuardName),
                           const QString& directory = QString());
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;

    Result acquire();
    void release();
    bool held() const;
    QString lockFilePath() const { return m_path; }

    static QString defaultDirectory();

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};

}  // namespace melkaron
