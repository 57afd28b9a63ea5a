#pragma once

// The client's pages in a language, through the real main window at its smallest size:
// LbRemote.ini without discovery (no page opens a socket), the server's settings, outlet
// map and users as if received, and every page the program has.

#include "client/access/accesspages.h"
#include "client/core/data.h"
#include "client/core/datasets/dataset.h"
#include "client/core/texts.h"
#include "client/dispensing/dispensingpages.h"
#include "client/shell/baseform.h"
#include "client/shell/remotemain.h"
#include "tests/dispensing/testmainwindow.h"
#include "tests/integration/clientfixture.h"
#include "tests/support/scripteddialogs.h"

#include <QFile>
#include <QLocale>

#include <memory>

namespace lbtest {

class PagesInALanguage : public ClientFixture {
protected:
    ScriptedDialogs dialogs;
    std::unique_ptr<lb::Tf_Main> window;

    void TearDown() override
    {
        window.reset();
        ClientFixture::TearDown();
        lb::UnloadLanguageForTesting();
        QLocale::setDefault(savedLocale_);
    }

    // The language is chosen as the program entry chooses it, before any window exists.
    void start(const lb::LanguageEnvironment& language)
    {
        window.reset();
        lb::SelectLanguage(language);
        QFile ini(dir.filePath(QStringLiteral("LbRemote.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Client]\r\nAutoConnect=0\r\n");
        ini.close();

        lb::Tdm& data = create(QStringLiteral("50138"));
        // UsePIN, UseP1 to UseP4, ValidateP1, Prompt1 to Prompt4, Units.
        data.SystemSettings->appendRecord({true, true, true, false, false, true, QStringLiteral("Job"),
                                           QStringLiteral("Rego"), QString(), QString(), QStringLiteral("L")});
        data.ReelData->appendRecord({3, 1, 3, QStringLiteral("15W-40"), 100.0, 1.0});
        data.Users->appendRecord({1234, QStringLiteral("Ann Fitter")});

        window = showMainWindow(dialogs, dir.path(), [](lb::PageKind kind) -> lb::Tf_BaseClientForm* {
            if (lb::Tf_BaseClientForm* page = lb::createAccessPage(kind))
                return page;
            return lb::createDispensingPage(kind);
        });
        window->resize(window->minimumSize());
    }

    // The page, built and laid out at the window's size: the bar is laid out again once
    // the page has settled (its captions may change when it is shown).
    template <class Page>
    Page* load(lb::PageKind kind)
    {
        window->LoadPage(kind);
        auto* page = qobject_cast<Page*>(window->CurrentPage);
        if (page)
            wait([&] {
                return page->isVisible() && page->NavigationPanel->width() == page->width() &&
                       !page->ForceResize->isActive();
            });
        return page;
    }

private:
    QLocale savedLocale_;
};

}  // namespace lbtest
