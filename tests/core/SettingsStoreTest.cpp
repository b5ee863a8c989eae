/*
 * Tests of the settings files. IniAccess reads, writes and deletes keys in the settings file, and
 * IniFile is the text parser these tests use alongside it. GridWidthsAccess saves and applies grid
 * column widths in the grid layout file. Each test works in its own temporary home. A delete only
 * marks a section, and the next read of that section erases it.
 */
#include "TempHome.h"

#include "core/GridLayouts.h"
#include "core/IniFile.h"
#include "core/SettingsStore.h"
#include "core/TextCodec.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

QString readFile(const QString &path)
{
    QFile f(path);
    // A missing or unreadable file reads as empty text.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    st::EnsureSettingsFolder(path);
    QFile f(path);
    // An ASSERT in a void helper returns only from the helper, not from the test.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class IniAccessTest : public ::testing::Test {
protected:
    TempHome home;
    QString settingsPath() const { return home.paths().settingsFile(); }
};

TEST_F(IniAccessTest, AbsentKeyKeepsTheCallersDefault)
{
    QString v = QStringLiteral("keep");
    // Reading an absent key returns false and leaves the value as it was passed in.
    EXPECT_FALSE(st::IniAccess("Sec", "Key", v, st::IniRead));
    EXPECT_EQ(v, "keep");
    EXPECT_TRUE(QFileInfo(home.paths().bin()).isDir()) << "the settings folder is created on access";
}

TEST_F(IniAccessTest, WritesUpperCaseAndReadsAnyCaseTrimmed)
{
    QString v = QStringLiteral("  Value 1  ");
    // Section and key are written upper-cased and the value trimmed: "  Value 1  " becomes "Value
    // 1".
    EXPECT_TRUE(st::IniAccess("frmMain", "someKey", v, st::IniWrite));
    const QString text = readFile(settingsPath());
    EXPECT_TRUE(text.contains("[FRMMAIN]")) << text.toStdString();
    EXPECT_TRUE(text.contains("SOMEKEY=Value 1")) << text.toStdString();

    // A hand-edited file with lower-case names and blanks around "=" and the value still reads.
    writeFile(settingsPath(), "[frmmain]\nSomeKey =  hand edited  \n");
    QString r;
    EXPECT_TRUE(st::IniAccess("FRMMAIN", "somekey", r, st::IniRead));
    EXPECT_EQ(r, "hand edited");
}

TEST_F(IniAccessTest, DeletingOneKeyErasesTheSectionOnTheNextRead)
{
    QString a = "1", b = "2", other = "3";
    st::IniAccess("Sec", "A", a, st::IniWrite);
    st::IniAccess("Sec", "B", b, st::IniWrite);
    st::IniAccess("Other", "C", other, st::IniWrite);

    QString dummy;
    // Deleting A does not remove it yet; it writes a marker line into the section.
    EXPECT_TRUE(st::IniAccess("Sec", "A", dummy, st::IniDelete));
    EXPECT_TRUE(readFile(settingsPath()).contains("!@#DELFLAG=!@#123"));

    QString r = QStringLiteral("default");
    // Reading any key of a marked section finds nothing and erases the whole section, while Other
    // stays.
    EXPECT_FALSE(st::IniAccess("Sec", "B", r, st::IniRead));
    EXPECT_EQ(r, "default");
    const QString after = readFile(settingsPath());
    EXPECT_FALSE(after.contains("[SEC]")) << after.toStdString();
    EXPECT_TRUE(after.contains("[OTHER]"));

    // The next write starts the section afresh, unmarked.
    QString again = "4";
    st::IniAccess("Sec", "B", again, st::IniWrite);
    QString back;
    EXPECT_TRUE(st::IniAccess("Sec", "B", back, st::IniRead));
    EXPECT_EQ(back, "4");
}

