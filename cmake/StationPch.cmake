# Precompiled headers: Qt's core headers, nlohmann/json and the standard
# library make up most of every unit's compile time, and almost every unit
# includes them through the layers' headers.
set(STATION_PCH_COMMON
  <QByteArray> <QDateTime> <QDir> <QFile> <QHash> <QList> <QObject> <QString>
  <QStringList> <QTimer>
  <nlohmann/json.hpp>
  <algorithm> <functional> <map> <memory> <optional> <string> <vector>)

# station_use_pch(target [WIDGETS] [TESTS])
function(station_use_pch target)
  cmake_parse_arguments(PCH "WIDGETS;TESTS" "" "" ${ARGN})
  set(headers ${STATION_PCH_COMMON})
  if(PCH_WIDGETS)
    list(APPEND headers <QWidget> <QLineEdit> <QLabel> <QPushButton>)
  endif()
  if(PCH_TESTS)
    list(APPEND headers <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
