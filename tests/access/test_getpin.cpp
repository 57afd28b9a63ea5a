// The PIN login page in the main window: the prompt and the field, logging in by a
// remembered or a typed PIN, and the error flash of a wrong one. The user list is handed
// to the data module as the server's message. The tests of the user list requests have
// the data module connected to a peer on loopback and run inside scripts/netisolate.
#include "client/access/getpin.h"
#include "client/shell/theme.h"
#include "tests/access/accessfixture.h"
#include "tests/support/loopbackpeer.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStyle>
#include <QTest>

namespace {

using lb::PageKind;
using lb::Tf_RequestPIN;

const QList<QPair<int, QString>> Staff{
    {1234, "Ann Fitter"}, {4321, "Bob Lube"}, {42, "Chris Bay3"}, {42, "Second Forty-Two"}, {7777, "Dana Service"}};

const QString Prompt = QStringLiteral("Enter 4 digit PIN now");

class PinPage : public lbtest::AccessFixture {
protected:
    lb::Tdm* data = nullptr;

    void SetUp() override
    {
        AccessFixture::SetUp();
        // Manual mode: the connect page underneath stays quiet. A green panel font.
        writeSettings("[Client]\r\nAutoConnect=0\r\n[Theme]\r\nPanelFontColour=32768\r\n");
        data = &start(QStringLiteral("50138"));
    }

    // The PIN page as page code 2003 loads it, with the remembered PIN and, when given,
    // the user list already held.
    Tf_RequestPIN* open(const QString& operatorPin, const QList<QPair<int, QString>>& users = Staff)
    {
        data->OperatorPIN = operatorPin;
        if (!users.isEmpty())
            data->handleReceived(lbtest::usersMessage(users));
        built.clear();
        window->LoadPage(PageKind::RequestPIN);
        return page<Tf_RequestPIN>();
    }

    // The first tick of FetchUserData, which finds the user list.
    static bool waitUntilEnabled(Tf_RequestPIN* p)
    {
        return wait([&] { return p->ePin->isEnabled(); });
    }

    bool pageRequested(int code) const
    {
        return window->DelayedFormShow->isActive() && window->DelayedFormShow->Tag == code;
    }

    QColor labelColour(Tf_RequestPIN* p) const
    {
        return p->lbRequestPIN->palette().color(QPalette::WindowText);
    }

    // Once the clock has passed the flash's end: the prompt back as it was before.
    void expectFlashOver(Tf_RequestPIN* p, const QColor& before) const
    {
        ASSERT_TRUE(wait([&] { return !p->flashing(); }));
        EXPECT_EQ(p->lbRequestPIN->text(), Prompt);
        EXPECT_EQ(labelColour(p), before);
        EXPECT_FALSE(p->lbRequestPIN->autoFillBackground());
    }

    // The data module connected to the peer, which has had the system settings request.
    void connectTo(lbtest::LoopbackPeer& peer)
    {
        data->ServerPort = peer.port();
        data->Connect();
        ASSERT_TRUE(wait([&] { return data->Connected && peer.lines().size() == 1; }));
    }

    // What one FetchUserData tick left behind, seen right after the page's own handler:
    // the tick counter, the field's state and the user list requests the peer had
    // received before the tick.
    struct Tick {
        int counter;
        bool enabled;
        qsizetype requestsBefore;
    };
    static qsizetype userListRequests(const lbtest::LoopbackPeer& peer)
    {
        return peer.lines().count("7WS-7");
    }
    static void recordTicks(Tf_RequestPIN* p, const lbtest::LoopbackPeer& peer, QList<Tick>* ticks)
    {
        // Connected after the page's own handler, so it runs after it.
        QObject::connect(p->FetchUserData, &QTimer::timeout, p, [p, &peer, ticks] {
            ticks->append({p->FetchUserData->Tag, p->ePin->isEnabled(), userListRequests(peer)});
        });
    }

    // Moves the clock and gives the flash a moment to look at it.
    void advanceTo(quint32 ms)
    {
        now = ms;
        QTest::qWait(3 * Tf_RequestPIN::FlashPollMs);
    }
};

TEST_F(PinPage, ShowsThePromptAndADisabledMaskedFieldWhileWaitingForUsers)
{
    Tf_RequestPIN* p = open(QString(), {});
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->lbRequestPIN->text(), Prompt);
    EXPECT_EQ(p->lbRequestPIN->alignment(), Qt::AlignHCenter | Qt::AlignBottom);
    EXPECT_TRUE(p->lbRequestPIN->font().bold());
    EXPECT_FALSE(p->lbRequestPIN->autoFillBackground());
    EXPECT_EQ(labelColour(p), QColor(0, 128, 0));
    EXPECT_EQ(p->lbRequestPIN->parentWidget(), p->pDataEntry);
    EXPECT_EQ(p->ePin->parentWidget(), p->pDataEntry);

