#pragma once

// The grid model over DispenseQueue. It honours the data set's counted suspension of
// display updates: while suspended it serves the rows as they were when the suspension
// began, so the grid neither repaints data changes nor follows the current entry.
// Entries whose fill runs, whose fill may still run, and whose fill has finished, are
// drawn in colours of their own, so the operator sees at a glance which entries are flowing.

#include <QAbstractTableModel>
#include <QColor>
#include <QList>
#include <QPointer>
#include <QStringList>

namespace lb {

class DataSet;
class FillBook;

class QueueModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Column order of the queue grid.
    enum Column { ColGrade, ColReel, ColQty, ColP1, ColP2, ColP3, ColP4, ColumnCount };

    explicit QueueModel(DataSet* queue, QObject* parent = nullptr);

    static QString fieldOfColumn(int column);   // "Grade" ... "P4"; empty outside the range
    static int columnOfField(const QString& field);  // -1 for a field the grid does not show

    void setColumnTitle(int column, const QString& title);

    // Every other row (the second, fourth, ...) is drawn in these colours.
    void setAlternateColours(const QColor& background, const QColor& text);
    static bool isAlternateRow(int row) { return row % 2 == 1; }

    // How an entry is drawn: its fill flowing (the server has reported it started and
    // not ended), unknown (the connection closed or reports were lost while it was
    // requested or flowing: it may still flow), finished (its Finished field), or none of
    // these. These rows take their own colours in place of the alternate ones.
    enum class Look { Plain, Running, Finished, Unknown };
    void setFillBook(const FillBook* fills);
    Look lookOf(int row) const;  // as the grid shows it now
    static QColor background(Look look);
    static QColor text(Look look);
    // Draws every row's look again (the fills changed without the data set changing).
    void refreshLooks();

    // Counted suspension through the model: the first suspend takes the snapshot the
    // grid keeps showing; each resume lowers the count (nothing at zero).
    void suspend();
    void resume();
    bool isSuspended() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;  // never editable

signals:
    // The data set's current entry moved (or was re-read) while display updates run.
    void currentEntryChanged(int row);
    // Display updates were suspended (true) or run again (false).
    void heldChanged(bool held);

private:
    void takeSnapshot() const;
    void onDataChange(const QString& field);
    void onLayoutChanged();
    void onControlsEnabled();
    void resetRows();
    QString liveText(int row, int column) const;
    Look liveLook(int row) const;

    QPointer<DataSet> queue_;
    QStringList titles_;
    QColor alternateBackground_;
    QColor alternateText_;
    const FillBook* fills_ = nullptr;
    int rows_ = 0;  // the row count the views were last told, outside suspension
    // Rows as they were when the suspension began; taken lazily too, should someone
    // suspend the data set without going through this model.
    mutable bool haveSnapshot_ = false;
    mutable QList<QStringList> snapshot_;
    mutable QList<Look> snapshotLooks_;
};

}  // namespace lb
