#include <gtest/gtest.h>

#include <QApplication>

// Every test program runs inside a real QApplication on the offscreen platform, so widgets,
// timers, sockets and coroutines behave as in the terminal.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
