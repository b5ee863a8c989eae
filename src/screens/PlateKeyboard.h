#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace st {

// ---- Plate typing rules (no widgets) ----------------------------------------

// The text after pressing the key captioned `caption` on a plate keyboard
// whose entry holds `text`: "退格" removes the last character, a digit or
// letter is appended, a Chinese character always becomes the plate's first
// character (replacing a Chinese first character, else put in front).
// The text is trimmed and the caption upper-cased first.
QString ApplyPlateKey(const QString &text, const QString &caption);

// One Chinese character, then a letter A-Z, then only single-byte
// characters, 8 or 9 bytes in all in the local code page (so 7 or 8
// characters). The text is trimmed and upper-cased first.
bool IsValidPlate(const QString &plate);

// What "确定" says about an entry: empty when it may be accepted, else the
// refusal shown in the window ("不能为空", "非法车牌号").
QString PlateEntryRefusal(const QString &entry, bool checkPlate);

// ---- Plate keyboards ----------------------------------------------------------

// The on-screen plate keyboard. The caller sets the starting plate in
// `edt_carNumber` and the check switch, shows it modally and reads the
// trimmed entry when accepted() is true.
class PlateKeyboard : public QDialog {
    Q_OBJECT
public:
    QLineEdit *edt_carNumber() const { return m_edit; }
    void setPlate(const QString &plate);
    QString plate() const;
    // Checked against the plate rule on "确定"; on by default.
    void setCheckPlate(bool on) { m_checkPlate = on; }
    bool checkPlate() const { return m_checkPlate; }
    bool accepted() const { return m_accepted; }

    // A key press as the operator's touch would make it.
    void pressKey(const QString &caption);
    // "确定": accepts and closes, or shows the refusal and stays open.
    void confirm();

protected:
    // `rows` are the key rows below the digits row, one string per row.
    PlateKeyboard(const QString &caption, const QStringList &rows, QWidget *parent);
    void showEvent(QShowEvent *event) override;
    QToolButton *addSmallKey(const QString &caption, const QString &objectName);

private:
    QLineEdit *m_edit;
    QLabel *m_message;
    QWidget *m_topBar;
    bool m_checkPlate = true;
    bool m_accepted = false;
};

// The national layout (any `carKeyboard` value but "中国广东").
class TFrmCarKeyboardPC : public PlateKeyboard {
    Q_OBJECT
public:
    explicit TFrmCarKeyboardPC(QWidget *parent = nullptr);
};

// The Guangdong layout: the southern provinces come first.
class TFrmCarKeyboardPC_GD : public PlateKeyboard {
    Q_OBJECT
public:
    explicit TFrmCarKeyboardPC_GD(QWidget *parent = nullptr);
};

// The caption by which the lanes ask for a plate keyboard.
inline const QString kPlateKeyboardCaption = QStringLiteral("车牌键盘 - 中国");
inline const QString kPlateKeyboardCaptionGd = QStringLiteral("车牌键盘 - 中国广东");

} // namespace st
