#pragma once

#include "TempHome.h"

#include "backend/DeviceArchive.h"
#include "backend/MeterConfig.h"
#include "backend/RecordCall.h"
#include "core/Clock.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <vector>

// A back office in process: records every request the record calls make and
// answers from a script (the last answer repeats once the script runs out).
class FakeBackOffice {
public:
    struct Request {
        QString path;
        QString text;
        nlohmann::json body; // null when the text was no JSON
    };

    std::vector<Request> requests;
    QStringList answers{QStringLiteral(R"({"code":0,"msg":"ok","data":{}})")};
    st::TPWBaseLoadometer archive;
    st::MeterConfig config;

    st::ApiContext context()
    {
        st::ApiContext ctx;
        ctx.post = [this](const QString &path, const QString &body) {
            const QByteArray utf8 = body.toUtf8();
            requests.push_back(
                {path, body, nlohmann::json::parse(utf8.constData(), utf8.constData() + utf8.size(), nullptr, false)});
            const int i = std::min<int>(int(requests.size()) - 1, int(answers.size()) - 1);
            return answers.at(i);
        };
        ctx.archive = &archive;
        ctx.config = &config;
        return ctx;
    }
    void answer(const QString &text) { answers = QStringList{text}; }
    void answer(const nlohmann::json &j) { answer(QString::fromStdString(j.dump())); }
    const Request &last() const { return requests.back(); }
    void setConfig(const char *configNo, const char *mainValue)
    {
        config.find(QLatin1String(configNo))->configName = QString::fromUtf8(mainValue);
    }
};

// The lines of every log file below `home` whose name begins with `prefix` ("" for all).
inline QStringList LogLinesIn(const TempHome &home, const QString &prefix)
{
    QStringList lines;
    QDirIterator it(home.paths().log(), {QStringLiteral("*.txt")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!QFileInfo(path).fileName().startsWith(prefix))
            continue;
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            lines += QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    return lines;
}

// Every record-call test: a fresh program folder for the logs, a fixed clock
// and the fake back office.
class RecordCallTest : public ::testing::Test {
protected:
    RecordCallTest() { st::setClock(&clock); }
    ~RecordCallTest() override { st::setClock(nullptr); }

    TempHome home;
    st::ManualClock clock{QDateTime(QDate(2025, 3, 5), QTime(10, 20, 30))};
    FakeBackOffice office;
    st::ApiContext ctx = office.context();

    QStringList logLines(const QString &prefix = {}) const { return LogLinesIn(home, prefix); }
};

inline nlohmann::json Json(const char *text)
{
    return nlohmann::json::parse(text);
}

inline std::string Std(const QString &s)
{
    return s.toStdString();
}
