#pragma once

#include "core/IniFile.h"

#include <QString>

namespace st {

// Access to the station settings file bin/FormLayout.ini, one key at a time.
// Modes: 0 read, 1 write, 2 delete.
//
// Delete-flag rule: deleting a key marks its whole section ("!@#DelFlag" =
// "!@#123"); the next read of any key of that section erases the section,
// so all of its keys fall back to their defaults.
enum IniMode { IniRead = 0, IniWrite = 1, IniDelete = 2 };

// One key against a document in memory; `changed` is set when the document
// was modified and must be written back.
bool IniAccessIn(IniFile &file, const QString &section, const QString &key, QString &value, int mode,
                 bool &changed);

// Opens the settings file, applies one access and writes it back when
// something changed. The file holds secrets: it is kept owner-only (0600).
bool IniAccess(const QString &section, const QString &key, QString &value, int mode);

// Several accesses on one opened file (the whole settings list at once):
// the same rules as one IniAccess per key, one read and one write.
//
// A settings file that is there but cannot be read is reported in the error
// log; every key then reads as missing (the defaults apply) and the file is
// never written, so the operator's settings survive until it is readable.
class IniSession {
public:
    IniSession();
    bool access(const QString &section, const QString &key, QString &value, int mode);
    bool commit(); // writes the file back when something changed; false when refused
    // The text for the operator when the file could not be read, else empty.
    QString readError() const { return m_readError; }

private:
    IniFile m_file;
    bool m_changed = false;
    QString m_readError;
};

// The operator's words for an unreadable settings file.
QString UnreadableSettingsText(const QString &path, const QString &reason);

// Creates the folder of a settings file when missing.
void EnsureSettingsFolder(const QString &filePath);

} // namespace st
