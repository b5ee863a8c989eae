#pragma once

#include "lanes/Documents.h"

#include <QDialog>

#include <functional>

class QLineEdit;
class QLabel;
class QPushButton;

namespace st {

// "刷运单号" (TFrmExternalCode) and "读取凭证" (TFrmVoucherCode): one input
// for a scanned or typed document, its result and the last refusal.
class TFrmDocumentCode : public QDialog {
    Q_OBJECT
public:
    enum Kind { Waybill, Voucher };
    // `check` judges one waybill entry; vouchers are taken as typed.
    TFrmDocumentCode(Kind kind, const DocumentDialogInput &input,
                     std::function<WaybillCheck(const QString &)> check, QWidget *parent = nullptr);

    bool accepted() const { return m_accepted; }
    QString resultText() const;  // edt_nfcId
    QString messageText() const; // edt_msgNfc
    // Enter in the input or "确认".
    void confirm();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refuse(const QString &text);

    Kind m_kind;
    std::function<WaybillCheck(const QString &)> m_check;
    bool m_accepted = false;
    QLineEdit *m_input;
    QLineEdit *m_result;
    QLabel *m_message;
};

// The lanes' document dialogs, shown over the main window.
class WindowDocumentDialogs : public LaneDocumentDialogs {
public:
    WindowDocumentDialogs(QWidget *window, std::function<ApiContext()> context);
    bool askWaybill(const DocumentDialogInput &input, QString &result, QString &message) override;
    bool askVoucher(const DocumentDialogInput &input, QString &result) override;

private:
    QWidget *m_window;
    std::function<ApiContext()> m_context;
};

} // namespace st
