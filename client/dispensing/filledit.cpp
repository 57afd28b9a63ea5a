#include "client/dispensing/filledit.h"

#include "client/core/data.h"
#include "client/core/datasets/dataset.h"
#include "client/core/datasets/fieldnames.h"
#include "client/core/texts.h"
#include "client/dispensing/entrybuffer.h"
#include "client/shell/guard.h"
#include "client/shell/pagecodes.h"
#include "client/shell/remotemain.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QValidator>

namespace lb {

namespace {

QString decimalPoint()
{
    return QLocale().decimalPoint();
}

// Limits what the operator types to a number of characters without cutting a longer text
// that the page itself put in (a prompt loaded from a batch file keeps its whole value):
// such a text may shrink, never grow. The allowance is the length of the text before each
// change. Of what is typed or pasted, as much goes in as fits: the characters that
// would not fit are the last ones inserted, just before the cursor.
class TypedLengthLimit : public QValidator {
public:
    TypedLengthLimit(int limit, QLineEdit* edit) : QValidator(edit), limit_(limit), edit_(edit) {}
    State validate(QString& input, int& cursor) const override
    {
        const qsizetype allowed = std::max<qsizetype>(limit_, edit_->property(kAllowance).toInt());
        const qsizetype excess = input.size() - allowed;
        if (excess <= 0)
            return Acceptable;
        if (excess > cursor)
            return Invalid;
        input.remove(cursor - excess, excess);
        cursor -= int(excess);
        return Acceptable;
    }
    static constexpr const char* kAllowance = "lbTypedAllowance";

private:
    int limit_;
    QLineEdit* edit_;
};

void limitTyping(QLineEdit* edit, int limit)
{
    edit->setValidator(new TypedLengthLimit(limit, edit));
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit](const QString& text) {
        edit->setProperty(TypedLengthLimit::kAllowance, int(text.size()));
    });
}

// The page's own writing of a prompt: the text goes in whole, however long.
void writePrompt(QLineEdit* edit, const QString& text)
{
    edit->setProperty(TypedLengthLimit::kAllowance, int(text.size()));
    edit->setText(text);
}

void setBaseColour(QWidget* widget, const QColor& colour)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::Base, colour);
    widget->setPalette(p);
}

// A chosen item shows from its first letter, also when it is wider than the box.
void showTextStart(QComboBox* box)
{
    if (QLineEdit* edit = box->lineEdit())
        edit->setCursorPosition(0);
}

// Selects an item of a drop-down list as the page's own doing: no handler runs.
void selectQuietly(QComboBox* box, int index)
{
    const QSignalBlocker quiet(box);
    box->setCurrentIndex(index);
    if (index < 0)
        box->setEditText(QString());
    showTextStart(box);
}

}  // namespace

// --- TLabeledEdit --------------------------------------------------------------------------

TLabeledEdit::TLabeledEdit(QWidget* parent) : QLineEdit(parent)
{
    EditLabel = new QLabel(parent);
    EditLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    EditLabel->setBuddy(this);
}

void TLabeledEdit::placeLabel()
{
    const int h = EditLabel->fontMetrics().height();
    EditLabel->setGeometry(x(), y() - h - LabelSpacing, width(), h);
}

void TLabeledEdit::setVisible(bool visible)
{
    QLineEdit::setVisible(visible);
    EditLabel->setVisible(visible);
    placeLabel();
}

void TLabeledEdit::moveEvent(QMoveEvent* event)
{
    QLineEdit::moveEvent(event);
    placeLabel();
}

void TLabeledEdit::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    placeLabel();
}

void TLabeledEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // Leaving the field for another control of the page; not the window losing the
    // focus to another program or to a drop-down list.
    const Qt::FocusReason reason = event->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
        emit exited();
}

// --- Tf_DispenseEdit -----------------------------------------------------------------------

