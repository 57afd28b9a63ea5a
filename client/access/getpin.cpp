#include "client/access/getpin.h"

#include "client/core/clock.h"
#include "client/core/data.h"
#include "client/core/datasets/users.h"
#include "client/core/texts.h"
#include "client/shell/guard.h"
#include "client/shell/pagecodes.h"
#include "client/shell/remotemain.h"
#include "client/shell/theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>

namespace lb {

namespace {

// Masks the PIN with "*" whatever the desktop style's own mask character is.
class StarPasswordStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QColor textColour(const QWidget* widget)
{
    return widget->palette().color(QPalette::WindowText);
}

void setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette p = widget->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(group, QPalette::WindowText, colour);
    widget->setPalette(p);
}

}  // namespace

Tf_RequestPIN::Tf_RequestPIN(QWidget* parent) : Tf_BaseClientForm(parent)
{
    setObjectName(QStringLiteral("Tf_RequestPIN"));

    // --- The page's components with their design settings, on pDataEntry (289 x 161) -----
    lbRequestPIN = new QLabel(QStringLiteral("Enter 4 digit PIN now"), pDataEntry);
    lbRequestPIN->setObjectName(QStringLiteral("lbRequestPIN"));
    lbRequestPIN->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    QFont bold = lbRequestPIN->font();
    bold.setBold(true);
    lbRequestPIN->setFont(bold);
    lbRequestPIN->setGeometry(8, 34, 273, 40);

    ePin = new QLineEdit(pDataEntry);
    ePin->setObjectName(QStringLiteral("ePin"));
    auto* starStyle = new StarPasswordStyle;
    starStyle->setParent(this);  // outlives ePin, which goes with pDataEntry
    ePin->setStyle(starStyle);
    ePin->setEchoMode(QLineEdit::Password);
    ePin->setAlignment(Qt::AlignCenter);
    ePin->setGeometry(94, 86, 101, 26);

    FetchUserData = ownedTimer(this, QStringLiteral("FetchUserData"), FetchUserDataMs, [this] { FetchUserDataTimer(); });
    FetchUserData->Tag = 4;
    ErrorFlash = ownedTimer(this, QStringLiteral("ErrorFlash"), FlashPollMs, [this] { ErrorFlashTimer(); });
    PinWait = ownedTimer(this, QStringLiteral("PinWait"), WaitPollMs, [this] { PinWaitTimer(); });

    connect(ePin, &QLineEdit::textChanged, this, guarded([this] { ePinChange(); }));

    // --- The page's own set-up ----------------------------------------------------------
    ePin->setEnabled(false);
    // A remembered PIN of a known user logs in at once (the field is disabled: no flash).
    runGuarded([this] { ePin->setText(dm->OperatorPIN); });
    FetchUserData->start();
    lbRequestPIN->setText(LookupCaption(TextId::EnterPin, lbRequestPIN->text()));
    setTextColour(lbRequestPIN, colourFromValue(PageTheme.PanelFontColour));
    // A wait that an earlier page, or an earlier run, began goes on.
    holdWhileWaiting();
}

bool Tf_RequestPIN::waiting() const
{
    return PinWait->isActive();
}

bool Tf_RequestPIN::holdWhileWaiting()
{
    const qint64 left = dm->Pins.waitLeftMs(wallClockMs());
    if (left <= 0)
        return false;
    ePin->setEnabled(false);
    ErrorFlash->stop();
    if (!beforeFlash_)
        beforeFlash_ = Prompt{lbRequestPIN->text(), textColour(lbRequestPIN)};
    showAlert(fillText(LookupText(TextId::WrongPinWait), {QString::number((left + 999) / 1000)}));
    PinWait->start();
    return true;
}

void Tf_RequestPIN::PinWaitTimer()
{
    if (holdWhileWaiting())
        return;
    PinWait->stop();
    restorePrompt();
    // Until the user list is there, FetchUserData enables the field itself.
    if (FetchUserData->isActive() || dm->Users->recordCount() < 1)
        return;
    ePin->setEnabled(true);
    ePin->setFocus();
    ePinChange();  // a remembered PIN that waited is tried now
}

void Tf_RequestPIN::FetchUserDataTimer()
{
    FetchUserData->stop();
    Tdm& data = *dm;
    if (data.Users->recordCount() >= 1) {
        if (holdWhileWaiting())
            return;  // PinWait enables the field when the wait is over
        ePin->setEnabled(true);
        ePin->setFocus();
        ePinChange();
        return;  // from now on the page waits for typing
    }
    FetchUserData->Tag += 1;
    if (FetchUserData->Tag >= 4) {
        FetchUserData->Tag = 0;
        // A request that cannot be sent ends the asking with its one error box: the
        // closed connection brings a new connect page anyway, and a box a second would
        // pile up.
        data.RequestUserList();
    }
    FetchUserData->start();
}

void Tf_RequestPIN::ePinChange()
{
    const QString entry = ePin->text();
    if (entry.size() != 4)
        return;
    Tdm& data = *dm;
    const qint64 now = wallClockMs();
    if (data.Pins.waitLeftMs(now) > 0)
        return;  // no PIN is looked at while the page waits, whether typed or remembered
    // An entry that is not a number can be no user's PIN: it counts as a wrong PIN.
    if (const std::optional<QString> user = userOfPin(*data.Users, entry)) {
        data.OperatorPIN = entry;
        data.Pins.rightPin(now);
        data.postStatus(*user + LookupText(TextId::LoggedIn));
        ShowPage(PageCode::DispenseList);
        return;
    }
    if (!ePin->isEnabled())
        return;
    ePin->setText(QString());
    data.Pins.wrongPin(now);
    if (!holdWhileWaiting())
        startErrorFlash();
}

void Tf_RequestPIN::startErrorFlash()
{
    // A flash that starts while one is showing builds on the caption it shows; the
    // prompt from before both comes back 1.5 s after the latest one began.
    if (!beforeFlash_)
        beforeFlash_ = Prompt{lbRequestPIN->text(), textColour(lbRequestPIN)};
    showAlert(LookupCaption(TextId::Error, lbRequestPIN->text()) + QStringLiteral(" !"));
    flashStart_ = msSinceStart();
    ErrorFlash->start();
}

void Tf_RequestPIN::showAlert(const QString& text)
{
    lbRequestPIN->setText(text);
    setTextColour(lbRequestPIN, Qt::red);
    // Opaque: the panel's colour behind the text, over the panel's picture.
    QPalette p = lbRequestPIN->palette();
    p.setColor(QPalette::Window, pDataEntry->palette().color(QPalette::Window));
    lbRequestPIN->setPalette(p);
    lbRequestPIN->setAutoFillBackground(true);
}

void Tf_RequestPIN::restorePrompt()
{
    if (!beforeFlash_)
        return;
    lbRequestPIN->setText(beforeFlash_->caption);
    setTextColour(lbRequestPIN, beforeFlash_->colour);
    lbRequestPIN->setAutoFillBackground(false);
    beforeFlash_.reset();
}

void Tf_RequestPIN::ErrorFlashTimer()
{
    if (!beforeFlash_ || quint32(msSinceStart() - flashStart_) <= FlashMs)
        return;
    ErrorFlash->stop();
    restorePrompt();
}

}  // namespace lb
