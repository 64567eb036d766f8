#pragma once

#include "IcConfiguration.h"

#include <QDialog>

class QLabel;
class QTableWidget;

// Two IC configurations side by side, bit by bit with the bits' names, then the straps, the
// link, the supply and the streaming set-up; the rows that differ are highlighted and
// counted.
class TConfigurationView : public QDialog {
    Q_OBJECT
public:
    explicit TConfigurationView(QWidget* Parent = nullptr);

    void Show(const IcConfiguration::TConfiguration& Left, const QString& LeftTitle,
              const IcConfiguration::TConfiguration& Right, const QString& RightTitle);

    QLabel* SummaryLabel;
    QTableWidget* Table;
    static const QColor DifferenceColour;
};
