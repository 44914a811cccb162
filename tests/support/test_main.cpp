#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <QStyle>

namespace {

// Tests that apply a theme change the application-wide stylesheet and palette; each test starts
// from Qt's plain look again, so a test's result never depends on which tests ran before it in
// the same process.
class PlainLookBetweenTests : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override
    {
        qApp->setStyleSheet(QString());
        QApplication::setPalette(QApplication::style()->standardPalette());
    }
};

}  // namespace

// Every test program runs inside a real QApplication on the offscreen platform, so widgets,
// timers, sockets and coroutines behave as in the terminal.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new PlainLookBetweenTests);
    return RUN_ALL_TESTS();
}
