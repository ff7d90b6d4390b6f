// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/About.h"

#include "ui/Cursors.h"
#include "ui/Fonts.h"
#include "ui/Forms.h"
#include "ui/Main.h"
#include "ui/UrlOpener.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {

// Plain-text format keeps the text from being read as rich text. adjustSize() fits the label to
// its text, so eventFilter's rect() check covers exactly the visible text.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int x, int y,
                  const QColor& colour, bool underline = false) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setFont(NewSongFont(12, underline));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->move(x, y);
    label->adjustSize();
    return label;
}

const QString kTermsOfUse = u"本软件为免费软件，可免费使用。\n"
                            u"可自由复制本软件并将副本转送他人。\n"
                            u"未经许可，不得将本软件用于商业用途。\n"
                            u"违反上述条款者须承担相应法律责任，\n"
                            u"开发组保留依法追究的权利。"_s;

} // namespace

// BuildForm must come first: FormCreate uses Label1, Label4 and Label5, which it creates.
TfrmAbout::TfrmAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    BuildForm();
    FormCreate();
}

void TfrmAbout::BuildForm() {
    setObjectName(u"frmAbout"_s);
    setWindowTitle(u"关于"_s);
    setFont(FormFont());
    // The dialog has a fixed size and a fixed screen position, and every child below is placed at
    // absolute pixel coordinates inside it.
    setFixedSize(288, 163);
    move(575, 191);

    Image1 = new QLabel(this);
    Image1->setObjectName(u"Image1"_s);
    Image1->setPixmap(QPixmap(u":/res/about.png"_s));
    Image1->setScaledContents(true);
    Image1->setGeometry(16, 9, 56, 52);

    // Blue marks the title and the two link labels; the rest take the dialog's own text colour.
    const QColor blue(Qt::blue);
    const QColor text = palette().color(QPalette::WindowText);
    Label1 = MakeLabel(this, "Label1", u"Quildre  "_s, 88, 9, blue);
    Label2 = MakeLabel(this, "Label2", u"版权所有 (C) 2026 Sorvane 开发组"_s, 88, 33, text);
    Label3 = MakeLabel(this, "Label3", u"Email:"_s, 88, 49, text);
    Label4 = MakeLabel(this, "Label4", QString::fromLatin1(kSupportAddress), 128, 49, blue, true);
    Label5 = MakeLabel(this, "Label5", QString::fromLatin1(kWebSiteUrl), 16, 144, blue, true);
    // Without these filters the two labels would only show text; eventFilter turns a left-button
    // release over them into a click.
    Label4->installEventFilter(this);
    Label5->installEventFilter(this);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(u"Memo1"_s);
    Memo1->setGeometry(16, 66, 257, 71);
    Memo1->setFont(NewSongFont());
    Memo1->setPlainText(kTermsOfUse);
    Memo1->setReadOnly(true);
    Memo1->setTabChangesFocus(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The style's menu-bar colour sets the notice apart from the dialog face.
    QPalette memoPalette = Memo1->palette();
    memoPalette.setColor(QPalette::Base, QApplication::palette("QMenuBar").color(QPalette::Window));
    Memo1->setPalette(memoPalette);

    Button1 = new QPushButton(u"确定"_s, this);
    Button1->setObjectName(u"Button1"_s);
    Button1->setGeometry(197, 141, 75, 20);
    // Being neither default nor auto-default, the button is not pressed by an Enter that reaches
    // the dialog.
    Button1->setDefault(false);
    Button1->setAutoDefault(false);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

    // Focus starts on the read-only notice; since Tab changes focus there, Tab moves on to the
    // button.
    setTabOrder(Memo1, Button1);
    Memo1->setFocus();
}

void TfrmAbout::FormCreate() {
    // Slot 1 goes to the web link and slot 2 to the mail link.
    SetScreenCursor(1, LoadHandCursor(u"hand4"_s));
    SetScreenCursor(2, LoadHandCursor(u"hand3"_s));
    Label4->setCursor(ScreenCursor(2));
    Label5->setCursor(ScreenCursor(1));

    // Without a main window the version is empty and the title keeps only its fixed text.
    // adjustSize() then refits the label to the longer text.
    const QString version = frmMain ? QString::fromUtf8(frmMain->versionText) : QString();
    Label1->setText(u"Quildre  "_s + version);
    Label1->adjustSize();
}

void TfrmAbout::Label5Click() {
    OpenUrl(QUrl(QString::fromLatin1(kWebSiteUrl)));
}

void TfrmAbout::Label4Click() {
    OpenUrl(QUrl(u"mailto:"_s + QString::fromLatin1(kSupportAddress)));
}

void TfrmAbout::Button1Click() {
    close();
}

// The click fires only for a left-button release with the pointer still inside the label, so
// dragging off it cancels. Returning true consumes the event; everything else goes on to QDialog.
bool TfrmAbout::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == Label4 || watched == Label5) && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        auto* label = static_cast<QLabel*>(watched);
        if (mouse->button() == Qt::LeftButton &&
            label->rect().contains(mouse->position().toPoint())) {
            if (watched == Label4)
                Label4Click();
            else
                Label5Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Escape is accepted and dropped, so QDialog's handling of it, which would reject and close the
// dialog, never runs. All other keys go on to QDialog.
void TfrmAbout::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
