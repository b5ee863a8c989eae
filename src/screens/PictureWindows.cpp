/*
 * Free rules choose the picture base address, split comma lists into three addresses, divide a row
 * among panels and pick a window width, and the dialogs then apply them. PictureWindow is the
 * shared base. Its setVisible override calls the subclass's prepare each time the dialog goes from
 * hidden to visible, so the size and the pictures are set before it appears. addPicture registers
 * stretched labels numbered from 1, which picture(n) returns, each with its own copy menu.
 * TFrmShowImageUrl3 lays six remote pictures out in an entry row and an exit row and opens
 * TFrmShowImageUrlMax for one of them, while TFrmShowImageLocal shows one local file.
 */
#include "screens/PictureWindows.h"

#include "core/Address.h"
#include "core/HomePaths.h"
#include "core/Pictures.h"
#include "screens/RemotePicture.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>

namespace st {

QString PictureBaseAddress(const TPWBaseConfig &imageItem, const QString &platformUrl)
{
    const QString outside = imageItem.configValueMax.trimmed();
    // The outside address wins only when the back-office address is not private and the outside
    // value is non-empty; otherwise the trimmed main value is returned, even when it is empty.
    if (!IsPrivateAddress(platformUrl) && !outside.isEmpty())
        return outside;
    return imageItem.configName.trimmed();
}

QStringList SplitPictureAddresses(const QString &list)
{
    // The result always has three entries because value() gives an empty string past the end: "a,
    // b" yields a, b and an empty string, and "a,b,c,d" yields a, b and c.
    const QStringList parts = list.split(QLatin1Char(','));
    QStringList out;
    for (int i = 0; i < 3; ++i)
        out.append(parts.value(i).trimmed());
    return out;
}

QStringList PictureSlotsFromLists(const QString &entryList, const QString &exitList)
{
    // Index i holds slot i + 1: entries 0 to 2 come from the entry list and entries 3 to 5 from
    // the exit list.
    return SplitPictureAddresses(entryList) + SplitPictureAddresses(exitList);
}

RowSplit SplitPictureRow(int rowWidth, bool secondPresent, bool thirdPresent)
{
    // A negative width clamps to 0, so no panel width is ever negative.
    const int w = qMax(0, rowWidth);
    if (!secondPresent && !thirdPresent)
        return {w, 0, 0};
    if (!thirdPresent)
        return {w / 2, w - w / 2, 0};
    if (!secondPresent)
        return {w / 2, 0, w - w / 2};
    // The remainder goes to the last visible panel so that the widths sum to w. For example, 1000
    // with both others present gives 333, 333 and 334, and 1000 with only the third gives 500, 0
    // and 500.
    return {w / 3, w / 3, w - 2 * (w / 3)};
}

int PictureWindowWidth(int mainFormWidth, int threshold, int designWidth)
{
    int width = designWidth;
    if (mainFormWidth <= threshold)
        width = 1400;
    // This test comes after the threshold test, so a form 1024 wide gets 1024 even though it also
    // passes the threshold. With a threshold of 1440, a form 1280 wide gets 1400 and a form 1920
    // wide keeps designWidth.
    if (mainFormWidth <= 1024)
        width = 1024;
    return width;
}

QString ProgramFolderPicture(const QString &imageName)
{
    QString name = imageName.trimmed();
    // Backslashes become slashes first, so both separators go through the same segment check.
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Empty names, names starting at a root and names containing a colon, such as a drive prefix,
    // yield an empty result.
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char(':')))
        return {};
    for (const QString &segment : name.split(QLatin1Char('/'))) {
        // Empty segments from doubled or trailing slashes are refused along with "." and ".."; for
        // example, "img/../x.jpg" gives an empty result.
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            return {};
    }
    return home().home() + QLatin1Char('/') + name;
}

