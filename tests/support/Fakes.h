/*
 * Test doubles for the station's prompter, its back office and its device units, each recording
 * what it was asked into a string list that the test reads afterwards. ScriptedPrompter answers
 * from public fields. FakeRegistration answers from fixed strings and flags and can run hooks
 * inside its loads. JournalUnit appends to a journal owned by the test, so several units can share
 * one list and the order of their start and release calls can be compared.
 */
#pragma once

#include "backend/Registration.h"
#include "station/DeviceUnit.h"
#include "station/Prompter.h"

#include <QStringList>
#include <functional>

// Answers the operator's prompts from a script and records what was asked.
class ScriptedPrompter : public st::Prompter {
public:
    bool passwordAnswer = true;
    bool confirmAnswer = true;
    // askText also adds "text:<caption>/<label>" entries.
    QStringList asked; // "password:<digest>", "confirm:<q>", "plain:<q>", "message:<t>"

    bool askPassword(const QString &, const QString &digest) override
    {
        asked << QStringLiteral("password:") + digest;
        return passwordAnswer;
    }
    bool askConfirm(const QString &q, bool plain) override
    {
        asked << (plain ? QStringLiteral("plain:") : QStringLiteral("confirm:")) + q;
        return confirmAnswer;
    }
    void showMessage(const QString &t) override { asked << QStringLiteral("message:") + t; }
    QString textAnswer;
    bool textGiven = true;
    // textAnswer is written back through the reference whatever textGiven says, so callers must go
    // by the return value.
    bool askText(const QString &caption, const QString &label, QString &text) override
    {
        asked << QStringLiteral("text:") + caption + QLatin1Char('/') + label;
        text = textAnswer;
        return textGiven;
    }
};

// A back office that answers from fixed values.
class FakeRegistration : public st::Registration {
public:
    QString name, no, mark, flag, parity, reprint, message = QStringLiteral("连接被拒绝");
    bool archiveOk = true;
    bool configOk = true;
    std::function<void(st::MeterConfig &)> fillConfig;
    std::function<void()> onArchive; // runs inside the archive load (it may throw)
    QStringList calls;
    bool loaded = false;

    void ResetDeviceArchive() override
    {
        calls << QStringLiteral("reset");
        loaded = false;
    }
    // The hook runs before loaded is set, so if it throws, loaded keeps its previous value while
    // calls already holds the archive attempt.
    bool LoadDeviceArchive(const QString &deviceId) override
    {
        calls << QStringLiteral("archive:") + deviceId;
        if (onArchive)
            onArchive();
        loaded = archiveOk;
        return archiveOk;
    }
    bool LoadMeterConfig(st::MeterConfig &config) override
    {
        calls << QStringLiteral("config");
        // fillConfig is skipped when configOk is false, so a failed load leaves the config exactly
        // as the caller passed it.
        if (configOk && fillConfig)
            fillConfig(config);
        return configOk;
    }
    void ConfigureSecondarySessions(const st::MeterConfig &) override { calls << QStringLiteral("secondary"); }
    // The number arrives with a successful load and goes with a reset.
    QString loadometerNo() const override { return loaded ? no : QString(); }
    // Unlike the number, the name depends only on archiveOk, so it comes back even before any load
    // and after a reset.
    QString loadometerName() const override { return archiveOk ? name : QString(); }
    QString tMark() const override { return mark; }
    QString tFlag() const override { return flag; }
    QString commParity() const override { return parity; }
    QString reprintPassword() const override { return reprint; }
    QString lastMessage() const override { return message; }
};

// Records start and release into a shared journal.
class JournalUnit : public st::DeviceUnit {
public:
    // The journal is held by reference and must outlive the unit.
    JournalUnit(st::DeviceUnitKind kind, QString name, QStringList &journal, bool throws = false)
        : m_kind(kind)
        , m_name(std::move(name))
        , m_journal(journal)
        , m_throws(throws)
    {
    }
    st::DeviceUnitKind kind() const override { return m_kind; }
    void start() override
    {
        // The entry is written before the throw, so a failing start or release still shows up in
        // the journal.
        m_journal << QStringLiteral("start ") + m_name;
        if (m_throws)
            throw std::runtime_error("device failed");
    }
    void release() override
    {
        m_journal << QStringLiteral("release ") + m_name;
        if (m_throws)
            throw std::runtime_error("device failed");
    }

private:
    st::DeviceUnitKind m_kind;
    QString m_name;
    QStringList &m_journal;
    bool m_throws;
};
