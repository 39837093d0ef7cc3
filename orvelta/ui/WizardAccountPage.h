#pragma once
// Page 4 of the tariff wizard (TFrame4): the dial-up entry, its user name and
// its password.

#include <QWidget>

class QComboBox;
class QLineEdit;

namespace orvelta {

class TFrame4 : public QWidget {
    Q_OBJECT
public:
    explicit TFrame4(QWidget* parent = nullptr);

    QComboBox* ComboBox1; // dial-up entries; picked only
    QLineEdit* Edit1;     // user name
    QLineEdit* Edit2;     // password, shown as "#"
};

} // namespace orvelta
