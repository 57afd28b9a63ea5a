#include "client/dispensing/fillcontrol.h"

#include "client/core/data.h"
#include "client/core/datasets/clientdatasets.h"
#include "client/core/datasets/dataset.h"
#include "client/core/error.h"
#include "client/core/settings/clientsettings.h"
#include "client/core/texts.h"
#include "client/dispensing/batchfile.h"
#include "client/dispensing/entrybuffer.h"
#include "client/dispensing/queuemodel.h"
#include "client/dispensing/queuerules.h"
#include "client/shell/guard.h"
#include "client/shell/pagefont.h"
#include "client/shell/remotemain.h"

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QShowEvent>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

namespace lb {

namespace {

const QString kNdx = QStringLiteral("ndx");
const QColor kMaroon(0x80, 0x00, 0x00);

QPoint& sharedMousePosition()
{
    static QPoint position(0, 0);
    return position;
}

ComputedSetting<int> colWidthSetting(int column)
{
    return setting::ColWidth.at(column + 1);
}

DataSet& queue()
{
    return *dm->DispenseQueue;
}

// Removes the sort index; a missing index, or any other failure of the removal, is
// not the page's concern.
void dropSortIndex()
{
    try {
        if (queue().indexName().compare(kNdx, Qt::CaseInsensitive) == 0)
            queue().setIndexName({});
    } catch (const Error&) {
    }
    try {
        queue().deleteIndex(kNdx);
    } catch (const Error&) {
    }
}

}  // namespace

QPoint Tf_DispenseList::lastMousePosition()
{
    return sharedMousePosition();
}

void Tf_DispenseList::setLastMousePosition(QPoint position)
{
    sharedMousePosition() = position;
}

Tf_DispenseList::Tf_DispenseList(QWidget* parent) : Tf_BaseClientForm(parent, DataEntry::Hidden)
{
    setObjectName(QStringLiteral("f_DispenseList"));

    StatusCheck = ownedTimer(this, QStringLiteral("StatusCheck"), 250, [this] { StatusCheckTimer(); });
    StatusCheck->Tag = 18;

    StartButton = b2;
    StopButton = b3;
    for (TGradBtn* hidden : {b1, b5, b6, b7, b8, b9})
        hidden->hide();
    b2->show();
    b2->setEnabled(false);
    SetClickHandler(b2, [this] { StartFillClick(); });
    b3->show();
    b3->setEnabled(false);
    SetClickHandler(b3, [this] { StopFillClick(); });
    b4->show();
    b4->setTag(PageCode::StatusLog);
    b4->resize(73, b4->height());
    // Log Out reacts to the released mouse button only.
    SetClickHandler(bHome, {});
    connect(bHome, &TGradBtn::mouseReleased, this,
            guarded([this](TGradBtn*, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint) {
                bHomeMouseUp(button, modifiers);
            }));

    setupGrid();

    runGuarded([this] {
        // The top buttons, coloured like the navigation buttons.
        gbOpen = makeTopButton(TextId::Open, QStringLiteral("Open"), true);
        gbSave = makeTopButton(TextId::Save, QStringLiteral("Save"), false);
        gbAdd = makeTopButton(TextId::AddEntry, QStringLiteral("Add"), false);
        gbEdit = makeTopButton(TextId::Edit, QStringLiteral("Edit"), false);
        gbRemove = makeTopButton(TextId::RemoveEntry, QStringLiteral("Remove"), false);
        gbCopy = makeTopButton(TextId::Copy, QStringLiteral("Copy"), true);
        connect(gbOpen, &TGradBtn::clicked, this, guarded([this] { gbOpenClick(); }));
        connect(gbSave, &TGradBtn::clicked, this, guarded([this] { gbSaveClick(); }));
        connect(gbAdd, &TGradBtn::clicked, this, guarded([this] { gbAddClick(); }));
        connect(gbEdit, &TGradBtn::clicked, this, guarded([this] { gbEditClick(true); }));
        connect(gbRemove, &TGradBtn::clicked, this, guarded([this] { gbRemoveClick(); }));
        connect(gbCopy, &TGradBtn::clicked, this, guarded([this] { gbCopyClick(); }));
        LayoutButtonBar(TopButtons, TopPanel);

        // Grade and Reel titled from the texts, as wide as their titles.
        const QFontMetrics metrics(FillQ->font());
        const QString gradeTitle = LookupCaption(TextId::Grade, QStringLiteral("Grade"));
        const QString reelTitle = LookupCaption(TextId::Reel, QStringLiteral("Reel"));
        FillQueueDS->setColumnTitle(QueueModel::ColGrade, gradeTitle);
        FillQueueDS->setColumnTitle(QueueModel::ColReel, reelTitle);
        FillQ->setColumnWidth(QueueModel::ColGrade, metrics.horizontalAdvance(gradeTitle) + 4);
        FillQ->setColumnWidth(QueueModel::ColReel, metrics.horizontalAdvance(reelTitle) + 4);

        // The prompt columns the system settings switch on.
        DataSet& settings = *dm->SystemSettings;
        const bool haveSettings = !settings.isEmpty();
        for (int n = 1; n <= 4; ++n) {
            const int column = QueueModel::ColP1 + n - 1;
            const bool shown = haveSettings && settings.asBoolean(SettingsField::UseP[n - 1]);
            FillQ->setColumnHidden(column, !shown);
            if (shown) {
                FillQueueDS->setColumnTitle(column, settings.asText(SettingsField::Prompt[n - 1]));
                ++PromptColumns;
            }
        }
        // Column 0 is left out here; the resize rule counts it from the first resize on.
        applyPromptColumnWidths(FillQ->columnWidth(QueueModel::ColReel) + FillQ->columnWidth(QueueModel::ColQty));
    });

    runGuarded([this] {
        // The grid comes to life; the status check runs for the page's whole life.
        FillQueueDS->resume();
        StatusCheck->start();
    });

    // The batch file dialogs; Open starts at the batch file named at start.
    OpenBatchDlg = batchDialog(LookupCaption(TextId::Open, QStringLiteral("Load Batch Fills")));
    SaveBatchDlg = batchDialog(LookupCaption(TextId::Save, QStringLiteral("Save Batch Fills")));
    if (!dm->BatchFile.isEmpty())
        OpenBatchDlg.fileName = dm->BatchFile;

    // The fill buttons.
    b2->setCaption(LookupCaption(TextId::Start, QStringLiteral("Start")));
    b3->setCaption(LookupCaption(TextId::Stop, QStringLiteral("Stop")));
    b4->setCaption(LookupCaption(TextId::StatusLog, QStringLiteral("Show Log")));

    // The edit buttons, and the titles as sort buttons unless a Start of an earlier
    // page still holds the grid.
    runGuarded([this] { gridHeldChanged(gridHeld()); });

    // The column widths the operator left last time.
    runGuarded([this] {
        const ClientSettings ini(dm->settingsPath());
        for (int column = QueueModel::ColGrade; column <= QueueModel::ColQty; ++column)
            FillQ->setColumnWidth(column, ini.read(colWidthSetting(column), FillQ->columnWidth(column)));
    });

    FormResize();
}

Tf_DispenseList::~Tf_DispenseList()
{
    FormDestroy();
}

TGradBtn* Tf_DispenseList::makeTopButton(TextId textId, const QString& designCaption, bool enabled)
{
    auto* button = new TGradBtn(TopPanel);
    button->setObjectName(QStringLiteral("gb") + designCaption);
    button->resize(button->width(), BarHeight);
    button->setBtnFrameSize(2);
    button->setGradientStyle(GradientStyle::gsVertical);
    button->setFont(sansSerifPoints(10, true));
    button->setCursor(Qt::PointingHandCursor);
    ApplyButtonTheme(button);
    BindButtonHover(button);
    button->setCaption(LookupCaption(textId, designCaption));
    button->setEnabled(enabled);
    button->show();
    TopButtons.append(button);
    return button;
}

void Tf_DispenseList::setupGrid()
{
    FillQ = new QTableView(FormWallpaper);
    FillQ->setObjectName(QStringLiteral("FillQ"));
    auto* layout = new QVBoxLayout(FormWallpaper);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FillQ);

