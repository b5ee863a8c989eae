/*
 * Tests how st::HomePaths chooses the program's home folder and prepares it on disk. The fixture
 * gives each test a fresh executable folder and data folder and clears STATION_HOME, and
 * markInstalled drops the marker file that makes a folder count as an installed program. The
 * resolve tests fix the order of precedence: a --home argument first, then a non-blank
 * STATION_HOME, then the data folder for an installed program, and otherwise the executable's own
 * folder. Further tests cover how userDataHome follows XDG_DATA_HOME or HOME, and the modes
 * ensureFolders leaves on a folder it creates or finds.
 */
#include "core/HomePaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    // Captures whether the variable existed and its old value before touching it; a null value
    // unsets the variable, so a test can model "absent" apart from "set but blank".
    ScopedEnv(const char *name, const QByteArray &value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // Unsets when the variable was absent before, since putting back the empty old value would
    // leave it set but empty.
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    // Copies are deleted so each change is restored exactly once; a copy would restore a second
    // time and could undo a later change.
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    // Stores the pointer as given, so the name must outlive the object; the string literals used
    // here do.
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

bool writeFile(const QString &path)
{
    QFile f(path);
    // True only if the file opened and at least one byte was written; the marker check cares that
    // a regular file exists, not what it holds.
    return f.open(QIODevice::WriteOnly) && f.write("installed by the package\n") > 0;
}

class HomePathsResolve : public ::testing::Test {
protected:
    QTemporaryDir exeDir; // the folder an executable runs from
    QTemporaryDir data;   // the user's data folder
    // Clears STATION_HOME for every test so a value in the caller's environment cannot change
    // resolve's answer; tests that need a value nest another ScopedEnv, which restores this
    // cleared state.
    ScopedEnv noStationHome{"STATION_HOME", QByteArray()};

    QString dataHome() const { return data.path() + QStringLiteral("/station"); }
    void markInstalled() const
    {
        // The marker is a regular file directly inside exeDir, named by installedMarkerName.
        ASSERT_TRUE(writeFile(QDir(exeDir.path()).filePath(st::HomePaths::installedMarkerName())));
    }
};

TEST_F(HomePathsResolve, ABuildTreeProgramKeepsItsFolderBesideTheExecutable)
{
    EXPECT_FALSE(st::HomePaths::isInstalledProgram(exeDir.path()));
    // Without the marker, the offered data folder is ignored and exeDir itself comes back.
    EXPECT_EQ(st::HomePaths::resolve({QStringLiteral("station")}, exeDir.path(), dataHome()), exeDir.path());
}

TEST_F(HomePathsResolve, AnInstalledProgramUsesTheDataFolder)
{
    markInstalled();
    EXPECT_TRUE(st::HomePaths::isInstalledProgram(exeDir.path()));
    EXPECT_EQ(st::HomePaths::resolve({QStringLiteral("station")}, exeDir.path(), dataHome()), dataHome());
}

TEST_F(HomePathsResolve, OnlyAFileNamedAsTheMarkerMarksAnInstallation)
{
    // A folder of that name, or a file of another name, is no marker.
    ASSERT_TRUE(QDir(exeDir.path()).mkdir(st::HomePaths::installedMarkerName()));
    // The ".bak" name shows that the match is on the exact name, not on a prefix.
    ASSERT_TRUE(writeFile(QDir(exeDir.path()).filePath(QStringLiteral("station.installed.bak"))));
    EXPECT_FALSE(st::HomePaths::isInstalledProgram(exeDir.path()));
    EXPECT_EQ(st::HomePaths::resolve({}, exeDir.path(), dataHome()), exeDir.path());
    // An empty executable folder never counts as installed.
    EXPECT_FALSE(st::HomePaths::isInstalledProgram(QString()));
}

TEST_F(HomePathsResolve, HomeArgumentWinsOverTheInstallation)
{
    markInstalled();
    // Both argument forms are accepted: "--home" followed by a separate value, and "--home=value".
    EXPECT_EQ(st::HomePaths::resolve({QStringLiteral("station"), QStringLiteral("--home"), QStringLiteral("/srv/a")},
                                     exeDir.path(), dataHome()),
              QStringLiteral("/srv/a"));
    EXPECT_EQ(st::HomePaths::resolve({QStringLiteral("station"), QStringLiteral("--home=/srv/b")}, exeDir.path(),
                                     dataHome()),
              QStringLiteral("/srv/b"));
}

TEST_F(HomePathsResolve, StationHomeVariableWinsOverTheInstallationButNotOverTheArgument)
{
    markInstalled();
    ScopedEnv env("STATION_HOME", "/srv/from-env");
    EXPECT_EQ(st::HomePaths::resolve({QStringLiteral("station")}, exeDir.path(), dataHome()),
              QStringLiteral("/srv/from-env"));
    EXPECT_EQ(st::HomePaths::resolve({QStringLiteral("station"), QStringLiteral("--home"), QStringLiteral("/srv/a")},
                                     exeDir.path(), dataHome()),
              QStringLiteral("/srv/a"));
}

TEST_F(HomePathsResolve, ABlankStationHomeVariableCountsAsUnset)
{
    markInstalled();
    // Whitespace alone is treated as unset, so resolution falls through to the installed program's
    // data folder.
    ScopedEnv env("STATION_HOME", "  ");
    EXPECT_EQ(st::HomePaths::resolve({QStringLiteral("station")}, exeDir.path(), dataHome()), dataHome());
}

TEST(HomePathsDataFolder, FollowsXdgDataHomeAndIsNamedAfterTheProgram)
{
    QTemporaryDir data;
    // Environment values are bytes, hence the local 8-bit encoding of the path.
    ScopedEnv env("XDG_DATA_HOME", data.path().toLocal8Bit());
    EXPECT_EQ(st::HomePaths::userDataHome(), data.path() + QStringLiteral("/station"));
    // A given name replaces the default "station" as the last path component.
    EXPECT_EQ(st::HomePaths::userDataHome(QStringLiteral("station-sim")), data.path() + QStringLiteral("/station-sim"));
}

TEST(HomePathsDataFolder, WithoutXdgDataHomeItLiesUnderTheUsersHome)
{
    QTemporaryDir home;
    ScopedEnv noXdg("XDG_DATA_HOME", QByteArray());
    ScopedEnv env("HOME", home.path().toLocal8Bit());
    EXPECT_EQ(st::HomePaths::userDataHome(), home.path() + QStringLiteral("/.local/share/station"));
}

TEST(HomePathsDataFolder, ANameThatIsNoPlainFileNameGivesNoFolder)
{
    // Each name is empty, a dot entry or holds a separator, and would leave or collapse the data
    // folder; streaming the name shows which case failed.
    for (const char *name : {"", ".", "..", "../station", "a/b", "a\\b"})
        EXPECT_TRUE(st::HomePaths::userDataHome(QString::fromLatin1(name)).isEmpty()) << name;
}

TEST(HomePathsDataFolder, AnInstalledProgramWithoutAGivenDataFolderUsesOneNamedAfterItsExecutable)
{
    // station-sim resolves its folder without naming one: it gets its own.
    QTemporaryDir exeDir, data;
    ScopedEnv noStationHome("STATION_HOME", QByteArray());
    ScopedEnv env("XDG_DATA_HOME", data.path().toLocal8Bit());
    ASSERT_TRUE(writeFile(QDir(exeDir.path()).filePath(st::HomePaths::installedMarkerName())));
    // With no data folder passed, resolve names the folder after the running executable, here the
    // test binary itself.
    const QString executable = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    ASSERT_FALSE(executable.isEmpty());
    EXPECT_EQ(st::HomePaths::resolve({}, exeDir.path()), data.path() + QLatin1Char('/') + executable);
}

TEST(HomePathsFolders, AFolderCreatedAtFirstStartIsOwnerOnlyAndHasItsSubfolders)
{
    QTemporaryDir data;
    // The "deep" parent does not exist yet, so ensureFolders must create intermediate folders too.
    const st::HomePaths paths(data.path() + QStringLiteral("/deep/station"));
    ASSERT_TRUE(paths.ensureFolders());
    // The owner may do everything; neither the group nor others anything.
    const QFile::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const QFile::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                      | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    const QFile::Permissions p = QFileInfo(paths.home()).permissions();
    // Masking keeps only the owner, group and other bits, so the user flags Qt reports for the
    // current user cannot disturb the comparison.
    EXPECT_EQ(p & (owner | others), owner);
    EXPECT_TRUE(QFileInfo(paths.bin()).isDir());
    EXPECT_TRUE(QFileInfo(paths.logDebug()).isDir());
    EXPECT_TRUE(QFileInfo(paths.excel()).isDir());
}

TEST(HomePathsFolders, AnExistingFolderKeepsItsModes)
{
    // A site's own folder (shared with its service user, say) is not changed.
    QTemporaryDir data;
    const QString home = data.path() + QStringLiteral("/site");
    ASSERT_TRUE(QDir().mkpath(home));
    const QFile::Permissions open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                    | QFileDevice::ReadGroup | QFileDevice::ExeGroup;
    // Group read and execute are given deliberately, so the check below can see whether
    // ensureFolders tightened them.
    ASSERT_TRUE(QFile::setPermissions(home, open));
    ASSERT_TRUE(st::HomePaths(home).ensureFolders());
    // The group bit survives, while the missing subfolder is still created.
    EXPECT_TRUE(QFileInfo(home).permissions() & QFileDevice::ReadGroup);
    EXPECT_TRUE(QFileInfo(home + QStringLiteral("/bin")).isDir());
}

} // namespace