bool ShowRecognisedPlatePicture(const QString &plate, const QString &imageName, QWidget *mainForm)
{
    // The plate is only checked for presence; its value is not used beyond that.
    if (plate.trimmed().isEmpty() || imageName.trimmed().isEmpty())
        return false;
    TFrmShowImageLocal window(mainForm);
    // A name that would leave the program folder shows an empty window.
    window.setFileName(ProgramFolderPicture(imageName));
    // exec is modal and returns only when the window closes; true is returned even if the window
    // showed no picture.
    window.exec();
    return true;
}

bool ShowPictureFile(QLabel *control, const QString &fileName)
{
    if (!control)
        return false;
    // The label is cleared first, so every failure below leaves it empty rather than showing the
    // previous picture.
    control->clear();
    QFile file(fileName);
    if (fileName.trimmed().isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    // The format comes from PictureKind on the file's bytes, not from the extension; an empty kind
    // refuses the file, and otherwise its lower-cased form is passed to Qt as the format name.
    const QString kind = PictureKind(bytes);
    QPixmap pixmap;
    if (kind.isEmpty() || !pixmap.loadFromData(bytes, kind.toLower().toLatin1().constData()) || pixmap.isNull())
        return false;
    control->setPixmap(pixmap);
    return true;
}

// ---- Shared ----------------------------------------------------------------------

PictureWindow::PictureWindow(const QString &caption, const QSize &designSize, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(caption);
    resize(designSize);
    m_status = new QStatusBar(this);
    m_status->setObjectName(QStringLiteral("StatusBar1"));
    m_status->setSizeGripEnabled(false);
    auto *hint = new QLabel(QStringLiteral("右键复制单张图片"), m_status);
    hint->setObjectName(QStringLiteral("StatusBar1_hint"));
    m_copyMessage = new QLabel(m_status);
    m_copyMessage->setObjectName(QStringLiteral("StatusBar1_copy"));
    m_status->addWidget(hint);
    m_status->addWidget(m_copyMessage, 1);
}

void PictureWindow::setVisible(bool visible)
{
    // Sized and filled before the dialog centres itself on the main form.
    if (visible && !isVisible())
        prepare();
    // A window that is already visible skips prepare, so a repeated show does not fetch the
    // pictures again.
    QDialog::setVisible(visible);
}

QLabel *PictureWindow::addPicture(QWidget *panel, int n, bool)
{
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(2, 2, 2, 2);
    auto *image = new QLabel(panel);
    image->setObjectName(QStringLiteral("Image%1").arg(n));
    image->setScaledContents(true);
    // The Ignored size policy lets the label follow its panel's size instead of pushing the panel
    // to the pixmap's size, and setScaledContents stretches the pixmap to fill it.
    image->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    image->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(image);

    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("PopupMenu%1").arg(n));
    QAction *copy = menu->addAction(QStringLiteral("复制图片"));
    copy->setObjectName(QStringLiteral("copyPicture%1").arg(n));
    // The lambda captures n, so each menu copies its own picture; the menu is a child of the
    // window and lives as long as it does.
    connect(copy, &QAction::triggered, this, [this, n] { copyPicture(n); });
    connect(image, &QLabel::customContextMenuRequested, menu,
            [menu, image](const QPoint &pos) { menu->popup(image->mapToGlobal(pos)); });
    m_pictures.append(image);
    return image;
}

void PictureWindow::copyPicture(int n)
{
    // A failed copy leaves the status message unchanged.
    if (!CopyPictureToClipboard(picture(n)))
        return;
    // A window with one picture always says 1, and a window with several names the slot; for
    // example, slot 5 gives "复制图片5到剪切板！".
    const int shown = m_pictures.size() == 1 ? 1 : n;
    m_copyMessage->setText(QStringLiteral("复制图片") + QString::number(shown) + QStringLiteral("到剪切板！"));
}

int PictureWindow::mainFormWidth(int override) const
{
    // The width comes from the first of these that applies: a positive explicit width, the
    // parent's top-level window, the primary screen's available width, and otherwise 0.
    if (override > 0)
        return override;
    if (parentWidget())
        return parentWidget()->window()->width();
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().width() : 0;
}

