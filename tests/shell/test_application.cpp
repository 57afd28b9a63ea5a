// The program's application object: an error that escapes an event handler without a
// guard of its own is caught where the application delivers the event, shown in the
// error box, and the message loop goes on with the next event. The tests run under
// lb::Application itself, so this program brings its own main().
#include "client/core/error.h"
#include "client/shell/application.h"
#include "client/shell/guard.h"
#include "tests/shell/programdialogsfixture.h"
#include "tests/support/testenvironment.h"
#include "tests/support/deadline.h"

#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QObject>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class ReelError : public lb::Error {
public:
    using lb::Error::Error;
};

// Takes the events posted to it in order; handling the first one fails.
class FailingReceiver : public QObject {
public:
    static constexpr QEvent::Type Job = QEvent::Type(QEvent::User + 7);
    struct JobEvent : QEvent {
        explicit JobEvent(int n) : QEvent(Job), number(n) {}
        int number;
    };
    QList<int> handled;  // the numbers of the jobs handled, the failed one too

    bool event(QEvent* e) override
    {
        if (e->type() != Job)
            return QObject::event(e);
        handled << static_cast<const JobEvent*>(e)->number;
        if (handled.size() == 1)
            throw ReelError(QStringLiteral("Reel 3 is not in the outlet map"));
        return true;
    }
};

using ApplicationObject = lbtest::ProgramDialogsFixture;

TEST_F(ApplicationObject, AnErrorEscapingAnEventHandlerIsShownAndTheNextEventIsStillHandled)
{
    ASSERT_NE(qobject_cast<lb::Application*>(QCoreApplication::instance()), nullptr);
    FailingReceiver receiver;
    for (int n = 1; n <= 3; ++n)
        QCoreApplication::postEvent(&receiver, new FailingReceiver::JobEvent(n));
    ASSERT_TRUE(QTest::qWaitFor([&] { return receiver.handled.size() == 3; }, lbtest::ConditionDeadlineMs));
    EXPECT_EQ(receiver.handled, (QList<int>{1, 2, 3}));
    EXPECT_EQ(dialogs.texts(QStringLiteral("error")), QStringList{QStringLiteral("Reel 3 is not in the outlet map")});
}

}  // namespace

int main(int argc, char** argv)
{
    lbtest::prepareTestEnvironment();
    lb::Application app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
