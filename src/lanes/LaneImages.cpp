#include "lanes/Lane.h"

#include "core/HomePaths.h"
#include "core/MessageLog.h"
#include "core/Pictures.h"
#include "core/StationSettings.h"
#include "lanes/LaneSignals.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <exception>
#include <functional>

namespace st {

namespace {

// How the two lanes differ in taking and uploading their photos.
struct ImageRules {
    int firstWaitMs;                    // wait for the first snapshot file
    int laterWaitMs;                    // and for the others
    std::vector<std::pair<int, int>> logGroups; // slot ranges logged as one line each
    bool laterGroupsOnlyWhenSet;        // a later line only when one of its pictures exists
    QStringList extraUseKeys;           // use settings without a slot of their own
    bool speaksUpload;                  // "正在上传图片,稍等" before the uploads
    bool everyRequiredFailureStops;     // false: only the third picture stops at once
};

const ImageRules &rulesOf(int laneIndex)
{
    static const ImageRules a{300, 300, {{0, 4}, {4, 8}}, true, {QStringLiteral("aMidEnabled9")}, true, false};
    static const ImageRules b{200, 300, {{0, 3}}, false, {}, false, true};
    return laneIndex == 0 ? a : b;
}

// The canonical path of the home folder, with a trailing "/".
QString homeRoot()
{
    const QString root = QFileInfo(home().home()).canonicalFilePath();
    return root.isEmpty() ? QString() : root + QLatin1Char('/');
}

// The absolute path of a picture named by a camera, or empty when it does not
// exist or lies outside the program folder: a camera (or a stale slot) must
// never make the station read and upload any other file.
QString pictureInsideHome(const QString &name)
{
    if (name.trimmed().isEmpty())
        return {};
    const QString root = homeRoot();
    if (root.isEmpty())
        return {};
    const QString joined = QDir::isRelativePath(name) ? home().home() + QLatin1Char('/') + name : name;
    const QFileInfo info(joined);
    const QString canonical = info.canonicalFilePath(); // empty when missing; resolves ".." and links
    if (canonical.isEmpty() || !info.isFile() || !canonical.startsWith(root))
        return {};
    return canonical;
}

// Waits up to `ms` for a camera's picture to reach the disk; a picture that
// is there already costs no wait.
QString waitForPicture(const QString &name, int ms, const std::function<void(int)> &pause)
{
    constexpr int step = 50;
    for (int waited = 0;; waited += step) {
        const QString path = pictureInsideHome(name);
        if (!path.isEmpty() || waited >= ms)
            return path;
        if (pause)
            pause(step);
        else
            QThread::msleep(step);
    }
}

} // namespace

bool Lane::CaptureWeighingImages()
{
    const ImageRules &rules = rulesOf(m_traits.index);
    const QString plate = m_model.admittedPlate.trimmed();
    const QString head = plate + QLatin1Char('(') + StatusText(m_model.status) + QStringLiteral("):");
    const auto &slotTraits = m_traits.images;
    m_model.images.resize(slotTraits.size());
    auto use = [this](const ImageSlotTraits &s) { return s.useKey.isEmpty() ? 0 : m_env.settings.number(s.useKey, 0); };

    try {
        // Snapshots for the empty slots whose camera is switched on.
        bool first = true;
        for (size_t i = 0; i < slotTraits.size(); ++i) {
            const ImageSlotTraits &s = slotTraits[i];
            if (s.camera == 0 || use(s) <= 0 || !m_model.images[i].picture.isEmpty())
                continue;
            const QString name = m_env.cameras.snapshot(s.camera, plate);
            const int wait = first ? rules.firstWaitMs : rules.laterWaitMs;
            first = false;
            if (name.isEmpty())
                continue;
            const QString path = waitForPicture(name, wait, m_env.pause);
            if (!path.isEmpty())
                m_model.images[i].picture = QDir(homeRoot()).relativeFilePath(path);
        }

        for (size_t g = 0; g < rules.logGroups.size(); ++g) {
            const auto [from, to] = rules.logGroups[g];
            QStringList pictures;
            bool any = false;
            for (int i = from; i < to && i < int(slotTraits.size()); ++i) {
                pictures << m_model.images[size_t(i)].picture;
                any = any || !pictures.last().isEmpty();
            }
            if (g > 0 && rules.laterGroupsOnlyWhenSet && !any)
                continue;
            log(m_traits.imageLog, head + pictures.join(QLatin1Char(',')));
        }

        if (rules.speaksUpload) {
            bool anyOn = false;
            for (const ImageSlotTraits &s : slotTraits)
                anyOn = anyOn || use(s) > 0;
            for (const QString &key : rules.extraUseKeys)
                anyOn = anyOn || m_env.settings.number(key, 0) > 0;
            if (anyOn)
                speak(QStringLiteral("正在上传图片,稍等"));
        }

        QString succeeded, failed;
        for (size_t i = 0; i < slotTraits.size(); ++i) {
            const ImageSlotTraits &s = slotTraits[i];
            ImageSlot &slot = m_model.images[i];
            const int u = use(s);
            if (u <= 0 || slot.picture.isEmpty() || !slot.url.isEmpty())
                continue;
            const QString number = QString::number(s.number);
            m_env.messages.ShowMessageLine(QStringLiteral("正在上传图片") + number + QStringLiteral(",稍等"));

            bool ok = false;
            const QString path = pictureInsideHome(slot.picture);
            const QString base64 = path.isEmpty() ? QString() : FileToBase64(path, false, false, 0, 0);
            if (base64.isEmpty() || base64 == QLatin1String("error")) {
                log(m_traits.imageLog, head + slot.picture + QStringLiteral("【生成base64字符串识别】"));
                slot.picture.clear();
            } else {
                const QString url = m_env.backOffice.uploadImage64(
                    base64, QString::number(s.camera) + QFileInfo(slot.picture).fileName());
                if (!url.trimmed().isEmpty()) {
                    slot.url = url.trimmed();
                    ok = true;
                }
            }

            if (ok) {
                succeeded += QStringLiteral(",图片") + number;
            } else if (u == 1) {
                failed += QStringLiteral(",图片") + number;
                if (rules.everyRequiredFailureStops || s.number == 3) {
                    announce(QStringLiteral("上传图片") + number + QStringLiteral("失败,请重新点击"));
                    return false;
                }
            }
            if (rules.everyRequiredFailureStops)
                m_env.messages.ShowMessageLine(QStringLiteral("上传图片") + number + QStringLiteral("成功"));
        }

        if (rules.everyRequiredFailureStops)
            return true;
        if (failed.isEmpty()) {
            if (!succeeded.isEmpty())
                announce(succeeded.mid(1) + QStringLiteral("上传成功！"));
            return true;
        }
        const QString failure = failed.mid(1) + QStringLiteral("上传失败,请重新点击或扫码");
        if (succeeded.isEmpty()) {
            announce(failure);
        } else {
            m_signals.Announce(failure, 0);
            m_env.messages.ShowMessageLine(succeeded.mid(1) + QStringLiteral("上传成功！"), 1);
        }
        return false;
    } catch (const std::exception &e) {
        log(m_traits.imageLog, head + QString::fromUtf8(e.what()));
        return false;
    } catch (...) {
        return false;
    }
}

} // namespace st
