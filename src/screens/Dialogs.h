#pragma once

#include "station/Prompter.h"

#include <QDialog>

class QLabel;
class QLineEdit;

namespace st {

// Operation-password dialog: accepts when the double digest of the typed
// password equals the expected digest.
class TFrmPasswordUpdate : public QDialog {
    Q_OBJECT
public:
    TFrmPasswordUpdate(const QString &caption, const QString &expectedDigest, QWidget *parent = nullptr);
    // Checks a typed password; on success the dialog is accepted.
    bool tryPassword(const QString &typed);

private:
    QString m_expected;
    QLineEdit *m_edit;
    QLabel *m_hint;
};

// Yes/no question box; `plain` builds the second variant (TFrmChoiseMessage3).
class TFrmChoiseMessage : public QDialog {
    Q_OBJECT
public:
    TFrmChoiseMessage(const QString &question, bool plain, QWidget *parent = nullptr);
};

// Message box with one button.
class TFrmOKMessage : public QDialog {
    Q_OBJECT
public:
    explicit TFrmOKMessage(const QString &text, QWidget *parent = nullptr);
};

// Prompts as modal dialogs over the main window.
class DialogPrompter : public Prompter {
public:
    explicit DialogPrompter(QWidget *parent = nullptr)
        : m_parent(parent)
    {
    }
    void setParent(QWidget *parent) { m_parent = parent; }
    bool askPassword(const QString &caption, const QString &expectedDigest) override;
    bool askConfirm(const QString &question, bool plain) override;
    void showMessage(const QString &text) override;
    bool askText(const QString &caption, const QString &label, QString &text) override;

private:
    QWidget *m_parent;
};

} // namespace st
