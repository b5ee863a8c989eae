#pragma once

#include "FaultScript.h"
#include "HttpMessage.h"
#include "JsonText.h"
#include "RecordStore.h"
#include "RequestLog.h"

#include <QDateTime>
#include <QHostAddress>
#include <QString>

#include <atomic>
#include <memory>

namespace sim {

struct Family;

// The development metering back office: every API path the Station calls,
// answered from a SQLite database in the simulator's home, with request
// recording and scripted faults for tests. `handle` runs on the thread that
// opened the simulator; the request log, the fault script and the clock may
// be used from any thread.
class BackOfficeSim {
public:
    static constexpr const char *kDefaultDeviceName = "1号地磅";
    static constexpr const char *kDemoUser = "default";
    static constexpr const char *kDemoPassword = "123456";          // login and operation password
    static constexpr int kDefaultTokenLifetimeSecs = 2 * 60 * 60;

    // The database is <home>/backoffice.sqlite; stored and served files live
    // under <home>/backoffice-files.
    explicit BackOfficeSim(const QString &home);
    ~BackOfficeSim();
    BackOfficeSim(const BackOfficeSim &) = delete;
    BackOfficeSim &operator=(const BackOfficeSim &) = delete;

    bool open(QString *error = nullptr);
    QString databaseFile() const;
    QString filesFolder() const;

    // The demo site, written once into an empty database: organisations,
    // the user "default", the station `deviceId` as weighbridge "01", the
    // remote configuration, cars, waybills, bookings, reference lists.
    // On a seeded database it only registers `deviceId` when it is new.
    // True when anything was written.
    bool seedDemo(const QString &deviceId, const QString &deviceName = QString::fromUtf8(kDefaultDeviceName));
    bool isSeeded() const;
    QString demoDeviceId() const;
    // Registers another station; `loadometerNo` empty takes the next free number.
    bool registerDevice(const QString &deviceId, const QString &deviceName, const QString &loadometerNo = {});
    // The gate post's demo vehicles (seedGateDemo).
    static constexpr const char *kGateWaybillTruck = "粤H20001"; // on an open waybill
    static constexpr const char *kGateBookedTruck = "粤H20002";  // with an approved booking
    static constexpr const char *kGateWhitelistCar = "粤H30003"; // in the car whitelist
    static constexpr const char *kGateVisitorCar = "粤H40004";   // a visitor booked for today
    static constexpr const char *kGateUnknownCar = "粤J44444";   // known nowhere
    // Writes what the gate post's demo vehicles need on the back office's
    // today, each only when missing: an open waybill, an approved booking not
    // yet used, the whitelisted car, today's visitor booking. True when
    // anything was written.
    bool seedGateDemo();
    // Makes the station's archive a gate post: trucks need a waybill or a
    // booking, cars the whitelist, exits need the entry record only. False
    // for a station the back office does not know.
    bool makeGatePost(const QString &deviceId);
    // Empties the database and seeds the demo again for the same station;
    // also clears the fault script, the request log, the clock offset and tokens.
    void resetToDemo();

    HttpResponse handle(const HttpRequest &request, const QHostAddress &peer = {});

    RequestLog &requests() { return m_requests; }
    FaultScript &script() { return m_script; }

    // The back office's own time: the system time moved by an offset.
    QDateTime now() const;
    void advanceClock(qint64 seconds);
    void setClockOffset(qint64 seconds);
    qint64 clockOffset() const { return m_clockOffset.load(); }
    void setTokenLifetime(int seconds) { m_tokenLifetime.store(seconds); }
    // Base URL put into configured addresses when a request names no host.
    void setDefaultBaseUrl(const QString &url);

    // State, for tests and the control paths (owner thread only).
    QList<ojson> records(const QString &family) const;
    std::optional<ojson> deviceArchive(const QString &deviceId) const;
    // Creates or changes one remote configuration item.
    void setConfigItem(const QString &configNo, const ojson &members);
    // Merges `members` into a registered station's archive; false when unknown.
    bool setArchiveMembers(const QString &deviceId, const ojson &members);
    void expireTokens();
    RecordStore &store() { return *m_store; }

private:
    struct Session {
        QString token, user, nickName, tissueId, tissueName;
    };
    struct Call {
        const HttpRequest &request;
        QString path;
        ojson body;
        Session session;
        QString baseUrl; // "http://host:port/"
    };
    using Api = ojson (BackOfficeSim::*)(Call &);
    struct Route {
        const char *path;
        Api api;
        bool needsToken;
    };
    static const std::vector<Route> &routes();

