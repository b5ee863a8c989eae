#pragma once

#include "screens/MessageBoxes.h"
#include "station/Prompter.h"

#include <QDialog>

#include <functional>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QPlainTextEdit;

namespace st {

class MeterConfig;

// "输入操作密码": the operation-password prompt, also a number pad. With the
// password switch on the input is masked and accepted when the double digest
// of the typed password equals the expected digest; with it off the typed
// number (0 or more) is the result.
class TFrmPasswordUpdate : public QDialog {
    Q_OBJECT
public:
    using Tell = std::function<void(const QString &text)>;
    TFrmPasswordUpdate(const QString &caption, const QString &expectedDigest, QWidget *parent = nullptr);

    // The word of the label "请输入 " + word + "：" and of the refusals.
    void setWord(const QString &word);
    void setPasswordMode(bool on);
    // Decimals a number may have (0 to 4); only with the password switch off.
    void setDecimals(int decimals);
    void setInitialText(const QString &text);
    // Where refusals are shown; empty: a message box.
    void setTell(Tell tell);

    // "确认": false (with the refusal shown) keeps the dialog open.
    bool Confirm();
    // Types `typed` as the input and confirms.
    bool tryPassword(const QString &typed);
    QString text() const;
    bool accepted() const { return m_accepted; }

    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void prepare();
    void press(const QString &key);
    void applyValidator();

    QString m_expected;
    QString m_word = QStringLiteral("操作密码");
    QString m_initial;
    bool m_password = true;
    int m_decimals = 0;
    bool m_accepted = false;
    Tell m_tell;
    QLineEdit *m_edit;
    QLabel *m_label;
    QPushButton *m_dot;
};

// Prompts as modal dialogs over the main window.
class DialogPrompter : public Prompter {
public:
    explicit DialogPrompter(QWidget *parent = nullptr)
        : m_parent(parent)
    {
    }
    void setParent(QWidget *parent) { m_parent = parent; }
    // Whether the plate keyboard checks the plate rule; asked each time the
    // keyboard opens (on when unset). See PlateCheckFromConfig.
    void setPlateCheck(std::function<bool()> check) { m_plateCheck = std::move(check); }
    bool askPassword(const QString &caption, const QString &expectedDigest) override;
    bool askConfirm(const QString &question, bool plain) override;
    void showMessage(const QString &text) override;
    bool askText(const QString &caption, const QString &label, QString &text) override;

private:
    QWidget *m_parent;
    std::function<bool()> m_plateCheck;
};

// The plate keyboard checks plates exactly when the remote item
// "carKeyboard" has the second value "1".
bool PlateCheckFromConfig(const MeterConfig &config);

} // namespace st
