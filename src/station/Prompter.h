#pragma once

#include <QString>

namespace st {

// The operator's modal questions. The window shows real dialogs; tests
// answer from a script so that nothing ever waits in a modal loop.
class Prompter {
public:
    virtual ~Prompter() = default;
    // The operation-password dialog: true when the typed password's double
    // digest equals `expectedDigest`.
    virtual bool askPassword(const QString &caption, const QString &expectedDigest) = 0;
    // Yes/no question box (TFrmChoiseMessage, or TFrmChoiseMessage3 when `plain`).
    virtual bool askConfirm(const QString &question, bool plain) = 0;
    // Message box until the operator closes it.
    virtual void showMessage(const QString &text) = 0;
    // One line of text; false when the operator cancelled.
    virtual bool askText(const QString &caption, const QString &label, QString &text) = 0;
};

} // namespace st
