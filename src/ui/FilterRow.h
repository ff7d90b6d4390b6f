#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The row of filters that btnMore shows under the inputs: names of folders and files to leave out
// (txtExclude), a size range (cmbSize) and a time of change (cmbChanged), each a preset or a
// custom range in two boxes shown beside it. The row only reads and writes its controls and the
// settings; the window decides when its filters apply.

#include "engine/FileFilters.h"

#include <QWidget>

class QComboBox;
class QDateEdit;
class QDateTime;
class QLineEdit;
class QSettings;
class QSpinBox;

class FilterRow : public QWidget {
    Q_OBJECT

public:
    explicit FilterRow(QWidget* parent);

    // Controls, named as the tests find them.
    QLineEdit* txtExclude = nullptr;
    QComboBox* cmbSize = nullptr;
    QSpinBox* spnSizeMin = nullptr; // KB; -1 (shown "不限"): no bound
    QSpinBox* spnSizeMax = nullptr;
    QComboBox* cmbChanged = nullptr;
    QDateEdit* dtpChangedFrom = nullptr; // from this day's start
    QDateEdit* dtpChangedTo = nullptr;   // to this day's end

    // The last item of cmbSize and of cmbChanged: the range of the two boxes beside it.
    int customSize() const;
    int customChanged() const;

    // The filters the controls say; the presets of time count back from `now`, days start at
    // local midnight.
    sorvane::FileFilters filters(const QDateTime& now) const;

    // The controls as the settings hold them (group "filters"); missing or broken values leave
    // the defaults.
    void Load(QSettings& settings);
    void Save(QSettings& settings) const;

private:
    // The custom boxes show only while their combo box holds its custom choice.
    void ShowCustomBoxes();
};