Tf_DispenseEdit::Tf_DispenseEdit(QWidget* parent) : Tf_BaseClientForm(parent)
{
    setObjectName(QStringLiteral("f_DispenseEdit"));

    bHome->hide();
    b2->setCaption(QStringLiteral("Ok"));
    b2->setEnabled(false);
    b2->show();
    SetClickHandler(b2, [this] { OkClick(); });
    b3->setCaption(QStringLiteral("Cancel"));
    b3->show();
    SetClickHandler(b3, [this] { b3Click(); });

    buildPanel();
    connectHandlers();

    // The prompt places of the design, the panel's own size.
    for (TLabeledEdit* prompt : {lePrompt1, lePrompt2, lePrompt3, lePrompt4})
        PromptSlots.append(prompt->pos());
    pDataEntry->resize(PanelWidth, PanelHeight);

    // Captions of a language library.
    lbGrade->setText(LookupCaption(TextId::Grade, lbGrade->text()));
    lbReel->setText(LookupCaption(TextId::Reel, lbReel->text()));
    lbQuantity->setText(LookupCaption(TextId::Quantity, lbQuantity->text()));
    bSet2Max->setText(LookupCaption(TextId::FreeFlow, bSet2Max->text()));

    runGuarded([this] {
        // Zero in the locale's notation.
        setQuantityText(zeroQuantityText(decimalPoint()));
        // The grades of the outlet map, the first one chosen.
        fillGradeList();
        if (cbGrade->count() > 0) {
            selectQuietly(cbGrade, 0);
            cbGradeChange();
        }
    });

    runGuarded([this] {
        // What the system settings switch on.
        const DataSet* settings = dm ? dm->SystemSettings : nullptr;
        const bool haveSettings = settings && !settings->isEmpty();
        ValidateP1 = haveSettings && settings->asBoolean(SettingsField::ValidateP1);
        int slotCount = 0;
        for (int n = 1; n <= 4; ++n) {
            const bool show = haveSettings && settings->asBoolean(SettingsField::UseP[n - 1]);
            SetupPrompt(n, show, slotCount,
                        haveSettings ? settings->asText(SettingsField::Prompt[n - 1]) : QString());
        }
        lbUom->setText(haveSettings ? settings->asText(SettingsField::Units) : QString());
    });

    // Prompt 1's default, then the entry the queue page handed over.
    runGuarded([this] { lePrompt1Exit(); });
    runGuarded([this] { loadBuffer(); });

    // The button captions last.
    b2->setCaption(LookupCaption(TextId::Ok, b2->Caption()));
    b3->setCaption(LookupCaption(TextId::Cancel, b3->Caption()));

    FormResize();
}

void Tf_DispenseEdit::buildPanel()
{
    QWidget* panel = pDataEntry;
    auto label = [panel](const char* name, const QString& caption, QRect place) {
        auto* l = new QLabel(caption, panel);
        l->setObjectName(QLatin1String(name));
        l->setGeometry(place);
        return l;
    };
    auto comboBox = [panel](const char* name, QRect place) {
        auto* box = new QComboBox(panel);
        box->setObjectName(QLatin1String(name));
        box->setEditable(true);
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setCompleter(nullptr);
        box->setGeometry(place);
        return box;
    };

    lbGrade = label("lbGrade", QStringLiteral("Grade"), {16, 6, 145, 16});
    cbGrade = comboBox("cbGrade", {16, 24, 145, 23});
    lbReel = label("lbReel", QStringLiteral("Reel"), {176, 6, 113, 16});
    cbReel = comboBox("cbReel", {176, 24, 113, 23});

    const QPoint places[] = {{16, 72}, {176, 72}, {16, 120}, {176, 120}};
    TLabeledEdit** prompts[] = {&lePrompt1, &lePrompt2, &lePrompt3, &lePrompt4};
    for (int i = 0; i < 4; ++i) {
        auto* edit = new TLabeledEdit(panel);
        edit->setObjectName(QStringLiteral("lePrompt%1").arg(i + 1));
        edit->EditLabel->setObjectName(QStringLiteral("lePrompt%1Label").arg(i + 1));
        edit->EditLabel->setText(QStringLiteral("Prompt %1").arg(i + 1));
        edit->setGeometry(QRect(places[i], QSize(113, 23)));
        limitTyping(edit, PromptLength);
        edit->hide();
        *prompts[i] = edit;
    }

    lbQuantity = label("lbQuantity", QStringLiteral("Quantity"), {16, 152, 145, 16});
    eQty = new QLineEdit(QStringLiteral("0.00"), panel);
    eQty->setObjectName(QStringLiteral("eQty"));
    eQty->setGeometry(16, 170, 81, 23);
    lbUom = label("lbUom", QStringLiteral("ltr."), {102, 173, 60, 16});
    bSet2Max = new QPushButton(QStringLiteral("Free Flow"), panel);
    bSet2Max->setObjectName(QStringLiteral("bSet2Max"));
    bSet2Max->setGeometry(176, 168, 113, 27);
    cbWaitForStart = new QCheckBox(QStringLiteral("Wait for keypad 'START' button"), panel);
    cbWaitForStart->setObjectName(QStringLiteral("cbWaitForStart"));
    cbWaitForStart->setGeometry(16, 196, 273, 18);
    cbWaitForStart->hide();

    // The tab order of the form: grade, reel, the prompts, quantity, Free Flow.
    QWidget::setTabOrder(cbGrade, cbReel);
    QWidget::setTabOrder(cbReel, lePrompt1);
    QWidget::setTabOrder(lePrompt1, lePrompt2);
    QWidget::setTabOrder(lePrompt2, lePrompt3);
    QWidget::setTabOrder(lePrompt3, lePrompt4);
    QWidget::setTabOrder(lePrompt4, eQty);
    QWidget::setTabOrder(eQty, bSet2Max);
}

