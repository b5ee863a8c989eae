/*
 * Loads the reader library by file name and resolves its six entry points. If loading fails or any
 * symbol is missing, the object stays unloaded, and each forwarding method returns 0 without
 * calling into the library.
 */
#include "devices/idcard/IdCardLibrary.h"

#include "core/Log.h"

namespace st {

PluginIdCardLibrary::PluginIdCardLibrary(const QString &fileName)
    : m_library(fileName)
{
    // On failure the error text is kept for errorString and logged, and every function pointer
    // stays null.
    if (!m_library.load()) {
        m_error = m_library.errorString();
        Log::LogError(QStringLiteral("身份证阅读器动态库未加载 ") + m_error);
        return;
    }
    m_init = reinterpret_cast<IntFn>(m_library.resolve("CVR_InitComm"));
    m_close = reinterpret_cast<VoidFn>(m_library.resolve("CVR_CloseComm"));
    m_authenticate = reinterpret_cast<VoidFn>(m_library.resolve("CVR_Authenticate"));
    m_read = reinterpret_cast<IntFn>(m_library.resolve("CVR_Read_Content"));
    m_idCode = reinterpret_cast<TextFn>(m_library.resolve("GetPeopleIDCode"));
    m_name = reinterpret_cast<TextFn>(m_library.resolve("GetPeopleName"));
    // The object counts as loaded only when all six symbols resolved. A partial set is unloaded
    // again at once.
    m_loaded = m_init && m_close && m_authenticate && m_read && m_idCode && m_name;
    if (!m_loaded) {
        m_error = QStringLiteral("missing entry points");
        Log::LogError(QStringLiteral("身份证阅读器动态库缺少函数 ") + m_library.fileName());
        m_library.unload();
    }
}

PluginIdCardLibrary::~PluginIdCardLibrary()
{
    // Unloads only when the constructor left the library loaded. The failure paths either never
    // loaded it or have already unloaded it.
    if (m_loaded)
        m_library.unload();
}

int PluginIdCardLibrary::CVR_InitComm(int port)
{
    // Each forwarder checks only m_loaded, which the constructor sets just when all six pointers
    // are non-null.
    return m_loaded ? m_init(port) : 0;
}

int PluginIdCardLibrary::CVR_CloseComm()
{
    return m_loaded ? m_close() : 0;
}

int PluginIdCardLibrary::CVR_Authenticate()
{
    return m_loaded ? m_authenticate() : 0;
}

int PluginIdCardLibrary::CVR_Read_Content(int active)
{
    return m_loaded ? m_read(active) : 0;
}

int PluginIdCardLibrary::GetPeopleIDCode(char *buffer, int *length)
{
    return m_loaded ? m_idCode(buffer, length) : 0;
}

int PluginIdCardLibrary::GetPeopleName(char *buffer, int *length)
{
    return m_loaded ? m_name(buffer, length) : 0;
}

} // namespace st
