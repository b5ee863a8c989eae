#pragma once

#include "backend/MeterConfig.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

class QLabel;
class QMenu;
class QStatusBar;

namespace st {

// ---- Rules (no widgets) -------------------------------------------------------

// The picture base address: the "Image" item's main value, or its outside
// address (configValueMax) when the back office is reached from outside the
// private network and that address is set. Trimmed.
QString PictureBaseAddress(const TPWBaseConfig &imageItem, const QString &platformUrl);

// Up to three picture addresses from a comma-separated list: the first three
// elements, trimmed; missing ones are empty. Anything after a third comma is
// not part of the third address.
QStringList SplitPictureAddresses(const QString &list);

// The six picture slots of a weighing: entry pictures 1 to 3, exit pictures 4 to 6.
QStringList PictureSlotsFromLists(const QString &entryList, const QString &exitList);

// Widths of the three picture panels of one row; 0 means the panel is
// hidden. The first panel is never hidden: alone it fills the row, beside
// one other it takes half, beside two a third.
struct RowSplit {
    int first = 0;
    int second = 0;
    int third = 0;
};
RowSplit SplitPictureRow(int rowWidth, bool secondPresent, bool thirdPresent);

// A picture window's width for the main form's width: 1400 when the form is
// at most `threshold` wide, 1024 when it is at most 1024, else `designWidth`.
int PictureWindowWidth(int mainFormWidth, int threshold, int designWidth);

// Where pictures come from: the remote item "Image" and the back-office
// address. `mainFormWidth` 0 takes the width of the parent's window (the
// screen's when there is no parent).
struct PictureSource {
    TPWBaseConfig imageItem;
    QString platformUrl;
    int mainFormWidth = 0;
};

// ---- Windows ---------------------------------------------------------------------

// What the picture windows share: pictures stretched to their panels, a
// "复制图片" menu per picture and a status bar that says what was copied.
class PictureWindow : public QDialog {
    Q_OBJECT
public:
    void setVisible(bool visible) override;
    QLabel *picture(int n) const { return m_pictures.value(n - 1); }
    // The menu entry "复制图片" of picture n, as the operator would choose it.
    void copyPicture(int n);

protected:
    PictureWindow(const QString &caption, const QSize &designSize, QWidget *parent);
    // Runs just before the window appears (size, base address, pictures).
    virtual void prepare() = 0;
    QLabel *addPicture(QWidget *panel, int n, bool singleCopyText);
    int mainFormWidth(int override) const;
    QStatusBar *statusBar() const { return m_status; }

private:
    QList<QLabel *> m_pictures;
    QStatusBar *m_status;
    QLabel *m_copyMessage;
};

// The six pictures of one weighing ("显示图片Url").
class TFrmShowImageUrl3 : public PictureWindow {
    Q_OBJECT
public:
    explicit TFrmShowImageUrl3(const PictureSource &source, QWidget *parent = nullptr);
    // Slots 1 to 6; empty means no picture.
    void setPaths(const QStringList &paths);
    QString path(int slot) const { return m_paths.value(slot - 1); }

protected:
    void prepare() override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutParts();
    void enlarge(int slot);

    PictureSource m_source;
    QStringList m_paths;
    QWidget *m_arrive;
    QWidget *m_leave;
    QWidget *m_panels[6];
    QWidget *m_headings[2];
};

// One back-office picture large ("显示图片").
class TFrmShowImageUrlMax : public PictureWindow {
    Q_OBJECT
public:
    explicit TFrmShowImageUrlMax(const PictureSource &source, QWidget *parent = nullptr);
    void setPath(const QString &path) { m_path = path; }
    QString path() const { return m_path; }

protected:
    void prepare() override;

private:
    PictureSource m_source;
    QString m_path;
};

// One picture file of the station's own disk ("显示本地图片").
class TFrmShowImageLocal : public PictureWindow {
    Q_OBJECT
public:
    explicit TFrmShowImageLocal(QWidget *parent = nullptr);
    void setFileName(const QString &fileName) { m_fileName = fileName; }

protected:
    void prepare() override;

private:
    QString m_fileName;
};

// The program folder joined with an image name from a camera, for the local
// picture window. Empty for a name that would leave the program folder
// (a ".." segment, a drive or a root) and for an empty name.
QString ProgramFolderPicture(const QString &imageName);

// Lane B's "图": the picture of the last recognised plate in the local
// picture window, modal over `mainForm`. Only when both a plate and an
// image name are there; true when the window was shown.
bool ShowRecognisedPlatePicture(const QString &plate, const QString &imageName, QWidget *mainForm);

// Shows a picture file's bytes in `control` by the kind its first bytes
// tell; false (and the control left empty) for anything else.
bool ShowPictureFile(QLabel *control, const QString &fileName);

} // namespace st
