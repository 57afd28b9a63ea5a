#pragma once

// A data module and a main window for tests of the dispensing pages through their real
// widgets. Pages are requested by page code as the program does; the main window builds
// the pages its test names (by default the entry page and the two log pages) and a plain
// page for every other kind, so a test sees which page a click asked for without
// depending on the other pages.

#include "client/core/data.h"
#include "client/core/datasets/dataset.h"
#include "client/dispensing/dispensingpages.h"
#include "client/dispensing/entrybuffer.h"
#include "client/shell/baseform.h"
#include "client/shell/plainpage.h"
#include "client/shell/remotemain.h"
#include "tests/dispensing/operatorinput.h"
#include "tests/dispensing/printqstring.h"
#include "tests/dispensing/queueentry.h"
#include "tests/dispensing/testmainwindow.h"
#include "tests/support/deadline.h"
#include "tests/support/scripteddialogs.h"

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace lbtest {

class PageTestBed : public ::testing::Test {
protected:
    QTemporaryDir dir;
    ScriptedDialogs scripted;
    std::unique_ptr<lb::Tdm> tdm;
    std::unique_ptr<lb::Tf_Main> mainWindow;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        lb::EntryBuffer().clear();
        lb::DataModuleEnvironment env;
        env.programFolder = dir.path();
        env.computerName = QStringLiteral("WS-7");
        env.connectionLost = lb::ShowConnectionLostPage;
        tdm = std::make_unique<lb::Tdm>(env);
    }

    void TearDown() override
    {
        mainWindow.reset();
        tdm.reset();
        lb::EntryBuffer().clear();
    }

    // --- Data --------------------------------------------------------------------------

    struct Prompts {
        bool use[4] = {false, false, false, false};
        QString label[4] = {QStringLiteral("Job"), QStringLiteral("Rego"), QStringLiteral("Odo"),
                            QStringLiteral("Tech")};
        bool validateP1 = false;
        QString units = QStringLiteral("L");
    };

    void setSettings(const Prompts& p)
    {
        lb::DataSet& s = *tdm->SystemSettings;
        s.emptyDataSet();
        s.appendRecord({true, p.use[0], p.use[1], p.use[2], p.use[3], p.validateP1, p.label[0], p.label[1],
                        p.label[2], p.label[3], p.units});
    }

    void addReel(int reel, const QString& tank, double maxQty = 100, double scalefactor = 1)
    {
        tdm->ReelData->appendRecord({reel, 1, reel, tank, maxQty, scalefactor});
    }

    // An entry at the end of the queue; a filled one is marked started and finished.
    void addQueueEntry(const QString& grade, int reel, double qty, const QStringList& prompts = {},
                       bool filled = false)
    {
        appendQueueEntry(*tdm->DispenseQueue,
                         {.grade = grade, .reel = reel, .qty = qty, .prompts = prompts, .filled = filled});
    }

    // --- Pages -------------------------------------------------------------------------

    // The entry page and the two log pages; null (a plain page) for every other kind.
    static lb::Tf_BaseClientForm* entryAndLogPages(lb::PageKind kind)
    {
        return kind == lb::PageKind::DispenseList ? nullptr : lb::createDispensingPage(kind);
    }

    // The main window on its connect page (a plain page here), shown and active.
    void startMainWindow(const lb::PageFactory& pages = entryAndLogPages)
    {
        mainWindow = showMainWindow(scripted, dir.path(), pages, QStringLiteral("1.0"));
        mainWindow->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(mainWindow.get(), lbtest::ConditionDeadlineMs));
    }

    // Requests the page by its code and waits until the main window shows it.
    template <class Page>
    Page* openPage(int code)
    {
        if (!mainWindow)
            startMainWindow();
        lb::Tf_BaseClientForm* before = mainWindow->CurrentPage;
        lb::ShowPage(code);
        if (!QTest::qWaitFor([&] { return mainWindow->CurrentPage != before; }, lbtest::ConditionDeadlineMs))
            return nullptr;
        return qobject_cast<Page*>(mainWindow->CurrentPage);
    }

    // Waits until the main window has replaced the page: the new page, or null when the
    // page stayed.
    lb::Tf_BaseClientForm* waitForNextPage(lb::Tf_BaseClientForm* current)
    {
        (void)QTest::qWaitFor([&] { return mainWindow->CurrentPage != current; }, lbtest::ConditionDeadlineMs);
        return mainWindow->CurrentPage == current ? nullptr : mainWindow->CurrentPage;
    }

    static bool isPlainPageOf(lb::Tf_BaseClientForm* page, lb::PageKind kind)
    {
        auto* plain = qobject_cast<lb::Tf_PlainPage*>(page);
        return plain && plain->Kind == kind;
    }
};

}  // namespace lbtest