TEST_F(IniAccessTest, DeletingAMissingKeyLeavesTheSectionUnmarked)
{
    QString a = "1";
    st::IniAccess("Sec", "A", a, st::IniWrite);
    QString dummy;
    // Deleting a key that isn't there returns false and writes no marker, so A still reads.
    EXPECT_FALSE(st::IniAccess("Sec", "Missing", dummy, st::IniDelete));
    EXPECT_FALSE(readFile(settingsPath()).contains("DELFLAG"));
    QString r;
    EXPECT_TRUE(st::IniAccess("Sec", "A", r, st::IniRead));
}

TEST_F(IniAccessTest, SettingsFileIsOwnerOnly)
{
    QString v = "secret";
    st::IniAccess("KavoLoginUser", "PW_LoginPwd", v, st::IniWrite);
    const auto perms = QFile::permissions(settingsPath());
    EXPECT_TRUE(perms & QFileDevice::ReadOwner);
    // The file may hold a login password, so group and others get no read permission.
    EXPECT_FALSE(perms & (QFileDevice::ReadGroup | QFileDevice::ReadOther));
}

TEST_F(IniAccessTest, GbkFileFromAnOlderStationIsRead)
{
    // The value's bytes are GBK, not UTF-8, and still read back as the same character.
    writeFile(settingsPath(), QByteArray("[FRMMAIN_PUBLICWEIGHT]\r\nPRINTUNIT=") + st::EncodeGbk("吨") + "\r\n");
    QString r;
    EXPECT_TRUE(st::IniAccess("FrmMain_publicWeight", "printUnit", r, st::IniRead));
    EXPECT_EQ(r, QStringLiteral("吨"));
}

TEST(IniFileTest, KeepsCommentsAndFirstOfRepeatedKeys)
{
    st::IniFile f;
    // A repeated k keeps its first value, and comments and the blank line survive into text().
    f.parse("; note\n[A]\nk=1\nk=2\n; inner\n\n[B]\nx = y\n");
    EXPECT_EQ(f.value("a", "K"), "1");
    f.setValue("A", "new", "v\nw");
    // A newline in a set value becomes a blank, so the entry stays on one line.
    EXPECT_EQ(f.value("A", "NEW"), "v w") << "a value never spans lines";
    const QString t = f.text();
    EXPECT_TRUE(t.startsWith("; note\n[A]\nk=1\n")) << t.toStdString();
    EXPECT_TRUE(t.contains("; inner"));
    EXPECT_EQ(f.value("b", "x"), "y");
}

// A grid of given column widths; resizing state recorded.
class FakeGrid : public st::GridColumns {
public:
    explicit FakeGrid(QList<int> widths)
        : widths(std::move(widths))
    {
    }
    int columnCount() const override { return int(widths.size()); }
    int columnWidth(int c) const override { return widths.at(c); }
    void setColumnWidth(int c, int w) override { widths[c] = w; }
    void setColumnResizing(bool allowed) override { resizable = allowed; }
    QList<int> widths;
    bool resizable = false;
};

class GridLayoutTest : public ::testing::Test {
protected:
    TempHome home;
    // Combines the form and grid names into one section name, stored upper-cased in the grid file.
    const QString name = st::GridLayoutName("FrmMain_publicWeight", "AdvGrid1");
};

TEST_F(GridLayoutTest, SavedLayoutRoundTripsUnderTheUpperCasedName)
{
    FakeGrid saved({10, 20, 30});
    ASSERT_TRUE(st::GridWidthsAccess(saved, st::GridSaveNamed, name));
    EXPECT_TRUE(readFile(home.paths().gridFile()).contains("[FRMMAIN_PUBLICWEIGHT!@#ADVGRID1]"));
    FakeGrid fresh({1, 1, 1});
    EXPECT_TRUE(st::GridWidthsAccess(fresh, st::GridApplyNamed, name));
    EXPECT_EQ(fresh.widths, QList<int>({10, 20, 30}));
}

