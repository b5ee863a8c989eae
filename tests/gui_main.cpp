/*
 * Runs every window test under one QApplication on the offscreen platform unless one is set, with
 * speech going to a silent recording engine.
 */
#include "devices/speech/RecordingSpeechEngine.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Windows under test never speak through the machine's speakers.
    st::RecordingSpeechEngine silent;
    silent.unavailable = QStringLiteral("no speech in window tests");
    st::setSpeechEngine(&silent);
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    // Detached before silent is destroyed.
    st::setSpeechEngine(nullptr);
    return rc;
}
