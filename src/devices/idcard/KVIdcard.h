#pragma once

#include "devices/idcard/IdCardLibrary.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

namespace st {

// Person data the reader library leaves in "wz.txt" after a card read;
// nine of the eleven fields are filled.
struct TPsnMsg {
    QString name;
    QString sex;
    QString nation;
    QString birthday;
    QString address;
    QString idNumber;
    QString department; // issuing authority
    QString validFrom;
    QString validTo;
    QString newAddress;
    QString photoFile;
};

// "wz.txt" as lines: 1 to 7 in order, the 8th split at its first "-" into
// the validity start and end. Missing lines leave their fields empty.
TPsnMsg ParseWzText(const QByteArray &bytes);

// One desktop ID-card reader over the maker's library. The library holds a
// single connection for the whole process, so every reader object built on
// the same library sees the same reader state. Main thread only; each call
// blocks until the reader answers. `msg` describes the last outcome.
class TKVIdcard {
public:
    static constexpr int kKindLibrary = 1;
    static constexpr int kFirstPort = 1001;
    static constexpr int kLastPort = 1016;
    static constexpr int kTextBuffer = 37;
    static inline const QString kPortUsb = QStringLiteral("USB");
    static inline const QString kWzFile = QStringLiteral("wz.txt");

    // "wz.txt" is looked for in `folder`; empty means the program folder.
    explicit TKVIdcard(IdCardLibrary &library, int msgHint = 0, const QString &folder = {});
    ~TKVIdcard();
    TKVIdcard(const TKVIdcard &) = delete;
    TKVIdcard &operator=(const TKVIdcard &) = delete;

    // Kind 1 with port kind "USB" (empty: the stored one) tries ports 1001
    // to 1016; any other kind or port kind gives false and does nothing.
    bool ConnectReader(int kind, const QString &portKind = {});
    bool CloseReader();
    bool AuthenticateCard(int kind);
    bool ReadCard(int kind);
    bool ReadIdentity(int kind);

    QPointer<QObject> msgHandle;
    QString msgRandom() const { return m_msgRandom; }
    int msgHint() const { return m_msgHint; }
    void setMsgHint(int hint) { m_msgHint = hint; }
    int msgType() const { return m_msgType; }
    QString msg() const { return m_msg; }
    QString idNumber() const { return m_idNumber; }
    QString idName() const { return m_idName; }
    const TPsnMsg &psnMsg() const { return m_psnMsg; }
    bool connectStatus() const { return m_connectStatus; }
    bool authStatus() const { return m_authStatus; }
    bool readStatus() const { return m_readStatus; }
    QString portKind() const { return m_portKind; }
    QString portNumber() const { return m_portNumber; }
    QString wzPath() const;

private:
    int kindFor(int argument) const { return m_kind ? m_kind : argument; }
    void loadWz();

    IdCardLibrary &m_library;
    QString m_folder;
    QString m_msgRandom;
    int m_msgHint = 0;
    int m_msgType = 0;
    int m_kind = 0;
    QString m_msg;
    QString m_idNumber;
    QString m_idName;
    TPsnMsg m_psnMsg;
    bool m_connectStatus = false;
    bool m_authStatus = false;
    bool m_readStatus = false;
    QString m_portKind = kPortUsb;
    QString m_portNumber = QStringLiteral("0");
    QStringList m_lines;
};

// The station's two readers (Lane A 1, Lane B 2) on one library, created
// at start and freed at the end.
class IdCardReaders {
public:
    // Without a library the maker's plug-in is loaded.
    explicit IdCardReaders(std::unique_ptr<IdCardLibrary> library = {}, const QString &folder = {});
    ~IdCardReaders();

    TKVIdcard &laneA() { return *m_laneA; }
    TKVIdcard &laneB() { return *m_laneB; }
    TKVIdcard &reader(int lane) { return lane == 2 ? *m_laneB : *m_laneA; }
    IdCardLibrary &library() { return *m_library; }

    // Device check: connects the Lane A reader when it is not connected and
    // returns what is announced on all lanes ("成功启动" + msg, or msg +
    // " 连接失败！"); empty when it was connected already.
    QString StartLaneA();

private:
    std::unique_ptr<IdCardLibrary> m_library;
    std::unique_ptr<TKVIdcard> m_laneA;
    std::unique_ptr<TKVIdcard> m_laneB;
};

} // namespace st
