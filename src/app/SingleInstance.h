#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

namespace st {

// One Station per machine. The first start holds a lock file and listens on
// a local socket of the same name; a later start finds the lock, asks the
// first one to come to the front and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString &name, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the first; false after asking the first
    // instance to show itself.
    bool acquire();
    static QString lockPath(const QString &name);

signals:
    void activationRequested();

private:
    QString m_name;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};

// Masks the processor's floating-point exceptions for the whole program.
void MaskFloatingPointExceptions();

} // namespace st
