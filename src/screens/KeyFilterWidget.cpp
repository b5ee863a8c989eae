#include "screens/KeyFilterWidget.h"

#include "core/KeyFilter.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace st {

KeyFilterInstaller::KeyFilterInstaller(QLineEdit *edit, int filterType)
    : QObject(edit)
    , m_edit(edit)
    , m_type(filterType)
{
    edit->installEventFilter(this);
}

namespace {

QChar filtered(const QLineEdit *edit, QChar typed, int type)
{
    const int selLength = edit->hasSelectedText() ? int(edit->selectedText().size()) : 0;
    return FilterKey(edit->text(), edit->cursorPosition(), edit->selectionStart(), selLength, typed, type);
}

} // namespace

bool KeyFilterInstaller::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_edit || event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    const QString text = key->text();
    if (text.isEmpty())
        return false; // navigation and modifier keys
    if (text.size() == 1)
        return filtered(m_edit, text.front(), m_type).isNull();
    // Several characters at once (input methods, auto-repeat bursts): each is
    // judged against the text as it stands after the ones before it.
    for (QChar c : text) {
        if (c.unicode() < 0x20)
            continue;
        if (!filtered(m_edit, c, m_type).isNull())
            m_edit->insert(QString(c));
    }
    return true;
}

KeyFilterInstaller *InstallKeyFilter(QLineEdit *edit, int filterType)
{
    return edit ? new KeyFilterInstaller(edit, filterType) : nullptr;
}

} // namespace st
