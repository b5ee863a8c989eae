#pragma once

#include "screens/SerialSettingsDialog.h"

#include <QDialog>
#include <QList>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QWidget;

namespace st {

class StationSettings;
class TKavoController;
class TPLC_XinJe;

// Where the settings dialog finds the installed printers; the window layer
// has no print system of its own, so the program hands one in at start.
using PrinterLister = std::function<QStringList()>;
void setLocalPrinterSource(PrinterLister lister);
QStringList LocalPrinters();

// Kind code of a camera's type list and back: plate cameras 1, 23, 12, 33;
// monitoring cameras 21, 31. An unknown code shows the first item.
int PlateKindIndex(const QString &code);
QString PlateKindCode(int index);
int MonitorKindIndex(const QString &code);
QString MonitorKindCode(int index);

// "系统设置": the devices, lanes and printing of the station. The caller
// fills it from the settings (LoadFrom), shows it, and on acceptance takes
// the values back (StoreTo); settings without a control are left alone.
class TFrmConfig_carCamera : public QDialog {
    Q_OBJECT
public:
    using Tell = std::function<void(const QString &text)>;
    struct Options {
        bool gateMode = false;
        QString doubleWeight = QStringLiteral("1"); // the remote value; "0" hides Lane B
        QString logoUrl;
        Tell tell;               // message box; empty: TFrmOKMessage
        PrinterLister printers;  // empty: LocalPrinters()
        // Printer choice: gets the list and the current name, gives the chosen
        // one or nothing. Empty: the TFrmLocalPrinter dialog.
        std::function<std::optional<QString>(const QStringList &, const QString &)> choosePrinter;
        // Serial settings: empty opens TFrmMscommSettings modally.
        std::function<std::optional<SerialPortChoices>(const SerialPortChoices &)> chooseSerial;
        // Ports of the test buttons' PLC and boards; 0 keeps the devices'
        // own (502, 5000). Only test hosts that cannot bind those set them.
        quint16 plcPort = 0;
        quint16 boardPort = 0;
    };

    explicit TFrmConfig_carCamera(Options options, QWidget *parent = nullptr);
    ~TFrmConfig_carCamera() override;

    void LoadFrom(const StationSettings &settings);
    void StoreTo(StationSettings &settings) const;

    // " 确  认 ": adjusts and checks in order; false (message shown) keeps the dialog open.
    bool Confirm();
    bool accepted() const { return m_accepted; }

    // The dialog as it would be shown (tabs, hidden and cleared controls, kind lists).
    void PrepareShow();

    // Test-button actions, exposed for the buttons' wiring.
    void OpenCamera(int row);
    void TestCurtains();
    void ToggleLights();
    void TestBoard(bool right);
    void ToggleBoardLight(bool right);
    void SpeakBoard(bool right);
    void ShowBoardLed(bool right);
    void SetBoardClock(bool right);
    void ChoosePrinter(QLineEdit *field);
    void EditSerialPorts();

    struct Camera {
        QString prefix; // "aLeft", "aMid", "bMid"
        QString number; // "" or "2".."8"
        bool plate = false;
        bool laneB = false;
        QString label;
        QString streamKey;
        int openButton = 0;
        QLineEdit *ip = nullptr;
        QLineEdit *pwd = nullptr;
        QComboBox *screen = nullptr;
        QComboBox *use = nullptr;
        QComboBox *refresh = nullptr;
        QComboBox *type = nullptr;
        QComboBox *stream = nullptr;
        QString key(const char *attribute) const;
        QString control(const char *kind, const char *attribute) const;
    };

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Binding;
    QWidget *buildLaneTab(bool laneB);
    QWidget *buildBoardTab();
    QWidget *buildOtherTab();
    QWidget *buildSideGroup();
    void addCameraRows(QWidget *page, QGridLayout *grid, int &row, bool laneB);
    QCheckBox *check(QWidget *parent, const QString &name, const QString &caption, const QString &key,
                     bool onUnlessZero = false);
    QLineEdit *edit(QWidget *parent, const QString &name, const QString &key);
    QComboBox *textCombo(QWidget *parent, const QString &name, const QStringList &items, const QString &key,
                         bool keepUnknown = true);
    QComboBox *indexCombo(QWidget *parent, const QString &name, const QStringList &items, const QString &key,
                          int fallback);
    void refuse(const QString &text, QWidget *focus = nullptr);
    bool checkCameras();
    bool checkSharedScreens();
    bool checkCurtains();
    bool checkLights();
    TKavoController *board(bool right, bool *ok);
    QString kindCode(const Camera &c) const;
    QWidget *w(const char *name) const;

    Options m_options;
    QList<Binding> *m_bindings;
    QList<Camera> m_cameras;
    QTabWidget *m_tabs = nullptr;
    QWidget *m_laneBTab = nullptr;
    QWidget *m_boardTab = nullptr;
    SerialPortChoices m_serial;
    std::unique_ptr<TPLC_XinJe> m_plc;
    std::unique_ptr<TKavoController> m_board;
    bool m_accepted = false;
};

} // namespace st