    FillQ->setFont(sansSerifPoints(8));

    FillQueueDS = new QueueModel(dm->DispenseQueue, this);
    FillQueueDS->setAlternateColours(QApplication::palette().color(QPalette::ToolTipBase), kMaroon);
    FillQueueDS->setFillBook(&dm->fillBook());
    FillQ->setModel(FillQueueDS);
    FillQ->setSelectionBehavior(QAbstractItemView::SelectRows);
    FillQ->setSelectionMode(QAbstractItemView::SingleSelection);
    FillQ->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FillQ->setShowGrid(true);
    FillQ->setWordWrap(false);
    // A value too wide for its column ends in an ellipsis: a quantity clipped at its left
    // edge (".50" for 12.50) would read as another quantity.
    FillQ->setTextElideMode(Qt::ElideRight);
    FillQ->verticalHeader()->hide();
    FillQ->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    FillQ->verticalHeader()->setMinimumSectionSize(RowHeight);
    FillQ->verticalHeader()->setDefaultSectionSize(RowHeight);
    QHeaderView* titles = FillQ->horizontalHeader();
    titles->setFixedHeight(RowHeight);
    titles->setSectionsClickable(true);
    titles->setHighlightSections(false);
    titles->setSectionResizeMode(QHeaderView::Interactive);
    titles->setStretchLastSection(false);
    titles->setMinimumSectionSize(1);
    titles->setSortIndicatorShown(false);
    // Titles start at the left edge as the grid's always have, so that a narrow column
    // keeps the start of its title readable beside the sort arrow.
    titles->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The designed 22 pixels were measured for 8-point MS Sans Serif; the font that stands
    // in for it is wider, so the quantity column starts wide enough to show a quantity
    // whole (a stored ColWidth3 still wins).
    FillQ->setColumnWidth(QueueModel::ColQty,
                          std::max(22, FillQ->fontMetrics().horizontalAdvance(QStringLiteral("9999.99")) + 6));
    FillQ->viewport()->setMouseTracking(true);
    FillQ->installEventFilter(this);
    FillQ->viewport()->installEventFilter(this);

