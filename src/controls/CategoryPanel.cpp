/*
 * Builds collapsible panels and the scroll area that stacks them. The content widget's own hidden
 * flag is the only record of a panel's state; SetCollapsed changes it and brings the header's
 * check mark, arrow and size policy into line, whether the call comes from a click or from code.
 */
#include "CategoryPanel.h"

#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

TCategoryPanel::TCategoryPanel(const QString& Caption, QWidget* Parent)
    : QWidget(Parent), FHeader(new QToolButton(this)), FContent(new QWidget(this)) {
    FHeader->setObjectName("CaptionBar");
    FHeader->setCheckable(true);
    FHeader->setChecked(true);
    FHeader->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    FHeader->setArrowType(Qt::DownArrow);
    FHeader->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont bold = FHeader->font();
    bold.setBold(true);
    FHeader->setFont(bold);
    SetCaption(Caption);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FHeader);
    layout->addWidget(FContent);
    // Uses clicked, not toggled: the setChecked call inside SetCollapsed does not emit clicked, so
    // the handler cannot call itself.
    connect(FHeader, &QToolButton::clicked, this, [this] { SetCollapsed(!Collapsed()); });
}

QString TCategoryPanel::Caption() const {
    return FHeader->text();
}

void TCategoryPanel::SetCaption(const QString& Caption) {
    FHeader->setText(Caption);
}

bool TCategoryPanel::Collapsed() const {
    // isHidden() tells whether the content itself was hidden. isVisible() would also be false for
    // an expanded panel whose window is not shown yet.
    return FContent->isHidden();
}

void TCategoryPanel::SetCollapsed(bool Collapsed) {
    FContent->setVisible(!Collapsed);
    FHeader->setChecked(!Collapsed);
    FHeader->setArrowType(Collapsed ? Qt::RightArrow : Qt::DownArrow);
    // Collapsed, the panel is no taller than its caption bar, whatever its stretch.
    setSizePolicy(QSizePolicy::Preferred,
                  Collapsed ? QSizePolicy::Maximum : QSizePolicy::Preferred);
    // Emitted on every call, even when the state stays the same.
    emit CollapsedChanged(Collapsed);
}

TCategoryPanelGroup::TCategoryPanelGroup(QWidget* Parent) : QScrollArea(Parent) {
    auto* inner = new QWidget(this);
    FLayout = new QVBoxLayout(inner);
    FLayout->setContentsMargins(0, 0, 0, 0);
    FLayout->setSpacing(2);
    // The trailing stretch takes what no stretched, expanded panel takes.
    FLayout->addStretch(0);
    setWidget(inner);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
}

void TCategoryPanelGroup::AddPanel(TCategoryPanel* Panel, int Stretch) {
    // The last layout entry is the trailing stretch, so a panel goes in just before it: the first
    // at position 0, the second at 1, in the order added.
    FLayout->insertWidget(FLayout->count() - 1, Panel, Stretch);
}

void TCategoryPanelGroup::ScrollToPanel(TCategoryPanel* Panel) {
    ensureWidgetVisible(Panel, 0, 0);
}
