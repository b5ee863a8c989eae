#pragma once

#include <QDateTime>

namespace st {

// Time source for every rule that depends on the time of day or on elapsed
// time (token expiry, time-outs, log file names). Tests install a ManualClock.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2025, 3, 5), QTime(8, 0)))
        : m_now(std::move(start)) {}
    QDateTime now() const override { return m_now; }
    void set(const QDateTime &t) { m_now = t; }
    void advanceMs(qint64 ms) { m_now = m_now.addMSecs(ms); }

private:
    QDateTime m_now;
};

// The process-wide clock; the system clock unless a test or the Station set one.
Clock &clock();
void setClock(Clock *clock); // nullptr restores the system clock

} // namespace st