    connect(titles, &QHeaderView::sectionClicked, this, guarded([this](int column) { FillQTitleBtnClick(column); }));
    connect(FillQueueDS, &QueueModel::currentEntryChanged, this, [this](int row) { followCurrentEntry(row); });
    connect(FillQ->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            guarded([this](const QModelIndex& current, const QModelIndex&) {
                // The operator chose an entry: the data set follows the grid.
                if (followingEntry_ || !current.isValid() || current.row() >= queue().recordCount())
                    return;
                queue().moveTo(current.row());
                // While display updates are held the data set tells nobody of the move;
                // Start and Stop must still be those of the entry the operator chose, or
                // Stop would cancel another reel than the one shown selected.
                if (gridHeld())
                    UpdateFillButtons();
            }));
    connect(FillQueueDS, &QueueModel::heldChanged, this, guarded([this](bool held) { gridHeldChanged(held); }));
    connect(dm->DispenseQueue, &DataSet::dataChange, this,
            guarded([this](const QString& field) { FillQueueDSDataChange(field); }));
    followCurrentEntry(queue().recNo());
}

void Tf_DispenseList::followCurrentEntry(int row)
{
    if (!FillQ || FillQueueDS->isSuspended())
        return;
    followingEntry_ = true;
    if (row >= 0 && row < FillQueueDS->rowCount()) {
        const QModelIndex index = FillQueueDS->index(row, FillQ->currentIndex().isValid()
                                                              ? FillQ->currentIndex().column()
                                                              : QueueModel::ColGrade);
        FillQ->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        FillQ->scrollTo(index);
    } else {
        FillQ->selectionModel()->clear();
    }
    followingEntry_ = false;
    showSortArrow();
}

void Tf_DispenseList::showSortArrow()
{
    QHeaderView* titles = FillQ->horizontalHeader();
    const int column = QueueModel::columnOfField(queue().indexFieldName());
    titles->setSortIndicatorShown(column >= 0);
    if (column >= 0)
        titles->setSortIndicator(column, Qt::AscendingOrder);
}

bool Tf_DispenseList::gridHeld() const
{
    return FillQueueDS && FillQueueDS->isSuspended();
}

void Tf_DispenseList::gridHeldChanged(bool held)
{
    // Sorting would reorder rows the grid does not show: the titles stop being buttons
    // for as long as the grid is held, as Edit, Copy and Remove are disabled.
    FillQ->horizontalHeader()->setSectionsClickable(!held);
    if (!TopButtons.isEmpty())
        UpdateEditButtons();
}

int Tf_DispenseList::gridWidth() const
{
    // The grid fills the wallpaper, which the base page has sized by now; the grid's own
    // geometry follows only when the layout runs.
    return FormWallpaper ? FormWallpaper->width() : FillQ->width();
}

