/*
 * Builds a fixed-size dialog with a logo, version text, web address, settings path and a licence
 * text that a button folds out. The constructor creates the widgets, but the version and address
 * stay blank until SetVersion runs, and the path until SetSettingsPath does. The logo and the
 * address are plain labels that act as links: the dialog filters their events, highlights the
 * address under the mouse and passes clicks to OpenUrl.
 */
#include "AboutDialogUnit.h"

#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString MakerSite = QStringLiteral("www.kelvra.example");
const QString MakerCopyright = QStringLiteral("Copyright (c) Kelvra Ltd");
const QString LicenceText = QStringLiteral(
    "PXS733 is free software: you can redistribute it and/or modify it under the terms of the "
    "GNU General Public License as published by the Free Software Foundation, either version 3 "
    "of the License, or (at your option) any later version. It is distributed in the hope that "
    "it will be useful, but WITHOUT ANY WARRANTY; without even the implied warranty of "
    "MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE. See the GNU General Public License "
    "(the LICENSE file; on Debian /usr/share/common-licenses/GPL-3) for more details.\n\n"
    "It uses these libraries, under their own licences:\n"
    "- Qt 6, The Qt Company and others: GNU LGPL version 3\n"
    "- QCustomPlot 2.1, Emanuel Eichhammer: GNU GPL version 3\n"
    "- hidapi, Alan Ott, Signal 11 Software and others: GNU GPL version 3, BSD or the "
    "original HIDAPI licence, at the user's choice\n"
    "- libudev, the systemd authors: GNU LGPL version 2.1 or later");
// The dialog cannot be resized by hand, so these are its two possible sizes: licences folded away,
// and licences shown.
constexpr QSize CompactSize(335, 300);
constexpr QSize LicencesSize(460, 480);
} // namespace

TAboutDialog::TAboutDialog(QWidget* Parent)
    : QDialog(Parent), OpenUrl([](const QUrl& Url) { QDesktopServices::openUrl(Url); }),
      LogoImage(new QLabel(this)), InfoLabel(new QLabel(this)), SiteLabel(new QLabel(this)),
      SettingsLabel(new QLabel(this)) {
    setObjectName("TAboutDialog");
    setWindowTitle("About");
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0xCE, 0xCE, 0xCE));
    setPalette(p);
    LogoImage->setObjectName("LogoImage");
    LogoImage->setPixmap(QPixmap(":/images/Logo.png"));
    LogoImage->setAlignment(Qt::AlignCenter);
    InfoLabel->setObjectName("InfoLabel");
    InfoLabel->setAlignment(Qt::AlignCenter);
    SiteLabel->setObjectName("SiteLabel");
    SiteLabel->setAlignment(Qt::AlignCenter);
    SettingsLabel->setObjectName("SettingsLabel");
    SettingsLabel->setAlignment(Qt::AlignCenter);
    SettingsLabel->setWordWrap(true);
    SettingsLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont info = InfoLabel->font();
    info.setPointSize(10);
    info.setBold(true);
    InfoLabel->setFont(info);
    // Gives the address its font and colour in the normal state, so that it looks the same before
    // the first hover as after the mouse leaves.
    SetSiteHighlight(false);
    for (QLabel* link : {LogoImage, SiteLabel}) {
        link->setCursor(Qt::PointingHandCursor);
        link->setToolTip(MakerSite);
        // QLabel has no clicked signal, so clicks and hovering reach the dialog through its
        // eventFilter.
        link->installEventFilter(this);
    }
    auto* panel = new QWidget(this);
    // A plain child widget does not paint its palette's Window colour by itself; without this the
    // panel would show the darker grey of the dialog.
    panel->setAutoFillBackground(true);
    QPalette light = panel->palette();
    light.setColor(QPalette::Window, QColor(0xF0, 0xF0, 0xF0));
    panel->setPalette(light);
    auto* inside = new QVBoxLayout(panel);
    // The order of this list is the order from top to bottom. The labels were created as children
    // of the dialog and move into the panel here.
    for (QLabel* label : {LogoImage, InfoLabel, SiteLabel, SettingsLabel}) {
        label->setParent(panel);
        inside->addWidget(label);
    }
    LicencesButton = new QPushButton("Licences", panel);
    LicencesButton->setObjectName("LicencesButton");
    // A checkable button stays down and emits toggled, whose On value drives both the visibility
    // and the size below.
    LicencesButton->setCheckable(true);
    LicencesButton->setToolTip("Free software under the GNU GPL version 3 or later");
    inside->addWidget(LicencesButton, 0, Qt::AlignHCenter);
    LicencesText = new QPlainTextEdit(LicenceText, panel);
    LicencesText->setObjectName("LicencesText");
    LicencesText->setReadOnly(true);
    // Hidden to match the button's unchecked state and CompactSize, since toggled is not emitted
    // until the first click.
    LicencesText->hide();
    inside->addWidget(LicencesText, 1);
    connect(LicencesButton, &QPushButton::toggled, this, [this](bool On) {
        LicencesText->setVisible(On);
        setFixedSize(On ? LicencesSize : CompactSize);
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(panel);
    setFixedSize(CompactSize);
}

void TAboutDialog::SetVersion(const QString& AppVersion) {
    InfoLabel->setText("PXS733 GUI \nVersion " + AppVersion + '\n' + MakerCopyright);
    SiteLabel->setText(MakerSite);
}

void TAboutDialog::SetSettingsPath(const QString& Path) {
    SettingsLabel->setText("Settings: " + Path);
}

void TAboutDialog::SetSiteHighlight(bool On) {
    QFont f = SiteLabel->font();
    f.setPointSize(12);
    f.setBold(true);
    f.setUnderline(On);
    SiteLabel->setFont(f);
    QPalette p = SiteLabel->palette();
    // The unqualified palette() is the dialog's own, not the label's. Reading the label's would
    // return the blue set by the previous highlight, and the normal colour would never come back.
    p.setColor(QPalette::WindowText,
               On ? QColor(0, 0, 255) : palette().color(QPalette::WindowText));
    SiteLabel->setPalette(p);
}

// Enter and Leave are acted on but not consumed, so the label still gets them. A release of any
// mouse button on the logo or the address opens the site and stops here; with an empty OpenUrl it
// goes on to the label.
bool TAboutDialog::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == SiteLabel && Event->type() == QEvent::Enter) SetSiteHighlight(true);
    if (Watched == SiteLabel && Event->type() == QEvent::Leave) SetSiteHighlight(false);
    if (Event->type() == QEvent::MouseButtonRelease && OpenUrl) {
        // A browser that does not start is not reported.
        OpenUrl(QUrl("https://" + MakerSite));
        return true;
    }
    return false;
}
