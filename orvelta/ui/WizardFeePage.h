#pragma once
// Page 2 of the tariff wizard (TuFrame1): the dial-in fee.

#include <QWidget>

class QLineEdit;

namespace orvelta {

class TuFrame1 : public QWidget {
    Q_OBJECT
public:
    TuFrame1(QChar decimalSeparator, QWidget* parent = nullptr);

    QLineEdit* Edit1; // dial-in fee
};

} // namespace orvelta
