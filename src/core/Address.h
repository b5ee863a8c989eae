#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace st {

// True for a local-network or loopback host: after trimming, lower-casing and
// removing every "http://" and "https://", the text begins with "10.",
// "127.", "172." or "192.168.". Decides between the local and the outside
// address of a remote configuration item.
bool IsPrivateAddress(const QString &address);

// Base and path joined with exactly one "/" (both trimmed first).
QString JoinAddress(const QString &base, const QString &path);

// A query value with every character outside the unreserved set
// percent-encoded (UTF-8).
QString EncodeUrlComponent(const QString &text);

// Opens a web address in the desktop browser, always as plain "http://".
// Refuses text that is empty, has no ".", or still says "http" after the
// schemes are removed, and anything that does not make a valid http URL
// with a host. True when the address was handed to the opener.
bool OpenInBrowser(const QString &address);

// Shows `filePath` selected in the desktop's file manager; when no file
// manager takes that request, opens the folder that holds it. False when the
// file does not exist.
bool RevealInFileManager(const QString &filePath);

// Asks the desktop's file manager to show a file selected (the freedesktop
// FileManager1 interface on the session bus; Explorer's "/select," on
// Windows). False when no file manager took the request.
bool ShowItemInFileManager(const QString &filePath);

// Where RevealInFileManager asks for the selection: ShowItemInFileManager
// unless a test installs a hook. An empty function restores it.
using ItemShower = std::function<bool(const QString &filePath)>;
void setItemShower(ItemShower shower);

// Where OpenInBrowser and RevealInFileManager hand their URL; the desktop
// services unless a test installs a hook. An empty function restores them.
using UrlOpener = std::function<bool(const QUrl &)>;
void setUrlOpener(UrlOpener opener);

} // namespace st
