/*
 * Builds the about box in code: one row holding the program icon, the name-and-version text and an
 * OK button that accepts the dialog.
 */
#include "app/dialogs/CAboutDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/BitmapIds.h"
#include "ui/BitmapSource.h"
#include "ui/ControlId.h"
#include "ui/UiFont.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About TokenWarden"));
    // The dialogs' font (8-point), in the face every text of the program has.
    setFont(tw::MakeFont(tw::UiFaceName(), -11, tw::FW_NORMAL));
    auto* icon = new QLabel(this);
    const QIcon programIcon = tw::LoadIconResource(bmp::kProgramIcon);
    // Without the icon resource the label stays empty but still takes its place in the row.
    if (!programIcon.isNull()) icon->setPixmap(programIcon.pixmap(32, 32));
    auto* text = new QLabel(QStringLiteral("Varnel Key Manager, Version 1.1.14"), this);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    tw::SetDlgCtrlID(ok, IDOK);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* row = new QHBoxLayout;
    row->addWidget(icon);
    // Stretch 1 gives the text all the spare width, so the icon and OK keep their own sizes.
    row->addWidget(text, 1);
    row->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
}
