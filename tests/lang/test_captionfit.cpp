// Every caption of every page fits its control in every language the build makes, with
// the window at its smallest: measured in the control's own font, as the control draws it.
#include "client/access/getpin.h"
#include "client/access/waitserver.h"
#include "client/core/clock.h"
#include "client/core/texts.h"
#include "client/dispensing/fillcontrol.h"
#include "client/dispensing/filledit.h"
#include "client/dispensing/statuslog.h"
#include "client/dispensing/translog.h"
#include "client/widgets/gradbtn.h"
#include "tests/lang/languages.h"
#include "tests/lang/pagesfixture.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include <vector>

namespace {

using lb::PageKind;

// The captions of the page that do not fit, one line each: control, caption, the width
// it needs and the width it has.
QStringList overflowingCaptions(const QWidget& page)
{
    QStringList faults;
    const auto fault = [&faults](const QWidget* w, const QString& caption, int needed) {
        if (needed > w->width())
            faults << QStringLiteral("%1 \"%2\": needs %3 px, has %4")
                          .arg(w->objectName(), caption)
                          .arg(needed)
                          .arg(w->width());
    };
    // A gradient button draws its caption inside its frame, in its own font.
    for (const lb::TGradBtn* button : page.findChildren<lb::TGradBtn*>())
        if (button->isVisibleTo(&page)) {
            const QString caption = lb::TGradBtn::strippedCaption(button->Caption());
            fault(button, caption,
                  QFontMetrics(button->font()).horizontalAdvance(caption) + 2 * button->BtnFrameSize());
        }
    // A push button needs its style's room for the picture, the caption and the margins.
    for (const QPushButton* button : page.findChildren<QPushButton*>())
        if (button->isVisibleTo(&page))
            fault(button, button->text(), button->sizeHint().width());
    // A one-line label, shown now or later (the connect page shows its search label only
    // while it searches).
    for (const QLabel* label : page.findChildren<QLabel*>())
        if (!label->text().isEmpty() && !label->wordWrap())
            fault(label, label->text(),
                  label->fontMetrics().horizontalAdvance(label->text()) + label->contentsMargins().left() +
                      label->contentsMargins().right());
    return faults;
}

class CaptionFit : public lbtest::PagesInALanguage {
protected:
    template <class Page>
    void expectFits(PageKind kind, const QString& language)
    {
        Page* page = load<Page>(kind);
        ASSERT_NE(page, nullptr) << lb::pageKindName(kind).toStdString();
        const QStringList faults = overflowingCaptions(*page);
        EXPECT_TRUE(faults.isEmpty()) << language.toStdString() << ", " << lb::pageKindName(kind).toStdString()
                                      << ":\n"
                                      << faults.join('\n').toStdString();
    }

    void expectEveryPageFits(const QString& language)
    {
        expectFits<lb::Tf_Wait4Server>(PageKind::Wait4Server, language);
        expectFits<lb::Tf_RequestPIN>(PageKind::RequestPIN, language);
        expectFits<lb::Tf_DispenseList>(PageKind::DispenseList, language);
        expectFits<lb::Tf_DispenseEdit>(PageKind::DispenseEdit, language);
        expectFits<lb::Tf_StatusLog>(PageKind::StatusLog, language);
        expectFits<lb::Tf_TransactionLog>(PageKind::TransactionLog, language);
    }
};

TEST_F(CaptionFit, EveryLanguagesCaptionsFitTheirControls)
{
    for (const lbtest::Language& language : lbtest::builtLanguages()) {
        start({{"Lb_Clnt", "-L", language.code}, "eng", lbtest::languageFolder()});
        ASSERT_TRUE(lb::LanguageLibraryLoaded()) << language.code.toStdString();
        expectEveryPageFits(language.code);
    }
}

TEST_F(CaptionFit, TheDesignCaptionsFitTheirControls)
{
    start({{"Lb_Clnt"}, "eng", lbtest::languageFolder()});
    ASSERT_FALSE(lb::LanguageLibraryLoaded());
    expectEveryPageFits(QStringLiteral("ENG"));
}

// The PIN page's prompt while it waits for the next PIN, at the longest wait there is.
TEST_F(CaptionFit, TheLongestWaitForTheNextPinFitsThePromptInEveryLanguage)
{
    qint64 wallClock = 1'760'000'000'000;
    lb::setWallClockForTesting([&] { return wallClock; });
    struct Restore {
        ~Restore() { lb::setWallClockForTesting({}); }
    } restore;
    QStringList languages{QStringLiteral("ENG")};
    for (const lbtest::Language& language : lbtest::builtLanguages())
        languages << language.code;
    for (const QString& code : languages) {
        start({{"Lb_Clnt", "-L", code}, "eng", lbtest::languageFolder()});
        tdm->Pins.open(lb::PinGateSettings::within(1, 3600), dir.path(), nullptr);
        for (int wrong = 0; wrong < 20; ++wrong) {
            wallClock += tdm->Pins.waitLeftMs(wallClock);
            ASSERT_TRUE(tdm->Pins.wrongPin(wallClock).has_value());
        }
        auto* page = load<lb::Tf_RequestPIN>(PageKind::RequestPIN);
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(page->waiting()) << code.toStdString();
        EXPECT_EQ(page->lbRequestPIN->text(), lb::fillText(lb::LookupText(102), {"3600"}));
        const QStringList faults = overflowingCaptions(*page);
        EXPECT_TRUE(faults.isEmpty()) << code.toStdString() << ":\n" << faults.join('\n').toStdString();
        wallClock += tdm->Pins.waitLeftMs(wallClock);  // the next language starts without a wait
    }
}

// The measure itself: a caption one letter too wide for its button is found.
TEST_F(CaptionFit, ACaptionWiderThanItsButtonIsFound)
{
    start({{"Lb_Clnt"}, "eng", lbtest::languageFolder()});
    auto* page = load<lb::Tf_DispenseEdit>(PageKind::DispenseEdit);
    ASSERT_NE(page, nullptr);
    QString caption = QStringLiteral("W");
    while (page->bSet2Max->sizeHint().width() <= page->bSet2Max->width()) {
        caption += QLatin1Char('W');
        page->bSet2Max->setText(caption);
    }
    EXPECT_EQ(overflowingCaptions(*page).size(), 1) << overflowingCaptions(*page).join('\n').toStdString();

    page->bSet2Max->setText(QStringLiteral("Free Flow"));
    const int letter = QFontMetrics(page->b3->font()).horizontalAdvance(QLatin1Char('W'));
    page->b3->setCaption(QString(page->b3->width() / letter + 1, QLatin1Char('W')));
    ASSERT_TRUE(overflowingCaptions(*page).join('\n').contains(QStringLiteral("b3")));
}

}  // namespace
