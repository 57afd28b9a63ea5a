#pragma once

// Tf_DispenseList: the operator's working page (page code 5). It shows DispenseQueue in
// the grid FillQ, adds, edits, copies and removes entries (through the entry page),
// opens and saves batch files, and starts and stops fills. The data module records the
// server's reports itself and raises FillStateChanged; this page polls that flag.

#include "client/core/datasets/dataset.h"
#include "client/core/dialogs.h"
#include "client/core/texts.h"
#include "client/dispensing/queuerules.h"
#include "client/shell/baseform.h"

#include <QList>
#include <QPoint>
#include <QString>
#include <cstdlib>
#include <vector>

class QTableView;

namespace lb {

class QueueModel;

// --- Pure rules of the page --------------------------------------------------------------

struct EditButtonStates {
    bool open = true;
    bool save = false;
    bool add = false;
    bool edit = false;
    bool remove = false;
    bool copy = false;
};

// Open always; Save, Edit, Copy and Remove with at least one queue entry; Add once the
// outlet map holds a reel. While the grid's display updates are held it shows rows that
// may no longer be the queue's, so Edit, Copy and Remove, which act on the selected row,
// wait until it shows the queue again.
constexpr EditButtonStates editButtonStates(int queueEntries, int reels, bool gridHeld = false)
{
    const bool haveEntries = queueEntries > 0;
    const bool onRow = haveEntries && !gridHeld;
    return {true, haveEntries, reels > 0, onRow, onRow, onRow};
}

// Width of each visible prompt column: what the grid leaves after the scroll bar, the
// fixed columns given and 8 pixels of lines, shared equally and truncated. A grid too
// narrow for its fixed columns gives 0, never a negative width.
constexpr int promptColumnWidth(int gridWidth, int scrollBarWidth, int fixedColumnsWidth, int promptColumns)
{
    if (promptColumns <= 0)
        return 0;
    const int width = (gridWidth - scrollBarWidth - fixedColumnsWidth - 8) / promptColumns;
    return width < 0 ? 0 : width;
}

// A pointer movement counts as operator activity when it has gone more than 10 pixels
// away from the remembered position in either direction.
inline bool isActivityMove(QPoint remembered, QPoint now)
{
    return std::abs(now.x() - remembered.x()) > 10 || std::abs(now.y() - remembered.y()) > 10;
}

// --- The page ----------------------------------------------------------------------------

class Tf_DispenseList : public Tf_BaseClientForm {
    Q_OBJECT
public:
    static constexpr int RowHeight = 17;

    explicit Tf_DispenseList(QWidget* parent = nullptr);
    ~Tf_DispenseList() override;  // runs FormDestroy of the page

    // --- Components ----------------------------------------------------------------------
    QTableView* FillQ = nullptr;
    QueueModel* FillQueueDS = nullptr;  // the grid's view of DispenseQueue
    FileDialogRequest OpenBatchDlg;
    FileDialogRequest SaveBatchDlg;
    TTimer* StatusCheck = nullptr;  // 250 ms; Tag: the tick counter of the outlet map request
    TGradBtn* gbOpen = nullptr;
    TGradBtn* gbSave = nullptr;
    TGradBtn* gbAdd = nullptr;
    TGradBtn* gbEdit = nullptr;
    TGradBtn* gbRemove = nullptr;
    TGradBtn* gbCopy = nullptr;

    // --- Members -------------------------------------------------------------------------
    QList<TGradBtn*> TopButtons;  // gbOpen ... gbCopy
    TGradBtn* StartButton = nullptr;  // b2
    TGradBtn* StopButton = nullptr;   // b3
    int PromptColumns = 0;            // visible prompt columns, counted at construction

    // The last pointer position over the grid, shared by every instance of the page.
    static QPoint lastMousePosition();
    static void setLastMousePosition(QPoint position);

    // --- Handlers ------------------------------------------------------------------------
    void FormShow() override;
    void FormResize() override;
    void FormDestroy();
    void FillQueueDSDataChange(const QString& field);
    void StatusCheckTimer();
    void StartFillClick();
    void StopFillClick();
    void gbAddClick();
    void gbEditClick(bool realClick = true);  // without a real click no page is requested
    void gbCopyClick();
    void gbRemoveClick();
    void gbOpenClick();
    void gbSaveClick();
    void FillQTitleBtnClick(int column);
    void FillQDblClick();
    void FillQMouseMove(int x, int y);
    void FillQKeyUp(int key);
    void FillQDeleteKey();  // Ctrl+Delete: the grid's own delete, after a question
    void bHomeMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers);

    void UpdateEditButtons();
    void UpdateFillButtons();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    TGradBtn* makeTopButton(TextId textId, const QString& designCaption, bool enabled);
    void setupGrid();
    void applyPromptColumnWidths(int fixedColumnsWidth);
    void showSortArrow();
    void followCurrentEntry(int row);
    void abandonStart();  // a Start that sent nothing: resume and set Start and Stop again
    // Refuses Remove, Ctrl+Delete or Edit (the text given) of an entry whose fill is
    // outstanding, with a message: true when refused.
    bool refuseLockedEntry(TextId textId);
    void gridHeldChanged(bool held);
    bool gridHeld() const;  // the grid shows the queue as it was when display updates were held
    int gridWidth() const;

    bool followingEntry_ = false;  // the grid is being moved to the data set's entry
    bool destroyed_ = false;
};

}  // namespace lb
