#pragma once

#include "backend/RecordCall.h"

#include <QDialog>
#include <QStringList>

class QButtonGroup;
class QGroupBox;
class QLineEdit;
class QVBoxLayout;

namespace st {

class StationSettings;

// The weighbridge operators of a duty-employee page as choices
// "employeeno,employeename"; numbers with "JL" are left out. An answer that
// is not a success gives none, and its text goes to the failure log.
QStringList DutyEmployeeChoices(const QString &answerText);
// A choice split at its first ",": number and name (no "," gives no number).
std::pair<QString, QString> SplitDutyChoice(const QString &choice);

// "选择值班人员": the weigher on duty, chosen from the back office's list.
class TFrmDutyEmployee : public QDialog {
    Q_OBJECT
public:
    // `query` answers the duty-employee page (page 1, 50 rows).
    TFrmDutyEmployee(StationSettings &settings, const std::function<QString()> &query, QWidget *parent = nullptr);

    QStringList choices() const { return m_choices; }
    int checkedChoice() const;
    void choose(int index);
    // "保存更新": false (with the question) when no weigher is chosen.
    bool save();

private:
    StationSettings &m_settings;
    QStringList m_choices;
    QLineEdit *m_code;
    QLineEdit *m_name;
    QGroupBox *m_group;
    QButtonGroup *m_buttons;
};

} // namespace st