TEST_F(GridLayoutTest, ApplyRules)
{
    struct Case {
        const char *what;
        QByteArray section;
        QList<int> before;
        QList<int> after;
    };
    // Each case writes a section and applies it. A column count other than the grid's ignores the
    // whole section. A stored 0, or a value that is not a number, keeps the current width. A
    // column that is currently 0 stays 0, and missing numbers leave the rest as they were. Apply
    // returns true in every case.
    const QList<Case> cases = {
        {"other column count is ignored", "Colcount=10\nColwidths=5,5,5,5,5,5,5,5,5,5\n",
         QList<int>(11, 50), QList<int>(11, 50)},
        {"stored 0 keeps the width", "Colcount=3\nColwidths=0,70,80\n", {40, 40, 40}, {40, 70, 80}},
        {"hidden column stays hidden", "Colcount=3\nColwidths=60,70,80\n", {40, 0, 40}, {60, 0, 80}},
        {"fewer numbers than columns", "Colcount=3\nColwidths=60\n", {40, 40, 40}, {60, 40, 40}},
        {"not a number is skipped", "Colcount=3\nColwidths=x,70,\n", {40, 40, 40}, {40, 70, 40}},
    };
    for (const Case &c : cases) {
        writeFile(home.paths().gridFile(), "[" + name.toUtf8() + "]\n" + c.section);
        FakeGrid g(c.before);
        EXPECT_TRUE(st::GridWidthsAccess(g, st::GridApplyNamed, name)) << c.what;
        EXPECT_EQ(g.widths, c.after) << c.what;
    }
}

TEST_F(GridLayoutTest, DeletedLayoutIsErasedOnNextReadAndKeepsDesignedWidths)
{
    FakeGrid g({10, 20});
    st::GridWidthsAccess(g, st::GridSaveNamed, name);
    EXPECT_TRUE(st::GridWidthsAccess(g, st::GridDeleteNamed, name));
    // Delete only writes a DelFlag=1 line into the section.
    EXPECT_TRUE(readFile(home.paths().gridFile()).contains("DelFlag=1"));

    FakeGrid designed({99, 98});
    // Applying a marked section returns true, keeps the widths the grid already has and erases the
    // section.
    EXPECT_TRUE(st::GridWidthsAccess(designed, st::GridApplyNamed, name));
    EXPECT_EQ(designed.widths, QList<int>({99, 98}));
    EXPECT_FALSE(readFile(home.paths().gridFile()).contains(name));
    EXPECT_FALSE(st::GridWidthsAccess(designed, st::GridApplyNamed, name)) << "section gone";
    EXPECT_FALSE(st::GridWidthsAccess(designed, st::GridDeleteNamed, name));
}

TEST_F(GridLayoutTest, SharedSectionsAndResizeModes)
{
    FakeGrid g({10, 20});
    // Nothing has been saved under public yet, so apply returns false.
    EXPECT_FALSE(st::GridWidthsAccess(g, st::GridApplyPublic, {}));
    EXPECT_TRUE(st::GridWidthsAccess(g, st::GridSavePublic, {}));
    EXPECT_TRUE(readFile(home.paths().gridFile()).contains("[public]\nColcount=2\nColwidths=10,20"));
    FakeGrid h({1, 1});
    EXPECT_TRUE(st::GridWidthsAccess(h, st::GridApplyPublic, {}));
    EXPECT_EQ(h.widths, QList<int>({10, 20}));
    // The default section is separate from public and was never saved.
    EXPECT_FALSE(st::GridWidthsAccess(h, st::GridApplyDefault, {}));

    // The resize modes only switch the grid's resizing flag and need no name.
    EXPECT_TRUE(st::GridWidthsAccess(h, st::GridAllowResize, {}));
    EXPECT_TRUE(h.resizable);
    EXPECT_TRUE(st::GridWidthsAccess(h, st::GridForbidResize, {}));
    EXPECT_FALSE(h.resizable);
}

} // namespace
