#pragma once

#include "lanes/ShiftTare.h"

#include <QDialog>
#include <QTimer>
#include <QValidator>

#include <functional>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace st {

class Lanes;

// Opens the weight-log list ("皮重列表") in tare mode, modally over the parent.
using TareListOpener = std::function<void(QWidget *parent)>;

// The weight fields' typing rule as a validator: what breaks it is dropped.
class WeightInputValidator : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString &input, int &pos) const override;
};

// Number pad ("设置皮重"): an input and buttons that type into it.
class TFrmTareWeighUpdate : public QDialog {
    Q_OBJECT
public:
    explicit TFrmTareWeighUpdate(QWidget *parent = nullptr);

    // Set before showing.
    void setCaption(const QString &caption) { m_caption = caption; }
    void setWord(const QString &word) { m_word = word; }
    void setInitialText(const QString &text) { m_initial = text; }
    void setPassword(bool on) { m_password = on; }

    bool accepted() const { return m_accepted; }
    QString text() const;

    // The message box of a refused "确认"; tests replace it.
    std::function<void(const QString &)> showMessage;

    // Digit, "." and "退格" buttons: key press and release into the focused input.
    void typeKey(const QString &caption);
    void Confirm();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QString m_caption = QStringLiteral("输入数字");
    QString m_word = QStringLiteral("数字");
    QString m_initial;
    bool m_password = false;
    bool m_accepted = false;
    QLabel *m_label;
    QLineEdit *m_input;
    QPushButton *m_point;
};

// What the two tare windows share: plate, status, shift, usage, message,
// "内部车" and "皮重记录".
class TareWindowBase : public QDialog {
    Q_OBJECT
public:
    TareWindowBase(Lanes &lanes, QWidget *parent);

    // Set by the caller before showing.
    void setLane(int lane) { m_logic.lane = lane; }
    void setPlate(const QString &plate);
    void setStatus(const QString &status) { m_logic.status = status; }
    void setWeight(const QString &weight);

    bool accepted() const { return m_logic.accepted; }
    TareWindowLogic &logic() { return m_logic; }
    TareListOpener openTareList;

protected:
    void showEvent(QShowEvent *event) override;
    // Shows the logic's view members in the controls.
    void showView();
    // Runs a save with its button disabled; closes accepted on success.
    void save(QPushButton *button, const std::function<bool()> &action);
    virtual void opened() {}

    TareWindowLogic m_logic;
    QLineEdit *m_plate;
    QLabel *m_status;
    QLineEdit *m_weight;
    QCheckBox *m_internal;
    QLabel *m_shiftLabel;
    QLineEdit *m_shift;
    QLineEdit *m_usage;
    QLabel *m_message;
    QWidget *m_form;
    QHBoxLayout *m_buttons;
    Lanes &m_lanes;

private:
    bool m_opened = false;
};

// Shift tare window ("班次皮重"): the tare weighed on the lane.
class TFrmMeterClassWeigh : public TareWindowBase {
    Q_OBJECT
public:
    explicit TFrmMeterClassWeigh(Lanes &lanes, QWidget *parent = nullptr);

    QTimer weightTimer;
    // weightTimer: the lane's displayed reading into "新皮重".
    void WeightTimerTick();

    // "手输": the manual tare window for the request; true when accepted.
    // Defaults to the modal TFrmMeterClassWeighManual.
    std::function<bool(const ShiftTareRequest &)> openManual;

protected:
    void opened() override;
    void hideEvent(QHideEvent *event) override;

private:
    void manual();
    QPushButton *m_leave;
    QPushButton *m_manual;
};

// Manual tare window ("手输皮重"): the tare typed by the operator.
class TFrmMeterClassWeighManual : public TareWindowBase {
    Q_OBJECT
public:
    explicit TFrmMeterClassWeighManual(Lanes &lanes, QWidget *parent = nullptr);

    // "修改": the number pad captioned "重量"; true with its text when
    // accepted. Defaults to the modal TFrmTareWeighUpdate.
    std::function<bool(QString &text)> openPad;

private:
    void change();
    QPushButton *m_leave;
};

// The screens' side of " 空车过皮 ": the modal shift tare window over
// `parent`, the button hidden meanwhile, the focus back on the plate.
class ShiftTareDialogs : public ShiftTareScreens {
public:
    ShiftTareDialogs(Lanes &lanes, QWidget *parent, TareListOpener openTareList)
        : m_lanes(lanes)
        , m_parent(parent)
        , m_openTareList(std::move(openTareList))
    {
    }
    QWidget *tareButton = nullptr; // BtnTareWeightA
    QWidget *plateField = nullptr; // edt_carNo_input

    bool showShiftTare(const ShiftTareRequest &request) override;
    void setTareButtonVisible(bool visible) override;
    void focusPlate() override;

private:
    Lanes &m_lanes;
    QWidget *m_parent;
    TareListOpener m_openTareList;
};

} // namespace st
