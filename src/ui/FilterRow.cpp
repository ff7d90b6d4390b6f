// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/FilterRow.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSpinBox>
#include <chrono>
#include <climits>

namespace {

// Sizes in bytes; KB box values are multiplied by kKB as 64-bit, so INT_MAX KB does not overflow.
constexpr std::int64_t kKB = 1024;
constexpr std::int64_t kMB = 1024 * kKB;

// Lines of the row, each as tall as an input box of the form with its gap.
constexpr int kLineHeight = 24;
// The right edges of txtExclude (82 + 284) and spnSizeMax (283 + 83) both end at 366.
constexpr int kRowWidth = 366;

// Sets the name the tests find and the place in the row's coordinates, and returns the widget so
// it can be kept.
template <typename T> T* Placed(T* widget, const char* name, int x, int y, int w, int h) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}

// The form shows hints on its four inputs only; the boxes say what they hold themselves.
QSpinBox* MakeSizeBox(QWidget* parent, const char* name, int x, int y, int w) {
    auto* box = Placed(new QSpinBox(parent), name, x, y, w, 21);
    // -1 is the minimum, and QSpinBox shows the special value text in place of its minimum.
    box->setRange(-1, INT_MAX);
    box->setSpecialValueText(QStringLiteral("不限")); // shown at -1
    box->setSuffix(QStringLiteral(" KB"));
    // Boxes start at no bound.
    box->setValue(-1);
    return box;
}

QDateEdit* MakeDateBox(QWidget* parent, const char* name, int x, int y, int w, QDate date) {
    auto* box = Placed(new QDateEdit(date, parent), name, x, y, w, 21);
    box->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    box->setCalendarPopup(true);
    return box;
}

sorvane::FileTime TimeOf(const QDateTime& when) {
    // Milliseconds since the epoch; a local QDateTime gives the same instant in UTC.
    return sorvane::FileTime(std::chrono::milliseconds(when.toMSecsSinceEpoch()));
}

} // namespace

FilterRow::FilterRow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("filterRow"));
    // Three lines of 24 pixels: 72 high.
    resize(kRowWidth, 3 * kLineHeight);

    // Labels sit 4 pixels lower than their 21-pixel boxes, so their 13-pixel text lines up with
    // the box text.
    Placed(new QLabel(QStringLiteral("排除目录："), this), "Label6", 7, 4, 72, 13);
    txtExclude = Placed(new QLineEdit(this), "txtExclude", 82, 0, 284, 21);
    txtExclude->setPlaceholderText(QStringLiteral("排除的文件夹，如 .git,node_modules"));

    Placed(new QLabel(QStringLiteral("文件大小："), this), "Label7", 7, kLineHeight + 4, 72, 13);
    cmbSize = Placed(new QComboBox(this), "cmbSize", 82, kLineHeight, 110, 21);
    cmbSize->addItems({QStringLiteral("任意大小"), QStringLiteral("小于 100 KB"),
                       QStringLiteral("100 KB 至 10 MB"), QStringLiteral("大于 10 MB"),
                       QStringLiteral("自定义…")});
    // x 196 is the combo box's right edge (82 + 110) plus a 4-pixel gap.
    spnSizeMin = MakeSizeBox(this, "spnSizeMin", 196, kLineHeight, 83);
    spnSizeMin->setPrefix(QStringLiteral("≥ "));
    spnSizeMax = MakeSizeBox(this, "spnSizeMax", 283, kLineHeight, 83);
    spnSizeMax->setPrefix(QStringLiteral("≤ "));

    // The custom dates start at the last month, ending today.
    const QDate today = QDate::currentDate();
    Placed(new QLabel(QStringLiteral("修改时间："), this), "Label8", 7, 2 * kLineHeight + 4, 72,
           13);
    cmbChanged = Placed(new QComboBox(this), "cmbChanged", 82, 2 * kLineHeight, 110, 21);
    cmbChanged->addItems({QStringLiteral("任何时间"), QStringLiteral("今天"),
                          QStringLiteral("最近 7 天"), QStringLiteral("最近 30 天"),
                          QStringLiteral("最近一年"), QStringLiteral("自定义…")});
    dtpChangedFrom =
        MakeDateBox(this, "dtpChangedFrom", 196, 2 * kLineHeight, 83, today.addMonths(-1));
    dtpChangedTo = MakeDateBox(this, "dtpChangedTo", 283, 2 * kLineHeight, 83, today);

    connect(cmbSize, &QComboBox::currentIndexChanged, this, [this] { ShowCustomBoxes(); });
    connect(cmbChanged, &QComboBox::currentIndexChanged, this, [this] { ShowCustomBoxes(); });
    // Run once so the boxes match the first choice (index 0), which hides them.
    ShowCustomBoxes();
}

int FilterRow::customSize() const {
    // Custom is whichever item is last, so presets added before it leave it last.
    return cmbSize->count() - 1;
}

