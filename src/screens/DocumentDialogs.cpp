/*
 * Dialog for entering a waybill or voucher code, and the lane adapter that shows it over the main
 * window. A voucher entry is accepted as typed; a waybill entry goes to a check function, whose
 * result fills the result field and whose refusal is shown in red while the input is cleared for
 * the next try. The adapter builds a fresh dialog per request, runs it modally and copies result
 * and message out afterwards, whether or not it was accepted.
 */
#include "screens/DocumentDialogs.h"

#include "screens/NamedWidgets.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace st {

namespace {

// Default dialog size in pixels, used unless the parent is smaller.
constexpr int kWidth = 1292;
constexpr int kHeight = 621;

} // namespace

TFrmDocumentCode::TFrmDocumentCode(Kind kind, const DocumentDialogInput &input,
                                   std::function<WaybillCheck(const QString &)> check, QWidget *parent)
    : QDialog(parent)
    , m_kind(kind)
    , m_check(std::move(check))
{
    const bool waybill = kind == Waybill;
    const QString word = waybill ? QStringLiteral("刷运单号") : QStringLiteral("读取凭证");
    setObjectName(waybill ? QStringLiteral("TFrmExternalCode") : QStringLiteral("TFrmVoucherCode"));
    setWindowTitle(word);
    // A smaller main window gets a dialog of 90 % of its size.
    int w = kWidth, h = kHeight;
    if (parent && parent->width() < kWidth)
        w = parent->width() * 9 / 10;
    if (parent && parent->height() < kHeight)
        h = parent->height() * 9 / 10;
    resize(w, h);

    auto *grid = new QGridLayout;
    auto *plate = NamedEdit(this, "edt_carNo", true, 20, input.plate);
    auto *status = NamedEdit(this, "lbl_inputPlate", true, 20, QStringLiteral("进场过磅"));
    status->setEnabled(false);
    auto *tracking = NamedEdit(this, "Edt_externalCode", true, 20, input.trackingNumber);
    m_input = NamedEdit(this, "edt_nfcIdNew", false, 20, QString());
    m_result = NamedEdit(this, "edt_nfcId", true, 20, QString());
    grid->addWidget(new QLabel(QStringLiteral("车牌号"), this), 0, 0);
    grid->addWidget(plate, 0, 1);
    grid->addWidget(status, 0, 2);
    grid->addWidget(tracking, 1, 1, 1, 2);
    grid->addWidget(new QLabel(word, this), 2, 0);
    grid->addWidget(m_input, 2, 1, 1, 2);
    grid->addWidget(m_result, 3, 1, 1, 2);
    if (input.gate) {
        tracking->hide();
        status->hide();
    }

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("edt_msgNfc"));
    m_message->setWordWrap(true);
    // Texts from the back office are shown as they are, never as markup.
    m_message->setTextFormat(Qt::PlainText);
    QFont mf = m_message->font();
    mf.setPointSize(18);
    m_message->setFont(mf);
    m_message->setStyleSheet(QStringLiteral("color: red"));

    auto *yes = NamedButton(this, "BtnYes", QStringLiteral("确认"), 48);
    auto *leave = NamedButton(this, "BtnLeave", QStringLiteral("下地磅"), 48);
    auto *close = NamedButton(this, "BtnClose", QStringLiteral("关闭"), 48);
    // The card check and material binding windows belong to the card flows,
    // which this station does not offer: their buttons stay hidden.
    auto *cardCheck = NamedButton(this, "BtnCheck", QStringLiteral("卡使用检测"), 48);
    auto *material = NamedButton(this, "BtnNFCMaterialCar", QStringLiteral("绑内转物料"), 48);
    cardCheck->hide();
    material->hide();
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {yes, leave, close, cardCheck, material})
        buttons->addWidget(b);

    auto *root = new QVBoxLayout(this);
    root->addLayout(grid);
    root->addWidget(m_message, 1);
    root->addLayout(buttons);

    connect(yes, &QPushButton::clicked, this, &TFrmDocumentCode::confirm);
    connect(m_input, &QLineEdit::returnPressed, this, &TFrmDocumentCode::confirm);
    connect(leave, &QPushButton::clicked, this, &QDialog::reject);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // A click on the message or the result sends focus back to the input through eventFilter, so
    // the next scan or keystroke lands there.
    for (QWidget *w : {static_cast<QWidget *>(m_message), static_cast<QWidget *>(m_result)})
        w->installEventFilter(this);
}

QString TFrmDocumentCode::resultText() const
{
    return m_result->text();
}

QString TFrmDocumentCode::messageText() const
{
    return m_message->text();
}

void TFrmDocumentCode::showEvent(QShowEvent *event)
{
    // A dialog run again starts unaccepted; focus goes to the input once the base show is done.
    m_accepted = false;
    QDialog::showEvent(event);
    m_input->setFocus();
}

bool TFrmDocumentCode::eventFilter(QObject *watched, QEvent *event)
{
    // The filter never consumes the click; it only moves focus, and not while a waybill check has
    // the input disabled.
    if (event->type() == QEvent::MouseButtonPress && m_input->isEnabled())
        m_input->setFocus();
    return QDialog::eventFilter(watched, event);
}

void TFrmDocumentCode::refuse(const QString &text)
{
    m_message->setText(text);
    // The input is emptied and reopened so the next entry can be made straight away; the result
    // field keeps what the check left.
    m_input->clear();
    m_input->setReadOnly(false);
    m_input->setEnabled(true);
    m_input->setFocus();
}

void TFrmDocumentCode::confirm()
{
    const QString entry = m_input->text().trimmed();
    // Enter on an empty input is ignored.
    if (entry.isEmpty())
        return;
    if (m_kind == Voucher) {
        m_result->setText(entry);
        m_accepted = true;
        accept();
        return;
    }
    // Disabled during the check, so further Enter presses cannot start a second check.
    m_input->setEnabled(false);
    const WaybillCheck r = m_check ? m_check(entry) : WaybillCheck{};
    // A refused check that returns no result keeps the earlier result on screen.
    if (!r.result.isEmpty() || r.accepted)
        m_result->setText(r.result);
    if (!r.accepted) {
        refuse(r.refusal);
        return;
    }
    m_input->setEnabled(true);
    m_accepted = true;
    accept();
}

WindowDocumentDialogs::WindowDocumentDialogs(QWidget *window, std::function<ApiContext()> context)
    : m_window(window)
    , m_context(std::move(context))
{
}

bool WindowDocumentDialogs::askWaybill(const DocumentDialogInput &input, QString &result, QString &message)
{
    // The lambda holds its own copy of input and asks m_context for a fresh context on every
    // entry.
    TFrmDocumentCode dialog(TFrmDocumentCode::Waybill, input,
                            [this, input](const QString &entry) { return CheckWaybillInput(m_context(), input, entry); },
                            m_window);
    dialog.exec();
    // Result and message are read even after a cancel, so the caller also gets the last refusal.
    result = dialog.resultText();
    message = dialog.messageText();
    return dialog.accepted();
}

bool WindowDocumentDialogs::askVoucher(const DocumentDialogInput &input, QString &result)
{
    TFrmDocumentCode dialog(TFrmDocumentCode::Voucher, input, {}, m_window);
    dialog.exec();
    result = dialog.resultText();
    return dialog.accepted();
}

} // namespace st
