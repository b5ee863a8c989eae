/*
 * Tests the weighing-image step of a lane, where CaptureWeighingImages snapshots each slot whose
 * use setting is nonzero, keeps only pictures inside the program folder, uploads them as Base64
 * through UploadOffice and announces the outcome. The fixture builds its own LaneEnvironment
 * around that office, with a pause hook that records waits instead of sleeping. It then admits a
 * plate on each lane so captures have a vehicle to name. Helpers write picture files under
 * Log/pic, register them as a camera's snapshot and set per-slot use values. The tests check
 * uploads, slot state, announcements and the image log lines.
 */
#include "LaneFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

using st::LaneStatus;
using st::Side;

namespace {

// A back office whose uploads fail for the cameras listed in `refused`.
class UploadOffice : public FakeLaneBackOffice {
public:
    // Uploads fail when their name starts with the number of a camera in this set; an empty return
    // counts as a failed upload.
    QSet<int> refused;
    // Every Base64 body received, in call order, so a test can inspect the encoding.
    QStringList bodies;
    QString uploadImage64(const QString &base64, const QString &name) override
    {
        uploads << name;
        bodies << base64;
        for (int camera : refused)
            if (name.startsWith(QString::number(camera)))
                return {};
        return QStringLiteral("http://files/") + name;
    }
};

} // namespace

class ImagesTest : public LaneFixture {
protected:
    ImagesTest()
    {
        // Waits are recorded in milliseconds rather than slept, so tests can count and sum them.
        imageEnv.pause = [this](int ms) { pauses << ms; };
        // Admitted plates name the snapshots and appear in the image log lines, e.g.
        // "闽A12345(进厂过磅):...".
        admit(A(), QStringLiteral("闽A12345"));
        admit(B(), QStringLiteral("闽B54321"));
    }

    // Declared before imageEnv and imageLanes because members are built in declaration order and
    // both depend on it.
    UploadOffice office;
    // The shared fake devices fill every device role; the weight reader maps lane 0 to readings[0]
    // and any other lane to readings[1].
    st::LaneEnvironment imageEnv{settings,  messages, prompter, devices, devices, devices,
                                 devices,   office,   printer,
                                 [this](int lane) { return readings[lane == 0 ? 0 : 1]; },
                                 st::LaneWeights{}, {}, {}, {}, nullptr, nullptr, nullptr, nullptr, {}, nullptr, {}, {}};
    st::Lanes imageLanes{imageEnv};
    QList<int> pauses;

    st::Lane &A() { return imageLanes.a(); }
    st::Lane &B() { return imageLanes.b(); }

    // A picture the camera `camera` delivers, inside the program folder.
    QString picture(int camera, const QByteArray &bytes = "JPEGDATA")
    {
        // Writes the bytes to Log/pic/c<camera>.jpg under the fixture home and maps the camera's
        // snapshot to that relative path, e.g. picture(41) gives "Log/pic/c41.jpg".
        QDir().mkpath(home.path(QStringLiteral("Log/pic")));
        const QString rel = QStringLiteral("Log/pic/c%1.jpg").arg(camera);
        QFile f(home.path(rel));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        devices.snapshots[camera] = rel;
        return rel;
    }
    // Values follow the lane A table below: 0 off, 1 required, 2 failures ignored.
    void use(const char *key, int value) { settings.setValue(QLatin1String(key), QString::number(value)); }
    bool announcedOn(int camera, const QString &text) const
    {
        // Matches a recorded "say:<camera>:<text>" call exactly.
        return devices.calls.contains(QStringLiteral("say:%1:").arg(camera) + text);
    }
};

// No use setting is on, so the picture for camera 41 is never snapped or sent, and both lanes
// still report success.
TEST_F(ImagesTest, CamerasOffTakeNoPictureAndLetTheWeighingGoOn)
{
    picture(41);
    EXPECT_TRUE(A().CaptureWeighingImages());
    EXPECT_TRUE(B().CaptureWeighingImages());
    EXPECT_TRUE(devices.matching(QStringLiteral("snap:")).isEmpty());
    EXPECT_TRUE(devices.matching(QStringLiteral("voice:")).isEmpty()) << "no upload prompt";
    EXPECT_TRUE(office.uploads.isEmpty());
    EXPECT_TRUE(messages.lines().isEmpty());
}