int FilterRow::customChanged() const {
    return cmbChanged->count() - 1;
}

void FilterRow::ShowCustomBoxes() {
    const bool size = cmbSize->currentIndex() == customSize();
    spnSizeMin->setVisible(size);
    spnSizeMax->setVisible(size);
    const bool changed = cmbChanged->currentIndex() == customChanged();
    dtpChangedFrom->setVisible(changed);
    dtpChangedTo->setVisible(changed);
}

sorvane::FileFilters FilterRow::filters(const QDateTime& now) const {
    sorvane::FileFilters filters;
    filters.exclude = txtExclude->text().toUtf8().toStdString();

    // The presets split sizes without overlap: 100 KB and 10 MB themselves are in the middle one.
    switch (cmbSize->currentIndex()) {
    case 1:
        // Index 1 goes up to 102399 bytes, index 2 covers 102400 to 10485760 inclusive, and index
        // 3 starts at 10485761.
        filters.maxSize = 100 * kKB - 1;
        break;
    case 2:
        filters.minSize = 100 * kKB;
        filters.maxSize = 10 * kMB;
        break;
    case 3:
        filters.minSize = 10 * kMB + 1;
        break;
    default:
        // Index 0 (any size) also lands here and leaves both bounds unset.
        if (cmbSize->currentIndex() == customSize()) {
            if (spnSizeMin->value() >= 0)
                filters.minSize = spnSizeMin->value() * kKB;
            if (spnSizeMax->value() >= 0)
                filters.maxSize = spnSizeMax->value() * kKB;
        }
        break;
    }

    switch (cmbChanged->currentIndex()) {
    case 1:
        // Today counts from local midnight of now's date.
        filters.changedFrom = TimeOf(now.date().startOfDay());
        break;
    case 2:
        // The presets of 7 and 30 days and one year count back from now's time of day, not from
        // midnight.
        filters.changedFrom = TimeOf(now.addDays(-7));
        break;
    case 3:
        filters.changedFrom = TimeOf(now.addDays(-30));
        break;
    case 4:
        filters.changedFrom = TimeOf(now.addYears(-1));
        break;
    default:
        if (cmbChanged->currentIndex() == customChanged()) {
            filters.changedFrom = TimeOf(dtpChangedFrom->date().startOfDay());
            // changedBefore is the start of the day after the "to" date, so the whole "to" day is
            // included.
            filters.changedBefore = TimeOf(dtpChangedTo->date().addDays(1).startOfDay());
        }
        break;
    }
    return filters;
}

void FilterRow::Load(QSettings& settings) {
    settings.beginGroup(QStringLiteral("filters"));
    txtExclude->setText(settings.value(QStringLiteral("exclude")).toString());
    const auto index = [&](const char* key, const QComboBox* box) {
        // A stored index out of range falls back to 0.
        const int i = settings.value(QLatin1String(key), 0).toInt();
        return i >= 0 && i < box->count() ? i : 0;
    };
    cmbSize->setCurrentIndex(index("size", cmbSize));
    cmbChanged->setCurrentIndex(index("changed", cmbChanged));
    bool ok = false;
    // A value that is no number gives -1; a number out of range is clamped by the spin box to -1
    // .. INT_MAX.
    const int low = settings.value(QStringLiteral("sizeMin"), -1).toInt(&ok);
    spnSizeMin->setValue(ok ? low : -1);
    const int high = settings.value(QStringLiteral("sizeMax"), -1).toInt(&ok);
    spnSizeMax->setValue(ok ? high : -1);
    const QDate from =
        QDate::fromString(settings.value(QStringLiteral("changedFrom")).toString(), Qt::ISODate);
    // A missing or broken date keeps the date the constructor set.
    if (from.isValid())
        dtpChangedFrom->setDate(from);
    const QDate to =
        QDate::fromString(settings.value(QStringLiteral("changedTo")).toString(), Qt::ISODate);
    if (to.isValid())
        dtpChangedTo->setDate(to);
    settings.endGroup();
}

void FilterRow::Save(QSettings& settings) const {
    settings.beginGroup(QStringLiteral("filters"));
    settings.setValue(QStringLiteral("exclude"), txtExclude->text());
    // Indices are stored, not texts, so Load depends on the combo boxes keeping their order of
    // items.
    settings.setValue(QStringLiteral("size"), cmbSize->currentIndex());
    // The custom boxes are saved even when not chosen, so their values come back with the next
    // custom choice.
    settings.setValue(QStringLiteral("sizeMin"), spnSizeMin->value());
    settings.setValue(QStringLiteral("sizeMax"), spnSizeMax->value());
    settings.setValue(QStringLiteral("changed"), cmbChanged->currentIndex());
    settings.setValue(QStringLiteral("changedFrom"), dtpChangedFrom->date().toString(Qt::ISODate));
    settings.setValue(QStringLiteral("changedTo"), dtpChangedTo->date().toString(Qt::ISODate));
    settings.endGroup();
}
