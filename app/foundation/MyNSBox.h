#pragma once

#include <QGroupBox>

// The box of the interface files: a plain group box with nothing of its own.
class MyNSBox : public QGroupBox {
    Q_OBJECT
public:
    explicit MyNSBox(QWidget* parent = nullptr);
    explicit MyNSBox(const QString& title, QWidget* parent = nullptr);
    ~MyNSBox() override;
};