TEST_F(ImagesTest, LaneAUploadOutcomes)
{
    // Slots 1..4 are cameras 41, 42, 51, 52; use 1 required, 2 failures ignored.
    struct Case {
        const char *name;
        std::vector<std::pair<int, int>> uses; // slot number -> use
        QSet<int> refused;                     // cameras whose upload fails
        bool result;
        QString laneText;  // announced on Lane A only
        QString allText;   // announced on all lanes
        QStringList uploaded;
    } cases[] = {
        {"all succeed", {{1, 1}, {2, 2}}, {}, true, QStringLiteral("图片1,图片2上传成功！"), {},
         {QStringLiteral("41c41.jpg"), QStringLiteral("42c42.jpg")}},
        {"ignored failure", {{1, 2}, {2, 1}}, {41}, true, QStringLiteral("图片2上传成功！"), {},
         {QStringLiteral("41c41.jpg"), QStringLiteral("42c42.jpg")}},
        {"required failure alone", {{1, 1}}, {41}, false, QStringLiteral("图片1上传失败,请重新点击或扫码"), {},
         {QStringLiteral("41c41.jpg")}},
        {"required failure beside a success", {{1, 1}, {2, 1}}, {41}, false, {},
         QStringLiteral("图片1上传失败,请重新点击或扫码"), {QStringLiteral("41c41.jpg"), QStringLiteral("42c42.jpg")}},
        {"third picture stops at once", {{3, 1}, {4, 1}}, {51}, false, QStringLiteral("上传图片3失败,请重新点击"), {},
         {QStringLiteral("51c51.jpg")}},
    };
    // Indexed by slot number with index 0 unused, e.g. cameraOf[3] is 51.
    const int cameraOf[] = {0, 41, 42, 51, 52};
    const char *useKey[] = {"", "aMidEnabled", "aMidEnabled2", "aMidEnabled3", "aMidEnabled4"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every piece of shared state is reset per case, including all image slots and all four
        // use settings, so one case's pictures or URLs cannot leak into the next.
        devices.calls.clear();
        // The message count before the run lets the lines this case adds be told apart afterwards.
        const qsizetype linesBefore = messages.lines().size();
        office.uploads.clear();
        office.refused = c.refused;
        for (auto &slot : A().model().images)
            slot = {};
        for (int n = 1; n <= 4; ++n)
            use(useKey[n], 0);
        // Each listed slot gets its use value and a fresh picture from its camera.
        for (auto [slot, u] : c.uses) {
            use(useKey[slot], u);
            picture(cameraOf[slot]);
        }
        EXPECT_EQ(A().CaptureWeighingImages(), c.result);
        EXPECT_EQ(office.uploads, c.uploaded);
        // Lane A plays the upload prompt in every case, whatever the outcome.
        EXPECT_TRUE(devices.calls.contains(QStringLiteral("voice:正在上传图片,稍等")));
        if (!c.laneText.isEmpty()) {
            EXPECT_TRUE(announcedOn(21, c.laneText)) << devices.calls.join('\n').toStdString();
            EXPECT_FALSE(announcedOn(22, c.laneText));
        }
        if (!c.allText.isEmpty()) {
            EXPECT_TRUE(announcedOn(21, c.allText) && announcedOn(22, c.allText));
            // The first lines are taken as the ones this case added.
            const QStringList added = messages.lines().mid(0, messages.lines().size() - linesBefore);
            EXPECT_TRUE(added.filter(QStringLiteral("上传成功！")).isEmpty()) << "the success goes to the memo log only";
        }
        // The picture path stays in the slot whatever the outcome; the URL is set only if the
        // picture was sent and not refused, e.g. in "third picture stops at once" camera 52 is
        // never sent, so slot 4 keeps no URL.
        for (auto [slot, u] : c.uses) {
            const st::ImageSlot &s = A().model().images[size_t(slot - 1)];
            EXPECT_EQ(s.picture, QStringLiteral("Log/pic/c%1.jpg").arg(cameraOf[slot]));
            const bool sent = c.uploaded.contains(QStringLiteral("%1c%1.jpg").arg(cameraOf[slot]));
            EXPECT_EQ(s.url.isEmpty(), !sent || c.refused.contains(cameraOf[slot]));
        }
    }
}

