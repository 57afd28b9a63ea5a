#pragma once

// The main window as the page tests build it: shown, its dialogs answered by the test's
// script, its settings file in the test's folder and its pages built by the test's
// factory (a null page: the main window's plain page stands in).

#include "client/shell/remotemain.h"
#include "tests/support/scripteddialogs.h"

#include <memory>
#include <utility>

namespace lbtest {

// An empty version text leaves the program's own in the title.
inline std::unique_ptr<lb::Tf_Main> showMainWindow(ScriptedDialogs& dialogs, const QString& folder,
                                                   lb::PageFactory pages, const QString& versionText = {})
{
    lb::MainWindowEnvironment env;
    env.dialogs = &dialogs;
    env.programFolder = folder;
    env.versionText = versionText;
    env.pages = std::move(pages);
    auto window = std::make_unique<lb::Tf_Main>(env);
    window->show();
    return window;
}

}  // namespace lbtest
