/*
 * Builds and adjusts the controls that the tariff and user dialogs share. Number edits get a
 * validator that rewrites each user change, and SetEditText switches it off while the program
 * writes. Combo boxes become pick-only through MakePickOnly, and the KeepingText helpers then
 * change their items without touching the visible text, since Qt's own item calls overwrite it.
 * Disabled entries mark notices, which PickableItems leaves out. The rest covers colours, message
 * boxes, window placement and the wizard page frame.
 */
#include "DialogControls.h"

#include "NewUserDialog.h"
#include "SettingsDialog.h"
#include "TariffEditor.h"
#include "Wizard.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QStandardItemModel>

#include <algorithm>

namespace orvelta {

namespace {

// The wizard pages' banner: a darker band with the page title on it.
constexpr QRgb kBannerColor = Rgb(38, 52, 140);
constexpr int kBannerHeight = 49;
constexpr QRgb kSeparatorColor = Rgb(192, 192, 192);

// Answers only the password character hint and passes the others to the style it wraps, so the
// edit otherwise looks unchanged.
class THashPasswordStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '#';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// A thin line of silver dashes between groups of a page.
class TDashLine : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QPen pen(QColor::fromRgb(kSeparatorColor));
        pen.setStyle(Qt::DashLine);
        painter.setPen(pen);
        painter.drawLine(0, height() / 2, width(), height() / 2);
    }
};

} // namespace

// Each dialog receives the whole set, its own pointer included. The pointers are used unchecked,
// so all four dialogs must exist before this call.
void ConnectTariffDialogs(const TTariffDialogs& dialogs) {
    dialogs.Settings->SetDialogs(dialogs);
    dialogs.Editor->SetDialogs(dialogs);
    dialogs.NewUser->SetDialogs(dialogs);
    dialogs.Wizard->SetDialogs(dialogs);
}

// textChanged arrives after validation, so during validate m_before still holds the text before
// the change. The signal also comes for texts the program sets, which makes them the base for the
// user's next change.
TKeyFilterValidator::TKeyFilterValidator(QLineEdit* edit, TKeyFilter filter, QChar decimalSeparator)
    : QValidator(edit), m_filter(filter), m_decimalSeparator(decimalSeparator), m_before(edit->text()) {
    connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) { m_before = text; });
}

// Nothing is rejected here: FilterEdit compares the old and new text, and its result replaces the
// input and cursor. Acceptable makes the edit take over the rewritten text.
QValidator::State TKeyFilterValidator::validate(QString& input, int& pos) const {
    if (m_bypass)
        return Acceptable;
    const TFilteredEdit filtered = FilterEdit(m_filter, m_before, input, pos, m_decimalSeparator);
    input = filtered.Text;
    pos = filtered.Cursor;
    return Acceptable;
}

void AttachKeyFilter(QLineEdit* edit, TKeyFilter filter, QChar decimalSeparator) {
    edit->setValidator(new TKeyFilterValidator(edit, filter, decimalSeparator));
}

// QLineEdit::setText runs the validator too, so without the bypass the filter could alter the
// program's text. An edit without a filter is simply set.
void SetEditText(QLineEdit* edit, const QString& text) {
    // The filter is a child of its edit.
    auto* validator = edit->findChild<TKeyFilterValidator*>(QString(), Qt::FindDirectChildrenOnly);
    if (validator)
        validator->m_bypass = true;
    edit->setText(text);
    if (validator)
        validator->m_bypass = false;
}

namespace {

// A click on the text of a pick-only list opens the list, as a click on its
// arrow does: the text looks like the list's face, not like a field to type in.
class TOpenListOnClick : public QObject {
public:
    // The combo box is the parent, so the filter lives as long as the pointer it holds.
    explicit TOpenListOnClick(QComboBox* combo) : QObject(combo), m_combo(combo) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            m_combo->showPopup();
            // The press is consumed, so the line edit does not also handle it by placing its
            // cursor.
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QComboBox* m_combo;
};

} // namespace

