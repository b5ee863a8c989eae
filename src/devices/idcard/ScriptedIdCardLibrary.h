#pragma once

#include "devices/idcard/IdCardLibrary.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <deque>

namespace st {

// A reader library without hardware, for simulations and tests: one reader
// on a chosen port (or none), one card, results scriptable call by call.
// Like the maker's library it keeps one connection for the process and
// writes "wz.txt" (GBK lines) into its folder after a successful read.
class ScriptedIdCardLibrary : public IdCardLibrary {
public:
    explicit ScriptedIdCardLibrary(const QString &folder);

    // The port the reader answers on; 0 = no reader attached.
    int readerPort = 1001;
    // The card on the reader.
    QString cardIdNumber = QStringLiteral("350102199001011234");
    QString cardName = QStringLiteral("张三");
    // The lines written to "wz.txt"; empty: no file is written.
    QStringList wzLines = {
        QStringLiteral("张三"), QStringLiteral("男"), QStringLiteral("汉"), QStringLiteral("19900101"),
        QStringLiteral("福建省福州市鼓楼区"), QStringLiteral("350102199001011234"),
        QStringLiteral("福州市公安局鼓楼分局"), QStringLiteral("20200101-20400101"),
    };
    // Results while connected; a queued result is used once, then the default.
    int authenticateResult = 1;
    int readResult = 1;
    int idCodeResult = 1;
    int nameResult = 1;
    int closeResult = 1;
    std::deque<int> authenticateQueue;
    std::deque<int> readQueue;

    bool open() const { return m_open; }
    // Drops the connection as an unplugged reader would.
    void unplug() { m_open = false; }
    QList<int> initPorts() const { return m_initPorts; }
    QStringList calls() const { return m_calls; }
    void clearCalls();

    int CVR_InitComm(int port) override;
    int CVR_CloseComm() override;
    int CVR_Authenticate() override;
    int CVR_Read_Content(int active) override;
    int GetPeopleIDCode(char *buffer, int *length) override;
    int GetPeopleName(char *buffer, int *length) override;

private:
    static int next(std::deque<int> &queue, int fallback);
    int copyText(const QString &text, char *buffer, int *length, int result);

    QString m_folder;
    bool m_open = false;
    QList<int> m_initPorts;
    QStringList m_calls;
};

} // namespace st
