#include "ui/TextInfo.h"

TfrmText::TfrmText(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmText"));
}