// ---- Six pictures ------------------------------------------------------------------

TFrmShowImageUrl3::TFrmShowImageUrl3(const PictureSource &source, QWidget *parent)
    : PictureWindow(QStringLiteral("显示图片Url"), QSize(1392, 737), parent)
    , m_source(source)
{
    setObjectName(QStringLiteral("FrmShowImageUrl3"));
    // Six empty entries are created up front, so at() in prepare and layoutParts stays in range
    // even before setPaths is called.
    m_paths = QStringList(6, QString());
    m_arrive = new QWidget(this);
    m_arrive->setObjectName(QStringLiteral("arrivePanel"));
    m_leave = new QWidget(this);
    m_leave->setObjectName(QStringLiteral("leavePanel"));
    const char *headings[] = {"  进场图片", "  出场图片"};
    for (int part = 0; part < 2; ++part) {
        QWidget *owner = part == 0 ? m_arrive : m_leave;
        auto *heading = new QLabel(QString::fromUtf8(headings[part]), owner);
        heading->setObjectName(part == 0 ? QStringLiteral("lbl_arriveTitle") : QStringLiteral("lbl_leaveTitle"));
        m_headings[part] = heading;
        for (int i = 0; i < 3; ++i) {
            // n runs from 1 to 3 for the entry panels and from 4 to 6 for the exit panels,
            // matching the slot numbers used by m_paths and picture(n).
            const int n = part * 3 + i + 1;
            auto *panel = new QFrame(owner);
            panel->setFrameShape(QFrame::StyledPanel);
            panel->setObjectName(part == 0 ? QStringLiteral("RzPanel_arrive%1").arg(n)
                                           : QStringLiteral("RzPanel_leave%1").arg(n));
            m_panels[n - 1] = panel;
            // Filtering each label's events lets eventFilter turn clicks into enlarging.
            addPicture(panel, n, false)->installEventFilter(this);
        }
    }
}

void TFrmShowImageUrl3::setPaths(const QStringList &paths)
{
    for (int i = 0; i < 6; ++i)
        m_paths[i] = paths.value(i).trimmed();
}

void TFrmShowImageUrl3::prepare()
{
    // This window uses a threshold of 1440 and keeps its current height.
    resize(PictureWindowWidth(mainFormWidth(m_source.mainFormWidth), 1440, width()), height());
    const QString base = PictureBaseAddress(m_source.imageItem, m_source.platformUrl);
    for (int n = 1; n <= 6; ++n) {
        picture(n)->clear();
        // A picture that cannot be fetched leaves its slot blank.
        if (!m_paths.at(n - 1).isEmpty())
            ShowRemotePicture(picture(n), base, m_paths.at(n - 1));
    }
    // The row split depends on which paths are empty, so the layout is redone once the paths are
    // known.
    layoutParts();
}

void TFrmShowImageUrl3::resizeEvent(QResizeEvent *event)
{
    PictureWindow::resizeEvent(event);
    // Geometry is set by hand with no layout manager, so every resize has to recompute it.
    layoutParts();
}

