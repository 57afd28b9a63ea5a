/*
 * Fills in the offscreen platform and the compiled-in source and build folders for a test program.
 */
#include "tests/support/testenvironment.h"

#include <QByteArray>
#include <QtGlobal>

namespace lbtest {
namespace {

void setUnlessGiven(const char* name, const QByteArray& value)
{
    // An unset and an empty variable are both replaced.
    if (qEnvironmentVariableIsEmpty(name))
        qputenv(name, value);
}

}  // namespace

void prepareTestEnvironment()
{
    setUnlessGiven("QT_QPA_PLATFORM", "offscreen");
    setUnlessGiven("LB_SOURCE_DIR", LB_TEST_SOURCE_DIR);
    setUnlessGiven("LB_BINARY_DIR", LB_TEST_BINARY_DIR);
}

}  // namespace lbtest
