#pragma once

#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace st {

// The small dialogs' controls, named as the station's forms name them.
// A point size or height of 0 keeps the style's own.
QLineEdit *NamedEdit(QWidget *parent, const char *name, bool readOnly, int pointSize = 0, const QString &text = {});
// Not a default button: Enter belongs to the focused field.
QPushButton *NamedButton(QWidget *parent, const char *name, const QString &text, int minHeight = 0);
// A message line that shows outside texts as they are, never as markup.
QLabel *PlainMessageLabel(QWidget *parent, const char *name, int pointSize = 0);

} // namespace st