    EXPECT_FALSE(p->ePin->isEnabled());
    EXPECT_EQ(p->ePin->echoMode(), QLineEdit::Password);
    EXPECT_EQ(p->ePin->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, p->ePin), '*');
    EXPECT_GE(p->ePin->maxLength(), 32767);

    EXPECT_TRUE(p->FetchUserData->isActive());
    EXPECT_EQ(p->FetchUserData->interval(), 250);
    EXPECT_EQ(p->FetchUserData->Tag, 4);

    QStringList shown;
    for (lb::TGradBtn* b : p->NavButtons)
        if (!b->isHidden())
            shown << b->objectName();
    EXPECT_EQ(shown, (QStringList{"bReturn", "bHome"}));
    p->FetchUserData->stop();  // no server to ask
}

TEST_F(PinPage, ARememberedPinOfAKnownUserLogsInAtOnce)
{
    const struct {
        QString pin;
        QString name;
    } cases[] = {{"1234", "Ann Fitter"}, {"0042", "Chris Bay3"}, {"7777", "Dana Service"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pin.toStdString());
        Tf_RequestPIN* p = open(c.pin);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(pageRequested(5));
        EXPECT_EQ(data->OperatorPIN, c.pin);
        EXPECT_EQ(data->Messages.StatusMessages.last(), c.name + " is now logged in.");
        EXPECT_FALSE(p->flashing());
        ASSERT_TRUE(waitForPage(PageKind::DispenseList));
    }
    EXPECT_TRUE(dialogs.calls.isEmpty());
}

// The request written on one tick reaches the peer long before the next, 250 ms later.
TEST_F(PinPage, TheFirstUserListRequestGoesOutOnTheFirstTickAndThenOnEveryFourth)
{
    LB_REQUIRE_ISOLATION();
    lbtest::LoopbackPeer peer;
    ASSERT_NO_FATAL_FAILURE(connectTo(peer));
    Tf_RequestPIN* p = open(QString(), {});
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(userListRequests(peer), 0);  // nothing at creation
    QList<Tick> ticks;
    recordTicks(p, peer, &ticks);
    ASSERT_TRUE(wait([&] { return ticks.size() == 6; }));
    p->FetchUserData->stop();

    const int counters[] = {0, 1, 2, 3, 0, 1};
    const qsizetype requestsBefore[] = {0, 1, 1, 1, 1, 2};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(ticks[i].counter, counters[i]);
        EXPECT_EQ(ticks[i].requestsBefore, requestsBefore[i]);
        EXPECT_FALSE(ticks[i].enabled);
    }
    EXPECT_EQ(peer.lines(), (QList<QByteArray>{"6WS-7", "7WS-7", "7WS-7"}));
    EXPECT_TRUE(dialogs.calls.isEmpty()) << dialogs.texts("error").join('\n').toStdString();
}

TEST_F(PinPage, AUserListRequestThatCannotBeSentShowsOneErrorAndEndsTheAsking)
{
    // No connection: the first tick's request raises the socket layer's error.
    Tf_RequestPIN* p = open(QString(), {});
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(wait([&] { return !dialogs.texts("error").isEmpty(); }));
    EXPECT_FALSE(p->FetchUserData->isActive());
    QTest::qWait(600);  // more than two further ticks' time
    EXPECT_EQ(dialogs.texts("error").size(), 1);
    EXPECT_FALSE(p->ePin->isEnabled());
}

TEST_F(PinPage, AnEmptyUserListKeepsTheFieldDisabledAndThePageAsksAgainASecondLater)
{
    LB_REQUIRE_ISOLATION();
    lbtest::LoopbackPeer peer;
    ASSERT_NO_FATAL_FAILURE(connectTo(peer));
    Tf_RequestPIN* p = open(QString(), {});
    ASSERT_NE(p, nullptr);
    QList<Tick> ticks;
    recordTicks(p, peer, &ticks);
    ASSERT_TRUE(wait([&] { return userListRequests(peer) == 1; }));
    ASSERT_EQ(ticks.size(), 1);

    // The server answers with a user list that holds no user.
    data->handleReceived(lbtest::usersMessage({}));
    ASSERT_EQ(data->Users->recordCount(), 0);
    ASSERT_TRUE(wait([&] { return ticks.size() == 5; }));
    p->FetchUserData->stop();
    for (int i = 1; i < 5; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_FALSE(ticks[i].enabled);
        EXPECT_EQ(ticks[i].counter, i % 4);
    }
    ASSERT_TRUE(wait([&] { return userListRequests(peer) == 2; }));
    EXPECT_FALSE(p->ePin->isEnabled());
    EXPECT_FALSE(window->DelayedFormShow->isActive());
    EXPECT_TRUE(data->OperatorPIN.isEmpty());
    EXPECT_TRUE(dialogs.calls.isEmpty()) << dialogs.texts("error").join('\n').toStdString();
}