void Tf_DispenseList::applyPromptColumnWidths(int fixedColumnsWidth)
{
    if (PromptColumns < 1)
        return;
    const int scrollBar = FillQ->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, FillQ);
    const int width = promptColumnWidth(gridWidth(), scrollBar, fixedColumnsWidth, PromptColumns);
    for (int column = QueueModel::ColP1; column <= QueueModel::ColP4; ++column)
        if (!FillQ->isColumnHidden(column))
            FillQ->setColumnWidth(column, width);
}

void Tf_DispenseList::FormShow()
{
    bHome->setCaption(LookupText(TextId::LogOut));
    bHome->setTag(PageCode::Logout);
    UpdateEditButtons();
    UpdateFillButtons();
    // The grid comes back to life unless the current entry's fill is outstanding; an
    // empty queue counts as startable here although Start stays disabled for it.
    if (b2->isEnabled() || queue().isEmpty()) {
        FillQ->setEnabled(true);
        FillQueueDS->resume();
    }
    FillQ->setFocus();
}

void Tf_DispenseList::FormResize()
{
    Tf_BaseClientForm::FormResize();
    if (!FillQ || TopButtons.isEmpty())
        return;  // still being built
    LayoutButtonBar(TopButtons, TopPanel);
    applyPromptColumnWidths(FillQ->columnWidth(QueueModel::ColGrade) + FillQ->columnWidth(QueueModel::ColReel) +
                            FillQ->columnWidth(QueueModel::ColQty));
}

void Tf_DispenseList::FormDestroy()
{
    if (destroyed_)
        return;
    destroyed_ = true;
    StatusCheck->stop();
    runGuarded([this] {
        ClientSettings ini(dm->settingsPath());
        for (int column = QueueModel::ColGrade; column <= QueueModel::ColQty; ++column)
            ini.write(colWidthSetting(column), FillQ->columnWidth(column));
        ini.save();
    });
    TopButtons.clear();
}

void Tf_DispenseList::UpdateEditButtons()
{
    const EditButtonStates states = editButtonStates(queue().recordCount(), dm->ReelData->recordCount(), gridHeld());
    gbOpen->setEnabled(states.open);
    gbSave->setEnabled(states.save);
    gbAdd->setEnabled(states.add);
    gbEdit->setEnabled(states.edit);
    gbCopy->setEnabled(states.copy);
    gbRemove->setEnabled(states.remove);
}

void Tf_DispenseList::UpdateFillButtons()
{
    // A cursor left past the last entry still has that entry as its current one.
    const bool haveEntry = queue().recNo() >= 0;
    const int reel = haveEntry ? queue().asInteger(QueueField::Reel) : 0;
    const FillButtonStates states = fillButtonStates(haveEntry, dm->IsReelActive(reel));
    b2->setEnabled(states.start);
    b3->setEnabled(states.stop);
    FillQ->setEnabled(states.grid);
}

void Tf_DispenseList::FillQueueDSDataChange(const QString& field)
{
    if (!field.isEmpty() || !isVisible())
        return;
    UpdateFillButtons();
    UpdateEditButtons();
}

void Tf_DispenseList::StatusCheckTimer()
{
    StatusCheck->stop();
    // The poll must go on even when a request fails: it is what connects the server's
    // reports to the buttons.
    struct Restart {
        TTimer* timer;
        ~Restart() { timer->start(); }
    } restart{StatusCheck};

    if (dm->ReelData->recordCount() >= 1) {
        if (dm->FillStateChanged) {
            dm->FillStateChanged = false;
            UpdateFillButtons();
            // Every hold is released, however many Starts took one since the last poll.
            while (FillQueueDS->isSuspended())
                FillQueueDS->resume();
            FillQueueDS->refreshLooks();  // a fill may have ended without its entry changing
        }
        gbAdd->setEnabled(true);
    } else if (++StatusCheck->Tag >= 20) {
        StatusCheck->Tag = 0;
        try {
            dm->RequestOutletMap();
        } catch (const Error&) {
            // Nothing is shown while the outlet map is missing: the request goes out again
            // in 5 seconds, and a lost connection brings the connect page anyway.
        }
    }
}

