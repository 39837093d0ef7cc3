#pragma once
// Page 0 of the tariff wizard (TFrame7): the tariff's name and start date.

#include <QWidget>

class QDateEdit;
class QLineEdit;

namespace orvelta {

class TFrame7 : public QWidget {
    Q_OBJECT
public:
    explicit TFrame7(QWidget* parent = nullptr);

    QLineEdit* Edit1;           // name
    QDateEdit* DateTimePicker1; // start date
};

} // namespace orvelta
