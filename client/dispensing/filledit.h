#pragma once

// Tf_DispenseEdit: the dispense entry page (page code 2004). The operator writes or
// changes one queue entry here: grade, reel, quantity and up to four job prompts. Only
// grades and reels of the outlet map are offered; Ok stays disabled until the entry check
// passes, then writes the entry into DispenseQueue and returns to the queue page. The
// dispense entry buffer (entrybuffer.h) carries the entry in from the queue page and
// keeps the last confirmed one for the next Add.
//
// Change notifications: an edit's handler runs for every change of its text, typed,
// undone or written by the page; a drop-down list's handler runs only for what the
// operator does (choosing an item, typing), never for a selection the page makes.
//
// Ok checks the entry once more when it is clicked: choosing another grade moves the reel
// box without a check, and an entry that no longer passes is not written.

#include "client/dispensing/entrycheck.h"
#include "client/shell/baseform.h"

#include <QLineEdit>
#include <QList>
#include <QPoint>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace lb {

// A single-line edit with its label above it; the label follows the edit when it moves,
// is shown or hidden.
class TLabeledEdit : public QLineEdit {
    Q_OBJECT
public:
    static constexpr int LabelSpacing = 2;
    explicit TLabeledEdit(QWidget* parent);
    QLabel* EditLabel = nullptr;

    void setVisible(bool visible) override;  // the label too
    void placeLabel();                       // just above the edit, as wide as it

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

signals:
    void exited();  // OnExit: the edit lost the focus
};

class Tf_DispenseEdit : public Tf_BaseClientForm {
    Q_OBJECT
public:
    static constexpr int PanelWidth = 305;
    static constexpr int PanelHeight = 218;
    static constexpr int PromptLength = 16;
    static constexpr int MinimumQuantity = 2;  // quantity times Scalefactor must reach it

    explicit Tf_DispenseEdit(QWidget* parent = nullptr);

    // --- Components ----------------------------------------------------------------------
    QLabel* lbGrade = nullptr;
    QLabel* lbReel = nullptr;
    QLabel* lbQuantity = nullptr;
    QComboBox* cbGrade = nullptr;
    QComboBox* cbReel = nullptr;
    TLabeledEdit* lePrompt1 = nullptr;
    TLabeledEdit* lePrompt2 = nullptr;
    TLabeledEdit* lePrompt3 = nullptr;
    TLabeledEdit* lePrompt4 = nullptr;
    QLineEdit* eQty = nullptr;
    QLabel* lbUom = nullptr;
    QPushButton* bSet2Max = nullptr;
    QCheckBox* cbWaitForStart = nullptr;

    // --- Page state ----------------------------------------------------------------------
    QList<QPoint> PromptSlots;  // design places of lePrompt1 to lePrompt4, in this order
    bool ValidateP1 = false;    // copied from SystemSettings at creation

    // --- Handlers ------------------------------------------------------------------------
    void OkClick();
    void b3Click();
    void cbGradeChange();
    void eQtyChange();
    void bSet2MaxClick();
    void lePrompt1Exit();

    // --- Internal operations -------------------------------------------------------------
    bool IsEntryValid(int minimum);
    void SetupPrompt(int prompt, bool show, int& slotCount, const QString& label);

    // Writes the quantity text; eQtyChange runs when the text differs.
    void setQuantityText(const QString& text);
    TLabeledEdit* promptField(int prompt) const;  // lePrompt1 ... lePrompt4; null outside 1 to 4
    bool isFreeFlow() const;  // Free Flow set the quantity and nothing changed it since

private:
    void buildPanel();
    void connectHandlers();
    void fillGradeList();
    void loadBuffer();
    QList<ReelFacts> currentReels() const;
};

}  // namespace lb