TEST_F(PinPage, TheFirstTickEnablesAndFocusesTheFieldAndTriesTheRememberedPin)
{
    const struct {
        QString pin;
        bool flashes;
    } cases[] = {{"", false}, {"12", false}, {"9999", true}, {"12345", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pin.toStdString());
        const qsizetype posted = data->Messages.StatusMessages.size();
        Tf_RequestPIN* p = open(c.pin);
        ASSERT_NE(p, nullptr);
        EXPECT_FALSE(p->flashing());  // disabled: no flash at creation
        EXPECT_EQ(p->ePin->text(), c.pin);
        ASSERT_TRUE(waitUntilEnabled(p));
        EXPECT_TRUE(p->ePin->hasFocus());
        EXPECT_FALSE(p->FetchUserData->isActive());
        EXPECT_EQ(p->flashing(), c.flashes);
        EXPECT_EQ(p->ePin->text(), c.flashes ? QString() : c.pin);
        EXPECT_FALSE(window->DelayedFormShow->isActive());
        EXPECT_EQ(data->Messages.StatusMessages.size(), posted + 1);  // "Retrieved User List" only
        EXPECT_EQ(data->OperatorPIN, c.pin);
    }
}

TEST_F(PinPage, TypingAPinLogsItsUserInOnTheFourthCharacter)
{
    const struct {
        const char* typed;
        QString name;
    } cases[] = {
        {"1234", "Ann Fitter"},
        {"4321", "Bob Lube"},
        {"0042", "Chris Bay3"},  // by value; the first of two users with PIN 42
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Tf_RequestPIN* p = open(QString());
        ASSERT_TRUE(waitUntilEnabled(p));
        const qsizetype posted = data->Messages.StatusMessages.size();
        QTest::keyClicks(p->ePin, QString::fromLatin1(c.typed).left(3));
        EXPECT_EQ(data->Messages.StatusMessages.size(), posted);
        EXPECT_FALSE(window->DelayedFormShow->isActive());

        QTest::keyClicks(p->ePin, QString::fromLatin1(c.typed).mid(3));
        EXPECT_EQ(data->OperatorPIN, c.typed);  // as typed, not as the number
        EXPECT_EQ(data->Messages.StatusMessages.last(), c.name + " is now logged in.");
        EXPECT_EQ(window->statusText(), c.name + " is now logged in.");
        EXPECT_TRUE(pageRequested(5));
        EXPECT_FALSE(p->flashing());
        ASSERT_TRUE(waitForPage(PageKind::DispenseList));
    }
    EXPECT_TRUE(dialogs.calls.isEmpty());
}

// A four-character entry that is no user's PIN, or no number at all, is a wrong PIN.
TEST_F(PinPage, AWrongPinClearsTheFieldAndFlashesThePromptRedFor1500Ms)
{
    for (const char* typed : {"9999", "0043", "12a4", "abcd"}) {
        SCOPED_TRACE(typed);
        Tf_RequestPIN* p = open(QString());
        ASSERT_TRUE(waitUntilEnabled(p));
        const QColor before = labelColour(p);
        const qsizetype posted = data->Messages.StatusMessages.size();
        now = 10000;
        QTest::keyClicks(p->ePin, typed);

        EXPECT_EQ(p->ePin->text(), "");
        EXPECT_TRUE(p->flashing());
        EXPECT_EQ(p->lbRequestPIN->text(), Prompt + " !");
        EXPECT_EQ(labelColour(p), QColor(Qt::red));
        EXPECT_TRUE(p->lbRequestPIN->autoFillBackground());  // opaque, in the panel's colour
        EXPECT_EQ(p->lbRequestPIN->palette().color(QPalette::Window),
                  p->pDataEntry->palette().color(QPalette::Window));
        EXPECT_EQ(data->Messages.StatusMessages.size(), posted);  // nothing on the status line
        EXPECT_TRUE(data->OperatorPIN.isEmpty());

        // The page goes on taking keys while the prompt flashes.
        QTest::keyClicks(p->ePin, "12");
        EXPECT_EQ(p->ePin->text(), "12");

        advanceTo(11500);
        EXPECT_TRUE(p->flashing());
        EXPECT_EQ(p->lbRequestPIN->text(), Prompt + " !");
        now = 11501;
        ASSERT_NO_FATAL_FAILURE(expectFlashOver(p, before));
        EXPECT_EQ(p->ePin->text(), "12");
        EXPECT_FALSE(window->DelayedFormShow->isActive());
    }
    EXPECT_TRUE(dialogs.calls.isEmpty()) << dialogs.texts("error").join('\n').toStdString();
}

