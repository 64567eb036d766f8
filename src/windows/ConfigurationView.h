#pragma once

#include "IcConfiguration.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;

// Two IC configurations side by side, bit by bit with the bits' names, then the straps, the
// link, the supply and the streaming set-up; the rows that differ are highlighted and
// counted, and by default only they are shown.
class TConfigurationView : public QDialog {
    Q_OBJECT
public:
    explicit TConfigurationView(QWidget* Parent = nullptr);

    // Offering: Apply (which accepts the dialog) when the right-hand one can be written.
    void Show(const IcConfiguration::TConfiguration& Left, const QString& LeftTitle,
              const IcConfiguration::TConfiguration& Right, const QString& RightTitle,
              bool Offering = false);

    QLabel* SummaryLabel;
    QCheckBox* DifferencesOnlyCheck; // the rows that are the same hidden
    QPushButton* ApplyButton;
    QTableWidget* Table;
    static const QColor DifferenceColour;

private:
    void ShowRows();
};
