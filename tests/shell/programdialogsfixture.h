#pragma once

// A test during which the program's error box and other dialogs are scripted, so that
// what a guard shows can be read back.

#include "client/shell/guard.h"
#include "tests/support/scripteddialogs.h"

#include <gtest/gtest.h>

namespace lbtest {

class ProgramDialogsFixture : public ::testing::Test {
protected:
    ScriptedDialogs dialogs;
    void SetUp() override { lb::setProgramDialogs(&dialogs); }
    void TearDown() override { lb::setProgramDialogs(nullptr); }
};

}  // namespace lbtest
