// GoogleTest entry for every test program: one QApplication on the offscreen platform,
// so data sets, sockets, timers and widgets all have their event loop. A test program
// that needs the program's own application class brings its own main() instead, and
// this one is then not linked in.
#include "tests/support/testenvironment.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    lbtest::prepareTestEnvironment();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
