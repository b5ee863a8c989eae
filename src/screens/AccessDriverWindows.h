#pragma once

#include "backend/IotRecords.h"
#include "backend/RecordCall.h"
#include "lanes/Gate.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace st {

class StationSettings;

// A phone number as the gate keeper may type it: digits, "+", "-" and
// blanks, or nothing at all.
bool IsAcceptablePhone(const QString &phone);

// "车辆进出厂登记表【手动】": the plate of a manual entry or exit with the
// driver, phone and note the gate keeper may correct.
class TFrmAccessDriver : public QDialog {
    Q_OBJECT
public:
    explicit TFrmAccessDriver(const AccessDriverEntry &entry, QWidget *parent = nullptr);

    bool accepted() const { return m_accepted; }
    // The entry with the corrected, trimmed texts.
    AccessDriverEntry entry() const;
    QString messageText() const;
    // "确定" (also Enter): checks the phone, then closes accepted.
    void confirm();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QString m_plate;
    bool m_accepted = false;
    QLineEdit *m_driver;
    QLineEdit *m_phone;
    QLineEdit *m_note;
    QLabel *m_message;
};

// The gate's windows, shown modally over the main window.
class WindowGateDialogs : public GateDialogs {
public:
    explicit WindowGateDialogs(QWidget *window)
        : m_window(window)
    {
    }
    bool askDriver(AccessDriverEntry &entry) override;

private:
    QWidget *m_window;
};

// What the visitor window works with; the main window hands it in.
struct VisitorEntryEnvironment {
    std::function<ApiContext()> api; // the session and device archive
    // man_aLeftIP (the entry pedestrian gate) and man_aRightIP (the exit
    // one; the entry gate serves both when it is empty).
    const StationSettings *settings = nullptr;
    std::function<void(const QString &)> messageLine; // the operator message log
    // Opens the pedestrian gate at an address through the visitor window's
    // camera (number 93); true when it opened. Empty: no gate is driven.
    std::function<bool(const QString &address)> openPedestrianGate;
    // After a passage was recorded: the visitor list is stale.
    std::function<void()> changed;
};

// "访客进出厂【手动】": one visitor booking, and the gate keeper's buttons to
// let the visitor in or out by hand. Every passage is written to the back
// office's device traffic at the pedestrian gate's address.
class TFrmAccessDriver_visitor : public QDialog {
    Q_OBJECT
public:
    // An empty id: the gate keeper picks one of today's bookings.
    TFrmAccessDriver_visitor(const QString &bookingId, VisitorEntryEnvironment env, QWidget *parent = nullptr);

    const TMeterVisitorBooking &booking() const { return m_booking; }
    bool hasBooking() const { return !m_booking.id().isEmpty(); }
    QString messageText() const;
    // The last passage written by this window.
    const TIotDeviceTraffic &lastTraffic() const { return m_traffic; }

    // Loads a booking by id into the window (also the pick box's choice).
    bool loadBooking(const QString &id);
    // Today's audited bookings into the pick box.
    void loadTodaysBookings();
    // "进厂" / "出厂".
    void letIn();
    void letOut();

private:
    void pass(bool entrance);
    void showBooking();
    void showMessage(const QString &text, bool error);
    void line(const QString &text);
    bool arrived() const;
    bool left() const;
    QString gateAddress(bool entrance) const;
    ApiContext api() const;

    VisitorEntryEnvironment m_env;
    TMeterVisitorBooking m_booking;
    TIotDeviceTraffic m_traffic;
    bool m_busy = false;
    QComboBox *m_pick;
    QPushButton *m_query;
    QLineEdit *m_name;
    QLineEdit *m_company;
    QLineEdit *m_phone;
    QLineEdit *m_car;
    QLineEdit *m_persons;
    QLineEdit *m_employee;
    QLineEdit *m_planned;
    QLineEdit *m_arrive;
    QLineEdit *m_leave;
    QLineEdit *m_visitNote;
    QLineEdit *m_note;
    QLabel *m_message;
    QPushButton *m_in;
    QPushButton *m_out;
};

} // namespace st
