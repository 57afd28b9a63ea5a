// The connect and PIN pages with a language library: captions, the login message and the
// error flash in the operator's language. No socket is opened.
#include "client/access/getpin.h"
#include "client/access/waitserver.h"
#include "client/core/dataparts.h"
#include "client/core/texts.h"
#include "tests/access/accessfixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

using lb::PageKind;

// Each test runs with German chosen from the language library, automatic connect off and the data
// module started on port 50138.
class PageTexts : public lbtest::AccessFixture {
protected:
    lb::Tdm* data = nullptr;

    void SetUp() override
    {
        AccessFixture::SetUp();
        // The language is chosen before start builds the data module and the first page.
        lb::SelectLanguage({{"Lb_Clnt", "-L", "DEU"}, "eng", LB_ACCESS_LANG_DIR});
        ASSERT_TRUE(lb::LanguageLibraryLoaded());
        // AutoConnect=0 leaves the connect page in manual mode, so no discovery broadcast goes
        // out.
        writeSettings("[Client]\r\nAutoConnect=0\r\n");
        data = &start(QStringLiteral("50138"));
    }

    void TearDown() override
    {
        AccessFixture::TearDown();
        // Unloading after the fixture's teardown keeps the library from carrying into later tests.
        lb::UnloadLanguageForTesting();
    }
};

TEST_F(PageTexts, TheConnectPageTakesItsCaptionsFromTheLibrary)
{
    auto* p = page<lb::Tf_Wait4Server>();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->LocatingServerLabel->text(), "* Suche Server *");
    EXPECT_EQ(p->AddrLabel->text(), "Server-Adresse");
    EXPECT_EQ(p->PortLabel->text(), "Server-Port");
    EXPECT_EQ(p->sbConnect->text(), "Verbinden");
    EXPECT_EQ(p->SearchLabel->text(), "Auto");  // not a translated caption
}

TEST_F(PageTexts, ThePinPagePromptsLogsInAndFlashesInTheLibrarysWords)
{
    // A user with PIN 1234 is fed in as if from the server, so the PIN page can match it and name
    // the user.
    lb::dataModuleParts(*data).connection.feed(lbtest::usersMessage({{1234, "Ann Fitter"}}));
    window->LoadPage(PageKind::RequestPIN);
    auto* p = page<lb::Tf_RequestPIN>();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->lbRequestPIN->text(), "PIN eingeben");
    ASSERT_TRUE(wait([&] { return p->ePin->isEnabled(); }));

    QTest::keyClicks(p->ePin, "9999");
    EXPECT_EQ(p->lbRequestPIN->text(), "Falsche PIN !");
    // The second wrong PIN comes at 500, while the first flash still shows, and the label keeps
    // the single text.
    now = 500;
    QTest::keyClicks(p->ePin, "8888");
    EXPECT_EQ(p->lbRequestPIN->text(), "Falsche PIN !");  // the library's text, once
    // By 2001 the flash has ended and the prompt returns.
    now = 2001;
    ASSERT_TRUE(wait([&] { return !p->flashing(); }));
    EXPECT_EQ(p->lbRequestPIN->text(), "PIN eingeben");

    QTest::keyClicks(p->ePin, "1234");
    EXPECT_EQ(data->Messages.StatusMessages.last(), "Ann Fitter ist angemeldet.");
    ASSERT_TRUE(waitForPage(PageKind::DispenseList));
}

}  // namespace
