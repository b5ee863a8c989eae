/*
 * Runs a development back office on its own thread for each test, in a fresh temporary folder,
 * with the station's global backend client pointed at it and a manual clock fixed at 2025-03-05
 * 08:00. SetUp installs the clock first, then starts the server, resets the client and opens a
 * session on the server's base URL. TearDown works backwards: server, client, then clock. The
 * static helpers parse answer text without throwing and pull single members out of it.
 */
#pragma once

#include "TempHome.h"

#include "BackOfficeThread.h"
#include "backend/BackendClient.h"
#include "core/Clock.h"
#include "core/Ids.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

// The development back office on its own thread, with a fresh session
// pointed at it and a clock the test controls.
class BackOfficeFixture : public ::testing::Test {
protected:
    TempHome home;
    // Its path becomes the back office's home, so each test's back office starts in an empty
    // folder of its own.
    QTemporaryDir simHome;
    std::unique_ptr<sim::BackOfficeThread> server;
    st::ManualClock clock{QDateTime(QDate(2025, 3, 5), QTime(8, 0))};
    // A reference to the process-wide client. Assigning a fresh BackendClient in SetUp and
    // TearDown clears any session state a previous test left behind.
    st::BackendClient &client = st::backend();
    // Sent to the back office as its device id; the path tests load the station archive by the
    // same id.
    const QString deviceId = QStringLiteral("4F1B2C3D-0000-4000-8000-00000000A001");

    void SetUp() override
    {
        st::setClock(&clock);
        sim::BackOfficeThread::Options o;
        o.home = simHome.path();
        o.deviceId = deviceId;
        server = std::make_unique<sim::BackOfficeThread>(o);
        QString error;
        // A fatal failure here ends SetUp early. Subclasses must check HasFatalFailure before
        // using the server.
        ASSERT_TRUE(server->start(&error)) << error.toStdString();
        client = st::BackendClient();
        // The password is passed as the MD5 hex of "123456", not as plain text.
        client.SetSession(baseUrl(), QStringLiteral("default"), QString(), false, st::Md5Hex(QStringLiteral("123456")));
    }
    void TearDown() override
    {
        // The server stops before the client is reset and before the clock pointer is cleared.
        // Clearing the pointer keeps the global from pointing at this fixture's clock after the
        // fixture is destroyed.
        server.reset();
        client = st::BackendClient();
        st::setClock(nullptr);
    }
    QString baseUrl() const { return server->baseUrl(); }
    sim::BackOfficeThread &backOffice() { return *server; }
    // Counts the requests the back office recorded for one path.
    int count(const QString &path) { return backOffice().requests().count(path); }
    static nlohmann::json parse(const QString &text)
    {
        // With a null callback and exceptions off, malformed text yields a discarded value instead
        // of throwing, so callers only have to test is_object.
        return nlohmann::json::parse(text.toStdString(), nullptr, false);
    }
    static QString member(const QString &text, const char *key)
    {
        // Returns "<absent>" for text that is not a JSON object or lacks the key. Strings come
        // back without quotes; any other value as its JSON text, so the number 5 gives "5" and
        // null gives "null".
        const auto j = parse(text);
        if (!j.is_object() || !j.contains(key))
            return QStringLiteral("<absent>");
        return j[key].is_string() ? QString::fromStdString(j[key].get<std::string>())
                                  : QString::fromStdString(j[key].dump());
    }
};