    HttpResponse handleApi(const HttpRequest &request, const QString &path, const QString &baseUrl);
    HttpResponse handleControl(const HttpRequest &request, const QString &path, const QString &baseUrl);
    HttpResponse handleFile(const HttpRequest &request, const QString &path, const QString &baseUrl);
    QString baseUrlOf(const HttpRequest &request) const;
    // Null when the token is good; otherwise the refusal.
    std::optional<ojson> checkToken(const HttpRequest &request, Session &session);

    // Answers.
    static ojson ok(const ojson &data = nullptr, const QString &msg = QStringLiteral("操作成功"));
    static ojson fail(int code, const QString &msg);
    QString nowText() const;
    QString nextNumber(const QString &prefix);
    ojson present(const Family &family, const StoredRecord &r, const Call &call) const;
    ojson pageOf(const Family &family, const Call &call, const ojson &filter);
    std::optional<StoredRecord> byId(const Family &family, const ojson &id) const;
    void stamp(ojson &doc, const Call &call) const;

    // Session and files.
    ojson login(Call &);
    ojson userTissueList(Call &);
    ojson printTime(Call &);
    ojson uploadImage(Call &);
    // Registration.
    ojson getDeviceArchive(Call &);
    ojson saveDeviceArchive(Call &);
    ojson configPage(Call &);
    // Weighings.
    ojson weighingPage(Call &);
    ojson weighingById(Call &);
    ojson updateExternalCode(Call &);
    ojson exportTicket(Call &);
    ojson weighingDetailPage(Call &);
    ojson checkArrival(Call &);
    ojson checkLeave(Call &);
    ojson checkWaybillWeighing(Call &);
    ojson saveFirstWeight(Call &);
    ojson saveSecondWeight(Call &);
    ojson saveThirdWeight(Call &);
    std::optional<StoredRecord> weighingFromKnownLeave(Call &call);
    ojson submitWeightDifference(Call &);
    ojson deleteWeighings(Call &);
    // Waybills, bookings, gate log.
    ojson wayCarPage(Call &);
    ojson wayCarById(Call &);
    ojson wayCarCanLeave(Call &);
    ojson bookingPage(Call &);
    ojson bookingById(Call &);
    ojson bookingByNfcNo(Call &);
    ojson enterByBooking(Call &);
    ojson accessLogPage(Call &);
    ojson accessLogById(Call &);
    ojson accessCanArrive(Call &);
    ojson enterFactory(Call &);
    ojson leaveFactory(Call &);
    ojson accessCanLeave(Call &);
    ojson carTimeLimit(Call &);
    // Weight log, shifts, cars.
    ojson currentShift(Call &);
    ojson saveWeightRecord(Call &);
    ojson tareByCar(Call &);
    ojson weightRecordPage(Call &);
    ojson carPage(Call &);
    // Visitors, devices, alarms, reference lists.
    ojson visitorPage(Call &);
    ojson visitorById(Call &);
    ojson saveTraffic(Call &);
    ojson alarmPage(Call &);
    ojson markAlarmPlayed(Call &);
    ojson saveAlarm(Call &);
    ojson deviceSnapshot(Call &);
    ojson areaPage(Call &);
    ojson enumPage(Call &);
    ojson employeePage(Call &);

    // Weighing helpers.
    std::optional<StoredRecord> openWeighing(const QString &carNo) const;
    std::optional<StoredRecord> openWaybill(const QString &carNo) const;
    std::optional<StoredRecord> carOf(const QString &carNo) const;
    std::optional<StoredRecord> openAccessLog(const QString &carNo) const;
    ojson arrivalFromWaybill(const StoredRecord &waybill) const;
    ojson finishLeave(Call &call, StoredRecord &weighing, bool checkRange, const QString &mark);
    void linkWaybillOnArrival(const StoredRecord &weighing, Call &call);
    void openGateEntry(const QString &carNo, const QString &carType, const ojson &fields, Call &call);
    void closeGateEntry(const QString &carNo, const ojson &fields, Call &call);

    void seed(const QString &deviceId, const QString &deviceName);
    void seedConfiguration();

    QString m_home;
    std::unique_ptr<RecordStore> m_store;
    RequestLog m_requests;
    FaultScript m_script;
    std::atomic<qint64> m_clockOffset{0};
    std::atomic<int> m_tokenLifetime{kDefaultTokenLifetimeSecs};
    QString m_defaultBaseUrl = QStringLiteral("http://127.0.0.1:26350/");
    QDateTime m_started;
};

} // namespace sim