// In the first run camera 41 is refused and 42 succeeds, so the run fails but slot 2 keeps its
// URL.
TEST_F(ImagesTest, RetrySendsOnlyWhatIsMissing)
{
    use("aMidEnabled", 1);
    use("aMidEnabled2", 1);
    // 100 bytes encode to 136 Base64 characters, enough for the text to span more than one line.
    picture(41, QByteArray(100, 'x'));
    picture(42);
    office.refused = {41};
    ASSERT_FALSE(A().CaptureWeighingImages());
    EXPECT_EQ(A().model().images[1].url, QStringLiteral("http://files/42c42.jpg"));
    // The Base64 text keeps its CR LF breaks.
    EXPECT_TRUE(office.bodies.first().contains(QStringLiteral("\r\n")));

    // In the second run nothing is refused; only the slot without a URL is uploaded, and its kept
    // picture is reused rather than snapped again.
    office.refused.clear();
    office.uploads.clear();
    devices.calls.clear();
    EXPECT_TRUE(A().CaptureWeighingImages());
    EXPECT_EQ(office.uploads, QStringList{QStringLiteral("41c41.jpg")});
    EXPECT_TRUE(devices.matching(QStringLiteral("snap:")).isEmpty()) << "kept pictures are not taken again";
    EXPECT_TRUE(announcedOn(21, QStringLiteral("图片1上传成功！")));
}

// Three snapshots escape the folder: an absolute path, a relative path climbing out with "..", and
// a link inside Log pointing outside.
TEST_F(ImagesTest, OnlyPicturesInsideTheProgramFolderAreRead)
{
    QTemporaryDir outside;
    const QString secret = outside.path() + QStringLiteral("/secret.jpg");
    QFile f(secret);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("SECRET");
    f.close();
    QDir().mkpath(home.path(QStringLiteral("Log")));
    ASSERT_TRUE(QFile::link(secret, home.path(QStringLiteral("Log/link.jpg"))));

    use("aMidEnabled", 1);
    use("aMidEnabled2", 1);
    use("aMidEnabled3", 2);
    devices.snapshots[41] = secret;                                         // absolute, outside
    // Relative to the program folder, this climbs out and into the temporary folder by its name.
    devices.snapshots[42] = QStringLiteral("../") + QFileInfo(outside.path()).fileName() + "/secret.jpg";
    devices.snapshots[51] = QStringLiteral("Log/link.jpg");                  // a link leading outside
    // All three slots stay empty, so nothing is uploaded; slot 3 is set to ignore failures, while
    // the empty required slots do not fail the run.
    EXPECT_TRUE(A().CaptureWeighingImages()) << "a picture that cannot be used is as if none arrived";
    EXPECT_TRUE(office.uploads.isEmpty());
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(A().model().images[size_t(i)].picture.isEmpty());

    // A slot that names an outside file (left over or set elsewhere) is not
    // read either: it counts as a failed upload of a required picture.
    A().model().images[0].picture = secret;
    // Slot 1 is required, so the rejected leftover makes the run fail; the slot is cleared and the
    // failed encoding is logged once.
    EXPECT_FALSE(A().CaptureWeighingImages());
    EXPECT_TRUE(office.uploads.isEmpty());
    EXPECT_TRUE(A().model().images[0].picture.isEmpty());
    const QStringList log = logLines(QStringLiteral("akavoWegihtImage"));
    EXPECT_TRUE(log.filter(QStringLiteral("【生成base64字符串识别】")).size() == 1) << log.join('\n').toStdString();
}

// An absolute path that lies inside the folder is accepted and stored relative to it.
TEST_F(ImagesTest, PicturesInsideTheFolderByAbsolutePathAreUsed)
{
    use("aMidEnabled", 1);
    const QString rel = picture(41);
    devices.snapshots[41] = home.path(rel);
    EXPECT_TRUE(A().CaptureWeighingImages());
    EXPECT_EQ(office.uploads, QStringList{QStringLiteral("41c41.jpg")});
    EXPECT_EQ(A().model().images[0].picture, rel) << "kept relative to the program folder";
}

TEST_F(ImagesTest, AMissingPictureIsNoFailureButAVanishedOneIs)
{
    use("aMidEnabled", 1);
    use("aMidEnabled2", 1);
    // The named file is never written, so the snapshot never arrives and the slot stays empty
    // without failing the run.
    devices.snapshots[41] = QStringLiteral("Log/pic/never.jpg"); // the camera named a file that never came
    EXPECT_TRUE(A().CaptureWeighingImages());
    EXPECT_TRUE(A().model().images[0].picture.isEmpty());
    EXPECT_EQ(pauses.size(), 6) << "the first snapshot is waited for 300 ms";

    // A kept path whose file is gone fails the required slot 2, which is cleared, announced on
    // lane A and logged with the plate.
    A().model().images[1].picture = QStringLiteral("Log/pic/gone.jpg");
    EXPECT_FALSE(A().CaptureWeighingImages());
    EXPECT_TRUE(A().model().images[1].picture.isEmpty());
    EXPECT_TRUE(announcedOn(21, QStringLiteral("图片2上传失败,请重新点击或扫码")));
    EXPECT_TRUE(logLines(QStringLiteral("akavoWegihtImage"))
                    .filter(QStringLiteral("闽A12345(进厂过磅):Log/pic/gone.jpg【生成base64字符串识别】"))
                    .size() == 1);
}