TEST_F(PinPage, AFlashDuringAFlashBuildsOnItAndThePromptReturnsWhenTheLatestEnds)
{
    Tf_RequestPIN* p = open(QString());
    ASSERT_TRUE(waitUntilEnabled(p));
    const QColor before = labelColour(p);
    now = 1000;
    QTest::keyClicks(p->ePin, "1111");
    ASSERT_EQ(p->lbRequestPIN->text(), Prompt + " !");

    advanceTo(2000);
    QTest::keyClicks(p->ePin, "2222");
    EXPECT_EQ(p->ePin->text(), "");
    EXPECT_EQ(p->lbRequestPIN->text(), Prompt + " ! !");
    EXPECT_EQ(labelColour(p), QColor(Qt::red));

    advanceTo(2600);  // the first flash's time is over, the second's is not
    EXPECT_TRUE(p->flashing());
    EXPECT_EQ(p->lbRequestPIN->text(), Prompt + " ! !");

    now = 3501;
    ASSERT_NO_FATAL_FAILURE(expectFlashOver(p, before));
}

TEST_F(PinPage, ARightPinTypedDuringTheFlashLogsInAndThePageGoesWhileItFlashes)
{
    Tf_RequestPIN* p = open(QString());
    ASSERT_TRUE(waitUntilEnabled(p));
    const QPointer<Tf_RequestPIN> watched = p;
    QTest::keyClicks(p->ePin, "9999");
    ASSERT_TRUE(p->flashing());
    QTest::keyClicks(p->ePin, "4321");
    EXPECT_EQ(data->OperatorPIN, "4321");
    EXPECT_EQ(data->Messages.StatusMessages.last(), "Bob Lube is now logged in.");
    ASSERT_TRUE(waitForPage(PageKind::DispenseList));
    EXPECT_TRUE(watched.isNull());  // replaced before its flash was over
    now = 5000;
    QTest::qWait(3 * Tf_RequestPIN::FlashPollMs);
    EXPECT_TRUE(dialogs.calls.isEmpty());
}

TEST_F(PinPage, AFlashEndsEvenWhenTheClockWrapsAround)
{
    Tf_RequestPIN* p = open(QString());
    ASSERT_TRUE(waitUntilEnabled(p));
    now = 0xFFFFFF00u;
    QTest::keyClicks(p->ePin, "9999");
    advanceTo(0xFFFFFF00u + 1500u);  // past zero
    EXPECT_TRUE(p->flashing());
    now = 0xFFFFFF00u + 1501u;
    ASSERT_TRUE(wait([&] { return !p->flashing(); }));
    EXPECT_EQ(p->lbRequestPIN->text(), Prompt);
}

TEST_F(PinPage, EntriesOfOtherLengthsAreIgnored)
{
    Tf_RequestPIN* p = open(QString());
    ASSERT_TRUE(waitUntilEnabled(p));
    const qsizetype posted = data->Messages.StatusMessages.size();
    for (const char* text : {"1", "123", "12345", "00042", "123456789"}) {
        SCOPED_TRACE(text);
        p->ePin->clear();
        p->ePin->insert(QString::fromLatin1(text));  // pasted as a whole
        EXPECT_EQ(p->ePin->text(), text);
        EXPECT_FALSE(p->flashing());
    }
    // Deleting back to four characters of a user's PIN logs in.
    p->ePin->setText("12345");
    QTest::keyClick(p->ePin, Qt::Key_End);
    QTest::keyClick(p->ePin, Qt::Key_Backspace);
    EXPECT_EQ(data->OperatorPIN, "1234");
    EXPECT_EQ(data->Messages.StatusMessages.size(), posted + 1);
    EXPECT_TRUE(pageRequested(5));
}

}  // namespace