void Tf_DispenseEdit::connectHandlers()
{
    // Drop-down lists: only what the operator does, an item chosen (with the mouse, the
    // arrow keys or the wheel, the current one too) or text typed; a selection made by
    // the page's own code runs nothing. The quantity: every change of its text, typed,
    // undone or written by the page.
    connect(cbGrade, &QComboBox::activated, this, guarded([this] {
        showTextStart(cbGrade);
        cbGradeChange();
    }));
    connect(cbGrade->lineEdit(), &QLineEdit::textEdited, this, guarded([this] { cbGradeChange(); }));
    connect(cbReel, &QComboBox::activated, this, guarded([this] {
        showTextStart(cbReel);
        eQtyChange();
    }));
    connect(cbReel->lineEdit(), &QLineEdit::textEdited, this, guarded([this] { eQtyChange(); }));
    connect(eQty, &QLineEdit::textChanged, this, guarded([this] { eQtyChange(); }));
    connect(bSet2Max, &QPushButton::clicked, this, guarded([this] { bSet2MaxClick(); }));
    connect(lePrompt1, &TLabeledEdit::exited, this, guarded([this] { lePrompt1Exit(); }));
}

void Tf_DispenseEdit::setQuantityText(const QString& text)
{
    eQty->setText(text);  // textChanged runs eQtyChange when the text differs
}

TLabeledEdit* Tf_DispenseEdit::promptField(int prompt) const
{
    switch (prompt) {
    case 1: return lePrompt1;
    case 2: return lePrompt2;
    case 3: return lePrompt3;
    case 4: return lePrompt4;
    default: return nullptr;
    }
}

bool Tf_DispenseEdit::isFreeFlow() const
{
    return !bSet2Max->isEnabled();
}

QList<ReelFacts> Tf_DispenseEdit::currentReels() const
{
    QList<ReelFacts> reels;
    if (!dm)
        return reels;
    const DataSet& map = *dm->ReelData;
    const int count = map.recordCount();
    reels.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QVariant reel = map.valueAt(i, ReelField::Reel);
        if (reel.isNull())
            continue;
        reels.append({reel.toInt(), map.valueAt(i, ReelField::MaxQty).toDouble(),
                      map.valueAt(i, ReelField::Scalefactor).toDouble()});
    }
    return reels;
}

void Tf_DispenseEdit::fillGradeList()
{
    if (!dm)
        return;
    const DataSet& map = *dm->ReelData;
    const int count = map.recordCount();
    for (int i = 0; i < count; ++i) {
        const QString tank = map.valueAt(i, ReelField::Tank).toString();
        if (cbGrade->findText(tank, Qt::MatchFixedString) < 0) {
            const QSignalBlocker quiet(cbGrade);
            cbGrade->addItem(tank);
        }
    }
}

void Tf_DispenseEdit::loadBuffer()
{
    const DispenseEntryBuffer& buffer = EntryBuffer();
    if (buffer.Grade.isEmpty())
        return;
    const int grade = cbGrade->findText(buffer.Grade, Qt::MatchFixedString);
    if (grade < 0) {
        // A grade the outlet map no longer has: the grade box stays empty.
        selectQuietly(cbGrade, -1);
        return;
    }
    selectQuietly(cbGrade, grade);
    cbGradeChange();
    selectQuietly(cbReel, cbReel->findText(buffer.Reel, Qt::MatchFixedString | Qt::MatchCaseSensitive));
    const QString* texts[] = {&buffer.P1, &buffer.P2, &buffer.P3, &buffer.P4};
    for (int n = 1; n <= 4; ++n)
        writePrompt(promptField(n), *texts[n - 1]);
    setQuantityText(buffer.Qty);
    if (buffer.UseMaxQty)
        bSet2MaxClick();
}

void Tf_DispenseEdit::SetupPrompt(int prompt, bool show, int& slotCount, const QString& label)
{
    TLabeledEdit* field = promptField(prompt);
    if (!field)
        return;
    field->setVisible(show);
    if (!show)
        return;
    field->EditLabel->setText(label);
    if (slotCount >= 0 && slotCount < PromptSlots.size())
        field->move(PromptSlots.at(slotCount));
    field->placeLabel();
    ++slotCount;
}

