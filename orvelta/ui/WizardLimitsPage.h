#pragma once
// Page 1 of the tariff wizard (TFrame2): the tariff kind (cost limit or time
// limit), the price per minute and the two limits.

#include <QWidget>

class QLineEdit;
class QRadioButton;

namespace orvelta {

class TFrame2 : public QWidget {
    Q_OBJECT
public:
    TFrame2(QChar decimalSeparator, QWidget* parent = nullptr);

    // Both radio buttons' click handler: the edits of the chosen kind take input.
    void RadioButtonClick();

    QRadioButton* RadioButton1; // cost-limit kind
    QRadioButton* RadioButton2; // time-limit kind
    QLineEdit* Edit1;           // price per minute
    QLineEdit* Edit2;           // cost limit
    QLineEdit* Edit3;           // time limit
};

} // namespace orvelta
