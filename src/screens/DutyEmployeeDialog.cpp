/*
 * Lets the operator pick the weigher on duty from the back office's employee list and stores the
 * choice in the station settings. DutyEmployeeChoices turns the query's answer into "number,name"
 * strings; the dialog shows one radio button per string, fills the two fields from the clicked one
 * via SplitDutyChoice, and save() writes number, name and a timestamp.
 */
#include "screens/DutyEmployeeDialog.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "core/StationSettings.h"
#include "screens/Dialogs.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace st {

namespace {

// Reads one member as text: missing or null gives an empty string, strings come as they are, any
// other value as its JSON text, e.g. 1002 → "1002".
QString Member(const nlohmann::json &o, const char *key)
{
    const auto it = o.find(key);
    if (it == o.end() || it->is_null())
        return {};
    return it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
}

} // namespace

QStringList DutyEmployeeChoices(const QString &answerText)
{
    const Answer a = ReadAnswer(answerText);
    const nlohmann::json *list = nullptr;
    if (a.ok() && a.data().is_object()) {
        const auto it = a.data().find("list");
        if (it != a.data().end() && it->is_array())
            list = &*it;
    }
    // Anything but a success whose data object has a "list" array ends here, with the raw answer
    // text in the log.
    if (!list) {
        Log::LogFail(QStringLiteral("值班人员查询失败 ") + answerText);
        return {};
    }
    QStringList out;
    for (const nlohmann::json &e : *list) {
        if (!e.is_object())
            continue;
        // The all-lowercase key wins when its value is not blank, otherwise the camel-case key is
        // used: {"employeeNo":"1002","employeeName":"Li"} gives "1002,Li".
        const QString no = Member(e, "employeeno").trimmed().isEmpty() ? Member(e, "employeeNo").trimmed()
                                                                       : Member(e, "employeeno").trimmed();
        const QString name = Member(e, "employeename").trimmed().isEmpty() ? Member(e, "employeeName").trimmed()
                                                                           : Member(e, "employeename").trimmed();
        // Case-sensitive and anywhere in the number: "AJL1" is skipped as well as "JL1".
        if (no.contains(QLatin1String("JL")))
            continue;
        out << no + QLatin1Char(',') + name;
    }
    return out;
}

std::pair<QString, QString> SplitDutyChoice(const QString &choice)
{
    const qsizetype comma = choice.indexOf(QLatin1Char(','));
    if (comma < 0)
        return {QString(), choice};
    // Splits at the first comma only: "1002,Li,Jr" gives ("1002", "Li,Jr").
    return {choice.left(comma), choice.mid(comma + 1)};
}

TFrmDutyEmployee::TFrmDutyEmployee(StationSettings &settings, const std::function<QString()> &query, QWidget *parent)
    : QDialog(parent)
    , m_settings(settings)
{
    setObjectName(QStringLiteral("TFrmDutyEmployee"));
    setWindowTitle(QStringLiteral("选择值班人员"));
    auto *root = new QVBoxLayout(this);
    m_code = new QLineEdit(settings.value(QStringLiteral("weightEmployeeNo")), this);
    m_code->setObjectName(QStringLiteral("edt_code"));
    m_name = new QLineEdit(settings.value(QStringLiteral("weightEmployeeName")), this);
    m_name->setObjectName(QStringLiteral("edt_newIp"));
    auto *fields = new QHBoxLayout;
    fields->addWidget(new QLabel(QStringLiteral("工号"), this));
    fields->addWidget(m_code);
    fields->addWidget(new QLabel(QStringLiteral("姓名"), this));
    fields->addWidget(m_name);
    root->addLayout(fields);

    m_group = new QGroupBox(QStringLiteral("选择 人员切换 "), this);
    auto *choicesLayout = new QVBoxLayout(m_group);
    m_buttons = new QButtonGroup(this);
    // The query runs once, here, so the list is fixed for the life of the dialog. Without a query
    // the empty answer is logged as a failure and no choices appear.
    m_choices = DutyEmployeeChoices(query ? query() : QString());
    // The stored pair is rebuilt in the same trimmed "number,name" form so the current weigher's
    // button starts checked.
    const QString current = settings.value(QStringLiteral("weightEmployeeNo")).trimmed() + QLatin1Char(',') +
                            settings.value(QStringLiteral("weightEmployeeName")).trimmed();
    for (int i = 0; i < m_choices.size(); ++i) {
        auto *r = new QRadioButton(m_choices.at(i), m_group);
        // Button ids are indexes into m_choices, which choose() relies on.
        m_buttons->addButton(r, i);
        choicesLayout->addWidget(r);
        if (m_choices.at(i) == current)
            r->setChecked(true);
    }
    connect(m_buttons, &QButtonGroup::idClicked, this, &TFrmDutyEmployee::choose);
    root->addWidget(m_group);

    auto *buttons = new QHBoxLayout;
    auto *save = new QPushButton(QStringLiteral("保存更新"), this);
    save->setObjectName(QStringLiteral("BtnSave"));
    auto *cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("BtnCancel"));
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    root->addLayout(buttons);
    connect(save, &QPushButton::clicked, this, [this] { this->save(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// -1 when no button is checked.
int TFrmDutyEmployee::checkedChoice() const { return m_buttons->checkedId(); }

void TFrmDutyEmployee::choose(int index)
{
    if (index < 0 || index >= m_choices.size())
        return;
    // Checking the button keeps the group in step when choose() is called from code instead of by
    // a click.
    if (auto *b = m_buttons->button(index))
        b->setChecked(true);
    const auto [no, name] = SplitDutyChoice(m_choices.at(index));
    m_code->setText(no);
    m_name->setText(name);
}

bool TFrmDutyEmployee::save()
{
    // Only the name is required; a choice without a number saves an empty number.
    if (m_name->text().isEmpty()) {
        TFrmOKMessage(QStringLiteral("选择 新的值班人员？"), this).exec();
        m_group->setFocus();
        return false;
    }
    m_settings.setValue(QStringLiteral("weightEmployeeNo"), m_code->text());
    m_settings.setValue(QStringLiteral("weightEmployeeName"), m_name->text());
    // The save time comes from the station clock in yyyy-MM-dd HH:mm:ss form.
    m_settings.setValue(QStringLiteral("weightEmployeeTime"),
                        clock().now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    accept();
    return true;
}

} // namespace st