void TFrmShowImageUrl3::layoutParts()
{
    const int w = width();
    const int h = height();
    const int statusHeight = statusBar()->sizeHint().height();
    statusBar()->setGeometry(0, h - statusHeight, w, statusHeight);
    // The exit row keeps half the client height; the entry row takes the rest.
    const int leaveHeight = h / 2;
    // With h = 737 and a 20-pixel status bar, the exit row gets 368 and the entry row 349, so the
    // entry row absorbs the status bar's height.
    const int arriveHeight = qMax(0, h - statusHeight - leaveHeight);
    m_arrive->setGeometry(0, 0, w, arriveHeight);
    m_leave->setGeometry(0, arriveHeight, w, leaveHeight);
    for (int part = 0; part < 2; ++part) {
        QWidget *owner = part == 0 ? m_arrive : m_leave;
        const int headingHeight = m_headings[part]->sizeHint().height();
        m_headings[part]->setGeometry(0, 0, w, headingHeight);
        const int rowHeight = qMax(0, owner->height() - headingHeight);
        const int first = part * 3;
        const RowSplit split =
            SplitPictureRow(w, !m_paths.at(first + 1).isEmpty(), !m_paths.at(first + 2).isEmpty());
        const int widths[3] = {split.first, split.second, split.third};
        int x = 0;
        for (int i = 0; i < 3; ++i) {
            QWidget *panel = m_panels[first + i];
            // A panel given width 0 is hidden rather than left as a zero-width widget.
            panel->setVisible(widths[i] > 0);
            panel->setGeometry(x, headingHeight, widths[i], rowHeight);
            x += widths[i];
        }
    }
}

bool TFrmShowImageUrl3::eventFilter(QObject *watched, QEvent *event)
{
    for (int n = 1; n <= 6; ++n) {
        if (watched != picture(n))
            continue;
        // Picture 1 enlarges on a double click, the others on a click.
        const QEvent::Type wanted = n == 1 ? QEvent::MouseButtonDblClick : QEvent::MouseButtonRelease;
        if (event->type() == wanted && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            enlarge(n);
            return true;
        }
        // Once the watched label has been found, no other slot needs to be checked.
        break;
    }
    return PictureWindow::eventFilter(watched, event);
}

void TFrmShowImageUrl3::enlarge(int slot)
{
    // The large window is opened modally with this window as its parent, which is why its prepare
    // looks one window further up to measure the main form.
    TFrmShowImageUrlMax large(m_source, this);
    large.setPath(path(slot));
    large.exec();
}

// ---- One picture -------------------------------------------------------------------

TFrmShowImageUrlMax::TFrmShowImageUrlMax(const PictureSource &source, QWidget *parent)
    : PictureWindow(QStringLiteral("显示图片"), QSize(1392, 737), parent)
    , m_source(source)
{
    setObjectName(QStringLiteral("FrmShowImageUrlMax"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("RzPanel1"));
    addPicture(panel, 1, true);
    layout->addWidget(panel, 1);
    layout->addWidget(statusBar());
}

void TFrmShowImageUrlMax::prepare()
{
    // The main form is the parent's window; a large window opened from the
    // six-picture window still measures the main form.
    int formWidth = m_source.mainFormWidth;
    // This path is taken only when no explicit width was given and the parent's window has a
    // parent of its own. From the six-picture window, the parent is that window and its parent's
    // window is the main form.
    if (formWidth <= 0 && parentWidget() && parentWidget()->window()->parentWidget())
        formWidth = parentWidget()->window()->parentWidget()->window()->width();
    // The single-picture window uses a threshold of 1400 instead of 1440.
    resize(PictureWindowWidth(mainFormWidth(formWidth), 1400, width()), height());
    picture(1)->clear();
    // An empty path leaves the cleared label blank.
    if (!m_path.trimmed().isEmpty())
        ShowRemotePicture(picture(1), PictureBaseAddress(m_source.imageItem, m_source.platformUrl), m_path);
}

TFrmShowImageLocal::TFrmShowImageLocal(QWidget *parent)
    : PictureWindow(QStringLiteral("显示本地图片"), QSize(843, 506), parent)
{
    setObjectName(QStringLiteral("FrmShowImageLocal"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("RzPanel1"));
    addPicture(panel, 1, true);
    layout->addWidget(panel, 1);
    layout->addWidget(statusBar());
}

void TFrmShowImageLocal::prepare()
{
    // A blank or missing file name clears the picture; this is also where the empty result of
    // ProgramFolderPicture ends up.
    if (!m_fileName.trimmed().isEmpty() && QFileInfo::exists(m_fileName))
        ShowPictureFile(picture(1), m_fileName);
    else
        picture(1)->clear();
}

} // namespace st
