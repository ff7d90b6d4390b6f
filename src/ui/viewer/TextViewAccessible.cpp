// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/viewer/TextViewAccessible.h"

#include "ui/viewer/TextView.h"

#include <QAccessibleWidget>
#include <QScrollBar>

namespace sorvane::ui {
namespace {

// Exposes a TextView to assistive tools as read-only, multi-line text; offsets in the
// text-interface calls count characters over the whole document and are turned into TextPosition
// values and back through the view's PositionOf and OffsetOf.
class TextViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit TextViewAccessible(TextView* view)
        : QAccessibleWidget(view, QAccessible::EditableText) {}

    // Qt asks for each interface through this cast; answering TextInterface with this object is
    // what makes the text methods below reachable, and every other kind falls back to the widget's
    // defaults.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // Starts from the widget's state and adds read-only, multi-line and selectable text, so tools
    // treat the view as a document that can be selected but not typed into.
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    // The Value text is the whole document, read as offsets 0 to characterCount through the ranged
    // text() below; other kinds, such as the name, come from the widget.
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return text(0, characterCount());
        return QAccessibleWidget::text(t);
    }

    // QAccessibleTextInterface
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        // There is only one selection, so any other index, or no selection, reports the empty
        // range 0..0. Anchor and caret may lie either way round, and min/max order them: an anchor
        // at 12 and a caret at 5 give 5..12.
        if (selectionIndex != 0 || !view()->hasSelection())
            return;
        const int a = view()->OffsetOf(view()->anchor());
        const int c = view()->OffsetOf(view()->caret());
        *startOffset = std::min(a, c);
        *endOffset = std::max(a, c);
    }
    int selectionCount() const override { return view()->hasSelection() ? 1 : 0; }
    // Adding a selection replaces the single one there is.
    void addSelection(int startOffset, int endOffset) override {
        setSelection(0, startOffset, endOffset);
    }
    // Removing the selection collapses it onto the caret, so the caret stays where it was.
    void removeSelection(int selectionIndex) override {
        if (selectionIndex == 0)
            view()->SetSelection(view()->caret(), view()->caret());
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override {
        if (selectionIndex == 0)
            view()->SetSelection(view()->PositionOf(startOffset), view()->PositionOf(endOffset));
    }
    int cursorPosition() const override { return view()->OffsetOf(view()->caret()); }
    // Moving the cursor is done as a selection collapsed at one position.
    void setCursorPosition(int position) override {
        const TextPosition p = view()->PositionOf(position);
        view()->SetSelection(p, p);
    }
    // Offsets are clamped to the document, and the end may not fall before the start. With 100
    // characters, (-3, 250) reads 0..100 and (40, 10) reads the empty 40..40. The UTF-16 units
    // come back as a std::u16string and are reinterpreted as QChar.
    QString text(int startOffset, int endOffset) const override {
        const int count = characterCount();
        startOffset = std::clamp(startOffset, 0, count);
        endOffset = std::clamp(endOffset, startOffset, count);
        const TextPosition from = view()->PositionOf(startOffset);
        const TextPosition to = view()->PositionOf(endOffset);
        const std::u16string units =
            view()->text().text(from.line, from.column, to.line, to.column);
        return QString(reinterpret_cast<const QChar*>(units.data()),
                       static_cast<qsizetype>(units.size()));
    }
    int characterCount() const override { return view()->CharacterCount(); }
    // The view gives the rectangle in viewport coordinates; only its corner is mapped to the
    // screen, and its size is kept.
    QRect characterRect(int offset) const override {
        const QRect r = view()->CharacterRect(view()->PositionOf(offset));
        return QRect(view()->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    // A screen point is mapped into the viewport before the view finds the position under it.
    int offsetAtPoint(const QPoint& point) const override {
        return view()->OffsetOf(view()->PositionAt(view()->viewport()->mapFromGlobal(point)));
    }
    // Only the start of the range is brought into view; the end index is ignored.
    void scrollToSubstring(int startIndex, int) override {
        view()->EnsureVisible(view()->PositionOf(startIndex));
    }
    // BackgroundAt gives the colour run around the position as columns of its line, so the line's
    // start offset is added. A run at columns 4..9 of a line starting at offset 120 is reported as
    // 124..129. Without a valid colour the run is still reported, with an empty attribute string.
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        const TextPosition p = view()->PositionOf(offset);
        int runStart = 0;
        int runEnd = 0;
        const QColor color = view()->BackgroundAt(p, &runStart, &runEnd);
        const int lineStart = view()->OffsetOf({p.line, 0});
        *startOffset = lineStart + runStart;
        *endOffset = lineStart + runEnd;
        if (!color.isValid())
            return QString();
        return QStringLiteral("background-color:rgb(%1,%2,%3);")
            .arg(color.red())
            .arg(color.green())
            .arg(color.blue());
    }

private:
    TextView* view() const { return static_cast<TextView*>(widget()); }
};

// Qt calls the factory for objects needing an interface; only TextView objects get one here, and
// for anything else it returns null.
QAccessibleInterface* Factory(const QString&, QObject* object) {
    if (auto* view = qobject_cast<TextView*>(object))
        return new TextViewAccessible(view);
    return nullptr;
}

} // namespace

// A function-local static is initialised once, so the factory is installed a single time however
// often this is called.
void InstallTextViewAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    (void)installed;
}

} // namespace sorvane::ui
