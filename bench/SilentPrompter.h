#pragma once

#include "station/Prompter.h"

// The benchmarks' operator: every password and question answered yes, no
// text typed, nothing shown.
class SilentPrompter : public st::Prompter {
public:
    bool askPassword(const QString &, const QString &) override { return true; }
    bool askConfirm(const QString &, bool) override { return true; }
    void showMessage(const QString &) override {}
    bool askText(const QString &, const QString &, QString &) override { return false; }
};