void Tf_DispenseList::StartFillClick()
{
    // Nothing to start in an empty queue (Start is disabled then; a click from the
    // program must not send a fill for reel 0).
    if (queue().isEmpty()) {
        UpdateFillButtons();
        return;
    }
    FillQueueDS->suspend();
    FillQ->setEnabled(false);
    b2->setEnabled(false);

    QString grade, reel, p1, p2, p3, p4;
    double quantity = 0;
    bool wait = false;
    try {
        dm->postStatus(LookupText(TextId::Reel) + QLatin1Char(' ') + LookupText(TextId::IsQueued) + QStringLiteral(" : ") +
                       QString::number(queue().asInteger(QueueField::Reel)));
        queue().edit();
        queue().setValue(QueueField::Started, false);
        queue().setValue(QueueField::Finished, false);
        queue().post();
        reel = queue().asText(QueueField::Reel);
        p1 = queue().asText(QueueField::P1);
        p2 = queue().asText(QueueField::P2);
        p3 = queue().asText(QueueField::P3);
        p4 = queue().asText(QueueField::P4);
        grade = queue().asText(QueueField::Grade);
        quantity = queue().asFloat(QueueField::Qty);
        wait = queue().asBoolean(QueueField::WaitForStart);
    } catch (const Error& e) {
        if (queue().state() == DataSet::State::Edit)
            queue().cancel();
        dm->postStatus(e.text());
        abandonStart();
        return;
    }
    // A failure to send is posted by the data module itself. Once the request has gone
    // out its reel is active, and Stop is there at once: a server that never answers
    // must not leave the operator without a way to cancel.
    if (dm->SendFillRequest(dm->OperatorPIN, grade, reel, p1, p2, p3, p4, quantity, wait))
        UpdateFillButtons();
    else
        abandonStart();
    StatusCheck->start();
    FillQ->setEnabled(true);
    FillQ->setFocus();
}

void Tf_DispenseList::abandonStart()
{
    // No request went out, so no report will come to bring the grid back and set Start
    // again: this Start's suspension is undone here instead.
    FillQueueDS->resume();
    FillQ->setEnabled(true);
    UpdateFillButtons();
}

void Tf_DispenseList::StopFillClick()
{
    if (queue().isEmpty())
        return;
    const int reel = queue().asInteger(QueueField::Reel);
    dm->postStatus(LookupText(TextId::RemovedFromQueue) + QString::number(reel));
    // With the PIN of the operator logged in now, whoever started the fill.
    if (dm->StopFill(dm->OperatorPIN, reel)) {
        UpdateFillButtons();
        FillQueueDS->refreshLooks();
    }
}

bool Tf_DispenseList::refuseLockedEntry(TextId textId)
{
    if (queue().isEmpty() || !entryLocked(dm->fillBook(), queue().recordId()))
        return false;
    dialogs().error(LookupText(textId) + QString::number(queue().asInteger(QueueField::Reel)));
    return true;
}

void Tf_DispenseList::gbAddClick()
{
    EntryBuffer().AddMode = true;
    ShowPage(PageCode::DispenseEdit);
}

void Tf_DispenseList::gbEditClick(bool realClick)
{
    if (gridHeld())
        return;  // disabled: the grid may not show the entry this would take
    // Copy takes the entry as it is; an edit of a running entry would leave its reel
    // flowing with no entry to stop it from.
    if (realClick && refuseLockedEntry(TextId::StopBeforeEditing))
        return;
    EntryBuffer().AddMode = false;
    EntryBuffer().loadFromCurrentEntry(queue());
    if (realClick)
        ShowPage(PageCode::DispenseEdit);
}

void Tf_DispenseList::gbCopyClick()
{
    if (gridHeld())
        return;
    gbEditClick(false);
    gbAddClick();
}

void Tf_DispenseList::gbRemoveClick()
{
    if (gridHeld())
        return;  // disabled: it would delete an entry the operator does not see selected
    if (refuseLockedEntry(TextId::StopBeforeRemoving))
        return;
    queue().deleteRecord();
    dm->QueueModified = true;
    UpdateEditButtons();
    FillQ->setFocus();
}

