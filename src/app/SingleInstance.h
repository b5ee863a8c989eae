#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

namespace st {

// One Station per machine user. The first start holds a lock file and
// listens on a local socket of the same name; a later start finds the lock,
// asks the first one to come to the front and ends.
//
// Both live in a folder only this user may write (the user's runtime folder,
// else `fallbackFolder`): in a shared folder such as /tmp anyone could create
// them first and keep the Station from starting.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    SingleInstance(const QString &name, const QString &fallbackFolder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the first; false after asking the first
    // instance to show itself. A refused start is noted in the default log.
    bool acquire();

    QString lockPath() const;
    QString serverName() const; // the local socket's full path

    // The user's runtime folder when it is this user's own and closed to
    // others, else `fallbackFolder`.
    static QString privateFolder(const QString &fallbackFolder);
    // Owned by this process's user and writable by nobody else.
    static bool isPrivateFolder(const QString &folder);

signals:
    void activationRequested();

private:
    QString m_name;
    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};

// Masks the processor's floating-point exceptions for the whole program.
void MaskFloatingPointExceptions();

} // namespace st