// The edit part exists only once the box is editable, so setEditable comes first. Without
// NoInsert, Enter could add the shown text as an item, and a completer could offer entries of its
// own.
void MakePickOnly(QComboBox* combo) {
    combo->setEditable(true);
    // A read-only edit part takes no typed or pasted text; the list still
    // opens, arrow keys still pick, and the program still sets any text.
    combo->lineEdit()->setReadOnly(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setCompleter(nullptr);
    combo->lineEdit()->installEventFilter(new TOpenListOnClick(combo));
}

void ClearItemsKeepingText(QComboBox* combo) {
    const QString text = combo->currentText();
    combo->clear();
    // clear() also empties the edit part, which is why the text was saved before it.
    combo->setEditText(text);
}

void SetItemsKeepingText(QComboBox* combo, const QStringList& items) {
    const QString text = combo->currentText();
    combo->clear();
    combo->addItems(items);
    // Adding to an empty list selects its first item, and deselecting it empties the edit part.
    // The saved text must therefore be put back last.
    combo->setCurrentIndex(-1);
    combo->setEditText(text);
}

void AddItemKeepingText(QComboBox* combo, const QString& item) {
    const QString text = combo->currentText();
    const int index = combo->currentIndex();
    combo->addItem(item);
    // Adding to an empty list selects the new item; the list keeps what it showed.
    combo->setCurrentIndex(index);
    combo->setEditText(text);
}

void AddNoticeKeepingText(QComboBox* combo, const QString& notice) {
    AddItemKeepingText(combo, notice);
    if (auto* model = qobject_cast<QStandardItemModel*>(combo->model())) {
        // The notice was just appended, so it is the last item. Losing the enabled flag also keeps
        // it out of PickableItems.
        QStandardItem* item = model->item(combo->count() - 1);
        item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
    }
    // The line is read whole: the open list is as wide as it needs.
    QAbstractItemView* view = combo->view();
    const int width = view->fontMetrics().horizontalAdvance(notice) + 4 * view->fontMetrics().averageCharWidth();
    // The width only grows, so a shorter notice does not narrow the list. A notice 300 pixels wide
    // with average characters of 6 asks for 300 + 4 * 6 = 324.
    view->setMinimumWidth(std::max(view->minimumWidth(), width));
}

QStringList PickableItems(const QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->model()->flags(combo->model()->index(i, 0)) & Qt::ItemIsEnabled)
            items << combo->itemText(i);
    }
    return items;
}

void GreyWhenDisabled(QWidget* edit) {
    QPalette palette = edit->palette();
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    // A third of the saturation and four fifths of the brightness keep a hint of the edit's hue:
    // HSV (60, 150, 255) becomes (60, 50, 204), and white becomes a light grey of 204. Reading the
    // Active colour means a second call does not darken it further.
    palette.setColor(QPalette::Disabled, QPalette::Base,
                     QColor::fromHsv(base.hsvHue(), base.hsvSaturation() / 3, base.value() * 4 / 5));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(96, 96, 96));
    edit->setPalette(palette);
}

void MaskWithHash(QLineEdit* edit) {
    auto* style = new THashPasswordStyle;
    // setStyle does not take ownership, so the edit is made the parent and deletes the style with
    // itself.
    style->setParent(edit);
    edit->setStyle(style);
    edit->setEchoMode(QLineEdit::Password);
}

void ShowPasswordNote(QLineEdit* edit, const QString& note) {
    edit->setPlaceholderText(note.isEmpty() ? QString() : QStringLiteral("wird nicht gespeichert"));
    edit->setToolTip(note);
}

void ShowMissingInput(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("fehlende Angaben"), text, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("MissingInputBox"));
    box.exec();
}

void ShowErrorBox(QWidget* parent, const QString& message) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Orvelta"), message, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("ErrorBox"));
    box.exec();
}

void MakeToolWindow(QWidget* window) {
    // setWindowFlags hides a window that is already visible, so this belongs before show().
    window->setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::CustomizeWindowHint);
}

void CenterOnScreen(QWidget* window) {
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The frame is centred, title bar included, within the area left free by task bars. Without a
    // screen the window stays where it is.
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

void BuildWizardPage(QWidget* page, const char* objectName, int height, const char* title,
                     std::span<const TControlSpec> controls, std::initializer_list<int> separatorLines) {
    page->setObjectName(QString::fromLatin1(objectName));
    page->setFixedSize(688, height);
    const TControlSpec banner[] = {
        {.Kind = TKind::Panel, .Name = "Banner", .Geometry = {0, 0, 688, kBannerHeight}, .Background = kBannerColor},
        {.Kind = TKind::Label,
         .Name = "Title",
         .Geometry = {16, 13, 600, 24},
         .Text = title,
         .Font = {"Verdana", 17, true},
         .Color = Rgb(255, 255, 255)},
    };
    BuildForm(page, {.Font = {"Verdana", 11}, .Color = Rgb(255, 255, 255), .Background = kDialogBlue}, banner);
    BuildControls(page, controls);
    for (const int y : separatorLines) {
        auto* line = new TDashLine(page);
        // A line is 3 pixels high and draws at height() / 2 = 1, so y = 200 puts the dashes at
        // 201. From 16 to 16 + 656 = 672 it leaves 16 pixels free on both sides of the 688 wide
        // page.
        line->setGeometry(16, y, 656, 3);
    }
}

} // namespace orvelta
