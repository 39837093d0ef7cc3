#pragma once
// Page 3 of the tariff wizard (TFrame3): the daily time window, and beside
// its pickers the hours it holds (a start later than the end spans midnight).

#include <QWidget>

class QCheckBox;
class QLabel;
class QTimeEdit;

namespace orvelta {

class TFrame3 : public QWidget {
    Q_OBJECT
public:
    explicit TFrame3(QWidget* parent = nullptr);

    QCheckBox* CheckBox1;       // "Zeitfenster?"
    QTimeEdit* DateTimePicker1; // window start
    QTimeEdit* DateTimePicker2; // window end
    QLabel* Label8;             // the hours the window holds

    // Shows in Label8 the hours the two pickers' window holds; each change of
    // a picker calls it.
    void ShowWindowHours();
};

} // namespace orvelta
