/*
 * Shows a message list owned by the data module in a list widget, under a title label. The
 * constructor builds the widgets and points Messages at a list through showList. PrepareEmbedding
 * copies the list into Display and looks the captions up each time the page is embedded. logTexts
 * is virtual so a subclass can swap the other-log button and the title while keeping the same
 * page.
 */
#include "client/dispensing/statuslog.h"

#include "client/core/data.h"
#include "client/core/texts.h"
#include "client/shell/pagecodes.h"
#include "client/shell/pagefont.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace lb {

namespace {

// Stands in for the data module's list when there is no data module.
QStringList& noMessages()
{
    // A shared empty list, so Messages is never null even without a data module.
    static QStringList none;
    return none;
}

}  // namespace

Tf_StatusLog::Tf_StatusLog(QWidget* parent) : Tf_BaseClientForm(parent)
{
    setObjectName(QStringLiteral("f_StatusLog"));

    LogLabel = new QLabel(TopPanel);
    LogLabel->setObjectName(QStringLiteral("LogLabel"));
    LogLabel->setAlignment(Qt::AlignCenter);
    LogLabel->setFont(sansSerifPoints(12, true));
    // The label ignores the mouse and is raised above the top panel's gradient, so it only
    // displays text.
    LogLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* top = new QVBoxLayout(TopPanel);
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(LogLabel);
    LogLabel->raise();

    // The list fills the whole area between the bars, in the page's colour.
    pDataEntry->setFrameShape(QFrame::NoFrame);
    // Copying the page's palette gives the list area the page's colour instead of the panel theme.
    pDataEntry->setPalette(palette());
    // The panel's background picture is hidden so the list alone fills the area.
    Panel_Image->hide();
    Display = new QListWidget(pDataEntry);
    Display->setObjectName(QStringLiteral("Display"));
    Display->setFont(sansSerifPoints(10, true));
    Display->setSortingEnabled(false);
    Display->setUniformItemSizes(true);
    Display->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* area = new QVBoxLayout(pDataEntry);
    area->setContentsMargins(0, 0, 0, 0);
    area->addWidget(Display);

    b5->setTag(PageCode::DispenseList);
    b5->setCaption(QStringLiteral("Dispensing"));
    b5->show();
    b6->show();
    b7->setCaption(QStringLiteral("Clear List"));
    b7->show();
    // Replaces the base class's navigating click handler, so b7 clears the list instead of showing
    // page 7.
    SetClickHandler(b7, [this] { ClearMessages(); });

    // With no data module, the list shown is the empty placeholder.
    showList(dm ? &dm->Messages.StatusMessages : nullptr);
    FormResize();
}

void Tf_StatusLog::showList(QStringList* messages)
{
    // This sets the design captions from logTexts; PrepareEmbedding later swaps in looked-up
    // captions.
    Messages = messages ? messages : &noMessages();
    setDesignCaptions();
}

Tf_StatusLog::LogTexts Tf_StatusLog::logTexts() const
{
    return {PageCode::TransactionLog, TextId::FillLog, QStringLiteral("Transactions"), TextId::StatusMessageLog, QStringLiteral("Status Message Log")};
}

void Tf_StatusLog::setDesignCaptions()
{
    const LogTexts texts = logTexts();
    b6->setCaption(texts.otherLogCaption);
    LogLabel->setText(texts.titleCaption);
}

QWidget* Tf_StatusLog::PrepareEmbedding()
{
    QWidget* link = Tf_BaseClientForm::PrepareEmbedding();

    Display->clear();
    // Each line becomes one item of fixed height LineHeight; a width of 0 leaves the width to the
    // view.
    for (const QString& line : std::as_const(*Messages)) {
        auto* item = new QListWidgetItem(line, Display);
        item->setSizeHint(QSize(0, LineHeight));
    }

    const LogTexts texts = logTexts();
    // b6's target is set on every embedding, from the same logTexts the captions use.
    b6->setTag(texts.otherLogCode);
    // Each caption keeps its current text when LookupCaption finds no replacement.
    b5->setCaption(LookupCaption(TextId::BatchFilling, b5->Caption()));
    b6->setCaption(LookupCaption(texts.otherLogTextId, b6->Caption()));
    b7->setCaption(LookupCaption(TextId::ClearAll, b7->Caption()));
    LogLabel->setText(LookupCaption(texts.titleTextId, LogLabel->text()));

    QPalette p = LogLabel->palette();
    // The title takes the home button's font colour, so it matches the theme of the bars.
    p.setColor(QPalette::WindowText, bHome->fontColor());
    LogLabel->setPalette(p);

    LayoutButtonBar(NavButtons, NavigationPanel);
    return link;
}

void Tf_StatusLog::ClearMessages()
{
    Display->clear();
    // This also empties the data module's list, so the messages are gone for good, not only from
    // the page.
    Messages->clear();
}

void Tf_StatusLog::FormResize()
{
    Tf_BaseClientForm::FormResize();
    // The list panel covers the whole wallpaper area instead of the centred placement the base
    // class gives it.
    pDataEntry->setGeometry(FormWallpaper->geometry());
}

}  // namespace lb