// The slots set here are 1 and 6, with camera 54 feeding slot 6, as the log lines show.
TEST_F(ImagesTest, LaneALogsPicturesInGroupsOfFour)
{
    use("aMidEnabled", 2);
    use("aMidEnabled6", 2);
    picture(41);
    picture(54);
    A().CaptureWeighingImages();
    const QStringList log = logLines(QStringLiteral("akavoWegihtImage"));
    // One line per group of four slots with comma-separated entries: c41 fills position 1 of the
    // first line and c54 position 2 of the second.
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[0].endsWith(QStringLiteral("闽A12345(进厂过磅):Log/pic/c41.jpg,,,")));
    EXPECT_TRUE(log[1].endsWith(QStringLiteral("闽A12345(进厂过磅):,Log/pic/c54.jpg,,")));

    // Once slot 6 is cleared and off, only the first group's line is written, so the log grows by
    // exactly one line.
    A().model().images[5] = {};
    use("aMidEnabled6", 0);
    A().CaptureWeighingImages();
    EXPECT_EQ(logLines(QStringLiteral("akavoWegihtImage")).size(), 3) << "no second line without pictures 5 to 8";
}

// Lane B slots 1 to 3 use cameras 43, 44 and 45, and lane B numbers its pictures from 4 in memo
// and announcement texts.
TEST_F(ImagesTest, LaneBStopsAtAnyRequiredFailureAndLogsEachSlot)
{
    use("bMidEnabled", 2);
    use("bMidEnabled2", 1);
    use("bMidEnabled3", 1);
    picture(43);
    picture(44);
    picture(45);
    office.refused = {43, 44};
    EXPECT_FALSE(B().CaptureWeighingImages());
    // Slot 1 ignores failures, so its refused upload is recorded as done.
    EXPECT_TRUE(memoHas(QStringLiteral("上传图片4成功"))) << "an ignored failure is logged as done";
    EXPECT_TRUE(announcedOn(22, QStringLiteral("上传图片5失败,请重新点击")));
    EXPECT_FALSE(announcedOn(21, QStringLiteral("上传图片5失败,请重新点击")));
    // The required failure of camera 44 stops the run before camera 45 is sent, and lane B plays
    // no upload prompt.
    EXPECT_EQ(office.uploads, (QStringList{QStringLiteral("43c43.jpg"), QStringLiteral("44c44.jpg")}));
    EXPECT_TRUE(devices.matching(QStringLiteral("voice:正在上传图片")).isEmpty());
    EXPECT_EQ(logLines(QStringLiteral("bkavoWegihtImage")).filter(
                  QStringLiteral("闽B54321(进厂过磅):Log/pic/c43.jpg,Log/pic/c44.jpg,Log/pic/c45.jpg")).size(),
              1);

    // The retry succeeds and gives slot 3 its URL.
    office.refused.clear();
    EXPECT_TRUE(B().CaptureWeighingImages());
    EXPECT_TRUE(memoHas(QStringLiteral("上传图片6成功")));
    EXPECT_EQ(B().model().images[2].url, QStringLiteral("http://files/45c45.jpg"));
}

TEST_F(ImagesTest, LaneBWaitsLessForItsFirstSnapshot)
{
    use("bMidEnabled", 1);
    use("bMidEnabled2", 1);
    // The named files never appear, so each of the two snapshots is waited for in full.
    for (int c : {43, 44})
        devices.snapshots[c] = QStringLiteral("Log/pic/late%1.jpg").arg(c);
    EXPECT_TRUE(B().CaptureWeighingImages());
    int total = 0;
    for (int ms : pauses)
        total += ms;
    // The two waits add up to 500 ms in total.
    EXPECT_EQ(total, 200 + 300);
    EXPECT_EQ(devices.matching(QStringLiteral("snap:")),
              (QStringList{QStringLiteral("snap:43:闽B54321"), QStringLiteral("snap:44:闽B54321")}));
}
