// GoogleTest entry for every test program: one QApplication on the offscreen platform,
// so data sets, sockets, timers and widgets all have their event loop. The source and
// build folders are compiled in, so a test program finds the project's files (assets,
// lbsim, Lb_Clnt) whether CTest or a person starts it.
#include <QApplication>
#include <gtest/gtest.h>

namespace {

void setUnlessGiven(const char* name, const QByteArray& value)
{
    if (qEnvironmentVariableIsEmpty(name))
        qputenv(name, value);
}

}  // namespace

int main(int argc, char** argv)
{
    setUnlessGiven("QT_QPA_PLATFORM", "offscreen");
    setUnlessGiven("LB_SOURCE_DIR", LB_TEST_SOURCE_DIR);
    setUnlessGiven("LB_BINARY_DIR", LB_TEST_BINARY_DIR);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
