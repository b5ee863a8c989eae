#pragma once

#include <QProcess>
#include <QString>

#include <memory>

namespace st {

// Turns a filled workbook into a PDF.
class PdfRenderer {
public:
    virtual ~PdfRenderer() = default;
    // Writes `pdf`; false with the reason in `error` (a time-out included).
    virtual bool render(const QString &workbook, const QString &pdf, QString &error) = 0;
};

struct OfficeOptions {
    QString program = QStringLiteral("soffice");
    // The system interpreter: the office bridge is installed for it, not for private ones.
    QString python = QStringLiteral("/usr/bin/python3");
    // Private LibreOffice profiles live below this folder (never the user's own).
    QString profileRoot;
    int coldTimeoutMs = 120000;
    int warmStartTimeoutMs = 60000;
    int warmTimeoutMs = 30000;
};

// Writes a LibreOffice profile that never runs macros, unless one is there.
bool PrepareOfficeProfile(const QString &profileDir);

// One LibreOffice per ticket: `soffice --headless --convert-to pdf` with a
// private profile and a time limit.
class ColdOfficeRenderer : public PdfRenderer {
public:
    explicit ColdOfficeRenderer(OfficeOptions options);
    bool render(const QString &workbook, const QString &pdf, QString &error) override;

private:
    OfficeOptions m_options;
};

// A resident LibreOffice, started on the first ticket and reused: a small
// helper on its Python bridge loads each workbook hidden, with macros never
// executed, and exports it. The helper and its office end with the renderer
// (or when the Station goes away: the helper ends on a closed input).
class WarmOfficeRenderer : public PdfRenderer {
public:
    explicit WarmOfficeRenderer(OfficeOptions options);
    ~WarmOfficeRenderer() override;
    bool render(const QString &workbook, const QString &pdf, QString &error) override;
    bool running() const;
    void stop();
    // The resident office's launcher process, 0 when none runs.
    qint64 officePid() const { return m_officePid; }

private:
    bool start(QString &error);
    bool readReply(int timeoutMs, QByteArray &line);

    OfficeOptions m_options;
    std::unique_ptr<QProcess> m_helper;
    qint64 m_officePid = 0;
    QByteArray m_buffer;
};

// The warm renderer, with the cold one whenever the warm one cannot render.
class OfficeRenderer : public PdfRenderer {
public:
    explicit OfficeRenderer(OfficeOptions options);
    bool render(const QString &workbook, const QString &pdf, QString &error) override;
    WarmOfficeRenderer &warm() { return m_warm; }

private:
    WarmOfficeRenderer m_warm;
    ColdOfficeRenderer m_cold;
};

} // namespace st
