#pragma once

#include "TempHome.h"
#include "backend/MeterConfig.h"
#include "tickets/SampleTemplates.h"
#include "tickets/Tickets.h"
#include "tickets/XlsxWorkbook.h"

#include <QStringList>

#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>

// Records every job instead of printing; can be told to fail.
class RecordingOutput : public st::TicketOutput {
public:
    std::vector<st::TicketJob> jobs;
    QString failWith;
    bool deliver(const st::TicketJob &job, QString &error) override
    {
        jobs.push_back(job);
        error = failWith;
        return failWith.isEmpty();
    }
};

// A temporary station home with the sample templates, a scripted back office
// (answers by API path) and a recording output.
class TicketFixture : public ::testing::Test {
public:
    TempHome home;
    st::MeterConfig config;
    RecordingOutput output;
    std::map<QString, nlohmann::json> answers; // path suffix -> data object
    QStringList requests;

    void SetUp() override { st::InstallSampleTemplates(home.paths().excel()); }

    st::TicketEnvironment environment()
    {
        st::TicketEnvironment env;
        env.api.config = &config;
        env.api.post = [this](const QString &path, const QString &body) {
            requests << path + QLatin1Char(' ') + body;
            for (const auto &[suffix, data] : answers)
                if (path.endsWith(suffix))
                    return QString::fromStdString(nlohmann::json{{"code", 0}, {"msg", "ok"}, {"data", data}}.dump());
            return QStringLiteral(R"({"code":500,"msg":"no such record"})");
        };
        env.platformUrl = QStringLiteral("http://127.0.0.1:26350/");
        env.printTime = [] { return QString(); };
        env.output = &output;
        return env;
    }

    void setConfig(const QString &key, const QString &value, const QString &v2 = {}, const QString &v3 = {})
    {
        st::TPWBaseConfig *item = config.find(key);
        ASSERT_NE(item, nullptr) << key.toStdString();
        item->configName = value;
        item->configValue2 = v2;
        item->configValue3 = v3;
    }
};

// Opens a filled workbook for reading back.
inline std::unique_ptr<st::xlsx::Workbook> OpenFilled(const QString &path)
{
    auto book = std::make_unique<st::xlsx::Workbook>();
    EXPECT_TRUE(book->open(path)) << book->error().toStdString();
    return book;
}
