#pragma once

#include <QObject>

class QLineEdit;

namespace st {

// Applies FilterKey to every character typed into a line edit.
class KeyFilterInstaller : public QObject {
    Q_OBJECT
public:
    KeyFilterInstaller(QLineEdit *edit, int filterType);
    int filterType() const { return m_type; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *m_edit;
    int m_type;
};

// Installs a filter of `filterType` on `edit`; the filter lives as long as
// the edit. Returns it so a caller may remove it again.
KeyFilterInstaller *InstallKeyFilter(QLineEdit *edit, int filterType);

} // namespace st
