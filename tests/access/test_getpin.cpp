// The PIN login page in the main window: the prompt and the field, logging in by a
// remembered or a typed PIN, and the error flash of a wrong one. The user list is handed
// to the data module as the server's message. The tests of the user list requests have
// the data module connected to a peer on loopback and run inside scripts/netisolate.
#include "client/access/getpin.h"
#include "client/core/dataparts.h"
#include "client/shell/theme.h"
#include "tests/access/accessfixture.h"
#include "tests/support/loopbackpeer.h"
#include "tests/support/deadline.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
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
    // The flash tests type more wrong PINs than the gate lets pass without a wait; the
    // gate's own tests take its defaults.
    QByteArray gateSettings = "PinAttemptsBeforeWait=10\r\n";

    void SetUp() override
    {
        AccessFixture::SetUp();
        // Manual mode: the connect page underneath stays quiet. A green panel font.
        writeSettings("[Client]\r\nAutoConnect=0\r\n" + gateSettings + "[Theme]\r\nPanelFontColour=32768\r\n");
        data = &start(QStringLiteral("50138"));
    }

    // The status log's entry for a wrong PIN at a reading of the test's clock.
    static QString wrongPinEntry(quint32 at, int inRow)
    {
        return QStringLiteral("Wrong PIN entered at %1 (%2 in a row)").arg(lb::logTime(WallClockAtZero + at)).arg(inRow);
    }

    // The PIN page as page code 2003 loads it, with the remembered PIN and, when given,
    // the user list already held.
    Tf_RequestPIN* open(const QString& operatorPin, const QList<QPair<int, QString>>& users = Staff)
    {
        data->OperatorPIN = operatorPin;
        if (!users.isEmpty())
            lb::dataModuleParts(*data).connection.feed(lbtest::usersMessage(users));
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

    // Moves the clock and lets the flash's timer look at it twice (or end the flash).
    void advanceTo(Tf_RequestPIN* p, quint32 ms)
    {
        now = ms;
        lbtest::waitForTicks(p->ErrorFlash, 2);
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
    EXPECT_FALSE(p->FetchUserData->isActive());  // no further tick to ask again
    lbtest::runQueuedEvents();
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
    lb::dataModuleParts(*data).connection.feed(lbtest::usersMessage({}));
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
        // "Retrieved User List", and a wrong PIN's entry in the status log
        EXPECT_EQ(data->Messages.StatusMessages.size(), posted + (c.flashes ? 2 : 1));
        if (c.flashes) {
            EXPECT_EQ(data->Messages.StatusMessages.last(), wrongPinEntry(now, 1));
        }
        EXPECT_EQ(window->statusText(), "Retrieved User List");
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
    int inRow = 0;
    for (const char* typed : {"9999", "0043", "12a4", "abcd"}) {
        SCOPED_TRACE(typed);
        ++inRow;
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
        // Nothing on the status line; the status log has the time and the count, not the PIN.
        EXPECT_EQ(window->statusText(), "Retrieved User List");
        EXPECT_EQ(data->Messages.StatusMessages.mid(posted), QStringList{wrongPinEntry(10000, inRow)});
        EXPECT_TRUE(data->OperatorPIN.isEmpty());

        // The page goes on taking keys while the prompt flashes.
        QTest::keyClicks(p->ePin, "12");
        EXPECT_EQ(p->ePin->text(), "12");

        advanceTo(p, 11500);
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

    advanceTo(p, 2000);
    QTest::keyClicks(p->ePin, "2222");
    EXPECT_EQ(p->ePin->text(), "");
    EXPECT_EQ(p->lbRequestPIN->text(), Prompt + " ! !");
    EXPECT_EQ(labelColour(p), QColor(Qt::red));

    advanceTo(p, 2600);  // the first flash's time is over, the second's is not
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
    lbtest::runQueuedEvents();
    EXPECT_TRUE(dialogs.calls.isEmpty());
}

TEST_F(PinPage, AFlashEndsEvenWhenTheClockWrapsAround)
{
    Tf_RequestPIN* p = open(QString());
    ASSERT_TRUE(waitUntilEnabled(p));
    now = 0xFFFFFF00u;
    QTest::keyClicks(p->ePin, "9999");
    advanceTo(p, 0xFFFFFF00u + 1500u);  // past zero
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

// --- The gate: wrong PINs in a row make the page wait -------------------------------------

class PinGatePage : public PinPage {
protected:
    PinGatePage() { gateSettings.clear(); }  // the defaults: 3 attempts, 300 s at most

    // Types a PIN into the field as the operator would.
    static void type(Tf_RequestPIN* p, const QString& pin) { QTest::keyClicks(p->ePin, pin); }

    // The page after a restart of the client: a new data module over the same folder and a
    // new main window, with the user list as the server sends it.
    Tf_RequestPIN* restart(const QString& operatorPin = QString())
    {
        data = &start(QStringLiteral("50138"));
        return open(operatorPin.isEmpty() ? data->OperatorPIN : operatorPin);
    }

    // The page refuses PINs: field disabled, the prompt red with the seconds left.
    static void expectWaiting(Tf_RequestPIN* p, int seconds)
    {
        EXPECT_TRUE(p->waiting());
        EXPECT_FALSE(p->flashing());
        EXPECT_FALSE(p->ePin->isEnabled());
        EXPECT_EQ(p->lbRequestPIN->text(), QStringLiteral("Wrong PIN: wait %1 s").arg(seconds));
        EXPECT_EQ(p->lbRequestPIN->palette().color(QPalette::WindowText), QColor(Qt::red));
        EXPECT_TRUE(p->lbRequestPIN->autoFillBackground());
    }

    // Moves both clocks and lets the wait's timer look at them twice (or end the wait).
    void advanceWaitTo(Tf_RequestPIN* p, quint32 ms)
    {
        now = ms;
        lbtest::waitForTicks(p->PinWait, 2);
    }

    // Once the wait is over: the prompt as it was and the field taking keys again.
    void expectTakingPins(Tf_RequestPIN* p, const QColor& before)
    {
        ASSERT_TRUE(wait([&] { return !p->waiting() && p->ePin->isEnabled(); }));
        EXPECT_EQ(p->lbRequestPIN->text(), Prompt);
        EXPECT_EQ(labelColour(p), before);
        EXPECT_FALSE(p->lbRequestPIN->autoFillBackground());
        EXPECT_TRUE(p->ePin->hasFocus());
    }
};

TEST_F(PinGatePage, TwoWrongPinsThenTheRightOneLogInAtOnceAndTheLogSaysSo)
{
    Tf_RequestPIN* p = open(QString());
    ASSERT_TRUE(waitUntilEnabled(p));
    const qsizetype posted = data->Messages.StatusMessages.size();
    now = 1000;
    type(p, "9999");
    EXPECT_TRUE(p->flashing());
    now = 1500;
    type(p, "1235");
    EXPECT_TRUE(p->flashing());
    EXPECT_TRUE(p->ePin->isEnabled());
    now = 2000;
    type(p, "1234");
    EXPECT_EQ(data->OperatorPIN, "1234");
    EXPECT_TRUE(pageRequested(5));
    EXPECT_EQ(window->statusText(), "Ann Fitter is now logged in.");
    EXPECT_EQ(data->Messages.StatusMessages.mid(posted),
              (QStringList{wrongPinEntry(1000, 1), wrongPinEntry(1500, 2),
                           "2 wrong PINs since the last login, the first at " + lb::logTime(WallClockAtZero + 1000),
                           "Ann Fitter is now logged in."}));
    EXPECT_EQ(data->Pins.gate().state().inRow, 0);
    ASSERT_TRUE(waitForPage(PageKind::DispenseList));
}

TEST_F(PinGatePage, ThreeWrongPinsMakeTheNextWaitFiveSecondsThenTenAndTheRightPinWaitsToo)
{
    Tf_RequestPIN* p = open(QString());
    ASSERT_TRUE(waitUntilEnabled(p));
    const QColor before = labelColour(p);
    const qsizetype posted = data->Messages.StatusMessages.size();
    now = 1000;
    for (const char* wrong : {"1111", "2222", "3333"})
        type(p, wrong);
    EXPECT_EQ(p->ePin->text(), "");
    ASSERT_NO_FATAL_FAILURE(expectWaiting(p, 5));
    EXPECT_EQ(data->Messages.StatusMessages.mid(posted),
              (QStringList{wrongPinEntry(1000, 1), wrongPinEntry(1000, 2), wrongPinEntry(1000, 3),
                           "PIN entry refused for 5 s"}));
    EXPECT_EQ(window->statusText(), "Retrieved User List");

    // The right PIN typed during the wait is not taken.
    type(p, "1234");
    EXPECT_EQ(p->ePin->text(), "");
    EXPECT_TRUE(data->OperatorPIN.isEmpty());
    EXPECT_FALSE(window->DelayedFormShow->isActive());

    advanceWaitTo(p, 3100);  // 2.9 s left: shown as whole seconds, rounded up
    ASSERT_NO_FATAL_FAILURE(expectWaiting(p, 3));
    advanceWaitTo(p, 5999);
    ASSERT_NO_FATAL_FAILURE(expectWaiting(p, 1));
    now = 6000;
    ASSERT_NO_FATAL_FAILURE(expectTakingPins(p, before));

    // The fourth wrong PIN in a row waits twice as long.
    type(p, "4444");
    ASSERT_NO_FATAL_FAILURE(expectWaiting(p, 10));
    EXPECT_EQ(data->Messages.StatusMessages.last(), "PIN entry refused for 10 s");
    advanceWaitTo(p, 15999);
    ASSERT_NO_FATAL_FAILURE(expectWaiting(p, 1));
    now = 16000;
    ASSERT_NO_FATAL_FAILURE(expectTakingPins(p, before));

    type(p, "1234");
    EXPECT_EQ(data->OperatorPIN, "1234");
    EXPECT_TRUE(pageRequested(5));
    EXPECT_EQ(data->Messages.StatusMessages.mid(data->Messages.StatusMessages.size() - 2),
              (QStringList{"4 wrong PINs since the last login, the first at " + lb::logTime(WallClockAtZero + 1000),
                           "Ann Fitter is now logged in."}));
    ASSERT_TRUE(waitForPage(PageKind::DispenseList));
}

TEST_F(PinGatePage, ARestartKeepsTheWaitAndADamagedStateFileIsIgnored)
{
    Tf_RequestPIN* p = open(QString());
    ASSERT_TRUE(waitUntilEnabled(p));
    now = 1000;
    for (const char* wrong : {"1111", "2222", "3333"})
        type(p, wrong);
    ASSERT_NO_FATAL_FAILURE(expectWaiting(p, 5));

    now = 2000;
    p = restart();
    ASSERT_NE(p, nullptr);
    ASSERT_NO_FATAL_FAILURE(expectWaiting(p, 4));
    // The user list is there: its first tick holds, and nothing starts it again.
    ASSERT_TRUE(wait([&] { return !p->FetchUserData->isActive(); }));
    lbtest::runQueuedEvents();
    EXPECT_FALSE(p->FetchUserData->isActive());
    ASSERT_NO_FATAL_FAILURE(expectWaiting(p, 4));
    type(p, "1234");
    EXPECT_TRUE(data->OperatorPIN.isEmpty());
    now = 6000;
    ASSERT_TRUE(wait([&] { return p->ePin->isEnabled(); }));
    EXPECT_EQ(p->lbRequestPIN->text(), Prompt);

    // The fourth wrong PIN after the restart goes on with the same row.
    type(p, "4444");
    ASSERT_NO_FATAL_FAILURE(expectWaiting(p, 10));

    // A damaged file: no failures, the client starts and takes PINs at once.
    window.reset();
    tdm.reset();
    QFile state(QDir(dir.path()).filePath(lb::PinGuard::fileName()));
    ASSERT_TRUE(state.open(QIODevice::WriteOnly | QIODevice::Truncate));
    state.write("Lubeline PIN gate 1\nInRow=4\nFirstIn");
    state.close();
    p = restart();
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->waiting());
    ASSERT_TRUE(waitUntilEnabled(p));
    type(p, "9999");
    EXPECT_TRUE(p->flashing());  // the first wrong PIN of a new row
    EXPECT_EQ(data->Pins.gate().state().inRow, 1);
    type(p, "1234");
    EXPECT_EQ(data->OperatorPIN, "1234");
    EXPECT_TRUE(dialogs.calls.isEmpty()) << dialogs.texts("error").join('\n').toStdString();
}

// A PIN on the command line is tried on every showing of the page, and counts as typed.
TEST_F(PinGatePage, APinGivenOnTheCommandLineCountsLikeATypedOneAndWaitsLikeOne)
{
    arguments = {"Lb_Clnt", "-p", "9999"};
    data = &start(QStringLiteral("50138"));
    ASSERT_EQ(data->OperatorPIN, "9999");
    now = 1000;
    for (int showing = 1; showing <= 3; ++showing) {
        SCOPED_TRACE(showing);
        Tf_RequestPIN* p = open(data->OperatorPIN);
        ASSERT_TRUE(wait([&] { return data->Pins.gate().state().inRow == showing; }));
        EXPECT_EQ(data->Messages.StatusMessages.filter("Wrong PIN entered").last(), wrongPinEntry(1000, showing));
        EXPECT_EQ(p->waiting(), showing == 3);
    }
    // Shown again during the wait, the page does not try the PIN.
    Tf_RequestPIN* p = open(data->OperatorPIN);
    ASSERT_NO_FATAL_FAILURE(expectWaiting(p, 5));
    // The user list's tick has looked (and held), and the wait's timer has ticked since.
    ASSERT_TRUE(wait([&] { return !p->FetchUserData->isActive(); }));
    ASSERT_TRUE(lbtest::waitForTicks(p->PinWait, 2));
    EXPECT_EQ(data->Pins.gate().state().inRow, 3);

    // The right PIN on the command line of a restart waits as well, then logs in by itself.
    window.reset();
    tdm.reset();
    arguments = {"Lb_Clnt", "-p", "4321"};
    p = restart();
    ASSERT_EQ(data->OperatorPIN, "4321");
    ASSERT_NO_FATAL_FAILURE(expectWaiting(p, 5));
    EXPECT_FALSE(window->DelayedFormShow->isActive());
    now = 6000;
    ASSERT_TRUE(wait([&] { return pageRequested(5); }));
    EXPECT_EQ(data->Messages.StatusMessages.last(), "Bob Lube is now logged in.");
    EXPECT_EQ(data->Pins.gate().state().inRow, 0);
}

// Every file the client writes, after PINs were typed, given on the command line and sent
// back by the server in dispense records.
TEST_F(PinGatePage, NoPinReachesAnyFileTheClientWrites)
{
    const QStringList pins{"4321", "9876", "5555", "8642", "2468", "1357"};
    window.reset();
    tdm.reset();
    arguments = {"Lb_Clnt", "-p", "9876"};
    data = &start(QStringLiteral("50138"));
    now = 1000;
    Tf_RequestPIN* p = open(data->OperatorPIN);  // a wrong PIN on the command line
    ASSERT_TRUE(waitUntilEnabled(p));
    type(p, "5555");
    type(p, "4321");  // Bob logs in
    ASSERT_EQ(data->OperatorPIN, "4321");
    ASSERT_TRUE(waitForPage(PageKind::DispenseList));
    // A fill request with a PIN the PIN field cannot take fails in words without it.
    EXPECT_FALSE(data->SendFillRequest("86a2", "15W-40", "3", "", "", "", "", 5.0, false));
    EXPECT_EQ(data->Messages.StatusMessages.last(), "Bad PIN");
    // Dispense records as the server sends them, one of them unreadable.
    lb::dataModuleParts(*data).connection.feed("92REEL=3,QTY=1.5,PIN=8642\r\n");
    lb::dataModuleParts(*data).connection.feed("92REEL=x3,PIN=2468,QTY=2.0\r\n");
    lb::dataModuleParts(*data).connection.feed("92\"PIN=1357\",REEL=?,QTY=1\r\n");
    const QString journal = lb::dataModuleParts(*data).recorder.path();
    ASSERT_FALSE(journal.isEmpty());
    tdm->shutDown();  // Tcp.log.txt and LbRemote.ini

    QStringList written;
    QDirIterator files(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext())
        written << files.next();
    for (const QString& name : {journal, data->files().logFile(), data->Pins.path(), data->settingsPath()})
        EXPECT_TRUE(written.contains(name)) << name.toStdString();
    for (const QString& path : written) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        // A journal line's chain is a hash, which may hold any four digits by chance.
        const QString text = QString::fromUtf8(file.readAll()).remove(QRegularExpression(QStringLiteral("\\b[0-9a-f]{64}\\b")));
        for (const QString& pin : pins)
            EXPECT_FALSE(text.contains(pin)) << path.toStdString() << " holds " << pin.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("86a2"))) << path.toStdString();
    }
    // The unreadable records are kept without their PIN item, the rest as received.
    QFile file(journal);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray lines = file.readAll();
    EXPECT_TRUE(lines.contains(",unreadable,\"REEL=x3,QTY=2.0\",")) << lines.toStdString();
    EXPECT_TRUE(lines.contains(",unreadable,\"REEL=?,QTY=1\",")) << lines.toStdString();
}

}  // namespace