void Tf_DispenseList::gbOpenClick()
{
    const std::optional<QString> chosen = dialogs().openFile(OpenBatchDlg);
    if (!chosen)
        return;
    rememberBatchChoice(*chosen, OpenBatchDlg, SaveBatchDlg);
    // The file is read whole before the queue is touched: a file that cannot be read
    // leaves the operator's queue, the active reels and QueueModified as they were.
    QByteArray packet;
    try {
        packet = readBatchForQueue(*chosen);
    } catch (const Error& e) {
        dialogs().error(e.text());
        return;
    }
    FillQueueDS->suspend();
    // Entries whose fills are outstanding are kept: their reels may still flow, and Stop
    // must stay on an entry of each.
    int kept = 0;
    try {
        dm->changeFills([&](FillBook& fills) { kept = replaceQueueKeepingFills(queue(), packet, fills); });
    } catch (const Error& e) {
        FillQueueDS->resume();
        dialogs().error(e.text());
        return;
    }
    dm->QueueFile = *chosen;
    if (kept > 0)
        dm->postStatus(LookupText(TextId::OutstandingEntriesKept));
    queue().first();
    // A suspension left by a Start that is still waiting for its report would otherwise
    // keep the old queue on the grid until a report that may never come.
    while (FillQueueDS->isSuspended())
        FillQueueDS->resume();
    // The queue holds the file's entries and nothing else unless fills were carried.
    dm->QueueModified = kept > 0;
    FillQ->setFocus();
    UpdateFillButtons();
    UpdateEditButtons();
}

void Tf_DispenseList::gbSaveClick()
{
    const std::optional<QString> chosen = dialogs().saveFile(SaveBatchDlg);
    if (chosen) {
        rememberBatchChoice(*chosen, OpenBatchDlg, SaveBatchDlg);
        try {
            dm->saveQueueToFile(*chosen);
            dm->QueueModified = false;
        } catch (const Error& e) {
            // The queue stays unsaved: QueueModified keeps it for the exit prompt.
            dialogs().error(e.text());
        }
    }
    FillQ->setFocus();
}

void Tf_DispenseList::FillQTitleBtnClick(int column)
{
    const QString field = QueueModel::fieldOfColumn(column);
    if (field.isEmpty() || gridHeld())
        return;
    dropSortIndex();
    queue().addIndex(kNdx, field);
    queue().setIndexName(kNdx);
    showSortArrow();
}

void Tf_DispenseList::FillQDblClick()
{
    // The natural order comes back only where the grid shows the queue as it is.
    if (!gridHeld()) {
        dropSortIndex();
        showSortArrow();
    }
    RegisterActivity();
}

void Tf_DispenseList::FillQMouseMove(int x, int y)
{
    const QPoint now(x, y);
    if (!isActivityMove(sharedMousePosition(), now))
        return;
    RegisterActivity();
    sharedMousePosition() = now;
}

void Tf_DispenseList::FillQKeyUp(int key)
{
    if (key == Qt::Key_Escape)
        RegisterActivity();
}

void Tf_DispenseList::FillQDeleteKey()
{
    if (gridHeld()) {
        // Refused like the disabled Remove: the selected row may not be the entry it shows.
        QApplication::beep();
        return;
    }
    if (queue().isEmpty() || refuseLockedEntry(TextId::StopBeforeRemoving))
        return;
    if (!dialogs().question(QStringLiteral("Delete record?")))
        return;
    // The grid's own delete: QueueModified stays as it is.
    queue().deleteRecord();
}

void Tf_DispenseList::bHomeMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    if (button == Qt::LeftButton && (modifiers & Qt::ControlModifier))
        EditAutoLogoutDelay();
    else if (!refuseLogoutWhileFillsFlow())  // their Stop must stay in reach
        ButtonClick(bHome);
}

void Tf_DispenseList::showEvent(QShowEvent* event)
{
    // The window coming back from the task bar is no new showing of the page: it must not
    // resume display updates that a Start suspended.
    if (event->spontaneous()) {
        QWidget::showEvent(event);
        return;
    }
    Tf_BaseClientForm::showEvent(event);
}

bool Tf_DispenseList::eventFilter(QObject* watched, QEvent* event)
{
    if (!FillQ)
        return Tf_BaseClientForm::eventFilter(watched, event);
    if (watched == FillQ->viewport()) {
        if (event->type() == QEvent::MouseMove) {
            const auto* move = static_cast<QMouseEvent*>(event);
            const QPoint position = FillQ->viewport()->mapTo(FillQ, move->position().toPoint());
            runGuarded([&] { FillQMouseMove(position.x(), position.y()); });
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            runGuarded([&] { FillQDblClick(); });
            return true;  // a double click does not open the entry
        }
    } else if (watched == FillQ) {
        if (event->type() == QEvent::KeyRelease) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (!key->isAutoRepeat())
                runGuarded([&] { FillQKeyUp(key->key()); });
        } else if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Delete && (key->modifiers() & Qt::ControlModifier)) {
                runGuarded([&] { FillQDeleteKey(); });
                return true;
            }
        }
    }
    return Tf_BaseClientForm::eventFilter(watched, event);
}

}  // namespace lb
