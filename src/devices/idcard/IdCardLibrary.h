#pragma once

#include <QLibrary>
#include <QString>

#include <memory>

namespace st {

// The reader maker's library as the station uses it: one connection for
// the whole process, kept inside the library. Results follow the library:
// 1 is success; the other codes are read by TKVIdcard.
class IdCardLibrary {
public:
    virtual ~IdCardLibrary() = default;
    virtual int CVR_InitComm(int port) = 0;
    virtual int CVR_CloseComm() = 0;
    virtual int CVR_Authenticate() = 0;
    // On success the library writes the holder's data to "wz.txt".
    virtual int CVR_Read_Content(int active) = 0;
    // Fill `buffer` (capacity in *length) with text in the system code page;
    // *length becomes the text's length.
    virtual int GetPeopleIDCode(char *buffer, int *length) = 0;
    virtual int GetPeopleName(char *buffer, int *length) = 0;
};

// The library loaded at run time as a plug-in. When it cannot be loaded, or
// lacks one of the calls, every call answers 0 (library not loaded), which
// reads as "no reader".
class PluginIdCardLibrary : public IdCardLibrary {
public:
    static inline const QString kDefaultName = QStringLiteral("Termb");

    explicit PluginIdCardLibrary(const QString &fileName = kDefaultName);
    ~PluginIdCardLibrary() override;

    bool loaded() const { return m_loaded; }
    QString errorString() const { return m_error; }

    int CVR_InitComm(int port) override;
    int CVR_CloseComm() override;
    int CVR_Authenticate() override;
    int CVR_Read_Content(int active) override;
    int GetPeopleIDCode(char *buffer, int *length) override;
    int GetPeopleName(char *buffer, int *length) override;

private:
    using IntFn = int (*)(int);
    using VoidFn = int (*)();
    using TextFn = int (*)(char *, int *);

    QLibrary m_library;
    bool m_loaded = false;
    QString m_error;
    IntFn m_init = nullptr;
    VoidFn m_close = nullptr;
    VoidFn m_authenticate = nullptr;
    IntFn m_read = nullptr;
    TextFn m_idCode = nullptr;
    TextFn m_name = nullptr;
};

} // namespace st
