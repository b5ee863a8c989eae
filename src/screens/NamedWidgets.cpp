/*
 * Factory helpers that create a line edit, a button or a word-wrapped plain-text label under a
 * parent. Each helper gives the widget an object name read from a C string, then applies the
 * optional font size or minimum height.
 */
#include "screens/NamedWidgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace st {

namespace {

void setPointSize(QWidget *w, int pointSize)
{
    // A size of zero or below keeps the font the widget already has.
    if (pointSize <= 0)
        return;
    QFont f = w->font();
    f.setPointSize(pointSize);
    w->setFont(f);
}

} // namespace

QLineEdit *NamedEdit(QWidget *parent, const char *name, bool readOnly, int pointSize, const QString &text)
{
    auto *e = new QLineEdit(text, parent);
    // The C string is read as Latin-1, one byte per character.
    e->setObjectName(QLatin1String(name));
    e->setReadOnly(readOnly);
    setPointSize(e, pointSize);
    return e;
}

QPushButton *NamedButton(QWidget *parent, const char *name, const QString &text, int minHeight)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    if (minHeight > 0)
        b->setMinimumHeight(minHeight);
    return b;
}

QLabel *PlainMessageLabel(QWidget *parent, const char *name, int pointSize)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    setPointSize(l, pointSize);
    return l;
}

} // namespace st