void Tf_DispenseEdit::cbGradeChange()
{
    const QSignalBlocker quiet(cbReel);
    cbReel->clear();
    if (dm) {
        // Exact comparison with letter case: any grade text works, quotes included.
        const QString grade = cbGrade->currentText();
        const DataSet& map = *dm->ReelData;
        const int count = map.recordCount();
        for (int i = 0; i < count; ++i) {
            if (map.valueAt(i, ReelField::Tank).toString() != grade)
                continue;
            const QVariant reel = map.valueAt(i, ReelField::Reel);
            cbReel->addItem(reel.isNull() ? QString() : QString::number(reel.toInt()));
        }
    }
    // The page's own selection: the entry check does not run.
    cbReel->setCurrentIndex(cbReel->count() > 0 ? 0 : -1);
    if (cbReel->count() == 0)
        cbReel->setEditText(QString());
}

void Tf_DispenseEdit::eQtyChange()
{
    bSet2Max->setEnabled(true);
    setBaseColour(eQty, QApplication::palette().color(QPalette::Base));
    b2->setEnabled(IsEntryValid(MinimumQuantity));
}

bool Tf_DispenseEdit::IsEntryValid(int minimum)
{
    const QString dp = decimalPoint();
    const EntryVerdict verdict =
        checkEntry({cbReel->currentText(), eQty->text(), lePrompt1->text()}, currentReels(), minimum, ValidateP1, dp);
    if (verdict == EntryVerdict::ResetQuantity)
        setQuantityText(zeroQuantityText(dp));
    return verdict == EntryVerdict::Valid;
}

void Tf_DispenseEdit::bSet2MaxClick()
{
    const QString dp = decimalPoint();
    if (freeFlowClearsQuantity(eQty->text(), dp))
        setQuantityText(QStringLiteral("0.00"));
    const std::optional<int> reelNumber = readWholeNumber(cbReel->currentText());
    const std::optional<ReelFacts> reel = reelNumber ? findReel(currentReels(), *reelNumber) : std::nullopt;
    if (!reel)
        return;
    setQuantityText(generalNumberText(reel->maxQty, dp));
    setBaseColour(eQty, Qt::yellow);
    bSet2Max->setEnabled(false);
}

void Tf_DispenseEdit::lePrompt1Exit()
{
    // Only a language library's text goes in; without one the field stays empty.
    if (ValidateP1 && lePrompt1->text().isEmpty())
        writePrompt(lePrompt1, LookupCaption(TextId::Required, QString()));
}

void Tf_DispenseEdit::OkClick()
{
    // The button may still be enabled from an earlier check while the grade was changed
    // since (which moves the reel box without a check): an entry that fails the check now
    // is not written.
    if (!dm || !IsEntryValid(MinimumQuantity)) {
        b2->setEnabled(false);
        return;
    }

    DispenseEntryBuffer& buffer = EntryBuffer();
    buffer.Grade = cbGrade->currentText();
    buffer.Reel = cbReel->currentText();
    buffer.P1 = lePrompt1->text();
    buffer.P2 = lePrompt2->text();
    buffer.P3 = lePrompt3->text();
    buffer.P4 = lePrompt4->text();
    buffer.Qty = eQty->text();
    buffer.UseMaxQty = isFreeFlow();

    DataSet& queue = *dm->DispenseQueue;
    const bool append = buffer.AddMode;
    if (append)
        queue.append();
    else
        queue.edit();
    try {
        queue.setValue(QueueField::Grade, cbGrade->currentText());
        queue.setValue(QueueField::Reel, readWholeNumber(cbReel->currentText()).value_or(0));
        queue.setValue(QueueField::P1, lePrompt1->text());
        queue.setValue(QueueField::P2, lePrompt2->text());
        queue.setValue(QueueField::P3, lePrompt3->text());
        queue.setValue(QueueField::P4, lePrompt4->text());
        queue.setValue(QueueField::Qty, readQuantity(eQty->text(), decimalPoint()).value_or(0.0));
        queue.setValue(QueueField::WaitForStart, cbWaitForStart->isChecked());
        queue.post();
    } catch (...) {
        // Nothing half written: the new or changed entry is dropped, and Add stays Add.
        queue.cancel();
        throw;
    }
    if (append)
        buffer.AddMode = false;

    dm->BatchFile.clear();
    dm->QueueModified = true;
    ShowPage(PageCode::DispenseList);
}

void Tf_DispenseEdit::b3Click()
{
    ShowPage(PageCode::DispenseList);
}

}  // namespace lb
