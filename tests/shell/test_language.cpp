// The shell's captions and texts with a language library chosen: the library's texts
// replace Help, Exit, the help dialog's title, the countdown and the delay dialog; the
// design captions stay without one. (A program of its own: the language is process-wide.)
#include "client/core/texts.h"
#include "client/shell/baseform.h"
#include "client/shell/pagecodes.h"
#include "tests/shell/shellfixture.h"

namespace {

using lbtest::ShellFixture;

class Language : public ShellFixture {
protected:
    void TearDown() override
    {
        ShellFixture::TearDown();
        lb::UnloadLanguageForTesting();
    }

    void choose(const QString& code)
    {
        lb::LanguageEnvironment env;
        env.arguments = {QStringLiteral("Lb_Clnt")};
        env.localeCode = code;
        env.programFolder = QStringLiteral(LB_SHELL_LANG_DIR);
        lb::SelectLanguage(env);
    }
};

TEST_F(Language, ALibraryReplacesTheShellsCaptionsAndTexts)
{
    choose(QStringLiteral("NOR"));
    ASSERT_TRUE(lb::LanguageLibraryLoaded());
    writeSettings("AutoLogoutDelay=15\r\n");
    create();
    auto* page = window->CurrentPage;
    EXPECT_EQ(page->bHome->Caption(), QStringLiteral("Avslutt"));
    EXPECT_EQ(page->bReturn->Caption(), QString::fromUtf8("Hj\xC3\xA6lp"));
    EXPECT_EQ(window->HelpDialog.title, QString::fromUtf8("Hj\xC3\xA6lp"));

    switchTo(lb::PageCode::DispenseList);
    window->AutoLogout->stop();
    window->AutoLogout->Tag = 10;
    window->AutoLogoutTimer();
    EXPECT_EQ(window->statusText(), QStringLiteral("Logger ut om 4 sekunder (%s)"));

    dialogs.inputAnswers << std::nullopt;
    window->EditAutoLogoutDelay();
    ASSERT_EQ(dialogs.calls.size(), 1);
    EXPECT_EQ(dialogs.calls[0].caption, QStringLiteral("Automatisk utlogging"));
    EXPECT_EQ(dialogs.calls[0].prompt, QStringLiteral("Sekunder til utlogging"));
}

TEST_F(Language, WithoutALibraryTheDesignCaptionsStay)
{
    choose(QStringLiteral("ENG"));
    ASSERT_FALSE(lb::LanguageLibraryLoaded());
    create();
    EXPECT_EQ(window->CurrentPage->bHome->Caption(), QStringLiteral("Exit"));
    EXPECT_EQ(window->CurrentPage->bReturn->Caption(), QStringLiteral("Help"));
    EXPECT_EQ(window->HelpDialog.title, QStringLiteral("Locate help files"));
}

}  // namespace
