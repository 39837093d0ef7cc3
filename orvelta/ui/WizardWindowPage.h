#pragma once
// Page 3 of the tariff wizard (TFrame3): the daily time window.

#include <QWidget>

class QCheckBox;
class QTimeEdit;

namespace orvelta {

class TFrame3 : public QWidget {
    Q_OBJECT
public:
    explicit TFrame3(QWidget* parent = nullptr);

    QCheckBox* CheckBox1;       // "Zeitfenster?"
    QTimeEdit* DateTimePicker1; // window start
    QTimeEdit* DateTimePicker2; // window end
};

} // namespace orvelta
