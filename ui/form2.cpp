// SPDX-License-Identifier: MIT
#include "ui/form2.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include "ui/layout_scale.h"

Form2::Form2(QWidget* parent)
    : QWidget(parent, Qt::Window),
      Image1(new QLabel(this)),
      Label1(new QLabel(tr("Tidex - Ver %1").arg(TIDEX_VERSION), this)),
      Label2(new QLabel(this)),
      Command1(new QPushButton(tr("OK"), this)) {
    setObjectName("Form2");
    setWindowTitle(tr("About Tidex"));
    // Drawn at 15 twips to a pixel, and scaled for the desktop's font as the main window is.
    const double scale = tidex::layoutScale();
    resize(tidex::scaled(QSize(310, 152), scale));

    Image1->setObjectName("Image1");
    Image1->setGeometry(tidex::scaled(QRect(8, 8, 88, 56), scale));
    Image1->setFrameShape(QFrame::Box);
    Image1->setLineWidth(1);
    Image1->setAlignment(Qt::AlignCenter);
    // The logo grows with its box, and stays unstretched in it.
    const QPixmap logo(":/tidex/logo.png");
    Image1->setPixmap(scale == 1 ? logo
                                 : logo.scaled(tidex::scaled(logo.size(), scale), Qt::KeepAspectRatio,
                                               Qt::SmoothTransformation));

    Label1->setObjectName("Label1");
    Label1->setGeometry(tidex::scaled(QRect(100, 12, 181, 37), scale));
    Label1->setAlignment(Qt::AlignCenter);

    Label2->setObjectName("Label2");
    Label2->setGeometry(tidex::scaled(QRect(12, 72, 205, 69), scale));
    Label2->setWordWrap(true);
    Label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label2->setText(
        tr("Tidex is based on an earlier DOS program of the same kind and does much the same in a more "
           "user-friendly way. It strips the extra data out of DXF files so that they are ready for a 3DO "
           "model builder."));

    Command1->setObjectName("Command1");
    Command1->setGeometry(tidex::scaled(QRect(224, 96, 77, 37), scale));
    // Enter presses OK only because OK holds the focus; outside a dialog this makes no default
    // button, and Escape stays unbound.
    Command1->setAutoDefault(true);
    Command1->setFocus();
    connect(Command1, &QPushButton::clicked, this, &Form2::Command1_Click);
}

void Form2::Command1_Click() {
    hide();
}
