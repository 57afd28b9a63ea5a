/*
 * Adapts a DataSet into a read-only table for the queue grid, with one column per field in
 * kFields. Data set signals reach onDataChange, onLayoutChanged and onControlsEnabled, which emit
 * dataChanged for single cells or the whole grid, or reset the model when the record count no
 * longer matches rows_. While the data set's controls are disabled, rowCount, data and lookOf
 * serve a snapshot of texts and looks, taken by the first suspend or lazily by the first read.
 * resetRows drops that snapshot once updates run again. Row colours come from the FillBook through
 * liveLook, and the alternate-row colours apply only where a row has no look of its own.
 */
#include "client/dispensing/queuemodel.h"

#include "client/core/datasets/dataset.h"
#include "client/core/datasets/fieldnames.h"
#include "client/core/fills/fillbook.h"

namespace lb {

namespace {
// Indexed by the Column enum, so its order must match ColGrade through ColP4; fieldOfColumn and
// columnOfField both map through it.
constexpr QLatin1StringView kFields[QueueModel::ColumnCount] = {QueueField::Grade, QueueField::Reel, QueueField::Qty,
                                                                QueueField::P1,    QueueField::P2,   QueueField::P3,
                                                                QueueField::P4};
}

QueueModel::QueueModel(DataSet* queue, QObject* parent)
    : QAbstractTableModel(parent), queue_(queue)
{
    // The field names serve as the default header titles until setColumnTitle replaces them.
    for (int c = 0; c < ColumnCount; ++c)
        titles_ << QString(kFields[c]);
    // With no data set, no signals are connected and rows_ stays 0, so the grid stays empty.
    if (queue_) {
        connect(queue_, &DataSet::dataChange, this, &QueueModel::onDataChange);
        connect(queue_, &DataSet::layoutChanged, this, &QueueModel::onLayoutChanged);
        connect(queue_, &DataSet::controlsEnabled, this, &QueueModel::onControlsEnabled);
        rows_ = queue_->recordCount();
    }
}

QString QueueModel::fieldOfColumn(int column)
{
    if (column < 0 || column >= ColumnCount)
        return {};
    return QString(kFields[column]);
}

// Matches regardless of case, so "qty" and "QTY" both give 2 (ColQty).
int QueueModel::columnOfField(const QString& field)
{
    for (int c = 0; c < ColumnCount; ++c)
        if (field.compare(kFields[c], Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

void QueueModel::setColumnTitle(int column, const QString& title)
{
    // Out-of-range columns and unchanged titles emit no headerDataChanged.
    if (column < 0 || column >= ColumnCount || titles_[column] == title)
        return;
    titles_[column] = title;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

// Only stored, with no signal, so views pick the colours up the next time they ask for data.
void QueueModel::setAlternateColours(const QColor& background, const QColor& text)
{
    alternateBackground_ = background;
    alternateText_ = text;
}

// Looks depend on the fill book, so every row's colours are redrawn.
void QueueModel::setFillBook(const FillBook* fills)
{
    fills_ = fills;
    refreshLooks();
}

QueueModel::Look QueueModel::lookOf(int row) const
{
    // While suspended, looks come from the snapshot so colours stay in step with the frozen text.
    // Rows outside it are drawn Plain.
    if (isSuspended()) {
        if (!haveSnapshot_)
            takeSnapshot();
        return row >= 0 && row < snapshotLooks_.size() ? snapshotLooks_[row] : Look::Plain;
    }
    return liveLook(row);
}

QueueModel::Look QueueModel::liveLook(int row) const
{
    if (!queue_ || row < 0 || row >= queue_->recordCount())
        return Look::Plain;
    // A fill's state takes precedence over the Finished field: Started gives Running, Unknown or
    // Undecided gives Unknown, and any other state or no fill falls through.
    if (fills_) {
        if (const std::optional<Fill> fill = fills_->fillOfEntry(queue_->recordIdAt(row))) {
            if (fill->state == FillState::Started)
                return Look::Running;
            // Undecided: the server's answers cannot tell whether it flows.
            if (fill->state == FillState::Unknown || fill->state == FillState::Undecided)
                return Look::Unknown;
        }
    }
    if (queue_->valueAt(row, QueueField::Finished).toBool())
        return Look::Finished;
    return Look::Plain;
}

// Plain returns an invalid QColor, which data() takes as the cue to fall back to the alternate
// colours.
QColor QueueModel::background(Look look)
{
    switch (look) {
    case Look::Running: return QColor(0xB8, 0xE8, 0xB0);   // pale green: oil flows
    case Look::Finished: return QColor(0xDC, 0xDC, 0xDC);  // light grey: done
    case Look::Unknown: return QColor(0xFF, 0xD8, 0x80);   // amber: may still flow, check the reel
    case Look::Plain: break;
    }
    return {};
}

QColor QueueModel::text(Look look)
{
    switch (look) {
    case Look::Running: return QColor(0x00, 0x50, 0x00);
    case Look::Finished: return QColor(0x60, 0x60, 0x60);
    case Look::Unknown: return QColor(0x70, 0x38, 0x00);
    case Look::Plain: break;
    }
    return {};
}

void QueueModel::refreshLooks()
{
    // While suspended the views show the snapshot, so there is nothing to repaint. With no rows,
    // index(-1, …) would be invalid.
    if (isSuspended() || rows_ == 0)
        return;
    // Covers the whole grid but names only the two colour roles, so views need not re-read the
    // texts.
    emit dataChanged(index(0, 0), index(rows_ - 1, ColumnCount - 1), {Qt::BackgroundRole, Qt::ForegroundRole});
}

void QueueModel::suspend()
{
    if (!queue_)
        return;
    // Only the call that starts a suspension takes the snapshot and emits heldChanged(true).
    // Nested calls just raise the data set's count.
    const bool wasHeld = queue_->controlsDisabled();
    if (!wasHeld) {
        // This runs before disableControls because onLayoutChanged does nothing once the data set
        // is suspended.
        if (queue_->recordCount() != rows_)
            onLayoutChanged();  // the snapshot must start from what the grid knows
        takeSnapshot();
    }
    queue_->disableControls();
    if (!wasHeld)
        emit heldChanged(true);
}

void QueueModel::resume()
{
    // Captured before enableControls, so heldChanged(false) fires only on the call that actually
    // ends the suspension.
    const bool wasHeld = isSuspended();
    if (queue_)
        queue_->enableControls();
    // A data set that announces the end of suspension lets onControlsEnabled refresh;
    // this covers the count reaching zero without that announcement.
    if (haveSnapshot_ && !isSuspended())
        onControlsEnabled();
    if (wasHeld && !isSuspended())
        emit heldChanged(false);
}

bool QueueModel::isSuspended() const
{
    // The suspension state lives in the data set, so suspending the data set directly counts here
    // too.
    return queue_ && queue_->controlsDisabled();
}

// Const with mutable members because the const readers call it lazily. It copies the display text
// of every column and the look of every record.
void QueueModel::takeSnapshot() const
{
    snapshot_.clear();
    snapshotLooks_.clear();
    if (queue_) {
        const int rows = queue_->recordCount();
        for (int r = 0; r < rows; ++r) {
            QStringList row;
            for (int c = 0; c < ColumnCount; ++c)
                row << liveText(r, c);
            snapshot_ << row;
            snapshotLooks_ << liveLook(r);
        }
    }
    haveSnapshot_ = true;
}

QString QueueModel::liveText(int row, int column) const
{
    // Assumes a data set and a valid row; every caller checks both first.
    return queue_->displayTextAt(row, fieldOfColumn(column));
}

int QueueModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !queue_)
        return 0;
    // Row count while suspended is the snapshot's size, so it agrees with what data() serves.
    if (isSuspended()) {
        if (!haveSnapshot_)
            takeSnapshot();
        return static_cast<int>(snapshot_.size());
    }
    // Returns rows_ rather than the live count, so views see only counts they were told until a
    // reset announces a new one.
    return rows_;
}

int QueueModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant QueueModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !queue_ || index.column() >= ColumnCount)
        return {};
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole: {
        if (isSuspended()) {
            if (!haveSnapshot_)
                takeSnapshot();
            // Guards against views holding indexes beyond the snapshot.
            return row < snapshot_.size() ? QVariant(snapshot_[row][index.column()]) : QVariant();
        }
        // The view may ask for a row that a change just removed; never read past the end.
        if (row >= queue_->recordCount())
            return {};
        return liveText(row, index.column());
    }
    case Qt::BackgroundRole: {
        // A look colour wins over the alternate one. For example, a Finished row 3 is drawn light
        // grey, not in the alternate background.
        if (const QColor look = background(lookOf(row)); look.isValid())
            return look;
        if (isAlternateRow(row) && alternateBackground_.isValid())
            return alternateBackground_;
        return {};
    }
    case Qt::ForegroundRole: {
        if (const QColor look = text(lookOf(row)); look.isValid())
            return look;
        if (isAlternateRow(row) && alternateText_.isValid())
            return alternateText_;
        return {};
    }
    case Qt::TextAlignmentRole:
        // Reel and Qty are right-aligned and every other column is left-aligned, all centred
        // vertically.
        if (index.column() == ColReel || index.column() == ColQty)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant QueueModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal display titles come from titles_; everything else goes to the base class.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
        return titles_[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags QueueModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void QueueModel::onDataChange(const QString& field)
{
    // Changes during suspension are dropped; resetRows re-reads everything when updates run again.
    if (!queue_ || isSuspended())
        return;
    const int rows = queue_->recordCount();
    // dataChanged cannot describe rows that came or went, so a count mismatch forces a full reset.
    if (rows != rows_) {
        // Records came or went without a layout announcement: re-read everything.
        onLayoutChanged();
        return;
    }
    // An empty field name means the whole record set may have changed, so every cell is repainted
    // and the current entry is announced again.
    if (field.isEmpty()) {
        if (rows > 0)
            emit dataChanged(index(0, 0), index(rows - 1, ColumnCount - 1));
        emit currentEntryChanged(queue_->recNo());
        return;
    }
    const int column = columnOfField(field);
    // A named field touches only the current record. For example, "P3" with recNo 4 repaints cell
    // (4, 5). Fields the grid does not show give -1 and are ignored.
    const int row = queue_->recNo();
    if (column >= 0 && row >= 0 && row < rows)
        emit dataChanged(index(row, column), index(row, column));
}

void QueueModel::onLayoutChanged()
{
    if (!queue_ || isSuspended())
        return;
    resetRows();
}

void QueueModel::onControlsEnabled()
{
    // Also reached from resume when the count hits zero without the data set's announcement.
    if (isSuspended())
        return;
    resetRows();
}

void QueueModel::resetRows()
{
    // Dropping the snapshot inside the reset makes the next suspension take a fresh one from the
    // re-read rows.
    beginResetModel();
    haveSnapshot_ = false;
    snapshot_.clear();
    snapshotLooks_.clear();
    rows_ = queue_ ? queue_->recordCount() : 0;
    endResetModel();
    // Emitted after endResetModel so the grid can reselect the current entry in the new rows.
    if (queue_)
        emit currentEntryChanged(queue_->recNo());
}

}  // namespace lb
