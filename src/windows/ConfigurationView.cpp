/*
 * Fills a four-column table with two configurations and marks the rows whose values differ. Show
 * rebuilds the table from scratch, turning each setting into a pair of texts, and those texts are
 * what is compared, coloured and counted. ShowRows then hides the equal rows if the check box asks
 * for it, and runs again whenever the box is toggled. Nothing is written to the IC here: Apply
 * just accepts the dialog, leaving the action to the caller.
 */
#include "ConfigurationView.h"

#include "EngineeringFields.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

const QColor TConfigurationView::DifferenceColour(255, 230, 150);

TConfigurationView::TConfigurationView(QWidget* Parent)
    : QDialog(Parent), SummaryLabel(new QLabel(this)),
      DifferencesOnlyCheck(new QCheckBox("Differences only", this)),
      ApplyButton(new QPushButton("Apply to the IC", this)), Table(new QTableWidget(0, 4, this)) {
    setObjectName("TConfigurationView");
    setWindowTitle("Compare Configurations");
    Table->verticalHeader()->hide();
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QHeaderView* header = Table->horizontalHeader();
    // Sets the mode of all the columns, so it must come before the two calls that let the value
    // columns share the remaining width.
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(2, QHeaderView::Stretch);
    header->setSectionResizeMode(3, QHeaderView::Stretch);
    Table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    DifferencesOnlyCheck->setObjectName("DifferencesOnlyCheck");
    DifferencesOnlyCheck->setChecked(true);
    // Connected after setChecked(true), so the initial tick does not call ShowRows on a table that
    // is still empty.
    connect(DifferencesOnlyCheck, &QCheckBox::toggled, this, &TConfigurationView::ShowRows);
    auto* top = new QHBoxLayout;
    top->addWidget(SummaryLabel, 1);
    top->addWidget(DifferencesOnlyCheck);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(Table, 1);
    auto* close = new QPushButton("Close", this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ApplyButton);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    ApplyButton->setObjectName("ApplyButton");
    connect(ApplyButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    resize(560, 640);
}

void TConfigurationView::Show(const IcConfiguration::TConfiguration& Left, const QString& LeftTitle,
                              const IcConfiguration::TConfiguration& Right,
                              const QString& RightTitle, bool Offering) {
    ApplyButton->setVisible(Offering);
    using namespace IcConfiguration;
    // Removes the rows and items of an earlier call, so Show can be used repeatedly on one dialog.
    Table->setRowCount(0);
    Table->setHorizontalHeaderLabels({"Item", "Name", LeftTitle, RightTitle});
    int differences = 0;
    // Adds one row and colours all four of its cells when the values differ. The comparison is on
    // the displayed text, so two values that print alike count as equal.
    const auto row = [&](const QString& Item, const QString& Name, const QString& A,
                         const QString& B) {
        const int at = Table->rowCount();
        Table->insertRow(at);
        const QStringList cells{Item, Name, A, B};
        for (int column = 0; column < cells.size(); ++column) {
            auto* cell = new QTableWidgetItem(cells[column]);
            if (A != B) cell->setBackground(DifferenceColour);
            Table->setItem(at, column, cell);
        }
        // The bool adds 1 for a differing row and 0 for an equal one.
        differences += A != B;
    };
    // Bits run from the highest down to 0 within each bank. The shift binds tighter than the &, so
    // a bank of 0x05 gives 1 for bit 2 (0x05 >> 2 is 1) and 0 for bit 1 (0x05 >> 1 is 2).
    for (int bank = 0; bank < FuseBanks::BankCount; ++bank)
        for (int bit = FuseBanks::BitCount - 1; bit >= 0; --bit)
            row(QStringLiteral("bank %1 bit %2").arg(bank).arg(bit), FuseBanks::BitName(bank, bit),
                QString::number(Left.Banks[size_t(bank)] >> bit & 1),
                QString::number(Right.Banks[size_t(bank)] >> bit & 1));
    for (int strap = 0; strap < int(StrapNames.size()); ++strap)
        row("strap", StrapNames[size_t(strap)],
            EngineeringFields::TwoDigits(Left.Straps[size_t(strap)]),
            EngineeringFields::TwoDigits(Right.Straps[size_t(strap)]));
    const auto link = [](const TConfiguration& C) { return C.Link1Wire ? "1-Wire" : "I2C"; };
    const auto supply = [](const TConfiguration& C) { return C.Supply18 ? "1.8 V" : "3.3 V"; };
    row("link", {}, link(Left), link(Right));
    row("supply", {}, supply(Left), supply(Right));
    row("stream", {}, Left.Stream.Text(), Right.Stream.Text());
    // The check box emits nothing when the table is refilled, so the filter has to be applied to
    // the new rows here.
    ShowRows();
    // The count covers hidden and visible rows alike: 1 gives "1 difference, highlighted.", 3
    // gives "3 differences, highlighted."
    SummaryLabel->setText(differences == 0 ? QStringLiteral("The same configuration.")
                                           : QStringLiteral("%1 difference%2, highlighted.")
                                                 .arg(differences)
                                                 .arg(differences == 1 ? "" : "s"));
}

void TConfigurationView::ShowRows() {
    const bool differencesOnly = DifferencesOnlyCheck->isChecked();
    for (int row = 0; row < Table->rowCount(); ++row) {
        // Makes the same text comparison as the highlighting in Show, so visible and coloured rows
        // agree. The items are never null because Show fills every cell of a row it inserts.
        const bool differs = Table->item(row, 2)->text() != Table->item(row, 3)->text();
        Table->setRowHidden(row, differencesOnly && !differs);
    }
}
