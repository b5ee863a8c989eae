#pragma once

#include <QString>

class QLabel;

namespace st {

// The local copy of a back-office picture: <home>/Log/ + the address with the
// base removed, under Log/Image/ when that remainder does not mention
// "image". Segments that could leave the Log folder ("..", ".", empty) are
// dropped and characters no file name may hold become "_". Empty when nothing
// usable remains.
QString RemotePictureCachePath(const QString &base, const QString &path);

// Shows the picture base + path in `control`, from the local copy when there
// is one, else fetched and then kept as the local copy. True when a picture
// is shown. False for a missing control and for an empty or "null" base or path.
bool ShowRemotePicture(QLabel *control, const QString &base, const QString &path);

// Puts the picture shown in `control` on the clipboard; true when there was one.
bool CopyPictureToClipboard(QLabel *control);

} // namespace st
