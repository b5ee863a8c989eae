#pragma once

#include "core/HomePaths.h"
#include "support/QtPrinters.h"

#include <QTemporaryDir>

// A fresh program folder for one test, installed as the process-wide home
// for the test's lifetime.
class TempHome {
public:
    TempHome()
        : m_paths(m_dir.path())
    {
        m_previous = st::home();
        st::setHome(m_paths);
    }
    ~TempHome() { st::setHome(m_previous); }
    const st::HomePaths &paths() const { return m_paths; }
    QString path(const QString &rel) const { return m_paths.home() + QLatin1Char('/') + rel; }

private:
    QTemporaryDir m_dir;
    st::HomePaths m_paths;
    st::HomePaths m_previous;
};
